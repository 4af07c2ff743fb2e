#pragma once
// Pixel shaders assembled from shader text files, and the cache that assembles each file
// once. A file that fails to assemble or to make a shader is logged and survived: the
// shader then has no device shader, and the cache keeps it so the file is not tried again.
#include <memory>
#include <string>
#include <vector>

#include "render/RE_Interfaces.h"

// Turns a shader text file into device code; false with the assembler's messages. The
// one place the program assembles shaders (tests put one of their own in its place).
using ShaderAssemblerFn = bool (*)(const std::string& fileName, std::vector<DWORD>& code, std::string& messages);
// nullptr restores the default assembler.
void SetShaderAssembler(ShaderAssemblerFn assembler);
bool RE_AssembleShaderFile(const std::string& fileName, std::vector<DWORD>& code, std::string& messages);

class ShaderClass : public TEngineObject, public IResourceCopy {
 public:
  explicit ShaderClass(IDirect3DDevice9* device);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Frees the shader unless its manager owns it; owners of shaders call this, not Free.
  void Release() override;
  void Free() override;

  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual IDirect3DPixelShader9* GetPixelShader() = 0;

  const std::string& FileName() const { return fileName_; }
  bool ManagerOwned() const { return managerOwned_ != 0; }
  void SetManagerOwned() { managerOwned_ = 1; }
  // The assembled code (empty when assembling failed) and the assembler's messages.
  const std::vector<DWORD>* Code() const { return code_.get(); }
  const std::string* Messages() const { return messages_.get(); }
  IDirect3DDevice9* Device() const { return device_; }

 protected:
  std::shared_ptr<const std::vector<DWORD>> code_;
  std::shared_ptr<const std::string> messages_;
  std::string fileName_;
  IDirect3DDevice9* device_;
  uint8_t managerOwned_ = 0;
};

class PixelShaderClass : public ShaderClass {
 public:
  explicit PixelShaderClass(IDirect3DDevice9* device);
  static ShaderClass* Make(IDirect3DDevice9* device) { return new PixelShaderClass(device); }

  void Free() override;
  void LoadFromFile(const std::string& fileName) override;
  IDirect3DPixelShader9* GetPixelShader() override { return pixelShader_; }
  // A manager-owned shader hands out itself; any other a new shader sharing its code.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

 private:
  IDirect3DPixelShader9* pixelShader_ = nullptr;
};

using ShaderFactory = ShaderClass* (*)(IDirect3DDevice9* device);

class ShadersManagerClass {
 public:
  ShadersManagerClass(IDirect3DDevice9* device, ShaderFactory shaderClass);
  ~ShadersManagerClass();
  ShadersManagerClass(const ShadersManagerClass&) = delete;
  ShadersManagerClass& operator=(const ShadersManagerClass&) = delete;

  // The shader of the file (names compared exactly), loaded on first request. Always 0.
  HRESULT GetShader(const std::string& fileName, ShaderClass*& shader);
  size_t Count() const { return shaders_.size(); }

 private:
  std::vector<ShaderClass*> shaders_;
  ShaderFactory shaderClass_;
  IDirect3DDevice9* device_;
};

// Made in the render start-up on d3dd for pixel shaders; never freed.
extern ShadersManagerClass* ShadersManager;
