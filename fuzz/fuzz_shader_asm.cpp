// The shader assembler on any text: it either assembles or reports errors, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/d3dx/shaderasm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::d3dx::AssembledShader out = plat::d3dx::AssembleShaderText(text, "fuzz");
  if (out.ok == out.code.empty()) __builtin_trap();  // code exactly when assembled
  return 0;
}
