#pragma once
// The ship-like scene object that scripts make under "obj": a model of the mesh table,
// placed in the scene with a render unit in "hex" and a physics unit in "ph" when its
// "onCreated" fires; it answers damage, destruction, collisions and its final boom.
#include <string>

#include "game/GameMesh.h"
#include "game/SceneObjects.h"

class TGameMeshLink;
class TGameObjectIntParam;
class TGameObjectStringParam;
class TGameObjectSubParam;
class TGameObjectParams;
class TGameObjTaskManager;
class TFractionLink;
class TGameObjectCargo;
class TSlots;
class TGameObjectEmptyShipAIModel;
class TGameObjectAiModelLink;
class TSmartList;
class TGameTargetedObjectLink;
class TGameDetectorLink;
class TGameObjectInvisibilityParam;
class TGameObjectFxLinkList;
class TonTick;

// {A5AFFCB9-510F-4761-A2F3-D8E886D5460F}
constexpr GUID IID_IGameObject = {0xA5AFFCB9, 0x510F, 0x4761, {0xA2, 0xF3, 0xD8, 0xE8, 0x86, 0xD5, 0x46, 0x0F}};

class IGameObject : public virtual IEngineObject {
 protected:
  ~IGameObject() = default;
};

class TGameObject : public TBaseGameSceneObject, public IGameObject, public IGameMeshedObject {
  GAME_OBJECT_CLASS(TGameObject)
 public:
  TGameObject();
  TGameObject(const std::string& name, TBaseGameObject* parent);
  ~TGameObject() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  TBaseGameObject* GetMesh() override;

  // Places the object (its mesh entry, then its bodies by its template); a ship starts
  // ticking and can be targeted.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // eventData: the killer. Once only.
  void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // eventData: the other object. Only the player ship answers.
  void onCollisionFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // A unit with a physics unit: no command-done events are heard from before.
  void SetBRUHex(TBaseRenderUnit* unit) override;
  void Delete() override;
  bool saveToFile(const std::string& file) override;
  void WriteMirror(const std::string& luaPath, IMirrorWriter& out) override;

  // Its "onDeleted" Lua code is what removes the object.
  virtual void onDeletedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // Every frame for ships: stealth effects and damage effects.
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // Forwarded to the AI model.
  virtual void onDamageFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // eventData: the damage record (a TDamageEffect whose "damagingObject" is the attacker).
  virtual void onDamagedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onShipBeginShotFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onShipEndShotFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onShipDropAntirocketFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // The camera shakes when the player ship is near enough.
  virtual void finalBoomFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // The mesh's "collisionFx" at the physics unit's contact point.
  void ShowCollisionFx();

  TGameObjectStringParam* SpaceModel() const { return spacemodel_; }
  TGameObjectStringParam* MaxName() const { return maxName_; }
  TGameObjectStringParam* LocationHex() const { return locationHex_; }
  TGameObjectStringParam* ParentShipName() const { return parentShipName_; }
  TGameObjectStringParam* HelperName() const { return helperName_; }
  TGameObjectStringParam* Position() const { return position_; }
  TGameObjectStringParam* MainClass() const { return mainClass_; }
  TGameObjectStringParam* DisplayName() const { return displayName_; }
  TGameObjectParams* Params() const { return param_; }
  TGameObjectSubParam* Indestructable() const { return indestructable_; }
  TGameMeshLink* Mesh() const { return mesh_; }
  TFractionLink* Fraction() const { return fraction_; }
  TGameObjectIntParam* IsDestroyed() const { return isDestroyed_; }
  TGameObjectIntParam* EnginesAlwaysGlow() const { return enginesAlwaysGlow_; }
  TGameEvent* OnDeleted() const { return onDeleted_; }
  TonTick* OnTick() const { return onTick_; }
  TGameEvent* OnDamage() const { return onDamage_; }
  TGameEvent* OnDamaged() const { return onDamaged_; }
  TGameEvent* FinalBoom() const { return finalBoom_; }
  TGameTargetedObjectLink* IsTargeted() const { return isTargeted_; }
  TGameDetectorLink* DetectorsLink() const { return detectorsLink_; }
  TBaseGameObjectList* DamageFx() const { return damageFx_; }
  TGameObjectInvisibilityParam* Invisible() const { return invisible_; }
  TGameObjectIntParam* IsDetector() const { return isDetector_; }
  TGameObjectSubParam* DetectRange() const { return detectRange_; }
  TGameObjectFxLinkList* HalfStealthFx() const { return halfStealthFx_; }
  TGameObjectFxLinkList* FullStealthFx() const { return fullStealthFx_; }
  TSlots* Slots() const { return slots_; }
  // Damage effects switched on now.
  int DamageFxOn() const { return damageFxOn_; }

 private:
  void Build();
  // Switches off every damage effect that is on (saving and mirroring keep none running).
  void SwitchOffDamageFx();
  bool IsPlayerShip() const;

  TGameObjectIntParam* coolingCount_ = nullptr;
  TGameObjectIntParam* repairedCount_ = nullptr;
  TGameObjectIntParam* isDestroyed_ = nullptr;
  TGameEvent* onDeleted_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameEvent* onDamage_ = nullptr;
  TGameEvent* onDamaged_ = nullptr;
  TGameEvent* onShipBeginShot_ = nullptr;
  TGameEvent* onShipEndShot_ = nullptr;
  TGameEvent* onShipDropAntirocket_ = nullptr;
  TGameObjectStringParam* maxName_ = nullptr;
  TGameObjectStringParam* locationHex_ = nullptr;
  TGameObjectStringParam* parentShipName_ = nullptr;
  TGameObjectStringParam* helperName_ = nullptr;
  TGameObjectStringParam* position_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameObjectStringParam* mainClass_ = nullptr;
  TGameObjectParams* param_ = nullptr;
  TGameObjectSubParam* indestructable_ = nullptr;
  TGameObjectStringParam* dialog_ = nullptr;
  TGameObjectStringParam* displayName_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  TGameObjTaskManager* tasks_ = nullptr;
  TFractionLink* fraction_ = nullptr;
  TGameObjectCargo* cargo_ = nullptr;
  TSlots* slots_ = nullptr;
  TGameObjectAiModelLink* aiModel_ = nullptr;
  TGameObjectFreeLink* rocketTarget_ = nullptr;
  TSmartList* targeted_ = nullptr;
  TSmartList* targetedRocketList_ = nullptr;
  TGameObjectIntParam* targetedRocket_ = nullptr;
  TGameObjectIntParam* targetedMines_ = nullptr;
  TGameObjectIntParam* priority_ = nullptr;
  TBaseGameObjectList* damageFx_ = nullptr;
  TBaseGameObjectList* collisionFx_ = nullptr;
  TGameObjectStringParam* parentText_ = nullptr;
  TGameObjectStringParam* icon_ = nullptr;
  TGameObjectIntParam* enginesAlwaysGlow_ = nullptr;
  TGameEvent* finalBoom_ = nullptr;
  TGameTargetedObjectLink* isTargeted_ = nullptr;
  TGameObjectIntParam* size_ = nullptr;
  TGameObjectInvisibilityParam* invisible_ = nullptr;
  TGameObjectIntParam* isDetector_ = nullptr;
  TGameObjectSubParam* detectRange_ = nullptr;
  TGameDetectorLink* detectorsLink_ = nullptr;
  TGameObjectFxLinkList* halfStealthFx_ = nullptr;
  TGameObjectFxLinkList* fullStealthFx_ = nullptr;
  TGameObjectSubParam* weaponSpeedFactor_ = nullptr;
  int damageFxOn_ = 0;
};

// The attitude of the player ship's fraction toward the object's fraction, as text read
// and rounded to the nearest whole number (halves to even); neutral without a player ship.
int32_t PlayerAttitudeTo(TBaseGameObject* object);
