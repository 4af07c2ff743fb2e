#pragma once
// Effects that act on game objects, and the lists that hold them.
//
// What is here is what ships need now: the effect's children and its enable / disable
// handlers, the timer's values (its countdown comes with the timed effects) and the damage
// record that is handed to a ship's "onDamaged". How a damage kind lowers shield, armour and
// durability comes with the damage kinds.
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

// The "effects" list of every scene object.
class TGameObjectEffectList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectEffectList)
 public:
  TGameObjectEffectList() = default;
  TGameObjectEffectList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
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

// A one-shot timer: "funcLink" is the event to fire after "timeMax" seconds. The
// countdown is the timed effects' own; here it holds its values.
class TGameTimeEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameTimeEffect)
 public:
  TGameTimeEffect();
  TGameTimeEffect(const std::string& name, TBaseGameObject* parent);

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

// The damage a weapon carries to the object it hits. Enabled with the hit object as event
// data, it hands itself to that object's "onDamaged" (and the initiator's "onDamage") and
// goes; ApplyToShip is what a damage kind does to the ship's values.
class TDamageEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TDamageEffect)
 public:
  TDamageEffect();
  TDamageEffect(const std::string& name, TBaseGameObject* parent);

  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  // Lowers the ship's shield, armour and durability by the kind's rule; the kinds come
  // with the weapons, so the base lowers nothing yet.
  virtual void ApplyToShip(TBaseGameObject* ship);

  TGameObjectSubParam* Splash() const { return splash_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* Damage() const { return damage_; }
  TGameObjectSubParam* ShieldDamage() const { return shieldDamage_; }
  TGameObjectSubParam* ArmorDamage() const { return armorDamage_; }
  TGameObjectSubParam* SpeedDamage() const { return speedDamage_; }
  TGameObjectSubParam* TemperatureEnemy() const { return temperatureEnemy_; }
  TGameObjectSubParam* TemperatureSelf() const { return temperatureSelf_; }
  TGameObjectFreeLink* DamagingObject() const { return damagingObject_; }

 private:
  void Build();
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

// The distance between the two units' positions, cut toward zero.
int32_t GetCenterRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
// The gap between the two units' bounding spheres (negative when they overlap), cut toward
// zero; a missing unit is reported ("GetHexRange error: AV") and measures 999999999.
int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
