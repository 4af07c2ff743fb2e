#pragma once
// Mesh effects: model objects that follow a unit for a while; the directed kind turns to
// aim at the player's ship.
#include <string>

#include "scene/FXBase.h"

class IDynamicTargetPosition;

class FXMeshClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXMeshClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void RenderSelf() override;
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Tick(float dt) override;
  void CreateFromLua(const std::string& id) override;
  virtual void UpdatePosition();

  float LifeLeft() const { return lifeLeft_; }
  IDynamicTargetPosition* Source() const { return source_; }

 protected:
  friend class TBaseRenderUnit;
  FXMeshClass() = default;
  void SpawnOwnSounds();

  D3DMATRIX matrix_{};
  float lifeTime_ = 0, lifeLeft_ = 0;
  IDynamicTargetPosition* source_ = nullptr;
};

class FXDirectedMeshClass : public FXMeshClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXDirectedMeshClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void SetFromDescStruct(const void* record) override;
  void UpdatePosition() override;

  IDynamicTargetPosition* Destination() const { return destination_; }
  bool Aimed() const { return aimed_; }

 protected:
  friend class TBaseRenderUnit;
  FXDirectedMeshClass() = default;

 private:
  IDynamicTargetPosition* destination_ = nullptr;
  bool aimed_ = false;
};

// The render unit of the player's ship, which directed meshes aim at; the game connects
// it (nil: no aim).
using PlayerShipUnitSource = TBaseRenderUnit* (*)();
void SetPlayerShipUnitSource(PlayerShipUnitSource source);
TBaseRenderUnit* PlayerShipUnit();

void RegisterMeshFXTypes();
