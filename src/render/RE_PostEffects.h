#pragma once
// The full-screen post effect of the render engine: none, the plain post shader, or the
// grey-scale one. While an effect is on, the engine draws the scene into a texture and
// then onto the back buffer through the controller's pixel shader.
#include <string>

#include "core/EngineObject.h"

class ShaderClass;

// {1697A508-9860-465B-8BF6-6D3EBB87C252}
constexpr GUID IID_IPostEffectController = {
    0x1697A508, 0x9860, 0x465B, {0x8B, 0xF6, 0x6C, 0x3E, 0xBB, 0x87, 0xC2, 0x52}};

constexpr char kPostShaderFile[] = "data/shaders/pspost.txt";
constexpr char kPostGrayscaleShaderFile[] = "data/shaders/pspost_grayscale.txt";

// The engine side the controller switches: drawing into a texture on or off.
class IRenderToTextureTarget {
 public:
  virtual void EnableRenderToTexture(bool on) = 0;

 protected:
  ~IRenderToTextureTarget() = default;
};

class IPostEffectController : public virtual IEngineObject {
 public:
  // The current pixel shader (owned by the shaders manager); nullptr before a mode.
  virtual ShaderClass* GetShader() = 0;

 protected:
  ~IPostEffectController() = default;
};

class PostEffectControllerClass : public TEngineObject, public IPostEffectController {
 public:
  explicit PostEffectControllerClass(IRenderToTextureTarget* engine);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // "none" switches drawing into a texture off and keeps the shader; any other text
  // switches it on with the grey-scale shader for "grayscale" (exactly) and the plain
  // one otherwise.
  void SetMode(const std::string& mode);
  ShaderClass* GetShader() override { return shader_; }
  const std::string& FileName() const { return fileName_; }

 protected:
  ~PostEffectControllerClass() override = default;

 private:
  IRenderToTextureTarget* engine_;
  std::string fileName_ = kPostShaderFile;
  ShaderClass* shader_ = nullptr;
};
