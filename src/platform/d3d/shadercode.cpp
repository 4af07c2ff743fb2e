/*
 * Packs the text of an ARB program and its vertex inputs into one array of 32-bit words, and
 * unpacks such an array again. Both makers go through Pack and differ in the tag they write first,
 * which ReadShaderCode compares before it looks at anything else. Pack and ReadShaderCode share
 * one word order, so a change to either needs the same change in the other.
 */
#include "platform/d3d/shadercode.h"

#include <cstring>

namespace plat::d3d {
namespace {

constexpr DWORD kMaxProgramBytes = 1u << 20;
constexpr DWORD kMaxInputs = 64;

std::vector<DWORD> Pack(DWORD tag, const std::string& text, const std::vector<ShaderInput>& inputs) {
  std::vector<DWORD> code;
  code.push_back(tag);
  code.push_back(DWORD(inputs.size()));
  for (const auto& in : inputs) code.push_back(DWORD(in.usage) | DWORD(in.usageIndex) << 8 | DWORD(in.attribute) << 16);
  code.push_back(DWORD(text.size()));
  size_t at = code.size();
  // Rounds the text up to whole words: 5 bytes take (5 + 3) / 4 = 2 words, and the zero fill
  // covers the last 3 bytes.
  code.resize(at + (text.size() + 3) / 4, 0);
  if (!text.empty()) std::memcpy(code.data() + at, text.data(), text.size());
  return code;
}

}  // namespace

std::vector<DWORD> MakeVertexShaderCode(const std::string& arbProgram, const std::vector<ShaderInput>& inputs) {
  return Pack(kVertexProgramTag, arbProgram, inputs);
}

std::vector<DWORD> MakePixelShaderCode(const std::string& arbProgram) { return Pack(kPixelProgramTag, arbProgram, {}); }

bool ReadShaderCode(const DWORD* code, DWORD expectedTag, std::string& program, std::vector<ShaderInput>& inputs) {
  if (!code || code[0] != expectedTag) return false;
  DWORD count = code[1];
  if (count > kMaxInputs) return false;
  inputs.clear();
  for (DWORD i = 0; i < count; ++i) {
    DWORD w = code[2 + i];
    inputs.push_back({BYTE(w & 0xFF), BYTE((w >> 8) & 0xFF), BYTE((w >> 16) & 0xFF)});
  }
  DWORD bytes = code[2 + count];
  // Pack accepts an empty text, but such a container is refused here.
  if (bytes == 0 || bytes > kMaxProgramBytes) return false;
  program.assign(reinterpret_cast<const char*>(code + 3 + count), bytes);
  return true;
}

}  // namespace plat::d3d
