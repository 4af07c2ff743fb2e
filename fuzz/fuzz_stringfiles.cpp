// String files and the hex-escaped text on any bytes: a file loads (no Lua machine runs
// the lines, so only the reading and parsing are driven), and text decodes; what decodes
// encodes and decodes back to itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/EngineError.h"
#include "core/StringFiles.h"

namespace {

class QuietSink : public IErrorSink {
 public:
  void ReleaseRenderDevice() override {}
  void ShowBox(const std::string&, const std::string&, UINT) override {}
  void Shutdown() override {}
  void EndProcess(int) override {}
};

const std::string& InputPath() {
  static const std::string path = [] {
    char name[] = "/tmp/vantrel_fuzz_strings_XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    static std::string folder = name;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return folder + "/strings.txt";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  SetErrorSink(&sink);
  std::FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    ParseRefFile(InputPath());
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
