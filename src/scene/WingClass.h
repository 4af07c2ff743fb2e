#pragma once
// A ship part mounted for an item: a wing or engine pod with nozzles of its own. While it
// is attached under a ship its jets and jet lamps join the ship's, so the ship's thrust
// drives them.
#include <cstdint>
#include <string>

#include "scene/BaseRenderUnit.h"

class NozzlesController;

class WingClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<WingClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  // Makes its jets and lamps and hands them to the ship above it, if any.
  void OnAttach(TBaseRenderUnit* parent) override;
  // Takes them back from the ship and lets its controller go.
  void OnDetach() override;
  bool DiscardBRU() override;
  // The physics unit of the ship above; false without one.
  bool GetBPU(BaseAIUnitClass*& out) const override;

  using TBaseRenderUnit::LoadFromMesh;
  // Built from the mesh entry with the wing's reduced build steps. Returns 0.
  int32_t LoadFromMesh(const std::string& meshId, const std::string& name);
  const std::string& MeshID() const { return meshId_; }
  NozzlesController* Nozzles() const { return nozzles_; }

 protected:
  friend class TBaseRenderUnit;
  WingClass() = default;

 private:
  NozzlesController* MakeNozzles();
  std::string meshId_;
  NozzlesController* nozzles_ = nullptr;
};
