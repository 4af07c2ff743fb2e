#include "render/RE_PostEffects.h"

#include "render/RE_Shaders.h"

PostEffectControllerClass::PostEffectControllerClass(IRenderToTextureTarget* engine) : engine_(engine) {}

HRESULT PostEffectControllerClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IPostEffectController) {
    *out = static_cast<IPostEffectController*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void PostEffectControllerClass::SetMode(const std::string& mode) {
  if (mode == "none") {
    if (engine_) engine_->EnableRenderToTexture(false);
    return;
  }
  if (engine_) engine_->EnableRenderToTexture(true);
  fileName_ = mode == "grayscale" ? kPostGrayscaleShaderFile : kPostShaderFile;
  // The manager assembles each file once and keeps it; a file that fails gives a shader
  // without device code, which draws the scene texture as it is.
  if (ShadersManager) ShadersManager->GetShader(fileName_, shader_);
}
