// The buffer object and the shader assembler's entry points.
#include "platform/d3dx/d3dx9shader.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/d3dx/shaderasm.h"
#include "platform/win/paths.h"

namespace {

// A byte block that owns itself through its reference count: it starts with one reference, which
// belongs to whoever created it, and lives on the heap because the last Release deletes it.
class Buffer final : public ID3DXBuffer {
 public:
  explicit Buffer(DWORD size) : bytes_(size, 0) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // A buffer of size 0 reports a null pointer, so callers must check the size before they copy.
  void* GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD GetBufferSize() override { return DWORD(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  std::atomic<ULONG> refs_{1};
};

// Creates a buffer of exactly size bytes and copies data into it; a size of 0 skips the copy,
// since there is no storage to copy to.
HRESULT MakeBuffer(const void* data, size_t size, ID3DXBuffer** out) {
  HRESULT hr = D3DXCreateBuffer(DWORD(size), out);
  if (SUCCEEDED(hr) && size) std::memcpy((*out)->GetBufferPointer(), data, size);
  return hr;
}

// Messages travel as NUL-terminated text.
void SetMessages(const std::string& text, ID3DXBuffer** errorMessages) {
  if (!errorMessages) return;
  *errorMessages = nullptr;
  // The extra byte copies the terminating NUL. If no buffer can be made the caller gets a null
  // message and still receives the original error code.
  if (FAILED(MakeBuffer(text.c_str(), text.size() + 1, errorMessages))) *errorMessages = nullptr;
}

// The common path of both entry points, which have already set the outputs to null. The shader
// output is written only once the text has assembled, so an error in the text leaves it null.
HRESULT Assemble(std::string_view text, const std::string& name, const void* defines, void* include,
                 ID3DXBuffer** shader, ID3DXBuffer** errorMessages) {
  if (defines || include) {
    SetMessages(name + ": error: macro definitions and include handlers are not supported\n", errorMessages);
    return D3DERR_INVALIDCALL;
  }
  plat::d3dx::AssembledShader result = plat::d3dx::AssembleShaderText(text, name);
  if (!result.ok) {
    SetMessages(result.messages, errorMessages);
    return D3DXERR_INVALIDDATA;
  }
  // The buffer size is in bytes: 10 code words give a buffer of 40.
  HRESULT hr = MakeBuffer(result.code.data(), result.code.size() * sizeof(DWORD), shader);
  if (FAILED(hr)) return hr;
  if (errorMessages) *errorMessages = nullptr;
  return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // A failed allocation is turned into a result code here, so the exception does not reach callers
  // that only test an HRESULT.
  try {
    *buffer = new Buffer(size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT D3DXAssembleShaderFromFileA(const char* srcFile, const void* defines, void* include, DWORD,
                                    ID3DXBuffer** shader, ID3DXBuffer** errorMessages) {
  // The outputs are cleared before the remaining arguments are checked, so a later failure cannot
  // leave an old pointer in them.
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (errorMessages) *errorMessages = nullptr;
  if (!srcFile) return D3DERR_INVALIDCALL;
  std::string text, why;
  if (!plat::ReadWholeFile(srcFile, text, &why)) {
    SetMessages(std::string(srcFile) + ": error: cannot read the file: " + why + "\n", errorMessages);
    return D3DXERR_INVALIDDATA;
  }
  return Assemble(text, srcFile, defines, include, shader, errorMessages);
}

HRESULT D3DXAssembleShader(const char* srcData, UINT srcDataLen, const void* defines, void* include, DWORD,
                           ID3DXBuffer** shader, ID3DXBuffer** errorMessages) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (errorMessages) *errorMessages = nullptr;
  if (!srcData) return D3DERR_INVALIDCALL;
  // The length is passed along with the pointer, so the text needs no terminating NUL.
  return Assemble(std::string_view(srcData, srcDataLen), "(memory)", defines, include, shader, errorMessages);
}
