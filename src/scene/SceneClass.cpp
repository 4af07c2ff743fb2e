#include "scene/SceneClass.h"

#include "core/EngineError.h"
#include "render/FrameCounter.h"
#include "render/RE_ObjManagers.h"
#include "scene/UpdaterManager.h"

void SceneClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_ROOT);
  GetUpdaterManager()->AddClient(this);
  frameStamp_ = ~0ull;
}

void SceneClass::SmartTransform(const D3DMATRIX* parentWorld) {
  frameStamp_ = RenderFrameCounter().GetFrame();
  TBaseRenderUnit::SmartTransform(parentWorld);
}

TBaseRenderUnit* SceneClass::CreateCopy(BRUClass, TBaseRenderUnit*) {
  EngineError("SceneClass.CreateCopy: not supported", "mhl");
  return nullptr;
}

void SceneClass::_Tick(float milliseconds) {
  if (RenderPause && RenderPause->IsPaused()) return;
  // All bits set (never drawn) plus one wraps to 0, which frame 0 must not take for a
  // drawing in the frame before it.
  if (frameStamp_ != ~0ull && RenderFrameCounter().GetFrame() == frameStamp_ + 1) MakeTicks(milliseconds);
}
