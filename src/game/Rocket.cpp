/*
 * Runs a rocket from creation to deletion. onCreatedFunc chooses the mesh, gets a render unit,
 * registers the lock on a target ship and only then turns on the tick and collision events.
 * Running out of time and hitting something both raise OnDestroyed, whose handler drops the lock
 * and leaves the deletion to a time effect. Delete takes back the lock and the rocket count and
 * clears values for the next life of a pooled object. The lock is shared state with the target,
 * whose counters must go down once for each time they went up.
 */
#include "game/Rocket.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "core/Statistics.h"
#include "game/DestroyFx.h"
#include "game/Env.h"
#include "game/GameEvents.h"
#include "game/GameMesh.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "game/ObjectFx.h"
#include "game/SmartLists.h"
#include "mission/GameStatistics.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/FXBase.h"
#include "scene/FXConfigurator.h"

namespace {
TClassRegistration<TGameObjectRocket, TBaseGameObject> regRocket("TGameObjectRocket");

// These are compared with SOClass(): the ship class marks what can be locked on, the other two
// decide which of the target's counters this object uses.
constexpr int32_t kShipClass = 2;
constexpr int32_t kRocketClass = 3;
constexpr int32_t kMineClass = 14;

bool PoorFx() { return IniParamInt(IniKey::poorfx) != 0; }

// A null or an object that is not a scene object gives 0, which matches none of the classes above.
int32_t SOClassOf(TEngineObject* obj) {
  auto* so = dynamic_cast<TBaseGameSceneObject*>(obj);
  return so ? so->SOClass()->value() : 0;
}

TBaseGameObject* PlayerShip() { return PlayerObj ? PlayerObj->getPShip() : nullptr; }

void Bump(TBaseGameObject* owner, const char* name, int32_t by) {
  // Does nothing when the owner is null or has no integer parameter of that name. There is no
  // lower limit, so each +1 needs exactly one -1.
  if (auto* p = dynamic_cast<TGameObjectIntParam*>(owner ? owner->findChild(name) : nullptr))
    p->setValue(p->value() + by);
}

}  // namespace

TGameObjectRocket::TGameObjectRocket() { Build(); }
TGameObjectRocket::TGameObjectRocket(const std::string& name, TBaseGameObject* parent)
    : TBaseGameSceneObject(name, parent) {
  Build();
}

// Shared by both constructors. The parameters and events are created under their parent, which
// makes them findable by name. A value added here that must not pass to a pooled rocket's next
// life also needs a reset in Delete.
void TGameObjectRocket::Build() {
  isDestroyed_ = new TGameObjectIntParam("isDestroyed", this);
  onDeleted_ = new TGameEvent("onDeleted", Events());
  onDeleted_->SetEventObj(this);
  onDeleted_->SetEventMethod<&TGameObjectRocket::onDeletedFunc>(this);
  onTick_ = new TonTick("onTick", Events());
  onTick_->SetEventObj(this);
  onTick_->SetEventMethod<&TGameObjectRocket::onTickFunc>(this);
  startFxLink_ = new TGameObjectIntParam("startFxLink", this);
  mainFx_ = new TGameObjectStringParam("mainFx", this);
  endFx_ = new TGameObjectStringParam("endFx", this);
  shieldFx_ = new TGameObjectStringParam("shieldFx", this);
  mainFxLink_ = new TGameObjectIntParam("mainFxLink", this);
  endFxLink_ = new TGameObjectIntParam("endFxLink", this);
  shieldFxLink_ = new TGameObjectIntParam("shieldFxLink", this);
  defectFxLink_ = new TGameObjectIntParam("defectFxLink", this);
  gunId_ = new TGameObjectFreeLink("gunId", this);
  curTarget_ = new TGameObjectFreeLink("curTarget", this);
  helperId_ = new TGameObjectStringParam("helperId", this);
  lifetime_ = new TGameObjectSubParam("lifetime", this);
  timeleft_ = new TGameObjectSubParam("timeleft", this);
  spacemodel_ = new TGameObjectStringParam("spacemodel", this);
  spacemodel2player_ = new TGameObjectStringParam("spacemodel2player", this);
  mesh_ = new TGameMeshLink("mesh", this);
}

// The casts matter: with several base classes an interface can lie at another address than the
// object. A null out pointer goes on to the base class.
HRESULT TGameObjectRocket::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameProjectile) {
    *out = static_cast<IGameProjectile*>(this);
    return S_OK;
  }
  if (out && iid == IID_IGameMeshedObject) {
    *out = static_cast<IGameMeshedObject*>(this);
    return S_OK;
  }
  return TBaseGameSceneObject::QueryInterface(iid, out);
}

TBaseGameObject* TGameObjectRocket::GetMesh() { return mesh_->getValue(); }

void TGameObjectRocket::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onCreatedFunc(eventObj, eventData);
  if (IsDeleted()) return;
  // counted_ pairs the increment with the decrement in Delete, so a repeated creation event cannot
  // count the rocket twice.
  if (!counted_) {
    Statistics().IncCounter(Statistics().gameRocketCounter);
    counted_ = true;
  }
  auto* target = dynamic_cast<TBaseGameObject*>(curTarget_->getValue());
  // A rocket aimed at the player's ship uses its own model text. If that is empty the default is
  // taken, not the ordinary spacemodel.
  std::string model = target && target == PlayerShip() ? spacemodel2player_->value() : spacemodel_->value();
  if (model.empty()) model = "general_missile";
  // The class must be set before RegisterLock, which reads it to choose the counters.
  SOClass()->setValue(kRocketClass);
  mesh_->stringUpdate(model);

  if (engine_AddRocketAdv(this))
    if (TBaseRenderUnit* unit = GetBRU()) unit->SetCollisionEvent(OnCollision());

  if (target) {
    // The names go to the physics command as values, never as Lua text.
    if (GameObjectsList && target->Parent() == static_cast<TBaseGameObject*>(GameObjectsList))
      CallScript("engine_PhCommand", {GetPath(), "approachToObj", "", target->Name(), ScriptArg::Number(0),
                                      ScriptArg::Number(0), ScriptArg::Number(1)});
    // The script call above may have deleted the rocket, so this is tested again before a lock is
    // taken. Only ships are locked.
    if (!IsDeleted() && SOClassOf(target) == kShipClass) RegisterLock(target);
  }
  if (IsDeleted()) return;

  // A launcher that gives no launch effect gets none (an FX object without a template
  // would look its template up under an empty name and stop the game).
  TEngineObject* launch = startFxLink_->value() > 0 ? FindById<TEngineObject>(uint32_t(startFxLink_->value())) : nullptr;
  if (launch && !PoorFx()) {
    auto* fx = new TGameObjectFx("sfx_", this);
    fx->MakeNameUnique();
    fx->FxLink()->setValue(launch);
    fx->HexId()->setValue(gunId_->getValue());
    fx->HelperId()->setValue(helperId_->value());
    fx->OnCreated()->Event();
  }
  // Activated last, so that no tick or hit is handled while the rocket is half set up.
  onTick_->Activate();
  OnCollision()->Activate();
}

// Holds one lock at a time; a second call changes nothing until UnregisterLock. A rocket joins the
// target's list and raises its count, a mine raises a count only, and other classes take no lock.
void TGameObjectRocket::RegisterLock(TBaseGameObject* target) {
  if (!target || locked_) return;
  const int32_t own = SOClass()->value();
  if (own == kRocketClass) {
    if (auto* list = dynamic_cast<TSmartList*>(target->findChild("targetedRocketList"))) list->AddObject(this);
    Bump(target, "targetedRocket", 1);
  } else if (own == kMineClass) {
    Bump(target, "targetedMines", 1);
  } else {
    return;
  }
  locked_ = target;
  // The class is remembered so that UnregisterLock lowers the counter that was raised, even if
  // SOClass() has changed since.
  lockedAs_ = own;
  // A lock holds the ship by address: its end must be heard of.
  if (!IsSubscriber(target)) Link(target);
  if (own != kRocketClass) return;
  TBaseGameObject* aiModel = target->findChild("ai_model");
  // The ship's AI hears of the lock only when its ai_model text is not empty. The rocket travels
  // as the event's data, so that is set before the event fires.
  if (!aiModel || aiModel->stringValue().empty()) return;
  TBaseGameObject* ai = target->findChild("ai");
  if (auto* lock = dynamic_cast<TGameEvent*>(ai ? ai->findChild("onRocketLock") : nullptr)) {
    lock->SetEventData(this);
    lock->Event();
  }
}

void TGameObjectRocket::UnregisterLock() {
  TBaseGameObject* target = locked_;
  if (!target) return;
  // Cleared before anything else is called, so a nested or repeated call returns at once and the
  // counts are not lowered twice.
  locked_ = nullptr;
  Unlink(target);
  if (lockedAs_ == kRocketClass) {
    if (auto* list = dynamic_cast<TSmartList*>(target->findChild("targetedRocketList"))) list->RemoveObject(this);
    Bump(target, "targetedRocket", -1);
  } else {
    Bump(target, "targetedMines", -1);
  }
  lockedAs_ = 0;
}

void TGameObjectRocket::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // Emptying locked_ here keeps a later UnregisterLock from reaching into a ship that has ended.
  if (locked_ && sender && sender->GetSelf() == locked_ &&
      (code == EM_SENDER_IS_NO_LONGER_EXISTS || code == EM_GAME_OBJECT_DELETED)) {
    // The ship and its counts are gone: nothing to take back. A ship that ends has let
    // its subscribers go already.
    TBaseGameObject* gone = std::exchange(locked_, nullptr);
    if (code == EM_GAME_OBJECT_DELETED) Unlink(gone);
    lockedAs_ = 0;
  }
  TBaseGameSceneObject::Message(sender, code, param);
}

void TGameObjectRocket::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  if (IsDeleted()) return;
  auto* target = dynamic_cast<TGameObject*>(curTarget_->getValue());
  // typeid matches TGameObject itself and no class derived from it. When such a target turns
  // invisible the rocket is deleted at once, without the destroyed event.
  if (target && typeid(*target) == typeid(TGameObject) && target->Invisible()->IsInvisible() == 1) {
    UnregisterLock();
    Delete();
    return;
  }
  // The value counts up from 0 towards the lifetime: with a lifetime of 2 and ticks of 0.5 seconds
  // the fourth tick ends the rocket. A lifetime of 0 ends it on the first.
  timeleft_->setValue(timeleft_->value() + TickSeconds(eventData));
  if (timeleft_->value() >= lifetime_->value()) OnDestroyed()->Event();
}

void TGameObjectRocket::onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onDestroyedFunc(eventObj, eventData);
  // A rocket can be hit in the same tick in which its time runs out. The flag lets the second
  // event return here, so that only one deletion is scheduled.
  if (IsDeleted() || isDestroyed_->value() != 0) return;
  UnregisterLock();
  onTick_->Deactivate();
  OnCollision()->Deactivate();
  // Deleted at the first tick of this effect, not inside the handler that ended it.
  auto* deffect = new TGameTimeEffect("deffect", Effects());
  deffect->FuncLink()->setValue(onDeleted_);
  deffect->TimeMax()->setValue(0);
  isDestroyed_->setValue(1);
}

// Leaves a mark on the hull of a large object, then plays the bursts listed by the rocket's mesh.
// Both need the collision details from the rocket's own render unit, so without them nothing is
// drawn.
void TGameObjectRocket::ShowHit(TBaseGameSceneObject* other) {
  TBaseRenderUnit* own = GetBRU();
  TBaseRenderUnit* otherUnit = other->GetBRU();
  IBRUCollisionInfo* info = nullptr;
  const bool hasInfo =
      own && own->QueryInterface(IID_IBRUCollisionInfo, reinterpret_cast<void**>(&info)) == S_OK && info;
  // The radius must be above 100: an object of exactly 100 gets no mark.
  if (defectFxLink_->value() != 0 && other->Radius()->value() > 100) {
    if (!hasInfo) {
      EngineError("QueryInterface(IID_IBRUCollisionInfo, fCi): " + (own ? own->GetDebugName() : std::string("nil")),
                  "mhl");
    } else if (TBaseRenderUnit* mark = FXTemplateByHandle(defectFxLink_->value()); mark && otherUnit) {
      SpawnHullMark(mark, other, otherUnit, info);
    }
  }
  TBaseGameObject* meshEntry = GetMesh();
  TBaseGameObject* bursts = meshEntry ? meshEntry->findChild("destroyFx") : nullptr;
  if (!bursts) return;
  const std::vector<TBaseGameObject*>& entries = bursts->Children();
  // The size is read again on each pass, because the entries' own events run inside the loop. An
  // entry of the wrong class ends the whole walk.
  for (size_t i = 0; i < entries.size(); ++i) {
    TBaseGameObject* entry = entries[i];
    if (!entry) continue;
    auto* link = dynamic_cast<TDestroyFxLink*>(entry);
    if (!link) {
      EngineError(W1251("TGameObjectRocket.onCollisionFunc error: в таблице \"destroyFx\" ракеты ") + GetFullName() +
                      W1251(" найден обьект класса ") + entry->ClassName() +
                      W1251(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                  "mhl");
      return;
    }
    if (!hasInfo) continue;
    // The event comes before FxPointer is read, so that its handlers can set the link first.
    link->OnCreated()->Event();
    auto* burst = dynamic_cast<TBaseRenderUnit*>(link->FxPointer()->getValue());
    if (!burst || !otherUnit) continue;
    IFXConfigBurst* config = nullptr;
    FXConfigurator().CreateBurstConfig(config);
    IFXConfigBurst* out = nullptr;
    config->SetDataCollise(otherUnit, info, out);
    burst->SpawnEffect2(config);
  }
}

void TGameObjectRocket::onCollisionFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onCollisionFunc(eventObj, eventData);
  // The launcher is ignored, otherwise a rocket could go off against the ship it is just leaving.
  if (IsDeleted() || !eventData || eventData == Spawner()->getValue()) return;
  auto* other = dynamic_cast<TBaseGameSceneObject*>(eventData);
  if (other) ShowHit(other);
  if (IsDeleted()) return;
  if (other && other->SOClass()->value() == kShipClass && PlayerShip() &&
      Spawner()->getValue() == static_cast<TEngineObject*>(PlayerShip()))
    if (TGameStatistics* stats = PlayerObj->Statistics()) {
      stats->Counter("secondaryDamageCounter")->Increment();
      // The attitude must be above 50 to count as a friend: 51 is a friendly hit, 50 an enemy one.
      stats->Counter(PlayerAttitudeTo(other) > 50 ? "secondaryDamageFriendCounter" : "secondaryDamageEnemyCounter")
          ->Increment();
    }
  // The carried damage, with the rocket as the hit object: ships are reached by the splash.
  const std::vector<TBaseGameObject*>& effects = Effects()->Children();
  // An effect may delete the rocket, so both the loop and the final event test for it again.
  for (size_t i = 0; i < effects.size() && !IsDeleted(); ++i) {
    auto* effect = dynamic_cast<TGameObjectEffect*>(effects[i]);
    if (!effect || effect->IsDeleted()) continue;
    effect->OnEnable()->SetEventData(this);
    effect->OnEnable()->Event();
  }
  if (!IsDeleted()) OnDestroyed()->Event();
}

void TGameObjectRocket::onDeletedFunc(TEngineObject*, TEngineObject*) { Delete(); }

void TGameObjectRocket::Delete() {
  if (IsDeleted()) return;
  // A rocket that goes while its lock holds takes the lock with it.
  UnregisterLock();
  if (counted_) {
    Statistics().DecCounter(Statistics().gameRocketCounter);
    counted_ = false;
  }
  // The collision event is detached only if it is still this rocket's own; one set by someone else
  // is left alone.
  if (TBaseRenderUnit* own = GetBRU())
    if (own->GetCollisionEvent() == static_cast<IGameCollisionEvent*>(OnCollision())) own->SetCollisionEvent(nullptr);
  // Only a pooled rocket is cleared, since its object is used again. The events are switched off
  // before the values they read are emptied.
  if (PoolSlot()) {
    onDeleted_->Deactivate();
    onTick_->Deactivate();
    OnCollision()->Deactivate();
    // Launch effects still playing would stay with the pooled rocket life after life.
    for (TBaseGameObject* child : Children())
      if (auto* fx = dynamic_cast<TGameObjectFx*>(child)) fx->Delete();
    isDestroyed_->setValue(0);
    startFxLink_->setValue(0);
    mainFxLink_->setValue(0);
    endFxLink_->setValue(0);
    shieldFxLink_->setValue(0);
    mainFx_->setValue(std::string());
    endFx_->setValue(std::string());
    shieldFx_->setValue(std::string());
    helperId_->setValue(std::string());
    spacemodel_->setValue(std::string());
    gunId_->setValue(nullptr);
    curTarget_->setValue(nullptr);
    if (mesh_->Table()) mesh_->stringUpdate("");
    lifetime_->setValue(0);
    timeleft_->setValue(0);
  }
  // The base class comes last, because the steps above still need the unit and the parameters.
  TBaseGameSceneObject::Delete();
}

// Names the rocket as the events' object again for the new life. The handler methods bound in
// Build are not set here.
void TGameObjectRocket::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::reinit(name, parent);
  onDeleted_->SetEventObj(this);
  onTick_->SetEventObj(this);
}

TEngineObject* TGameObjectRocket::GetCurTarget() { return curTarget_->getValue(); }
// Changes the link only: a lock already taken stays on its ship until UnregisterLock.
void TGameObjectRocket::SetCurTarget(TEngineObject* target) { curTarget_->setValue(target); }
TEngineObject* TGameObjectRocket::GetGun() { return gunId_->getValue(); }
void TGameObjectRocket::SetGun(TEngineObject* gun) { gunId_->setValue(gun); }
// onCreatedFunc reads this handle, so it has to be set before the creation event. Zero or less
// means no launch effect.
void TGameObjectRocket::SetStartFx(int32_t handle) { startFxLink_->setValue(handle); }
void TGameObjectRocket::SetDefectFx(int32_t handle) { defectFxLink_->setValue(handle); }
void TGameObjectRocket::SetShieldFx(int32_t handle) { shieldFxLink_->setValue(handle); }
void TGameObjectRocket::SetHelperId(const std::string& helper) { helperId_->setValue(helper); }
void TGameObjectRocket::SetLifetime(float seconds) { lifetime_->setValue(seconds); }
