#pragma once
// Effects that act on game objects, and the lists that hold them.
//
// An effect does something to the object it belongs to while it is enabled and undoes it
// when it is disabled or deleted. The timer and the range effects are the building blocks
// that scripts and the engine use for delays and proximity. How a damage kind lowers
// shield, armour and durability comes with the damage kinds.
#include <cstdint>
#include <string>

#include "game/BaseGameObject.h"
#include "game/ObjManagers.h"

class TGameEvent;
class TGameEventList;
class TonTick;
class TonCreated;
class TGameObjectStringParam;
class TGameObjectFreeLink;
class TGameObjectSubParam;
class TBaseRenderUnit;
class TGameObjectIntParam;
class TGameObjectLink;
class TGameObjectParam;
struct D3DVECTOR;

// The "effects" list of every scene object.
class TGameObjectEffectList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectEffectList)
 public:
  TGameObjectEffectList() = default;
  TGameObjectEffectList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // Activate / deactivate the "onTick" of every child that has an event list; the enabled
  // flags stay as they are.
  void StartTicks();
  void StopTicks();
};

// The base of every effect: enabled with the object it acts on as event data.
class TGameObjectEffect : public TBaseGameObjectList, public TPoolable {
  GAME_OBJECT_CLASS(TGameObjectEffect)
 public:
  // Pool form: its "onCreated" waits for reinit.
  TGameObjectEffect();
  TGameObjectEffect(const std::string& name, TBaseGameObject* parent);

  void SetPool(TDynamicObjManager*) override {}
  // A pooled effect keeps its children for the next life; any other goes the usual way.
  void Delete() override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;

  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);

  bool Enabled() const { return enabled_; }
  TGameEventList* Events() const { return events_; }
  TGameEvent* OnEnable() const { return onEnable_; }
  TGameEvent* OnDisable() const { return onDisable_; }
  TonTick* OnTick() const { return onTick_; }
  TonCreated* OnCreated() const { return onCreated_; }
  TGameObjectStringParam* Initiator() const { return initiator_; }
  TGameObjectFreeLink* InitiatorLink() const { return initiatorLink_; }

 private:
  void Build();
  bool enabled_ = false;
  TGameEventList* events_ = nullptr;
  TGameEvent* onEnable_ = nullptr;
  TGameEvent* onDisable_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectStringParam* initiator_ = nullptr;
  TGameObjectFreeLink* initiatorLink_ = nullptr;
  TonCreated* onCreated_ = nullptr;
};

// A one-shot timer: it enables itself when created, counts "timeCur" up each frame and at
// "timeMax" seconds fires "onEndTime" (whose handler fires the event in "funcLink" first),
// then deletes itself. Deleting it earlier cancels it.
class TGameTimeEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameTimeEffect)
 public:
  TGameTimeEffect();
  TGameTimeEffect(const std::string& name, TBaseGameObject* parent);

  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  virtual void onEndTimeFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameEvent* OnEndTime() const { return onEndTime_; }
  TGameObjectFreeLink* FuncLink() const { return funcLink_; }
  TGameObjectSubParam* TimeMax() const { return timeMax_; }
  TGameObjectSubParam* TimeCur() const { return timeCur_; }

 private:
  void Build();
  TGameEvent* onEndTime_ = nullptr;
  TGameObjectFreeLink* funcLink_ = nullptr;
  TGameObjectSubParam* timeMax_ = nullptr;
  TGameObjectSubParam* timeCur_ = nullptr;
};

// {FE71C673-5BB0-42AF-A7ED-D577BA757D62}
constexpr GUID IID_IGameDamage = {0xFE71C673, 0x5BB0, 0x42AF, {0xA7, 0xED, 0xD5, 0x77, 0xBA, 0x75, 0x7D, 0x62}};
// {07A6E480-4C5D-4312-8EB4-839D2D98BD34}
constexpr GUID IID_IGameManagedObject = {0x07A6E480, 0x4C5D, 0x4312, {0x8E, 0xB4, 0x83, 0x9D, 0x2D, 0x98, 0xBD, 0x34}};

// The values of a damage: what guns, launchers and copies read and write.
class IGameDamage : public virtual IEngineObject {
 public:
  virtual void SetDamagingObject(TEngineObject* obj) = 0;
  virtual void SetDamage(float v) = 0;
  virtual void SetSplash(float v) = 0;
  virtual void SetTime(float v) = 0;
  virtual void SetShieldDamage(float v) = 0;
  virtual void SetArmorDamage(float v) = 0;
  virtual void SetSpeedDamage(float v) = 0;
  virtual void SetTemperatureEnemy(float v) = 0;
  virtual void SetTemperatureSelf(float v) = 0;
  virtual TEngineObject* GetDamagingObject() = 0;
  virtual float GetDamage() = 0;
  virtual float GetSplash() = 0;
  virtual float GetTime() = 0;
  virtual float GetShieldDamage() = 0;
  virtual float GetArmorDamage() = 0;
  virtual float GetSpeedDamage() = 0;
  virtual float GetTemperatureEnemy() = 0;
  virtual float GetTemperatureSelf() = 0;

 protected:
  ~IGameDamage() = default;
};

// An object whose fresh copies come from a pool.
class IGameManagedObject : public virtual IEngineObject {
 public:
  virtual TDynamicObjManager* GetPool() = 0;

 protected:
  ~IGameManagedObject() = default;
};

// The damage a weapon carries to the object it hits. Enabled with the hit object as event
// data, it hits that object (its "onDamaged", then the initiator's "onDamage"), the ships
// around it when it has a splash radius, and goes; ApplyToShip is what a damage kind does
// to the ship's values.
class TDamageEffect : public TGameObjectEffect, public virtual IGameDamage, public virtual IGameManagedObject {
  GAME_OBJECT_CLASS(TDamageEffect)
 public:
  TDamageEffect();
  TDamageEffect(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Fired once by the enabling, never ticking: the hits, then the effect goes.
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Lowers the ship's shield, armour and durability by the kind's rule (the base rule here).
  virtual void ApplyToShip(TBaseGameObject* ship);
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;
  // Only the damage values go, through the destination's damage face.
  void copyTo(TBaseGameObject* dest) override;

  // Fresh copies of any damage kind come from the damage-effect pool.
  TDynamicObjManager* GetPool() override;

  void SetDamagingObject(TEngineObject* obj) override;
  void SetDamage(float v) override;
  void SetSplash(float v) override;
  void SetTime(float v) override;
  void SetShieldDamage(float v) override;
  void SetArmorDamage(float v) override;
  void SetSpeedDamage(float v) override;
  void SetTemperatureEnemy(float v) override;
  void SetTemperatureSelf(float v) override;
  TEngineObject* GetDamagingObject() override;
  float GetDamage() override;
  float GetSplash() override;
  float GetTime() override;
  float GetShieldDamage() override;
  float GetArmorDamage() override;
  float GetSpeedDamage() override;
  float GetTemperatureEnemy() override;
  float GetTemperatureSelf() override;

  TGameObjectSubParam* Splash() const { return splash_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* Damage() const { return damage_; }
  TGameObjectSubParam* ShieldDamage() const { return shieldDamage_; }
  TGameObjectSubParam* ArmorDamage() const { return armorDamage_; }
  TGameObjectSubParam* SpeedDamage() const { return speedDamage_; }
  TGameObjectSubParam* TemperatureEnemy() const { return temperatureEnemy_; }
  TGameObjectSubParam* TemperatureSelf() const { return temperatureSelf_; }
  TGameObjectFreeLink* DamagingObject() const { return damagingObject_; }

 protected:
  // The ship's parameter of that name ("shield", "armor" ...), or nullptr for anything
  // that is no ship.
  static TGameObjectParam* ShipParam(TBaseGameObject* ship, const char* name);

 private:
  void Build();
  // The three values the hits scale, as they were configured before this enabling.
  struct Configured {
    float damage = 0, shieldDamage = 0, armorDamage = 0;
  };
  Configured TakeConfigured() const;
  void ScaleConfigured(const Configured& c, float factor);
  // The hit object hears of the damage, then the initiator; nothing for any object that
  // is not exactly a ship.
  void HitObject(TBaseGameObject* hit);
  // The registered ships within "splash" of the hit object, each with the configured
  // values scaled by its own falloff and defence factor.
  void HitAround(TBaseGameObject* hit, const Configured& c);

  Configured configured_;
  TGameObjectSubParam* splash_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* damage_ = nullptr;
  TGameObjectSubParam* shieldDamage_ = nullptr;
  TGameObjectSubParam* armorDamage_ = nullptr;
  TGameObjectSubParam* speedDamage_ = nullptr;
  TGameObjectSubParam* temperatureEnemy_ = nullptr;
  TGameObjectSubParam* temperatureSelf_ = nullptr;
  TGameObjectFreeLink* damagingObject_ = nullptr;
};

// A member of a range effect's group: an object of "obj" by name and its radius (0 takes
// the radius of the object's render unit, once).
class TGameObjectRangedLink : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectRangedLink)
 public:
  TGameObjectRangedLink();
  TGameObjectRangedLink(const std::string& name, TBaseGameObject* parent);
  TGameObjectLink* Obj() const { return obj_; }
  TGameObjectSubParam* Radius() const { return radius_; }

 private:
  void Build();
  TGameObjectLink* obj_ = nullptr;
  TGameObjectSubParam* radius_ = nullptr;
};

// A group of a range effect; scripts add members by name.
class TGameObjsLinksList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjsLinksList)
 public:
  TGameObjsLinksList();
  TGameObjsLinksList(const std::string& name, TBaseGameObject* parent);
};

// Counts each frame, while enabled, how many objects of "objs2" are near at least one of
// "objs1" ("inRadiusAll") and how many are near none ("outRadiusAll", kept in "events").
class TGameRangeEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameRangeEffect)
 public:
  TGameRangeEffect();
  TGameRangeEffect(const std::string& name, TBaseGameObject* parent);

  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  TGameObjectIntParam* InRadiusAll() const { return inRadiusAll_; }
  TGameObjectIntParam* InRadiusSingle() const { return inRadiusSingle_; }
  TGameObjectIntParam* OutRadiusAll() const { return outRadiusAll_; }
  TGameObjsLinksList* Objs1() const { return objs1_; }
  TGameObjsLinksList* Objs2() const { return objs2_; }

 protected:
  // The count of one frame.
  void CountInRange();

 private:
  void Build();
  TGameObjectIntParam* inRadiusAll_ = nullptr;
  TGameObjectIntParam* inRadiusSingle_ = nullptr;
  TGameObjectIntParam* outRadiusAll_ = nullptr;
  TGameObjsLinksList* objs1_ = nullptr;
  TGameObjsLinksList* objs2_ = nullptr;
  TGameObjectFreeLink* funcInRange_ = nullptr;
  TGameObjectFreeLink* funcOutRange_ = nullptr;
};

// After each count: all of "objs2" near → "onAllInRange", none → "onNoneInRange" (an empty
// "objs2" too), some → "onOneInRange". Only an event with Lua code fires; the effect then
// goes. Until a coded event is chosen it keeps counting.
class TGameUniversalRangeEffect : public TGameRangeEffect {
  GAME_OBJECT_CLASS(TGameUniversalRangeEffect)
 public:
  TGameUniversalRangeEffect();
  TGameUniversalRangeEffect(const std::string& name, TBaseGameObject* parent);

  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  virtual void onAllInRangeFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onOneInRangeFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onNoneInRangeFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameEvent* OnAllInRange() const { return onAllInRange_; }
  TGameEvent* OnOneInRange() const { return onOneInRange_; }
  TGameEvent* OnNoneInRange() const { return onNoneInRange_; }

 private:
  void Build();
  TGameEvent* onAllInRange_ = nullptr;
  TGameEvent* onOneInRange_ = nullptr;
  TGameEvent* onNoneInRange_ = nullptr;
};

// A frame's time in seconds from the event data of an "onTick" (the ticking list).
float TickSeconds(TEngineObject* eventData);

// A random manoeuvre point: a helper "asmhelper" on the root render unit at
// b + distance x v, where v is at `angle` from the direction a -> b, turned about it by a
// random whole number of radians. Null without a root unit.
TBaseRenderUnit* CreateAsmHelper(const D3DVECTOR& a, const D3DVECTOR& b, float angle, float distance);

// The distance between the two units' positions, cut toward zero.
int32_t GetCenterRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
// The gap between the two units' bounding spheres (negative when they overlap), cut toward
// zero; a missing unit is reported ("GetHexRange error: AV") and measures 999999999.
int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
