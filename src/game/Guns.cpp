/*
 * Turns a gun's ticks into projectiles. A tick checks charge and reload, pays for the shot and
 * raises onShot once per barrel; curHex_ and barrelDelay_ carry the barrel and its delay to the
 * handler, so they are set before each event. The handler lets each shot definition under "shots"
 * take a projectile from a pool, then aims it, hangs scaled copies of the damage effects on it and
 * raises its OnCreated last. The turret variant reuses this firing path but changes what creation,
 * enabling and disabling do.
 */
#include "game/Guns.h"

#include <cmath>
#include <typeinfo>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/Bullet.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/Rocket.h"
#include "game/SceneObjects.h"
#include "game/Triggers.h"
#include "game/TurretAIModel.h"
#include "mission/GameStatistics.h"
#include "mission/Player.h"
#include "mission/PlayerShipRegimes.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/GameOps.h"
#include "scene/TargetOps.h"

namespace {
// Nothing refers to these objects again: constructing them is what registers the classes under the
// given names.
TClassRegistration<TGameObjectGunEffect, TBaseGameObject> regGun("TGameObjectGunEffect");
TClassRegistration<TGameObjectShotEffect, TBaseGameObject> regShot("TGameObjectShotEffect");
TClassRegistration<TGameObjectTurretEffect, TBaseGameObject> regTurret("TGameObjectTurretEffect");

TBaseGameObject* PlayerShip() { return PlayerObj ? PlayerObj->getPShip() : nullptr; }

// The render unit of a scene object, or the unit itself.
TBaseRenderUnit* UnitOf(TEngineObject* obj) {
  // A scene object answers with its own unit, even when that is nullptr; the second cast is only
  // for other objects. A null argument gives nullptr.
  if (auto* so = dynamic_cast<TBaseGameSceneObject*>(obj)) return so->GetBRU();
  return dynamic_cast<TBaseRenderUnit*>(obj);
}

// A whole number by the usual rounding of halves to even, as the charge counts.
float RoundWhole(float v) { return std::nearbyint(v); }

// Gives nullptr for no ship, for an object that is not a TGameObject and for one without
// parameters, so callers have to test the result.
TGameObjectParam* ShipParam(TBaseGameObject* ship, const char* name) {
  auto* so = dynamic_cast<TGameObject*>(ship);
  return so && so->Params() ? so->Params()->Param(name) : nullptr;
}

void CountPlayerStat(const char* name) {
  if (!PlayerObj) return;
  if (TGameStatistics* stats = PlayerObj->Statistics())
    if (TGameObjectIntParam* counter = stats->Counter(name)) counter->Increment();
}

void BumpInt(TBaseGameObject* owner, const char* name, int32_t by) {
  if (auto* p = dynamic_cast<TGameObjectIntParam*>(owner ? owner->findChild(name) : nullptr))
    p->setValue(p->value() + by);
}

// The two projectile classes, looked up once: the registry is fixed for the run.
const TClassRef* BulletClass() {
  // Whatever the first call finds is kept, a null result included, so the projectile classes must
  // be registered before the first shot.
  static const TClassRef* cls = ClassManager().FindClassSoft("TGameObjectBullet");
  return cls;
}
const TClassRef* RocketClass() {
  static const TClassRef* cls = ClassManager().FindClassSoft("TGameObjectRocket");
  return cls;
}
}  // namespace

// ------------------------------------------------------------------ gun

TGameObjectGunEffect::TGameObjectGunEffect() { Build(); }
TGameObjectGunEffect::TGameObjectGunEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TGameObjectGunEffect::Build() {
  onShot_ = new TGameEvent("onShot", Events());
  onShot_->SetEventObj(this);
  onShot_->SetEventMethod<&TGameObjectGunEffect::onShotFunc>(this);
  shots_ = new TBaseGameObjectList("shots", this);
  curTarget_ = new TGameObjectFreeLink("curTarget", this);
  temperatureBurst_ = new TGameObjectSubParam("temperatureBurst", this);
  curHex_ = new TGameObjectFreeLink("curHex", this);
  twoBarrelDelay_ = new TGameObjectSubParam("twoBarrelDelay", this);
  oneBarrelDelay_ = new TGameObjectSubParam("oneBarrelDelay", this);
}

// The gun sits in a list and that list sits in the item, hence two steps up. The result is nullptr
// when the gun is detached or the grandparent is something else.
TGameItem* TGameObjectGunEffect::OwnerItem() const {
  TBaseGameObject* list = Parent();
  return dynamic_cast<TGameItem*>(list ? list->Parent() : nullptr);
}

void TGameObjectGunEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  // Set before the tick below, because onShotFunc makes nothing while curTarget_ is empty.
  curTarget_->setValue(eventData);
  // Fired, not activated: a charged, reloaded gun shoots at once.
  OnTick()->Event();
}

void TGameObjectGunEffect::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  curTarget_->setValue(nullptr);
}

// Fires when the charge is not empty and the reload is complete. The charge is paid once per tick
// that fires, whether the item has one barrel or two.
void TGameObjectGunEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (!Enabled() || IsDeleted()) return;
  TGameItem* item = OwnerItem();
  if (!item) return;
  auto* ship = dynamic_cast<TGameObject*>(item->ParentShip()->getValue());
  // A key too long for a string's own room: made once, not each tick.
  static const std::string kSpeedFactor = "weapon_speed_factor";
  auto* speedFactor = dynamic_cast<TGameObjectSubParam*>(ship ? ship->findChild(kSpeedFactor) : nullptr);
  // The factor is a percentage and counts as 100 when the ship lacks it: 150 makes the reload run
  // at speed 1.5. It is written before the checks below, so a gun that cannot fire yet still
  // reloads at the current rate.
  const float factor = speedFactor ? speedFactor->value() : 100.0f;
  TGameObjectParam* reloading = item->Reloading();
  TGameObjectParam* charge = item->Charge();
  reloading->Speed()->setValue(factor / 100.0f);
  const float c = charge->Cur()->value();
  // Halves round to even, so a charge of 0.5 counts as empty while 0.6 counts as 1.
  if (RoundWhole(c) == 0) return;
  // An exact comparison: the reload counter has to come to rest on Max itself for the gun to fire.
  if (reloading->Cur()->value() != reloading->Max()->value()) return;
  // Speed is added, so it must be negative to drain the charge: 5 with a Speed of -1 leaves 4.
  // Charge and reload are both settled before the events, so a tick raised from inside a shot
  // finds the reload at 0 and stops, unless Max is 0 too.
  charge->Cur()->setValue(RoundWhole(c + charge->Speed()->value()));
  reloading->Cur()->setValue(0);

  barrelDelay_ = oneBarrelDelay_->value();
  curHex_->setValue(item->GetBRU());
  onShot_->Event();
  // Handlers of the first shot may delete the gun, and then the second barrel must not fire.
  if (IsDeleted()) return;
  if (TGameObjectFreeLink* hex2 = item->Hex2()) {
    barrelDelay_ = twoBarrelDelay_->value();
    // An empty second link is harmless here, as onShotFunc returns when curHex_ has no value.
    curHex_->setValue(hex2->getValue());
    onShot_->Event();
  }
}

// Moves the shot's helper unit to the lead point that the target's own operations give for the
// firing barrel. When the target has no such operations or gives no lead, the helper stays where
// it was.
void TGameObjectGunEffect::PlaceAimPoint(TGameObjectShotEffect* shot) {
  TBaseRenderUnit* aim = shot->AimHelper();
  TBaseRenderUnit* target = UnitOf(curTarget_->getValue());
  TBaseRenderUnit* from = dynamic_cast<TBaseRenderUnit*>(curHex_->getValue());
  if (!aim || !target) return;
  IGameInterface* ops = target->GetGameOps();
  ITargetOps* targetOps = ops ? ops->GetTargetOps() : nullptr;
  // Starts as nullptr so that a call which fills in nothing is recognised below.
  IUnitMatrices* lead = nullptr;
  if (targetOps) targetOps->GetLeadHelper(from, lead);
  if (!lead) return;
  const D3DMATRIX& m = lead->GetWorldMatrix();
  // The fourth row of a Direct3D world matrix holds the translation, so these three values are the
  // lead point's position.
  aim->SetPosition(D3DVECTOR{m._41, m._42, m._43});
  aim->SmartTransform(TEngine ? &TEngine->GetWorldMatrix() : nullptr);
}

void TGameObjectGunEffect::onShotFunc(TEngineObject*, TEngineObject*) {
  // Both the barrel and the target are required; without either one no statistics are counted and
  // no projectile is made.
  if (!curHex_->getValue() || !curTarget_->getValue()) return;
  TGameItem* item = OwnerItem();
  if (!item) return;
  TBaseGameObject* ship = item->ParentShip()->getValue();
  TBaseGameObject* player = PlayerShip();
  const bool byPlayer = ship && ship == player;
  // Any type other than 2 is counted as secondary.
  const bool primary = item->BulletType()->value() == 2;
  if (byPlayer) {
    // Counted per barrel event, not per projectile: a two-barrel salvo by the player adds two.
    CountPlayerStat("shotCounter");
    CountPlayerStat(primary ? "primaryShotCounter" : "secondaryShotCounter");
  }
  TGameObjectParam* damageFactor = ShipParam(ship, "damagefactor");
  TGameObjectParam* temperature = ShipParam(ship, "temperature");
  int counted = 0;
  // Events may change the list: it is walked by index.
  for (size_t i = 0; i < shots_->Children().size(); ++i) {
    auto* shot = dynamic_cast<TGameObjectShotEffect*>(shots_->Children()[i]);
    if (!shot || shot->IsDeleted()) continue;
    // Counts usable definitions, including those whose projectile could not be made, for the check
    // after the loop.
    ++counted;
    TBaseGameSceneObject* p = shot->createBullet();
    if (!p) continue;
    p->Spawner()->setValue(ship);
    auto* projectile = dynamic_cast<IGameProjectile*>(p);
    if (projectile) projectile->SetGun(curHex_->getValue());

    // An exact type match, which makes the static_cast valid; a class derived from either
    // projectile would take neither branch.
    if (typeid(*p) == typeid(TGameObjectBullet)) {
      auto* bullet = static_cast<TGameObjectBullet*>(p);
      if (player && curTarget_->getValue() == static_cast<TEngineObject*>(player)) BumpInt(PlayerObj, "targetedBullets", 1);
      bullet->MainFxLink()->setValue(shot->MainFxLink()->value());
      // A range of no length (or a reversed one) draws nothing: the delay is its least.
      const float span = RoundWhole((shot->ShotMaxDelay()->value() - shot->ShotMinDelay()->value()) * 100000.0f);
      const int32_t r = span >= 1.0f ? MathRandomWhole(int32_t(std::fmin(span, 2.0e9f))) : 0;
      bullet->SpawnDelay()->setValue(float(r) / 100000.0f + barrelDelay_ + shot->ShotMinDelay()->value());
      // The bullet's target is the shot's helper, not the ship aimed at. PlaceAimPoint then moves
      // that helper's unit to the lead point; the definition has one helper, shared by all its
      // shots.
      bullet->SetCurTarget(shot->TargetHelper());
      PlaceAimPoint(shot);
    } else if (typeid(*p) == typeid(TGameObjectRocket)) {
      auto* rocket = static_cast<TGameObjectRocket*>(p);
      rocket->SpaceModel()->setValue(shot->SpaceModel()->value());
      rocket->SpaceModel2Player()->setValue(shot->SpaceModel2Player()->value());
      auto* rocketTarget = dynamic_cast<TGameObjectFreeLink*>(ship ? ship->findChild("rocketTarget") : nullptr);
      // A target set in the ship's "rocketTarget" wins and is given to the rocket directly;
      // otherwise the rocket flies at the lead point as a bullet does.
      if (rocketTarget && rocketTarget->getValue()) {
        rocket->SetCurTarget(rocketTarget->getValue());
      } else {
        rocket->SetCurTarget(shot->TargetHelper());
        PlaceAimPoint(shot);
      }
    }

    const std::vector<TBaseGameObject*>& prototypes = shot->ShotEffects()->Children();
    for (size_t k = 0; k < prototypes.size(); ++k) {
      TBaseGameObject* proto = prototypes[k];
      auto* managed = dynamic_cast<IGameManagedObject*>(proto);
      TDynamicObjManager* pool = managed ? managed->GetPool() : nullptr;
      // Each copy comes from its prototype's own pool. A prototype without a pool, or a pool that
      // gives nothing, is skipped and the projectile goes without that effect.
      TBaseGameObject* fresh = pool ? pool->getObject() : nullptr;
      if (!fresh) continue;
      // The copy is placed under the projectile's effects first and filled from the prototype
      // afterwards, so the damage scaled below is the prototype's.
      fresh->reinit("dmg_", p->Effects());
      proto->copyTo(fresh);
      fresh->MakeNameUnique();
      if (auto* effect = dynamic_cast<TGameObjectEffect*>(fresh)) {
        effect->Initiator()->setValue(ship ? ship->Name() : std::string());
        effect->InitiatorLink()->setValue(ship);
      }
      if (auto* damage = dynamic_cast<IGameDamage*>(fresh)) {
        // The ship's factor is a percentage: 150 turns a damage of 20 into 30. A ship without the
        // parameter gives a factor of 0, so its copies carry no damage. Only the copy is scaled,
        // so the prototype keeps its base values from shot to shot.
        const float f = damageFactor ? damageFactor->Cur()->value() * 0.01f : 0.0f;
        damage->SetDamage(damage->GetDamage() * f);
        damage->SetShieldDamage(damage->GetShieldDamage() * f);
        damage->SetArmorDamage(damage->GetArmorDamage() * f);
        // The shooter's own heat grows once per damage effect and is not scaled by the damage
        // factor.
        if (temperature) temperature->Cur()->setValue(temperature->Cur()->value() + damage->GetTemperatureSelf());
        // The regime is given the effect after scaling, and only for primary shots of the player's
        // ship.
        if (primary && byPlayer)
          if (TPlayerShipBaseRegime* regime = PlayerObj->getPShipRegime()) regime->onShotFunc(fresh);
      }
    }
    // Raised last, so handlers find the projectile with its target, delay and effects in place.
    p->OnCreated()->Event();
  }
  // Checked after the loop, when the definitions have already been fired; this reports the bad gun
  // data and does not hold back the extra projectiles.
  if (counted > 1)
    EngineError("TGameObjectGunEffect.onShotFunc error: " + item->GetFullName() +
                    W1251(" - прописывать больше одной пульки за выстрел НЕЛЬЗЯ!(для справки ,в этой пушке прописано ") +
                    std::to_string(counted) + W1251(" пулек за выстрел)"),
                "mhl");
}

// ------------------------------------------------------------------ shot definition

TGameObjectShotEffect::TGameObjectShotEffect() { Build(); }
TGameObjectShotEffect::TGameObjectShotEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

// Covers destruction without a prior Delete(); after one, the id is already 0 and this does
// nothing.
TGameObjectShotEffect::~TGameObjectShotEffect() { KillAimHelper(); }

void TGameObjectShotEffect::Build() {
  spacemodel2player_ = new TGameObjectStringParam("spacemodel2player", this);
  spacemodel_ = new TGameObjectStringParam("spacemodel", this);
  mainFx_ = new TGameObjectStringParam("mainFx", this);
  endFx_ = new TGameObjectStringParam("endFx", this);
  shieldFx_ = new TGameObjectStringParam("shieldFx", this);
  startFx_ = new TGameObjectStringParam("startFx", this);
  defectFx_ = new TGameObjectStringParam("defectFx", this);
  mainFxLink_ = new TGameObjectIntParam("mainFxLink", this);
  endFxLink_ = new TGameObjectIntParam("endFxLink", this);
  startFxLink_ = new TGameObjectIntParam("startFxLink", this);
  shieldFxLink_ = new TGameObjectIntParam("shieldFxLink", this);
  defectFxLink_ = new TGameObjectIntParam("defectFxLink", this);
  lifetime_ = new TGameObjectSubParam("lifetime", this);
  effects_ = new TBaseGameObjectList("effects", this);
  helperId_ = new TGameObjectStringParam("helperId", this);
  targetHelper_ = new TGameDinamicTrigger("targetHelper", this);
  shotMinDelay_ = new TGameObjectSubParam("shotMinDelay", this);
  shotMaxDelay_ = new TGameObjectSubParam("shotMaxDelay", this);
  bulletType_ = new TGameObjectStringParam("bulletType", this);
  if (TEngine)
    if (TBaseRenderUnit* helper = TEngine->AddHelper("targethelper", D3DVECTOR{0, 0, 0})) {
      // The helper belongs to the engine and may go away on its own, so it is remembered by id and
      // looked up on each use instead of being held by pointer.
      aimHelperId_ = helper->ObjectId();
      targetHelper_->SetBRUHex(helper);
    }
}

TBaseRenderUnit* TGameObjectShotEffect::AimHelper() const {
  return aimHelperId_ ? FindById<TBaseRenderUnit>(aimHelperId_) : nullptr;
}

void TGameObjectShotEffect::KillAimHelper() {
  TBaseRenderUnit* helper = AimHelper();
  // The id is cleared before Kill(), so a repeated or nested call finds no helper and cannot kill
  // it twice.
  aimHelperId_ = 0;
  if (helper) helper->Kill();
}

void TGameObjectShotEffect::Delete() {
  if (IsDeleted()) return;
  KillAimHelper();
  TGameObjectEffect::Delete();
}

const TClassRef* TGameObjectShotEffect::ProjectileClass() {
  // Looked up on first use and then kept, so a later change of bulletType is not seen until
  // onCreatedFunc runs again. A failed lookup is not kept and is tried anew on the next call.
  if (!projectileClass_) projectileClass_ = ClassManager().FindClassSoft(bulletType_->value());
  return projectileClass_;
}

void TGameObjectShotEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  const std::string context = W1251("TGameObjectShotEffect.onCreatedFunc error: (") + GetFullName() + ") " +
                              W1251("визуального эффекта ");
  // Reads the number from the script table fx and stores it in the matching link. A mainFx named
  // "boom" takes the hex field of the entry "boom"; the text passed along names this shot and the
  // effect if the conversion fails.
  auto resolve = [&](TGameObjectStringParam* name, TGameObjectIntParam* link) {
    // The name is a key of fx, never Lua text.
    const std::string hex = script_GetVar("fx[" + LuaQuote(name->value()) + "].hex");
    link->setValue(tesks2i(hex, context + name->value() + W1251(" не существует")));
  };
  // These three are looked up even when the name is empty, while the defect and shield effects are
  // optional and keep their link untouched when unnamed.
  resolve(mainFx_, mainFxLink_);
  resolve(endFx_, endFxLink_);
  resolve(startFx_, startFxLink_);
  if (!defectFx_->value().empty()) resolve(defectFx_, defectFxLink_);
  if (!shieldFx_->value().empty()) resolve(shieldFx_, shieldFxLink_);
  // Replaces whatever ProjectileClass() had kept, so the class matches the current bulletType.
  projectileClass_ = ClassManager().FindClass(bulletType_->value());
  if (effects_->Children().size() > 1)
    EngineError(W1251("TGameObjectShotEffect.onCreatedFunc error: в пульке ") + GetFullName() +
                    W1251(" обнаружено два эффекта повреждения ...нахрена такое надо ?! такое делать НЕЛЬЗЯ!"),
                "mhl");
}

// Takes a projectile from the pool of its class and fills in what depends only on this definition.
// Spawner, gun, target, damage effects and the OnCreated event are left to onShotFunc, which skips
// the shot on nullptr.
TBaseGameSceneObject* TGameObjectShotEffect::createBullet() {
  const TClassRef* cls = ProjectileClass();
  // Classes are compared by identity, so a class derived from one of the two is refused as well.
  const bool bullet = cls && cls == BulletClass();
  const bool rocket = cls && cls == RocketClass();
  if (!bullet && !rocket) {
    EngineError("TGameObjectShotEffect.createBullet error: " + GetFullName() + W1251(" элемент класса ") +
                    bulletType_->value() + W1251(" не может использоваться, как пуля"),
                "mhl");
    return nullptr;
  }
  TObjManagersManager* pools = ObjManagersManager();
  TBaseGameObject* made = pools ? pools->GetObject(cls) : nullptr;
  auto* p = dynamic_cast<TBaseGameSceneObject*>(made);
  if (!p) {
    EngineError("TGameObjectShotEffect.createBullet error: " + GetFullName() + ": the pool of " +
                    bulletType_->value() + " gives no object",
                "mhl");
    return nullptr;
  }
  // A bullet starts without a parent, while a rocket goes straight into the game object list.
  p->reinit("bullet_", bullet ? nullptr : static_cast<TBaseGameObject*>(GameObjectsList));
  p->MakeNameUnique();
  auto* projectile = dynamic_cast<IGameProjectile*>(p);
  if (projectile) {
    projectile->SetShieldFx(shieldFxLink_->value());
    projectile->SetDefectFx(defectFxLink_->value());
    projectile->SetStartFx(startFxLink_->value());
    projectile->SetHelperId(helperId_->value());
    projectile->SetLifetime(lifetime_->value());
  }
  return p;
}

// ------------------------------------------------------------------ turret

TGameObjectTurretEffect::TGameObjectTurretEffect() { Build(); }
TGameObjectTurretEffect::TGameObjectTurretEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectGunEffect(name, parent) {
  // The gun's constructor has already run its own Build, so the events and links of the gun exist
  // before the turret adds its children.
  Build();
}

void TGameObjectTurretEffect::Build() {
  ai_ = new TGameObjectTurretAIModel("ai", this);
  maxRange_ = new TGameObjectSubParam("maxRange", this);
}

// The range is copied from the item at this moment; later changes of the item's Range do not reach
// maxRange_ by themselves. Without an owning item maxRange_ keeps its value.
void TGameObjectTurretEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  if (ai_->OnInit()) ai_->OnInit()->Event();
  if (TGameItem* item = OwnerItem()) maxRange_->setValue(item->Range()->value());
}

void TGameObjectTurretEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // Calls the effect base directly and passes over the gun's version, so enabling a turret neither
  // takes a target from the event nor fires at once.
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
}

void TGameObjectTurretEffect::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // Passes over the gun's version too, so curTarget_ is not cleared when a turret is disabled.
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
}
