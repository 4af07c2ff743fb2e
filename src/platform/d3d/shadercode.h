#pragma once
// The code words the device's CreateVertexShader / CreatePixelShader accept: a small
// container around an already translated ARB program. The shader assembler produces it;
// tests build it directly.
//
// Layout (32-bit words): tag, input count, one word per input (usage | usage index << 8 |
// attribute register << 16), program length in bytes, program text padded to a word.
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat::d3d {

constexpr DWORD kVertexProgramTag = 0x50565456u;  // "VTVP"
constexpr DWORD kPixelProgramTag = 0x50465456u;   // "VTFP"

// One vertex input of a vertex program: the declaration usage it reads and the
// `vertex.attrib[n]` register it reads it from.
struct ShaderInput {
  BYTE usage;
  BYTE usageIndex;
  BYTE attribute;
};

std::vector<DWORD> MakeVertexShaderCode(const std::string& arbProgram, const std::vector<ShaderInput>& inputs);
std::vector<DWORD> MakePixelShaderCode(const std::string& arbProgram);

// Reads a container; false when the words are not one of the tag's kind.
bool ReadShaderCode(const DWORD* code, DWORD expectedTag, std::string& program, std::vector<ShaderInput>& inputs);

}  // namespace plat::d3d
