/*
 * Fires an item's projectiles and prepares the definitions they are built from. The launcher's
 * tick checks use, charge and reloading, pays for the shot, stores the gun's render unit in
 * curHex_ and raises onLaunch; its handler then builds one projectile for each definition in
 * "shots". Each projectile is created in the global object list, filled from its definition, tied
 * to ship and gun, scaled by the ship's damage factor and only then announced as created. The
 * launch definition turns its effect names into numeric handles when it is created.
 */
#include "game/Launchers.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ItemEffects.h"
#include "game/Rocket.h"
#include "game/SceneObjects.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"

namespace {
// Registration under a text name is what lets FindClass turn a name found in data into an object,
// as Launch does with "bulletType".
TClassRegistration<TGameObjectLauncherEffect, TBaseGameObject> regLauncher("TGameObjectLauncherEffect");
TClassRegistration<TGameObjectLaunchEffect, TBaseGameObject> regLaunch("TGameObjectLaunchEffect");

TGameObjectParam* ShipParam(TBaseGameObject* ship, const char* name) {
  TBaseGameObject* params = ship ? ship->findChild("param") : nullptr;
  return params ? dynamic_cast<TGameObjectParam*>(params->findChild(name)) : nullptr;
}

// Rockets one launch may build: "shots" is data, and a launch builds them all at once.
constexpr int kMaxShotsPerLaunch = 64;

// Whole numbers the way the item's counters are kept: halves go to the even neighbour.
float RoundHalfEven(float v) { return float(std::nearbyint(double(v))); }
}  // namespace

// --- launcher ---

TGameObjectLauncherEffect::TGameObjectLauncherEffect() { Build(); }
TGameObjectLauncherEffect::TGameObjectLauncherEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TGameObjectLauncherEffect::Build() {
  onLaunch_ = new TGameEvent("onLaunch", Events());
  onLaunch_->SetEventObj(this);
  onLaunch_->SetEventMethod<&TGameObjectLauncherEffect::onLaunchFunc>(this);
  shots_ = new TBaseGameObjectList("shots", this);
  curHex_ = new TGameObjectFreeLink("curHex", this);
}

void TGameObjectLauncherEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  // Runs one tick at once, so an item that is ready fires on being enabled without waiting for the
  // next tick.
  OnTick()->Event();
}

void TGameObjectLauncherEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  TGameItem* item = OwningItem(this);
  if (!item || item->Used()->value() != 1) return;
  TGameObjectParam* charge = item->Charge();
  TGameObjectParam* reloading = item->Reloading();
  // Tested after rounding, so a remainder of 0.5 or less counts as empty.
  if (RoundHalfEven(charge->Cur()->value()) == 0) return;
  // Loaded means "cur" has reached "max"; anything else refuses the shot and leaves the use
  // running.
  if (reloading->Cur()->value() != reloading->Max()->value()) return;
  // The charge's "speed" is the change per launch: a charge of 5 with a speed of -1 becomes 4.
  charge->Cur()->setValue(RoundHalfEven(charge->Cur()->value() + charge->Speed()->value()));
  // Charge and reloading are settled before onLaunch, so handlers of the event already see the
  // shot paid for.
  reloading->Cur()->setValue(0);
  // Hands the gun's unit to onLaunchFunc, which does nothing while this link is empty.
  curHex_->setValue(item->GetBRU());
  onLaunch_->Event();
  // One launch a use: the next one needs a new use.
  if (!item->IsDeleted()) item->OnEndUse()->Event();
}

void TGameObjectLauncherEffect::onLaunchFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted() || !curHex_->getValue()) return;
  auto* item = getParentByClass<TGameItem>();
  if (!item) return;
  TBaseGameObject* ship = item->ParentShip()->getValue();
  // The ship is needed as the spawner and as the initiator of the effects, so nothing is built
  // without it.
  if (!ship) {
    EngineError("TGameObjectLauncherEffect.onLaunchFunc error: lpShip=nil " + GetFullName(), "mhl");
    return;
  }
  // Launching can change the list (a definition's handler, a script): walked by index.
  const std::vector<TBaseGameObject*>& shots = shots_->Children();
  // Counts attempts, not successes: a definition that fails in Launch still uses up one of the 64,
  // while an empty entry does not.
  int launched = 0;
  for (size_t i = 0; i < shots.size() && !IsDeleted(); ++i) {
    TBaseGameObject* shot = shots[i];
    if (!shot) continue;
    if (launched == kMaxShotsPerLaunch) {
      EngineError("TGameObjectLauncherEffect.onLaunchFunc error: \"shots\" of " + GetFullName() + " holds more than " +
                      std::to_string(kMaxShotsPerLaunch) + " definitions; the rest are not launched",
                  "mhl");
      return;
    }
    ++launched;
    // The result is not used, so one bad definition does not keep the following ones from
    // launching.
    Launch(shot, item, ship);
  }
}

bool TGameObjectLauncherEffect::Launch(TBaseGameObject* shot, TGameItem*, TBaseGameObject* ship) {
  TBaseGameObject* bulletType = shot->findChild("bulletType");
  if (!bulletType) {
    EngineError("TGameObjectLauncherEffect.onLaunchFunc error: " + shot->GetFullName() + " has no bulletType", "mhl");
    return false;
  }
  const TClassRef* cls = ClassManager().FindClass(bulletType->stringValue());
  if (!cls || !GameObjectsList) return false;
  TEngineObject* made = cls->Create("bullet_", static_cast<TBaseGameObject*>(GameObjectsList));
  auto* rocket = dynamic_cast<TBaseGameSceneObject*>(made);
  IGameProjectile* projectile = nullptr;
  void* face = nullptr;
  // The class comes from data, so the object is asked whether it is a projectile; the face is cast
  // back to exactly the interface requested.
  if (rocket && rocket->QueryInterface(IID_IGameProjectile, &face) == S_OK && face)
    projectile = static_cast<IGameProjectile*>(face);
  if (!projectile) {
    EngineError("TGameObjectLauncherEffect.onLaunchFunc error: bulletType " + bulletType->stringValue() + " of " +
                    shot->GetFullName() + " is no rocket class",
                "mhl");
    // The rejected object was created with the object list as its parent, so a game object leaves
    // through Delete; anything else is released with Free.
    if (auto* node = dynamic_cast<TBaseGameObject*>(made)) node->Delete();
    else if (made) made->Free();
    return false;
  }
  // The definition's values and copies of its damage effects, each keeping its own kind.
  shot->copyTo(rocket);
  // Every projectile is created under the same name "bullet_", so it needs a name of its own in
  // the shared list.
  rocket->MakeNameUnique();
  rocket->Spawner()->setValue(ship);
  projectile->SetGun(curHex_->getValue());

  TGameObjectParam* damageFactor = ShipParam(ship, "damagefactor");
  TGameObjectParam* temperature = ShipParam(ship, "temperature");
  // The factor is a percentage: 150 gives 1.5, so a damage of 40 becomes 60. A ship without the
  // parameter fires at 1.0.
  const float factor = damageFactor ? damageFactor->Cur()->value() * 0.01f : 1.0f;
  const std::vector<TBaseGameObject*>& effects = rocket->Effects()->Children();
  for (size_t i = 0; i < effects.size(); ++i) {
    auto* effect = dynamic_cast<TGameObjectEffect*>(effects[i]);
    if (!effect) continue;
    // The initiator is kept both as a name and as a link to the ship.
    effect->Initiator()->setValue(ship->Name());
    effect->InitiatorLink()->setValue(ship);
    void* found = nullptr;
    if (effect->QueryInterface(IID_IGameDamage, &found) == S_OK && found) {
      auto* damage = static_cast<IGameDamage*>(found);
      // Scales the projectile's own copies; the definition keeps its values, so the factor does
      // not build up from launch to launch.
      damage->SetDamage(damage->GetDamage() * factor);
      damage->SetShieldDamage(damage->GetShieldDamage() * factor);
      damage->SetArmorDamage(damage->GetArmorDamage() * factor);
    }
    // Applies to any effect with this child, whether or not it deals damage, and adds up: two
    // effects with 3 each raise the ship's temperature by 6, within the parameter's own limits.
    if (TBaseGameObject* heat = effect->findChild("temperatureSelf"); heat && temperature) {
      const float by = float(tesks2f(heat->stringValue(), "TGameObjectLauncherEffect.onLaunchFunc " + heat->GetFullName()));
      temperature->Cur()->setValue(temperature->Cur()->value() + by);
    }
  }
  // Raised last, so handlers find the values, spawner, gun and scaled damage in place.
  rocket->OnCreated()->Event();
  return true;
}

// --- launch definition ---

TGameObjectLaunchEffect::TGameObjectLaunchEffect() { Build(); }
TGameObjectLaunchEffect::TGameObjectLaunchEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TGameObjectLaunchEffect::Build() {
  endFx_ = new TGameObjectStringParam("endFx", this);
  startFx_ = new TGameObjectStringParam("startFx", this);
  endFxLink_ = new TGameObjectIntParam("endFxLink", this);
  startFxLink_ = new TGameObjectIntParam("startFxLink", this);
  lifetime_ = new TGameObjectSubParam("lifetime", this);
  helperId_ = new TGameObjectStringParam("helperId", this);
  effects_ = new TBaseGameObjectList("effects", this);
  spacemodel_ = new TGameObjectStringParam("spacemodel", this);
}

// Reads the "hex" field of the named entry in the Lua table fx and converts it to a number; the
// second argument of the conversion is the error text, which names this definition and the effect.
int32_t TGameObjectLaunchEffect::TemplateHandle(const std::string& fxName) {
  // The template's name is a key of the table, quoted: never Lua text of its own.
  const std::string hex = script_GetVar("fx[" + LuaQuote(fxName) + "].hex");
  return tesks2i(hex, "TGameObjectLaunchEffect.onCreatedFunc error: (" + GetFullName() + ")" +
                          W1251(" визуального эффекта ") + fxName + W1251(" не существует"));
}

void TGameObjectLaunchEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  // The handles are worked out only here, so a name changed later does not reach its link until
  // this handler runs again.
  endFxLink_->setValue(TemplateHandle(endFx_->value()));
  startFxLink_->setValue(TemplateHandle(startFx_->value()));
}
