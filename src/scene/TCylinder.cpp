/*
 * Draws one turning part by picking a level of detail from its radius and camera distance, and
 * lets the global render pause answer pause queries for it.
 */
#include "scene/TCylinder.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/EngineClass.h"
#include "scene/ShipClass.h"

void TCylinder::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("Cylinder");
  SetFlags(BRU_OPAQUE | BRU_CYLINDER);
  SetFlags2(BRU2_PLANETAMBIENT);
  // A repeated Init keeps the existing list.
  if (!lod_) lod_ = new TBRULOD;
}

void TCylinder::Free() {
  if (TBRULOD* lod = lod_) {
    // Cleared first, so code reached from the list's Free finds no list.
    lod_ = nullptr;
    lod->Free();
  }
  TBaseRenderUnit::Free();
}

HRESULT TCylinder::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IRenderPause) {
    // Without a render pause the query fails here and never reaches the base class.
    if (!RenderPause) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return RenderPause->QueryInterface(iid, out);
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

void TCylinder::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  // Paired with RemoveUnitLights below; an early return between them would skip the removal.
  SetupLights(2);
  SetRenderStates();
  UINT primitives = 0;
  TRenderObject* chosen = nullptr;
  // A model without levels of detail leaves the cylinder with nothing to draw.
  if (lod_) lod_->SelectRO(primitives, chosen, ShipClass::LODMeasure(GetRadius(), GetDistanceToCamera()));
  if (chosen) chosen->Draw();
  RemoveUnitLights();
}
