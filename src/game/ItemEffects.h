#pragma once
// Effects that equipment uses on its own ship: a regenerator raises the ship's repair and
// cooling rates while its item is in use, a modifier adds a table of bonuses to the ship's
// parameters, a magnet destroys rockets and mines that come near its centre object.
//
// The first two sit in an item's "effects" list: the item is the owner of that list and
// the ship is the item's "parentShip". Each remembers exactly what it changed on which ship,
// so what it gives back is what it took, whatever the clamps did in between.
#include <cstdint>
#include <string>
#include <vector>

#include "game/ObjectEffects.h"

class TGameItem;
class TGameObjectParams;

// Three rates added to durability, armour and shield regeneration, and one taken from the
// temperature rate, while the item is in use and charged. The use ends when the charge is
// spent or everything it restores is full.
class TRegeneratorEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TRegeneratorEffect)
 public:
  TRegeneratorEffect();
  TRegeneratorEffect(const std::string& name, TBaseGameObject* parent);

  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  TGameObjectSubParam* DPRegen() const { return dpRegen_; }
  TGameObjectSubParam* APRegen() const { return apRegen_; }
  TGameObjectSubParam* SPRegen() const { return spRegen_; }
  TGameObjectSubParam* TemperatureDecrease() const { return temperatureDecrease_; }

 private:
  void Build();
  void GiveBack();

  TGameObjectSubParam* dpRegen_ = nullptr;
  TGameObjectSubParam* apRegen_ = nullptr;
  TGameObjectSubParam* spRegen_ = nullptr;
  TGameObjectSubParam* temperatureDecrease_ = nullptr;
  // The ship the rates went to (0: none went anywhere) and the rates as they were added.
  uint32_t appliedShip_ = 0;
  float applied_[4] = {0, 0, 0, 0};
};

// Adds its "param" table to the ship's: "max" first (so a raised "cur" fits), then "cur",
// then "speed"; takes back what actually went in when disabled.
class TModificatorEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TModificatorEffect)
 public:
  TModificatorEffect();
  TModificatorEffect(const std::string& name, TBaseGameObject* parent);

  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Keeps its item in use.
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  TGameObjectParams* Param() const { return param_; }

 private:
  void Build();
  void GiveBack();

  TGameObjectParams* param_ = nullptr;
  struct Applied {
    std::string name;
    float max = 0, cur = 0, speed = 0;
  };
  uint32_t appliedShip_ = 0;
  std::vector<Applied> applied_;
};

// {F8F72089-2F2F-4198-AFB6-477B670FD644}
constexpr GUID IID_IGameMagnet = {0xF8F72089, 0x2F2F, 0x4198, {0xAF, 0xB6, 0x47, 0x7B, 0x67, 0x0F, 0xD6, 0x44}};

// What equipment sets on a magnet: its centre object, then its radius.
class IGameMagnet : public virtual IEngineObject {
 public:
  virtual void SetCenter(TEngineObject* center) = 0;
  virtual void SetRadius(float radius) = 0;

 protected:
  ~IGameMagnet() = default;
};

// Each frame destroys the rockets and mines of "obj" within "splash" of its centre object.
// Disabling does not stop it: it acts until it is deleted.
class TMagnitEffect : public TGameObjectEffect, public virtual IGameMagnet {
  GAME_OBJECT_CLASS(TMagnitEffect)
 public:
  TMagnitEffect();
  TMagnitEffect(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // eventData: the centre object.
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  void SetCenter(TEngineObject* center) override;
  void SetRadius(float radius) override;

  TGameObjectSubParam* Splash() const { return splash_; }
  TGameObjectFreeLink* DamagingObject() const { return damagingObject_; }

 private:
  void Build();
  TGameObjectSubParam* splash_ = nullptr;
  TGameObjectFreeLink* damagingObject_ = nullptr;
};

// The item whose "effects" list holds the effect, or nullptr.
TGameItem* OwningItem(TBaseGameObject* effect);
