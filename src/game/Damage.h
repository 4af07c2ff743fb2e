#pragma once
// The damage kinds (how a hit lowers a ship's shield, armour and durability) and the
// effects that spread damage over time.
#include <string>

#include "game/ObjectEffects.h"

class TGameObjectIntParam;
class TGameObjectSubParam;

// Shield first; what the shield could not take goes to durability with the damage.
class TDamageEnergy : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageEnergy)
 public:
  TDamageEnergy() = default;
  TDamageEnergy(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
  void ApplyToShip(TBaseGameObject* ship) override;
};

// Armour first; what the armour could not take goes to durability with the damage.
class TDamageKinetic : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageKinetic)
 public:
  TDamageKinetic() = default;
  TDamageKinetic(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
  void ApplyToShip(TBaseGameObject* ship) override;
};

// Durability now, then the same damage every second for "time" seconds.
class TDamageNano : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageNano)
 public:
  TDamageNano() = default;
  TDamageNano(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
  void ApplyToShip(TBaseGameObject* ship) override;
};

class TDamageRocket : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageRocket)
 public:
  TDamageRocket() = default;
  TDamageRocket(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
};

class TDamageDark : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageDark)
 public:
  TDamageDark() = default;
  TDamageDark(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
};

// The shield only, whatever it holds.
class TDamageEMP : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageEMP)
 public:
  TDamageEMP() = default;
  TDamageEMP(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
  void ApplyToShip(TBaseGameObject* ship) override;
};

// No loss now: the engines lose "speedDamage" of their power for "time" seconds.
class TDamageGravity : public TDamageEffect {
  GAME_OBJECT_CLASS(TDamageGravity)
 public:
  TDamageGravity() = default;
  TDamageGravity(const std::string& name, TBaseGameObject* parent) : TDamageEffect(name, parent) {}
  void ApplyToShip(TBaseGameObject* ship) override;
};

// While enabled, each frame a new damage of the class numbered "dmgType" (a class-registry
// number) with that frame's share of "dmgPerSecond" hits the owner of the list this effect
// is in; after "time" seconds the effect goes.
class TTimingDamage : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TTimingDamage)
 public:
  TTimingDamage();
  TTimingDamage(const std::string& name, TBaseGameObject* parent);

  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;

  TGameObjectIntParam* DmgType() const { return dmgType_; }
  TGameObjectSubParam* DmgPerSecond() const { return dmgPerSecond_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }

 private:
  void Build();
  TGameObjectIntParam* dmgType_ = nullptr;
  TGameObjectSubParam* dmgPerSecond_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
};

// While enabled, the engine power ("p_engine" cur and max) of the owner of the list this
// effect is in is "speedDmg" lower; after "time" seconds the effect goes and gives it back.
class TTimingGravDamage : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TTimingGravDamage)
 public:
  TTimingGravDamage();
  TTimingGravDamage(const std::string& name, TBaseGameObject* parent);

  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;

  TGameObjectSubParam* SpeedDmg() const { return speedDmg_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }

 private:
  void Build();
  // Adds the amount to the owner's engine power, cur and max.
  void ShiftEnginePower(float amount);
  // What the enabling took, given back at the disabling.
  float taken_ = 0;
  TGameObjectSubParam* speedDmg_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
};
