#include "scene/CursorClass.h"

#include <algorithm>
#include <cmath>

#include "physics/CameraClass.h"
#include "physics/GameCamera.h"
#include "scene/EngineClass.h"

void CursorClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  ClearFlags(BRU_OPAQUE | BRU_BLENDED);
  SetName("cursor");
  GetGameOps();
}

void CursorClass::SmartTransform(const D3DMATRIX* parentWorld) {
  CameraClass* camera = GameCamera ? GameCamera->GetCamera() : nullptr;
  if (camera) {
    D3DVECTOR eye, dir;
    camera->GetPos(eye);
    camera->GetDir(dir);
    // The camera's direction need not be of unit length.
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (length > 0) {
      const float k = kCursorDistance / length;
      const D3DVECTOR point{eye.x + dir.x * k, eye.y + dir.y * k, eye.z + dir.z * k};
      SetPosition(point);
      SetWorldPosition(point);
    }
  }
  TBaseRenderUnit::SmartTransform(parentWorld);
}

bool CursorClass::DiscardBRU() {
  TEngineClass* engine = TEngine;
  if (!engine || engine->IsEnding()) {
    if (engine) engine->ForgetCursor(this);
    return TBaseRenderUnit::DiscardBRU();
  }
  // Killed: the frame-end cleanup empties the slot it holds once this returns, so the
  // cursor joins the engine again at the end of the list (the cleanup walks by index and
  // meets it there). Torn down directly, it keeps its slot.
  const bool killed = _Is(BRU_KILLED);
  ClearFlags(BRU_KILLED);
  const auto* children = engine->Children();
  const bool listed = children && std::find(children->begin(), children->end(), this) != children->end();
  if (killed || !listed) {
    SetParent(engine);
    engine->AddChild(this);
  }
  return false;
}
