/*
 * Keeps the render objects of one unit in a list ordered by distance and picks from it the one to
 * draw. Both ways of adding re-sort the list, and the selection relies on that order. Once Free
 * has dropped the list, adding reports an error and the lookups answer false.
 */
#include "render/RE_LOD.h"

#include <algorithm>

#include "core/EngineError.h"
#include "render/RE_RenderObject.h"

TBRULOD::TBRULOD() : list_(std::make_unique<LODList>()) {}

HRESULT TBRULOD::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IBRULOD) {
    *out = static_cast<IBRULOD*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TBRULOD::Free() {
  list_.reset();
  TEngineObject::Free();
}

void TBRULOD::Sort() {
  std::sort(list_->begin(), list_->end(),
            [](const LODEntry& a, const LODEntry& b) { return a.distance < b.distance; });
}

void TBRULOD::AddLOD(const std::string& name, TRenderObject* ro, float distance) {
  if (!list_) return EngineError("TBRULOD.AddLOD: LodList=nil", "mhl");
  list_->push_back({name, distance, ro});
  Sort();
}

void TBRULOD::AddLODList(std::unique_ptr<LODList> list) {
  if (!list) return;
  if (!list_) return EngineError("TBRULOD.AddLODList: LodList=nil", "mhl");
  for (LODEntry& e : *list) list_->push_back(std::move(e));
  Sort();
}

// With entries at 10 and 50, a distance of 20 passes the first, adds both primitive totals and
// picks the second; a distance of exactly 10 does the same, as the test is strict.
bool TBRULOD::SelectRO(UINT& primitiveSum, TRenderObject*& ro, float distance) {
  ro = nullptr;
  primitiveSum = 0;
  if (!list_) return false;
  for (const LODEntry& e : *list_) {
    ro = e.renderObject;
    if (ro) primitiveSum += ro->primitiveTotal;
    if (distance < e.distance) break;
  }
  return ro != nullptr;
}

bool TBRULOD::GetRO(size_t index, TRenderObject*& ro) {
  ro = nullptr;
  if (!list_) {
    EngineError("TBRULOD.GetRO: LodList=nil", "mhl");
    return false;
  }
  if (index >= list_->size()) return false;
  ro = (*list_)[index].renderObject;
  return ro != nullptr;
}
