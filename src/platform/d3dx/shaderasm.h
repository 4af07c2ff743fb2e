#pragma once
// The shader assembler: Direct3D shader assembly text to the device's shader code (an ARB
// vertex or fragment program in the container of platform/d3d/shadercode.h).
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace plat::d3dx {

struct AssembledShader {
  bool ok = false;
  std::vector<DWORD> code;
  // One line per error: "<name>(<line>): error: <what>: <instruction>".
  std::string messages;
};

AssembledShader AssembleShaderText(std::string_view text, const std::string& name);

}  // namespace plat::d3dx
