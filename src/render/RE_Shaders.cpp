/*
 * Turns shader text files into Direct3D pixel shaders and caches them by file name.
 * ShadersManagerClass::GetShader builds a shader through its factory, loads it, marks it as its
 * own and lists it; from then on Release does nothing and the manager's destructor frees it.
 * Loading goes through RE_AssembleShaderFile, whose assembler can be swapped, and then to the
 * device. Failures end in the log, so callers must expect GetPixelShader to return null.
 */
#include "render/RE_Shaders.h"

#include "core/EngineError.h"
#include "core/FastLog.h"

#include "platform/d3dx/d3dx9shader.h"
#include "render/RE_DeviceStates.h"

ShadersManagerClass* ShadersManager = nullptr;

namespace {

bool DefaultAssembler(const std::string& fileName, std::vector<DWORD>& code, std::string& messages) {
  ID3DXBuffer* shader = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXAssembleShaderFromFileA(fileName.c_str(), nullptr, nullptr, 0, &shader, &errors);
  // Messages are taken before the result is checked, since the assembler can hand some back on
  // success too; the buffer's size counts the closing zero, which is stripped below.
  if (errors) {
    messages.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    while (!messages.empty() && messages.back() == '\0') messages.pop_back();
    errors->Release();
  }
  if (FAILED(hr) || !shader) {
    if (shader) shader->Release();
    return false;
  }
  const auto* words = static_cast<const DWORD*>(shader->GetBufferPointer());
  // GetBufferSize counts bytes: a 20-byte buffer gives 5 words.
  code.assign(words, words + shader->GetBufferSize() / sizeof(DWORD));
  shader->Release();
  return true;
}

ShaderAssemblerFn g_assembler = nullptr;

// Content failures: the error log (switched off) and the engine log, where a modder
// finds why a shader did nothing.
void ReportContentFailure(const std::string& line, const std::string& detail) {
  WriteErrLog(line);
  std::string reason;
  // Folds a multi-line message into one log line: "a\r\nb" becomes "a b", and leading breaks
  // vanish.
  for (char ch : detail) {
    bool lineBreak = ch == '\r' || ch == '\n';
    if (!lineBreak)
      reason += ch;
    else if (!reason.empty() && reason.back() != ' ')
      reason += ' ';
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  if (FastLogClass* log = EngineLogOrNull()) log->Add(reason.empty() ? line : line + ": " + reason);
}

}  // namespace

void SetShaderAssembler(ShaderAssemblerFn assembler) { g_assembler = assembler; }

bool RE_AssembleShaderFile(const std::string& fileName, std::vector<DWORD>& code, std::string& messages) {
  code.clear();
  messages.clear();
  return (g_assembler ? g_assembler : &DefaultAssembler)(fileName, code, messages);
}

// ---------------------------------------------------------------- ShaderClass

ShaderClass::ShaderClass(IDirect3DDevice9* device) : device_(device) {
  if (device_) device_->AddRef();
}

HRESULT ShaderClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void ShaderClass::Release() {
  if (!managerOwned_) Free();
}

void ShaderClass::Free() {
  // Copies share this code, so the reset drops only this shader's hold on it.
  code_.reset();
  messages_.reset();
  if (device_) device_->Release();
  device_ = nullptr;
  TEngineObject::Free();
}

// ---------------------------------------------------------------- PixelShaderClass

PixelShaderClass::PixelShaderClass(IDirect3DDevice9* device) : ShaderClass(device) {}

void PixelShaderClass::Free() {
  RE_ForgetAppliedMaterial();  // a new shader may take this one's address
  if (pixelShader_) pixelShader_->Release();
  pixelShader_ = nullptr;
  ShaderClass::Free();
}

void PixelShaderClass::LoadFromFile(const std::string& fileName) {
  RE_ForgetAppliedMaterial();
  // Set before anything can fail: GetShader finds a failed shader by this name and does not
  // assemble it again.
  fileName_ = fileName;
  auto code = std::make_shared<std::vector<DWORD>>();
  auto messages = std::make_shared<std::string>();
  bool assembled = RE_AssembleShaderFile(fileName, *code, *messages);
  messages_ = messages;
  // Success with no code counts as failure too, so CreatePixelShader never gets an empty array.
  if (!assembled || code->empty()) {
    code_.reset();
    ReportContentFailure("ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + fileName, *messages);
    return;
  }
  code_ = code;
  // Without a device the load ends as D3DERR_INVALIDCALL and is logged like a device failure.
  HRESULT hr = device_ ? device_->CreatePixelShader(code->data(), &pixelShader_) : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    pixelShader_ = nullptr;
    ReportContentFailure("ShaderClass.LoadFromFile: " + fileName, DXErrorText(hr));
  }
}

void PixelShaderClass::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  if (managerOwned_) {
    // No reference is added: the copy is the cached shader itself, whose Release does nothing.
    copy = this;
    return;
  }
  // The copy gets no device, as it takes over the finished device shader; the AddRef below
  // balances the Release in its own Free.
  auto* c = new PixelShaderClass(nullptr);
  c->code_ = code_;
  c->messages_ = messages_;
  c->pixelShader_ = pixelShader_;
  if (c->pixelShader_) c->pixelShader_->AddRef();
  c->fileName_ = fileName_;
  c->managerOwned_ = managerOwned_;
  IEngineObject& made = *c;
  copy = &made;
}

// ---------------------------------------------------------------- ShadersManagerClass

ShadersManagerClass::ShadersManagerClass(IDirect3DDevice9* device, ShaderFactory shaderClass)
    : shaderClass_(shaderClass), device_(device) {
  if (device_) device_->AddRef();
}

ShadersManagerClass::~ShadersManagerClass() {
  // Calls Free because Release does nothing on a manager-owned shader.
  for (ShaderClass* s : shaders_) s->Free();
  shaders_.clear();
  if (device_) device_->Release();
  if (ShadersManager == this) ShadersManager = nullptr;
}

HRESULT ShadersManagerClass::GetShader(const std::string& fileName, ShaderClass*& shader) {
  // The exact comparison makes "a.psh" and "A.psh" two separate shaders.
  for (ShaderClass* s : shaders_)
    if (s->FileName() == fileName) {
      shader = s;
      return 0;
    }
  shader = shaderClass_(device_);
  shader->LoadFromFile(fileName);
  shader->SetManagerOwned();
  shaders_.push_back(shader);
  return 0;
}
