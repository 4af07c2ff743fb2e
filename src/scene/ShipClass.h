#pragma once
// The render unit of every ship and other large object placed in space: it draws its
// model with levels of detail and answers the interfaces through which the game, the
// physics and the collision code reach its parts. Built by BRUBuilderClass from an entry
// of the mesh table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/BaseRenderUnit.h"

class CollDataClass;
class IBRUCollisionInfo;
class IBRULOD;
class NozzlesController;
class TBRULOD;
class TCylinder;

// {81091FC9-8426-44ED-8306-FEC7C284D93B}
constexpr GUID IID_ILODHolder = {0x81091FC9, 0x8426, 0x44ED, {0x83, 0x06, 0xFE, 0xC7, 0xC2, 0x84, 0xD9, 0x3B}};
// {F06E49C8-F2ED-42B6-A12F-00E77D5A8CC5}
constexpr GUID IID_IUnitVelocity = {0xF06E49C8, 0xF2ED, 0x42B6, {0xA1, 0x2F, 0x00, 0xE7, 0x7D, 0x5A, 0x8C, 0xC5}};

class ILODHolder : public virtual IEngineObject {
 public:
  // Frees the level-of-detail object held before and keeps this one.
  virtual void SetLOD(TBRULOD* lod) = 0;
  virtual TBRULOD* GetLOD() = 0;

 protected:
  ~ILODHolder() = default;
};

class IUnitVelocity : public virtual IEngineObject {
 public:
  // The velocity of the unit's physics unit; nothing is written without one.
  virtual void GetVelocity(D3DVECTOR& out) = 0;

 protected:
  ~IUnitVelocity() = default;
};

// One option carried into a build: whether helper sounds are spawned.
class ShipConfigClass {
 public:
  ShipConfigClass() = default;
  void SetHelperSounds(bool on) { helperSounds_ = on; }
  bool GetHelperSounds() const { return helperSounds_; }

 private:
  bool helperSounds_ = true;
};

class ShipClass : public TBaseRenderUnit, public ILODHolder, public IUnitVelocity {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<ShipClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  // Ship and opaque, planet ambient and spheres; sort key 1, the suns' light group;
  // game operations and the bounding-sphere container.
  void Init(TBaseRenderUnit* parent) override;
  using TBaseRenderUnit::LoadFromMesh;
  // Builds the ship from the mesh entry (every build step but the single base object).
  bool LoadFromMesh(const std::string& meshId, const std::string& name, ShipConfigClass* config);
  bool DiscardBRU() override;
  // Ships are never copied: fatal.
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The model's spheres; a ship without any takes its main sphere as its one sphere.
  void AddBoundingSpheresFromCM(CMTreeClass* tree) override;
  // Asks the collision detector, when the unit has one, before the base tick: a hit moves
  // the ship to the contact and fires its collision event.
  void Tick(float dt) override;
  // The record of the last collision (owned), or nullptr. The ship answers
  // IBRUCollisionInfo from it, an informator valid until the ship's next contact.
  CollDataClass* GetCollisionInfo() const { return collisionInfo_; }

  void SetLightGroupMask(int32_t mask) { lightGroupMask_ = mask; }
  int32_t GetLightGroupMask() const { return lightGroupMask_; }
  void SetLOD(TBRULOD* lod) override;
  TBRULOD* GetLOD() override { return lod_; }
  void GetVelocity(D3DVECTOR& out) override;
  // True once the teardown has begun.
  bool IsDiscarding() const { return discarding_; }
  // A turning part of the ship from the mesh entry `meshId` (its model
  // "<path>/<name>", without ".cm"): made with the ship as parent, not yet added to it.
  // Needs the planet system's environment (fatal otherwise).
  TCylinder* SetRingCM(const std::string& meshId);

  // Drawn with the ship's world matrix whatever its visible bit.
  void AddExtraRO(TRenderObject* ro);
  // Drawn with the identity world matrix.
  void AddIdentityRO(TRenderObject* ro);
  // Primitives of the level chosen at the last draw and all nearer ones.
  UINT PrimitiveSum() const { return primitiveSum_; }
  // The render object chosen at the last draw (nullptr when none).
  TRenderObject* ChosenRO() const { return chosen_; }
  // The level-of-detail measure for a radius at a distance: radius / (distance + 1) x 100.
  static float LODMeasure(float radius, float distance) { return radius / (distance + 1.0f) * 100.0f; }

 protected:
  friend class TBaseRenderUnit;
  ShipClass() = default;

 private:
  TBRULOD* lod_ = nullptr;
  std::unique_ptr<std::vector<TRenderObject*>> identityROs_;
  std::unique_ptr<std::vector<TRenderObject*>> extraROs_;
  TEngineObject* spareObject_ = nullptr;
  int32_t lightGroupMask_ = 2;
  NozzlesController* nozzles_ = nullptr;
  CollDataClass* collisionInfo_ = nullptr;
  // The interface view of collisionInfo_, made on request (owned).
  IBRUCollisionInfo* informator_ = nullptr;
  void DropInformator();
  // Set once the teardown has begun: nothing of the ship is handed out any more.
  bool discarding_ = false;
  UINT primitiveSum_ = 0;
  TRenderObject* chosen_ = nullptr;
};
