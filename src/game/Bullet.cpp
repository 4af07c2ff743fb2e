/*
 * Runs a shot from its creation to its impact. The created bullet adds up tick time until its
 * spawn delay is used up; Launch then spawns the main effect from its template, subscribes to it
 * and routes its collisions to the bullet. onCollisionFunc hands the carried effects to a hit
 * ship, shows a hull mark or a shield flash, and ends the bullet. Gun, target and main effect must
 * be set before the delay runs out, because Launch reads them once. Delete undoes the subscription
 * and the collision routing.
 */
#include "game/Bullet.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "core/Statistics.h"
#include "game/GameEvents.h"
#include "game/GameMesh.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "mission/GameStatistics.h"
#include "mission/Player.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/EllipsoidShield.h"
#include "scene/FXBase.h"
#include "scene/FXBurst.h"
#include "scene/FXConfigurator.h"
#include "scene/FXSpawn.h"
#include "scene/GameOps.h"
#include "scene/ShipClass.h"

namespace {
TClassRegistration<TGameObjectBullet, TBaseGameObject> regBullet("TGameObjectBullet");


// The render unit of an aim: a scene object's body, or a unit itself.
TBaseRenderUnit* UnitOf(TEngineObject* obj) {
  if (auto* so = dynamic_cast<TBaseGameSceneObject*>(obj)) return so->GetBRU();
  return dynamic_cast<TBaseRenderUnit*>(obj);
}
}  // namespace

TGameObjectBullet::TGameObjectBullet() { Build(); }
TGameObjectBullet::TGameObjectBullet(const std::string& name, TBaseGameObject* parent)
    : TBaseGameSceneObject(name, parent) {
  Build();
}

// The handler's address is only compared here, never followed, so the kept copy serves without
// asking for the handler again. A collision handler that someone else set on the effect stays in
// place.
TGameObjectBullet::~TGameObjectBullet() {
  // The effect is alive while it is held here: its end would have been heard of.
  if (auto* flying = dynamic_cast<TBaseRenderUnit*>(flying_))
    if (collisionFace_ && flying->GetCollisionEvent() == collisionFace_) flying->SetCollisionEvent(nullptr);
}

// Shared by both constructors. The parameters become children of the bullet, so the node tree
// holds them and the members are just shortcuts to them.
void TGameObjectBullet::Build() {
  collisionFace_ = static_cast<IGameCollisionEvent*>(OnCollision());
  mainFx_ = new TGameObjectStringParam("mainFx", this);
  startFxLink_ = new TGameObjectIntParam("startFxLink", this);
  mainFxLink_ = new TGameObjectIntParam("mainFxLink", this);
  shieldFxLink_ = new TGameObjectIntParam("shieldFxLink", this);
  defectFxLink_ = new TGameObjectIntParam("defectFxLink", this);
  gunId_ = new TGameObjectFreeLink("gunId", this);
  curTarget_ = new TGameObjectFreeLink("curTarget", this);
  helperId_ = new TGameObjectStringParam("helperId", this);
  lifetime_ = new TGameObjectSubParam("lifetime", this);
  // The tick handler hangs under Events() rather than directly under the bullet; onCreatedFunc
  // switches it on.
  onTick_ = new TonTick("onTick", Events());
  onTick_->SetEventObj(this);
  onTick_->SetEventMethod<&TGameObjectBullet::onTickFunc>(this);
  spawnDelay_ = new TGameObjectSubParam("spawnDelay", this);
  curDelay_ = new TGameObjectSubParam("curDelay", this);
}

HRESULT TGameObjectBullet::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameProjectile) {
    *out = static_cast<IGameProjectile*>(this);
    return S_OK;
  }
  return TBaseGameSceneObject::QueryInterface(iid, out);
}

TEngineObject* TGameObjectBullet::GetCurTarget() { return curTarget_->getValue(); }
void TGameObjectBullet::SetCurTarget(TEngineObject* target) { curTarget_->setValue(target); }
TEngineObject* TGameObjectBullet::GetGun() { return gunId_->getValue(); }
void TGameObjectBullet::SetGun(TEngineObject* gun) { gunId_->setValue(gun); }
// Only stored here and read in Launch: a handle set after take-off does not change this shot.
void TGameObjectBullet::SetStartFx(int32_t handle) { startFxLink_->setValue(handle); }
// Read at impact, not at launch, so a change during the flight still counts.
void TGameObjectBullet::SetDefectFx(int32_t handle) { defectFxLink_->setValue(handle); }
void TGameObjectBullet::SetShieldFx(int32_t handle) { shieldFxLink_->setValue(handle); }
void TGameObjectBullet::SetHelperId(const std::string& helper) { helperId_->setValue(helper); }
void TGameObjectBullet::SetLifetime(float seconds) { lifetime_->setValue(seconds); }

void TGameObjectBullet::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onCreatedFunc(eventObj, eventData);
  onTick_->Activate();
}

// Launches on the first tick where the summed time reaches the delay. With a delay of 0.25 and
// ticks of 0.1 the sum goes 0.1, 0.2, 0.3, so the third tick fires; a delay of 0 fires on the
// first.
void TGameObjectBullet::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  curDelay_->setValue(curDelay_->value() + TickSeconds(eventData));
  if (curDelay_->value() >= spawnDelay_->value()) Launch();
}

// Turns the waiting bullet into a flying one, or deletes it when something the shot needs is gone.
// Each check returns right after Delete, so nothing is spawned for a dead bullet.
void TGameObjectBullet::Launch() {
  if (IsDeleted()) return;
  if (mainFxLink_->value() == 0) {
    EngineError("TGameObjectBullet.onCreatedFunc error:" + GetFullName() + " mainFxLink.value=0", "mhl");
    Delete();
    return;
  }
  // A shooter gone before the shot takes its bullet with it.
  if (!Spawner()->getValue()) {
    Delete();
    return;
  }
  TBaseRenderUnit* gun = dynamic_cast<TBaseRenderUnit*>(gunId_->getValue());
  // A gun gone while its shot waited (its item deleted: a loaded save empties the items)
  // takes the bullet with it, as a shooter gone does.
  if (!gun) {
    Delete();
    return;
  }
  TBaseRenderUnit* templ = FXTemplateByHandle(mainFxLink_->value());
  if (!templ) {
    EngineError("TGameObjectBullet.Launch: " + GetFullName() + ": mainFxLink names no effect template", "mhl");
    Delete();
    return;
  }
  IFXConfigBullet* config = nullptr;
  FXConfigurator().CreateBulletConfig(config);
  IFXConfigBullet* out = nullptr;
  config->SetData(gun, helperId_->value(), out, UnitOf(curTarget_->getValue()));
  TBaseRenderUnit* flying = templ->SpawnEffect2(config);
  if (!flying) {
    Delete();
    return;
  }
  SetBRUHex(flying);
  // The subscription is how Message learns that the effect has ended. An earlier effect is
  // unlinked first, and the check before Link avoids subscribing twice to the same one.
  if (flying_ && flying_ != flying) Unlink(flying_);
  if (!IsSubscriber(flying)) Link(flying);
  flying_ = flying;
  flying->SetCollisionEvent(OnCollision());

  if (!PoorFX()) {
    // The start effect is optional: without a template it is skipped and the shot flies on,
    // whereas a missing main effect ends the bullet.
    if (TBaseRenderUnit* start = FXTemplateByHandle(startFxLink_->value())) {
      // An exact class test: a class derived from FXBurstClass takes the other branch. A burst is
      // configured with the gun and the helper, while FXSpawn also gets the aim, with objects
      // passed as identifier texts.
      if (typeid(*static_cast<TEngineObject*>(start)) == typeid(FXBurstClass)) {
        IFXConfigBurst* burst = nullptr;
        FXConfigurator().CreateBurstDynamicPosConfig(burst);
        IFXConfigBurst* burstOut = nullptr;
        burst->SetDataDynamicPos(gun, helperId_->value(), burstOut);
        start->SpawnEffect2(burst);
      } else {
        TBaseRenderUnit* aim = UnitOf(curTarget_->getValue());
        FXSpawn(new std::vector<std::string>{"", ObjIdText(start), ObjIdText(gun), helperId_->value(),
                                             ObjIdText(aim)});
      }
    }
  }
  OnCollision()->Activate();
  // Stopping the ticks keeps Launch from running again, since curDelay stays at or above
  // spawnDelay.
  onTick_->Deactivate();
}

// A null target or the shooter itself leaves the bullet flying; any other hit ends it.
void TGameObjectBullet::onCollisionFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onCollisionFunc(eventObj, eventData);
  // A ship does not hit itself.
  if (!eventData || eventData == Spawner()->getValue()) return;
  auto* hit = dynamic_cast<TBaseGameSceneObject*>(eventData);
  TBaseRenderUnit* hitUnit = hit ? hit->GetBRU() : nullptr;
  TBaseRenderUnit* own = GetBRU();
  // Both flags stay true for targets whose class value is not 2. For class 2 exactly one is
  // cleared, so such a hit leaves either a hull mark or a shield flash, not both.
  bool hullHit = true, shieldHit = true;
  if (hit && hit->SOClass()->value() == 2) {
    // A shield down to 5% of its strength lets the shot through to the hull.
    auto* ship = dynamic_cast<TGameObject*>(hit);
    TGameObjectParam* shield = ship && ship->Params() ? ship->Params()->Param("shield") : nullptr;
    // With a maximum of 200 the limit is 10: a shield at 8 lets the shot reach the hull, one at 50
    // stops it.
    if (shield && shield->Cur()->value() <= 0.05f * shield->Max()->value())
      shieldHit = false;
    else
      hullHit = false;
    TBaseGameObject* player = PlayerObj ? PlayerObj->getPShip() : nullptr;
    // Only hits by the player's own ship are counted. Each adds to the total and to one side: an
    // attitude of 51 counts as friend, 50 as enemy.
    if (player && Spawner()->getValue() == static_cast<TEngineObject*>(player))
      if (TGameStatistics* stats = PlayerObj->Statistics()) {
        stats->Counter("primaryDamageCounter")->Increment();
        stats->Counter(PlayerAttitudeTo(hit) > 50 ? "primaryDamageFriendCounter" : "primaryDamageEnemyCounter")
            ->Increment();
      }
    // The carried damage goes over to the ship it hit and acts there at once. Events may
    // delete the bullet or add effects: only those there now move, each once.
    TGameObjectEffectList* into = hit->Effects();
    for (size_t n = Effects()->Children().size(); n > 0 && into && !IsDeleted(); --n) {
      if (Effects()->Children().empty()) break;
      auto* effect = dynamic_cast<TGameObjectEffect*>(Effects()->Children().front());
      if (!effect) {
        Effects()->Children().front()->Delete();
        continue;
      }
      // The move comes before the event, so the handlers run with the effect already under the
      // ship it acts on.
      effect->setParent(into);
      effect->OnEnable()->SetEventData(hit);
      effect->OnEnable()->Event();
    }
    if (IsDeleted()) return;
  }
  TBaseRenderUnit* mark = FXTemplateByHandle(defectFxLink_->value());
  // The radius must be above 100, so a target of exactly 100 gets no mark. The impact data is
  // asked from the shot's own unit, not from the target.
  if (hullHit && hitUnit && own && mark && hitUnit->GetRadius() > 100) {
    IBRUCollisionInfo* info = nullptr;
    if (own->QueryInterface(IID_IBRUCollisionInfo, reinterpret_cast<void**>(&info)) != S_OK || !info) {
      EngineError("QueryInterface(IID_IBRUCollisionInfo, fCi): " + own->GetDebugName(), "mhl");
    } else {
      SpawnHullMark(mark, hit, hitUnit, info);
    }
  }
  if (shieldHit && hitUnit && own && hitUnit->IsClassType(&TBaseRenderUnit::CreateOfClass<ShipClass>)) {
    IGameInterface* ops = hitUnit->GetGameOps();
    IEllipsoidShield* shield = ops ? ops->GetEllipsoidShield() : nullptr;
    TBaseRenderUnit* flash = nullptr;
    if (shield && shield->GetShieldFX(flash) && flash) {
      // The flash is placed on the line the shot flew: it needs the ship and the shot.
      FXDescrStruct record;
      record.ShieldBRU = hitUnit;
      record.ShieldBRUSpawner = own;
      hitUnit->SpawnCopy(flash, &record);
    }
  }
  Delete();
}

void TGameObjectBullet::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // The sender arrives as an interface, so GetSelf gives the object to compare. flying_ is cleared
  // before Delete, which would otherwise call Unlink on an effect that is ending.
  if (flying_ && sender && code == EM_SENDER_IS_NO_LONGER_EXISTS && sender->GetSelf() == flying_) {
    flying_ = nullptr;
    Delete();
  }
  TBaseGameSceneObject::Message(sender, code, param);
}

// Repeated calls do nothing. The base Delete runs last, after the bullet has let go of its effect.
void TGameObjectBullet::Delete() {
  if (IsDeleted()) return;
  // counted_ pairs each decrement with one increment in reinit, so a bullet that was never counted
  // cannot lower the counter.
  if (counted_) {
    Statistics().DecCounter(Statistics().gameBulletCounter);
    counted_ = false;
  }
  OnCollision()->Deactivate();
  // Taken off only if it is still this bullet's handler; one set by someone else stays.
  if (TBaseRenderUnit* own = GetBRU())
    if (own->GetCollisionEvent() == static_cast<IGameCollisionEvent*>(OnCollision())) own->SetCollisionEvent(nullptr);
  if (flying_) {
    Unlink(flying_);
    flying_ = nullptr;
  }
  // A pooled bullet is used again, so old links and times must not reach the next shot: a leftover
  // curDelay would make it launch too early.
  if (PoolSlot()) {
    onTick_->Deactivate();
    mainFx_->setValue(std::string());
    startFxLink_->setValue(0);
    mainFxLink_->setValue(0);
    shieldFxLink_->setValue(0);
    defectFxLink_->setValue(0);
    gunId_->setValue(nullptr);
    curTarget_->setValue(nullptr);
    helperId_->setValue(std::string());
    lifetime_->setValue(0);
    spawnDelay_->setValue(0);
    curDelay_->setValue(0);
  }
  TBaseGameSceneObject::Delete();
}

// Neither constructor touches the counter; a bullet is counted when it comes to life here, and the
// flag keeps a second reinit without a Delete from counting it twice.
void TGameObjectBullet::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::reinit(name, parent);
  onTick_->SetEventObj(this);
  if (!counted_) {
    Statistics().IncCounter(Statistics().gameBulletCounter);
    counted_ = true;
  }
}
