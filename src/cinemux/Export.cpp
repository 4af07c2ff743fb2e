// The library's one export. Everything else in it is hidden (see CMakeLists.txt).
#include <mutex>
#include <new>
#include <vector>

#include "cinemux/TeskTextureRenderer.h"

namespace {
// Every renderer made lives until the process ends; the list keeps them reachable, and
// is itself never destroyed, so it still holds them after the program's statics are gone.
std::mutex g_madeLock;
std::vector<TeskTextureRendererClass*>& g_made = *new std::vector<TeskTextureRendererClass*>;
}  // namespace

extern "C" __attribute__((visibility("default"))) ITeskTextureRendererAbstractClass* TeskCreateTexRen() {
  auto* renderer = new (std::nothrow) TeskTextureRendererClass;
  if (!renderer) return nullptr;
  {
    std::lock_guard<std::mutex> lk(g_madeLock);
    g_made.push_back(renderer);
  }
  ITeskTextureRendererAbstractClass* out = nullptr;
  if (FAILED(renderer->QueryInterface(IID_ITeskTextureRendererAbstractClass, reinterpret_cast<void**>(&out))) ||
      !out)
    return nullptr;
  out->AddRef();
  return out;
}
