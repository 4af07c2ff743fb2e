/*
 * Runs a world object from creation to removal through events whose handlers are bound in Build.
 * Creation puts the model into the scene and, for one object class, starts ticking and targeting.
 * A hit goes to the AI model first, is scaled if it strikes the player's ship, is applied, and may
 * fire destruction, which plays the mesh's effects and sets a timed effect leading to onDeleted.
 * Ticks switch stealth and damage effects to match the object's state. The handlers share
 * isDestroyed_, which bars a second destruction, and PlayerObj, which decides attitudes and
 * statistics.
 */
#include "game/GameObject.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/Statistics.h"
#include "game/DestroyFx.h"
#include "game/Detectors.h"
#include "game/Env.h"
#include "game/Fractions.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GameTasks.h"
#include "game/GlobalObjects.h"
#include "game/ObjectCargo.h"
#include "game/ObjectEffects.h"
#include "game/ObjectFx.h"
#include "game/PlanetSystem.h"
#include "game/ShipAI.h"
#include "game/Slots.h"
#include "game/SmartLists.h"
#include "game/Triggers.h"
#include "game/WorldHooks.h"
#include "interface/IE_ViewPortList.h"
#include "mission/GameStatistics.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "physics/PhConfig.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {
TClassRegistration<TGameObject, TBaseGameObject> regGameObject("TGameObject");

// Without GameConstants every setting reads 0, and so does what is multiplied by it here: damage
// to the player's ship, collision damage and the range of the final boom.
float Constant(BalKey key) { return GameConstants ? GameConstants->Field(key) : 0.0f; }

bool PoorFx() { return IniParamInt(IniKey::poorfx) != 0; }

TGameObjectParam* ParamOf(TGameObjectParams* params, const char* name) { return params ? params->Param(name) : nullptr; }

// The event child of an AI model (the model is the list of its events).
TGameEvent* AiEvent(TBaseGameObject* ai, const char* name) {
  // A missing model, a missing child and a child that is no event all end as null, which FireWith
  // ignores.
  return dynamic_cast<TGameEvent*>(ai ? ai->findChild(name) : nullptr);
}

void FireWith(TGameEvent* event, TEngineObject* obj, TEngineObject* data) {
  if (!event) return;
  event->SetEventObj(obj);
  event->SetEventData(data);
  event->Event();
}
}  // namespace

int32_t PlayerAttitudeTo(TBaseGameObject* object) {
  // Falls back to the neutral attitude unless both the player's ship and the object are a
  // TGameObject, so callers need no null test.
  auto* ship = dynamic_cast<TGameObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  auto* target = dynamic_cast<TGameObject*>(object);
  if (!ship || !target) return int32_t(kNeutralAttitude);
  // Read as text, as scripts set it; halves go to the even neighbour.
  const float a = FractionAttitude(ship->Fraction()->getValue(), target->Fraction()->getValue());
  // In the default rounding mode 49.5 and 50.5 both become 50, which the tests below 50 and above
  // 50 in this file treat as neither enemy nor friend.
  return int32_t(std::nearbyint(double(a)));
}

TGameObject::TGameObject() { Build(); }
TGameObject::TGameObject(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
  Build();
}

TGameObject::~TGameObject() { Statistics().DecCounter(Statistics().gameSpaceObjCounter); }

void TGameObject::Build() {
  // Paired with the decrement in the destructor; each constructor runs Build once, so the counter
  // stays balanced.
  Statistics().IncCounter(Statistics().gameSpaceObjCounter);
  coolingCount_ = new TGameObjectIntParam("coolingCount", this);
  repairedCount_ = new TGameObjectIntParam("repairedCount", this);
  isDestroyed_ = new TGameObjectIntParam("isDestroyed", this);
  TGameEventList* events = Events();
  onDeleted_ = new TGameEvent("onDeleted", events);
  onDeleted_->SetEventMethod<&TGameObject::onDeletedFunc>(this);
  onTick_ = new TonTick("onTick", events);
  onTick_->SetEventMethod<&TGameObject::onTickFunc>(this);
  onDamage_ = new TGameEvent("onDamage", events);
  onDamage_->SetEventMethod<&TGameObject::onDamageFunc>(this);
  onDamaged_ = new TGameEvent("onDamaged", events);
  onDamaged_->SetEventMethod<&TGameObject::onDamagedFunc>(this);
  onShipBeginShot_ = new TGameEvent("onShipBeginShot", events);
  onShipBeginShot_->SetEventMethod<&TGameObject::onShipBeginShotFunc>(this);
  onShipEndShot_ = new TGameEvent("onShipEndShot", events);
  onShipEndShot_->SetEventMethod<&TGameObject::onShipEndShotFunc>(this);
  onShipDropAntirocket_ = new TGameEvent("onShipDropAntirocket", events);
  onShipDropAntirocket_->SetEventMethod<&TGameObject::onShipDropAntirocketFunc>(this);
  maxName_ = new TGameObjectStringParam("max_name", this);
  locationHex_ = new TGameObjectStringParam("location_hex", this);
  parentShipName_ = new TGameObjectStringParam("parent_ship_name", this);
  helperName_ = new TGameObjectStringParam("helper_name", this);
  position_ = new TGameObjectStringParam("position", this);
  spacemodel_ = new TGameObjectStringParam("spacemodel", this);
  mainClass_ = new TGameObjectStringParam("mainClass", this);
  param_ = new TGameObjectParams("param", this);
  indestructable_ = new TGameObjectSubParam("indestructable", this);
  dialog_ = new TGameObjectStringParam("dialog", this);
  displayName_ = new TGameObjectStringParam("name", this);
  mesh_ = new TGameMeshLink("mesh", this);
  tasks_ = new TGameObjTaskManager("tasks", this);
  fraction_ = new TFractionLink("fraction", this);
  cargo_ = new TGameObjectCargo("cargo", this);
  slots_ = new TSlots("slots", this);
  // The pointer is not kept: the damage handlers look "ai" up by name at each event, so whichever
  // model bears that name at the time gets it.
  new TGameObjectEmptyShipAIModel("ai", this);
  aiModel_ = new TGameObjectAiModelLink("ai_model", this);
  rocketTarget_ = new TGameObjectFreeLink("rocketTarget", this);
  targeted_ = new TSmartList("targeted", this);
  targetedRocketList_ = new TSmartList("targetedRocketList", this);
  targetedRocket_ = new TGameObjectIntParam("targetedRocket", this);
  targetedMines_ = new TGameObjectIntParam("targetedMines", this);
  priority_ = new TGameObjectIntParam("priority", this);
  damageFx_ = new TBaseGameObjectList("damageFx", this);
  collisionFx_ = new TBaseGameObjectList("collisionFx", this);
  parentText_ = new TGameObjectStringParam("parent", this);
  icon_ = new TGameObjectStringParam("icon", this);
  enginesAlwaysGlow_ = new TGameObjectIntParam("enginesAlwaysGlow", this);
  // A direct child of the object, unlike the events above, which sit in the list from Events().
  finalBoom_ = new TGameEvent("finalBoom", this);
  finalBoom_->SetEventMethod<&TGameObject::finalBoomFunc>(this);
  finalBoom_->SetEventObj(this);
  isTargeted_ = new TGameTargetedObjectLink("isTargeted", this);
  isTargeted_->SetEventObj(this);
  size_ = new TGameObjectIntParam("size", this);
  invisible_ = new TGameObjectInvisibilityParam("invisible", this);
  isDetector_ = new TGameObjectIntParam("isDetector", this);
  // The lambda captures nothing and gets the object back through data. It uses detectorsLink_,
  // which is made further down, so "isDetector" must not change before that. Any value other than
  // 1 deactivates the link.
  isDetector_->SetChangeNotification(
      [](void* data, int32_t value) {
        auto* self = static_cast<TGameObject*>(data);
        if (value == 1)
          self->detectorsLink_->Activate();
        else
          self->detectorsLink_->Deactivate();
      },
      this);
  detectRange_ = new TGameObjectSubParam("detectRange", this);
  detectorsLink_ = new TGameDetectorLink("detectorsLink", this);
  detectorsLink_->SetEventObj(this);
  halfStealthFx_ = new TGameObjectFxLinkList("halfStealthFx", this);
  fullStealthFx_ = new TGameObjectFxLinkList("fullStealthFx", this);
  weaponSpeedFactor_ = new TGameObjectSubParam("weapon_speed_factor", this);
  weaponSpeedFactor_->setValue(100.0f);
}

HRESULT TGameObject::QueryInterface(REFIID iid, void** out) {
  // The casts matter: each interface is a base of its own, whose address may differ from that of
  // the object. Other identifiers, and a null out, go to the base class.
  if (out && iid == IID_IGameMeshedObject) {
    *out = static_cast<IGameMeshedObject*>(this);
    return S_OK;
  }
  if (out && iid == IID_IGameObject) {
    *out = static_cast<IGameObject*>(this);
    return S_OK;
  }
  return TBaseGameSceneObject::QueryInterface(iid, out);
}

TBaseGameObject* TGameObject::GetMesh() { return mesh_->getValue(); }

bool TGameObject::IsPlayerShip() const { return PlayerObj && PlayerObj->getPShip() == this; }

void TGameObject::SetBRUHex(TBaseRenderUnit* unit) {
  // The base takes the unit first, null included; only then is the event interface of the unit's
  // physics side cleared, if it has one.
  TBaseGameSceneObject::SetBRUHex(unit);
  BaseAIUnitClass* bpu = nullptr;
  if (unit && unit->GetBPU(bpu) && bpu)
    Guarded("TGameObject.SetBRUHex error: bpu.SetEventInterface(nil) AV", "mhl",
            [&] { bpu->SetEventInterface(nullptr); });
}

void TGameObject::Delete() {
  if (IsDeleted()) return;
  // Ticks and both registrations stop before the base deletes the object, so the frame passes no
  // longer reach it. A second call has returned above.
  onTick_->Deactivate();
  isTargeted_->Deactivate();
  detectorsLink_->Deactivate();
  // The unit's collision event is cleared only while it is still this object's own; one set by
  // somebody else stays.
  if (TBaseRenderUnit* unit = GetBRU())
    if (unit->GetCollisionEvent() == static_cast<IGameCollisionEvent*>(OnCollision())) unit->SetCollisionEvent(nullptr);
  TBaseGameSceneObject::Delete();
}

void TGameObject::onCreatedFunc(TEngineObject*, TEngineObject*) {
  const std::string model = spacemodel_->value();
  if (!model.empty()) {
    mesh_->stringUpdate(model);
    // A model without a mesh entry ends creation here: no scene object, no targeting, no tick and
    // no loading step.
    if (!GetMesh()) {
      EngineError("TGameObject.onCreatedFunc: " + GetFullName() + ": no mesh entry \"" + model + "\"", "mhl");
      return;
    }
    // Class 10 goes to the environment and gets no collision event; the others must be accepted by
    // engine_AddObj before their unit is asked for.
    if (SOClass()->value() == 10) {
      engine_AddEnvGameObj(this);
    } else {
      if (!engine_AddObj(this)) return;
      OnCollision()->Activate();
      TBaseRenderUnit* unit = GetBRU();
      // The unit's collision test fires this event with the other object's.
      if (unit) unit->SetCollisionEvent(OnCollision());
      BaseAIUnitClass* bpu = nullptr;
      if (unit && unit->GetBPU(bpu) && bpu) bpu->SetEnginesAlwaysGlow(enginesAlwaysGlow_->value() == 1);
    }
  }
  // Only class 2 is made targetable and ticked here, so stealth and damage effects follow the
  // state of these objects. This part also runs when the model name is empty.
  if (SOClass()->value() == 2) {
    isTargeted_->Activate();
    // The ship view of the model, made hidden now so a panel that shows it later finds it.
    if (ViewPortList) ViewPortList->PreloadMesh(model, "self", "ship");
    onTick_->Activate();
    param_->SetupTicks();
  }
  if (WorldHooks().loadingStep) WorldHooks().loadingStep();
}

void TGameObject::onDestroyedFunc(TEngineObject*, TEngineObject* killer) {
  // A destroyed object stays in the world while its effects play, so further hits must not count
  // the kill or start the effects again.
  if (isDestroyed_->value() != 0) return;
  if (PlayerObj && PlayerObj->getSelected() == this && WorldHooks().selectedDestroyed)
    WorldHooks().selectedDestroyed(this);
  if (PlayerObj && killer && killer == PlayerObj->getPShip()) {
    // Only kills by the player's ship count: attitude 49 raises the statistics, 50 does nothing,
    // and 51 fails the mission.
    const int32_t a = PlayerAttitudeTo(this);
    if (a < 50) {
      if (TGameStatistics* stats = PlayerObj->Statistics()) {
        stats->IncDestroyedEnemy();
        stats->AddDestroyedEnemy(displayName_->value());
      }
    } else if (a > 50 && LuaMachine) {
      LuaMachine->RunCommand("ingame.MissionFailed(1);");
    }
  }
  // Stays 0 without a mesh entry or with "poorfx" on, and then the timed effect has no wait to
  // make.
  float t = 0;
  if (auto* mesh = dynamic_cast<TGameMesh*>(GetMesh())) t = mesh->spawnDestroyFx(this);
  // "onDeleted" fires when the destroy effects have played.
  auto* deffect = new TGameTimeEffect("deffect", Effects());
  deffect->FuncLink()->setValue(onDeleted_);
  deffect->TimeMax()->setValue(t);
  isDestroyed_->setValue(1);
  // The object is no longer targetable or a detector during its effects, well before Delete would
  // switch both links off.
  isTargeted_->Deactivate();
  detectorsLink_->Deactivate();
}

void TGameObject::onDeletedFunc(TEngineObject*, TEngineObject*) {}

void TGameObject::onDamageFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  FireWith(AiEvent(findChild("ai"), "onDamage"), eventObj, eventData);
}

void TGameObject::onDamagedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  FireWith(AiEvent(findChild("ai"), "onDamaged"), eventObj, eventData);
  auto* damage = dynamic_cast<TDamageEffect*>(eventData);
  if (!damage) return;
  // The record's "damagingObject" is the object being hit (the damage reads it to find
  // its target); who struck the blow is the record's initiator.
  TEngineObject* attacker = damage->InitiatorLink()->getValue();
  TBaseGameObject* playerShip = PlayerObj ? PlayerObj->getPShip() : nullptr;
  const bool byPlayer = playerShip && attacker == playerShip;
  int32_t a = 0;
  // Counted before the destroyed test below, so hits on an object already destroyed still reach
  // the statistics. Attitude 50 counts as neither friend nor enemy.
  if (byPlayer) {
    a = PlayerAttitudeTo(this);
    if (TGameStatistics* stats = PlayerObj->Statistics()) {
      if (a > 50) stats->IncDamageFriend();
      if (a < 50) stats->IncDamageEnemy();
    }
  }
  const bool isPlayer = IsPlayerShip();
  if (isPlayer) {
    // The record itself is rewritten, so the quake, the hook and ApplyToShip all see the scaled
    // values: at a setting of 50, damage 40 becomes 20. The AI model was told earlier, with the
    // full ones.
    const float k = Constant(BalKey::playerShipDamagedProcent) / 100.0f;
    damage->Damage()->setValue(damage->Damage()->value() * k);
    damage->ShieldDamage()->setValue(damage->ShieldDamage()->value() * k);
    damage->ArmorDamage()->setValue(damage->ArmorDamage()->value() * k);
  }
  if (isDestroyed_->value() != 0) return;
  // The first figure grows with the scaled damage and is held between 1 and 3: damage 50 or less
  // gives 1, 80 gives 2, and 110 or more gives 3.
  if (isPlayer)
    WorldQuake(true, std::min(std::max((damage->Damage()->value() - 20.0f) / 30.0f, 1.0f), 3.0f), 1.0f, 60.0f);
  if (playerShip && eventObj == playerShip && WorldHooks().regimeIncomingDamage)
    WorldHooks().regimeIncomingDamage(damage);
  damage->ApplyToShip(this);
  TGameObjectParam* durability = ParamOf(param_, "durability");
  TGameObjectParam* armor = ParamOf(param_, "armor");
  const float indestructable = indestructable_->value();
  // Exactly 1 refills durability and armor after each hit, except when the player strikes a friend
  // (attitude above 50); that damage stays, so such a friend can be worn down.
  if (indestructable == 1.0f && !(byPlayer && a > 50)) {
    for (TGameObjectParam* p : {durability, armor})
      if (p && p->Cur()->value() < p->Max()->value()) p->Cur()->setValue(p->Max()->value());
  }
  if (!durability || durability->Cur()->value() > 0) return;
  // A player's hit destroys a friend whatever "indestructable" says; in the other cases it must be
  // 0 or less. At 0.5 nothing is refilled, yet the object survives with its durability used up.
  const bool destroy = byPlayer ? (a > 50 || indestructable <= 0) : indestructable <= 0;
  if (!destroy) return;
  // The attacker travels as event data, because onDestroyedFunc compares it with the player's ship
  // to credit the kill.
  OnDestroyed()->SetEventData(dynamic_cast<TBaseGameObject*>(attacker));
  OnDestroyed()->Event();
}

void TGameObject::onTickFunc(TEngineObject*, TEngineObject*) {
  // The stealth effects are touched only when CheckState returns true. Both "active" and
  // "detected" must exist as integer parameters, since they are cast without a test.
  if (invisible_->CheckState()) {
    const int32_t active = static_cast<TGameObjectIntParam*>(invisible_->findChild("active"))->value();
    const int32_t detected = static_cast<TGameObjectIntParam*>(invisible_->findChild("detected"))->value();
    bool half = false, full = false;
    // Inactive stealth shows neither effect. Active stealth shows the half effect when the object
    // is detected or the player's attitude to it is 50 or more, and the full effect otherwise.
    // Both lists are set each time, so a change of state clears the old effect.
    if (active == 0) {
    } else if (detected == 1) {
      half = true;
    } else if (PlayerAttitudeTo(this) >= 50) {
      half = true;
    } else {
      full = true;
    }
    if (half) halfStealthFx_->enableAllFx(); else halfStealthFx_->DisableAllFx();
    if (full) fullStealthFx_->enableAllFx(); else fullStealthFx_->DisableAllFx();
  }
  if (PoorFx()) return;
  for (TBaseGameObject* child : damageFx_->Children()) {
    if (!child) continue;
    auto* link = dynamic_cast<TGameObjectDamageFxLink*>(child);
    if (!link) {
      EngineError(W1251("TGameObject.onTickFunc error: в таблице \"damageFx\" корабля ") + GetFullName() +
                      W1251(" найден обьект типа ") + child->ClassName() +
                      W1251(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                  "mhl");
      return;
    }
    TGameObjectParam* p = ParamOf(param_, link->Param()->value().c_str());
    if (!p) continue;
    const float max = p->Max()->value();
    // A maximum of 0 gives a ratio of 0, which reads as fully damaged instead of dividing by zero.
    const float ratio = max != 0 ? p->Cur()->value() / max * 100.0f : 0.0f;
    const float procent = link->Procent()->value();
    // With a threshold of 30, a value of 25 out of 100 starts the effect, exactly 30 does too, and
    // 31 stops it. The IsOn test keeps a running effect from being started every tick and
    // damageFxOn_ in step.
    if (procent >= ratio && !link->IsOn()) {
      link->ObjId()->setValue(this);
      link->startFx();
      ++damageFxOn_;
    } else if (ratio > procent && link->IsOn()) {
      link->ObjId()->setValue(this);
      link->stopFx();
      --damageFxOn_;
    }
  }
}

void TGameObject::onShipBeginShotFunc(TEngineObject*, TEngineObject* eventData) {
  slots_->StartFireGroup(1, eventData);
}

void TGameObject::onShipEndShotFunc(TEngineObject*, TEngineObject*) { slots_->StopFireGroup(1); }

void TGameObject::onShipDropAntirocketFunc(TEngineObject*, TEngineObject*) {
  for (TBaseGameObject* item : slots_->Children()) {
    if (!item) continue;
    TBaseGameObject* type = item->findChild("functionalType");
    TBaseGameObject* status = item->findChild("status");
    // Both values are compared as text, so the children may be any kind of parameter. Each
    // matching item gets its start and end events one straight after the other.
    if (!type || !status || type->stringValue() != "4" || status->stringValue() != "1") continue;
    TBaseGameObject* events = item->findChild("events");
    for (const char* name : {"onStartUse", "onEndUse"})
      if (auto* e = dynamic_cast<TGameEvent*>(events ? events->findChild(name) : nullptr)) e->Event();
  }
}

void TGameObject::onCollisionFunc(TEngineObject*, TEngineObject* other) {
  // Nothing happens unless this object is the player's ship, so a collision between two other
  // objects does no damage here.
  if (!IsPlayerShip()) return;
  const float k = Constant(BalKey::collisionDamageCoefficient);
  TGameObjectParam* engine = ParamOf(param_, "p_engine");
  // The current "p_engine" value sets the damage: 200 with a coefficient of 3 gives 6. Without
  // that parameter the records are still made, with 0.
  const float d = (engine ? engine->Cur()->value() : 0.0f) / 100.0f * k;
  // A partner that is no game object gets no record.
  for (auto* target : {static_cast<TBaseGameObject*>(this), dynamic_cast<TBaseGameObject*>(other)}) {
    if (!dynamic_cast<TGameObject*>(target)) continue;
    // Each ship gets a record of its own, filled in before OnEnable fires. No initiator is written
    // here, and that is what onDamagedFunc goes by to credit the player.
    auto* record = new TDamageEffect("dmgCollision_", target);
    record->MakeNameUnique();
    record->Splash()->setValue(0);
    record->Damage()->setValue(d);
    record->ShieldDamage()->setValue(d);
    record->ArmorDamage()->setValue(d);
    record->OnEnable()->SetEventData(target);
    record->OnEnable()->Event();
  }
  WorldQuake(true, 0.5f, Constant(BalKey::collisionQuakeAmplitude), 120.0f);
  if (TGameObjectParam* temperature = ParamOf(param_, "temperature"))
    temperature->Cur()->setValue(temperature->Cur()->value() + Constant(BalKey::t_damage_crash));
  if (!PoorFx()) ShowCollisionFx();
}

// The mesh's collision effects, shown at the contact point through a trigger that lives
// only while they are spawned.
void TGameObject::ShowCollisionFx() {
  auto* bpu = dynamic_cast<BaseAIUnitClass*>(Ph()->getValue());
  // Checked before the trigger is made, so leaving here has nothing to clean up.
  if (!bpu || !TEngine || !GameObjectsList) return;
  D3DVECTOR at{};
  bpu->GetCollisionPoint(at);
  auto* trigger = new TGameDinamicTrigger("coll_", GameObjectsList);
  trigger->MakeNameUnique();
  if (TBaseRenderUnit* helper = TEngine->AddHelper("collhelper", at)) {
    trigger->SetBRUHex(helper);
    helper->SetPosition(at);
    helper->SmartTransform(&TEngine->GetWorldMatrix());
  }
  TBaseGameObject* mesh = mesh_->getValue();
  auto* list = mesh ? mesh->findChild("collisionFx") : nullptr;
  if (list) {
    // Indexed: the effects' creation may run script code.
    const auto& entries = list->Children();
    for (size_t i = 0; i < entries.size(); ++i) {
      TBaseGameObject* entry = entries[i];
      if (!entry) continue;
      auto* link = dynamic_cast<TDestroyFxLink*>(entry);
      if (!link) {
        EngineError(W1251("TGameObject.onCollisionFunc error: в таблице \"collisionFx\" корабля ") + GetFullName() +
                        W1251(" найден обьект типа ") + entry->ClassName() +
                        W1251(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                    "mhl");
        // Leaves the loop instead of the function, so the trigger is still deleted below.
        break;
      }
      auto* fx = new TGameObjectFx("collisionFx_", GameObjectsList);
      fx->MakeNameUnique();
      fx->FxLink()->setValue(link->FxPointer()->getValue());
      fx->ObjId()->setValue(trigger);
      fx->OnCreated()->Event();
    }
  }
  trigger->Delete();
}

void TGameObject::finalBoomFunc(TEngineObject*, TEngineObject*) {
  TGameObjectParam* durability = ParamOf(param_, "durability");
  // A tenth of the maximum durability, capped at 300: 2000 gives 200, and 3000 or more gives 300.
  // A missing parameter gives 0.
  const float strength = std::min((durability ? durability->Max()->value() : 0.0f) / 10.0f, 300.0f);
  const float range = Radius()->value() * Constant(BalKey::lastBoomRangeKoeff);
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  if (!ship || PlayerObj->SelfShipControl()->value() != 1) return;
  TBaseRenderUnit* own = GetBRU();
  TBaseRenderUnit* theirs = ship->GetBRU();
  if (!own || !theirs) return;
  const float dist = float(std::max(GetHexRange(own, theirs), 0));
  // The distance is 0 or more, so passing this test means the range is above 0 and the division
  // below is defined.
  if (!(range > dist)) return;
  const float p = dist / (range / 100.0f);
  const float time = std::min(strength / 100.0f * p, 3.0f);
  const float amplitude = std::min(strength / 400.0f * p, 2.0f);
  if (time > 0 && amplitude > 0) WorldQuake(true, time, amplitude, 60.0f);
}

// Keeps damageFxOn_ in step with the links it stops. An effect whose threshold is still met is
// started again by the next onTickFunc.
void TGameObject::SwitchOffDamageFx() {
  for (TBaseGameObject* child : damageFx_->Children()) {
    auto* link = dynamic_cast<TGameObjectDamageFxLink*>(child);
    if (!link || !link->IsOn()) continue;
    link->stopFx();
    --damageFxOn_;
  }
}

bool TGameObject::saveToFile(const std::string& file) {
  // The damage effects go off before anything is written, so the file does not record them as
  // running.
  SwitchOffDamageFx();
  return TBaseGameSceneObject::saveToFile(file);
}

void TGameObject::WriteMirror(const std::string& luaPath, IMirrorWriter& out) {
  // Same order as in saveToFile: the links are stopped first, then the base writes the object.
  SwitchOffDamageFx();
  TBaseGameSceneObject::WriteMirror(luaPath, out);
}
