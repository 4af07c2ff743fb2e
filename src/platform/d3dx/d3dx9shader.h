#pragma once
// Shader assembly: Direct3D shader assembly text (vs_1_1; ps_1_1 to ps_1_4; ps_2_0) made
// into the code words IDirect3DDevice9::CreateVertexShader / CreatePixelShader accept.
//
// The instructions translated are the ones the game's shaders use: def, dcl (and its
// usage forms), tex, texld, mov, add, sub, mul, mad, dp3, dp4, lrp, min, max, rcp, rsq,
// cnd, m4x4 and nop; with swizzles, write masks, negation, complement (1-r), _bx2, and the
// instruction modifiers _x2, _x4, _d2 and _sat. Float constants c<n> are the device's
// SetVertexShaderConstantF / SetPixelShaderConstantF registers; a `def` fixes its register
// inside the shader. Anything else is an assembler error whose text names the file, the
// line and the instruction.
#include <cstddef>

#include "platform/d3d/d3dtypes.h"
#include "platform/d3dx/d3dxresult.h"
#include "platform/win/types.h"

// A block of bytes with a reference count: the assembled code, or the assembler's
// messages as NUL-terminated text.
class ID3DXBuffer {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;

 protected:
  virtual ~ID3DXBuffer() = default;
};

// A zero-filled buffer of `size` bytes.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

// Flags of the assembler; accepted and without effect here.
constexpr DWORD D3DXSHADER_DEBUG = 0x1;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 0x4;

// Assembles the file (opened through the path resolver). `defines` and `include` must be
// null (the game's shaders use neither). On success `shader` receives the code and
// `errorMessages` (when given) is set to null; on failure the result is not S_OK,
// `shader` is null and `errorMessages` (when given) receives the text of the errors.
HRESULT D3DXAssembleShaderFromFileA(const char* srcFile, const void* defines, void* include, DWORD flags,
                                    ID3DXBuffer** shader, ID3DXBuffer** errorMessages);

// The same for text in memory; the messages name it "(memory)".
HRESULT D3DXAssembleShader(const char* srcData, UINT srcDataLen, const void* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errorMessages);
