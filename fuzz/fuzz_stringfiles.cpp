// String files and the hex-escaped text on any bytes: a file loads (no Lua machine runs
// the lines, so only the reading and parsing are driven), and text decodes; what decodes
// encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/StringFiles.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzinput::WriteInput(data, size, "strings.txt");
  try {
    ParseRefFile(path);
  } catch (const std::ios_base::failure&) {
    // A read error inside the file is the caller's to report.
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)IsHexStr(text);
  (void)IsHexDigits(text);
  const std::u16string wide = HexStr2WideString(text);
  const std::string hex = WideStr2HexString(wide);
  if (!IsHexStr(hex) || HexStr2WideString(hex) != wide) __builtin_trap();
  return 0;
}
