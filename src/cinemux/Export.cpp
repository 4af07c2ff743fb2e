// The library's one export. Everything else in it is hidden (see CMakeLists.txt).
#include "cinemux/TeskTextureRenderer.h"

extern "C" __attribute__((visibility("default"))) ITeskTextureRendererAbstractClass* TeskCreateTexRen() {
  auto* renderer = new (std::nothrow) TeskTextureRendererClass;
  if (!renderer) return nullptr;
  ITeskTextureRendererAbstractClass* out = nullptr;
  if (FAILED(renderer->QueryInterface(IID_ITeskTextureRendererAbstractClass, reinterpret_cast<void**>(&out))) ||
      !out)
    return nullptr;
  out->AddRef();
  return out;
}
