#pragma once
// What the scene tests share: the error sink, a pause switch behind the render pause, the
// global updater manager, the render frame counter from 0, and an engine object with one
// viewport of 640 x 480 whose camera sits at the origin looking along +z.
#include <gtest/gtest.h>

#include "core/EngineObject.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/FrameCounter.h"
#include "render/RE_ObjManagers.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"
#include "scene/UpdaterManager.h"
#include "support/RecordingSink.h"

namespace scenetest {

// The script helpers the effect loader reads the fx table through, as the game's scripts
// give them.
inline constexpr const char* kScriptHelpers = R"(
function length(t)
  if type(t) ~= "table" then return nil end
  return table.getn(t)
end
function GetGameTable(name)
  local keys = {}
  for k in pairs(_G[name] or {}) do table.insert(keys, tostring(k)) end
  table.sort(keys)
  local text = ""
  for _, k in ipairs(keys) do text = text .. k .. "^" end
  return text
end
)";

// A uniform scaling placed at `at`.
inline D3DMATRIX Scaled(float s, const D3DVECTOR& at) {
  D3DMATRIX m;
  D3DXMatrixScaling(&m, s, s, s);
  m._41 = at.x;
  m._42 = at.y;
  m._43 = at.z;
  return m;
}

inline bool g_paused = false;

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_paused = false;
    savedPause_ = RenderPause;
    RenderPause = new RenderPauseClass([] { return g_paused; });
    RenderFrameCounter().SetFrame(0);
    // A fresh manager: one that other tests' scenes made may hold their emptied entries.
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    D3DVIEWPORT9 vp{0, 0, 640, 480, 0.0f, 1.0f};
    camera.SetFOV(60.0f);
    camera.SetViewportSize(640, 480);
    camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    viewport = TEngine->Viewports().AddViewport(&vp, &camera);
  }
  void TearDown() override {
    // The base teardown, also for scenes, whose own refuses.
    for (TBaseRenderUnit* u : roots) {
      u->TBaseRenderUnit::DiscardBRU();
      u->Free();
    }
    EODestroyManager().Process();
    TEngine->Free();
    TEngine = nullptr;
    FreeUpdaterManager();
    EODestroyManager().Process();
    RenderPause->Free();
    RenderPause = savedPause_;
    RenderFrameCounter().SetFrame(0);
  }
  // A unit in the viewport; roots are freed with their subtrees at the end.
  template <class T = TBaseRenderUnit>
  T* Make(TBaseRenderUnit* parent, const std::string& name) {
    T* u = TBaseRenderUnit::CreateUnit<T>(parent);
    u->SetName(name);
    u->SetViewportID(viewport);
    if (parent)
      parent->AddChild(u);
    else
      roots.push_back(u);
    return u;
  }
  // Moves the camera and recomputes its matrices.
  void Look(const D3DVECTOR& from, const D3DVECTOR& at, float fov = 60.0f) {
    camera.SetFOV(fov);
    camera.SetPosAndTarget(from, at);
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  void NextFrame() { RenderFrameCounter().NextFrame(); }

  RecordingSink sink;
  CameraClass camera;
  int32_t viewport = -1;
  std::vector<TBaseRenderUnit*> roots;

 private:
  RenderPauseClass* savedPause_ = nullptr;
};

// Places a unit (translation of its local matrix), transforms and "draws" it, so its
// drawn matrix is where it stands.
inline void PlaceAndDraw(TBaseRenderUnit* u, const D3DVECTOR& at) {
  u->SetPosition(at);
  u->SmartTransform(nullptr);
  u->Render();
}

// Frees the effect templates a test loaded; the game keeps them for its whole run.
inline void FreeEffectTemplates() {
  if (FXTemplates) {
    for (TBaseRenderUnit* t : *FXTemplates)
      if (t->DiscardBRU()) t->Free();
    delete FXTemplates;
    FXTemplates = nullptr;
  }
  delete FXJetTemplates;
  FXJetTemplates = nullptr;
}

}  // namespace scenetest
