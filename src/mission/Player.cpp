/*
 * Ties the player to a ship and runs what depends on it: control, selection, rocket target,
 * cockpit, regimes and profiles. Build creates the parts as named children and binds the events to
 * methods. From then on the tick hands control to a ship placed late, releases a delayed rocket
 * target and picks the regime that fits the temperature. A new selection goes through
 * setFlyTarget, which updates Lua and then fires the event that aims the rockets. Scripts reach
 * the cockpit, save and profile actions through Execute.
 */
#include "mission/Player.h"

#include <lua.hpp>

#include <cstring>
#include <string_view>
#include <typeinfo>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ItemCockpit.h"
#include "game/ObjectEffects.h"
#include "game/SceneObjects.h"
#include "game/ShipAI.h"
#include "game/Slots.h"
#include "game/SmartLists.h"
#include "mission/Followers.h"
#include "mission/GameStatistics.h"
#include "mission/Objectives.h"
#include "mission/IniTable.h"
#include "mission/PlayerSettings.h"
#include "mission/PlayerShipRegimes.h"
#include "physics/BaseAIUnit.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXMesh.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TPlayer, TBaseGameObject> regPlayer("TPlayer");
TClassRegistration<TPlayerSelfShipControl, TBaseGameObject> regSelfShipControl("TPlayerSelfShipControl");

// Directed mesh effects aim at the render unit of the player's ship; no ship, no aim.
TBaseRenderUnit* PlayerShipRenderUnit() {
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  return ship ? ship->GetBRU() : nullptr;
}
// The comma expression installs the source while statics are initialised, so nothing has to call
// it; the bool only gives the initialiser something to set.
[[maybe_unused]] const bool playerShipHooked = (SetPlayerShipUnitSource(&PlayerShipRenderUnit), true);

// The regime slots of the player ship's "effects".
const std::string kRegimeSlot = "pshipRegime";
const std::string kRegimeSlot2 = "pshipRegime2";
const std::string kRegimeSlotAuto = "pshipRegimeAuto";
const std::string kRegimeSlotForsage = "pshipRegimeForsage";

constexpr const char* kBaseRegime = "TPlayerShipBaseRegime";
constexpr const char* kStealthRegime = "TPlayerShipStealthRegime";
constexpr const char* kBerserkRegime = "TPlayerShipBerserkRegime";
constexpr const char* kStabilizationRegime = "TPlayerShipStabilizationRegime";

struct TRegimeClass {
  const char* name;
  const std::type_info& type;
};
// Compared by type, so the tick that keeps a slot's class allocates nothing.
const TRegimeClass kRegimeClasses[] = {
    {kBaseRegime, typeid(TPlayerShipBaseRegime)},
    {"TPlayerShipDefenceRegime", typeid(TPlayerShipDefenceRegime)},
    {"TPlayerShipAttackRegime", typeid(TPlayerShipAttackRegime)},
    {"TPlayerShipHeatRegime", typeid(TPlayerShipHeatRegime)},
    {"TPlayerShipFreezeRegime", typeid(TPlayerShipFreezeRegime)},
    {kStabilizationRegime, typeid(TPlayerShipStabilizationRegime)},
    {kStealthRegime, typeid(TPlayerShipStealthRegime)},
    {kBerserkRegime, typeid(TPlayerShipBerserkRegime)},
    {"TPlayerShipForsageRegime", typeid(TPlayerShipForsageRegime)},
    {"TPlayerShipLSFreezeRegime", typeid(TPlayerShipLSFreezeRegime)},
};

// The automatic regime flips at this share of the temperature limit, the limit included.
constexpr float kAutoRegimeShare = 0.35f;

// Gives null for no object, for one that is no scene object and for one whose physics value is no
// AI unit; the callers take null to mean that the ship is not placed.
BaseAIUnitClass* PhysicsUnitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene ? dynamic_cast<BaseAIUnitClass*>(scene->Ph()->getValue()) : nullptr;
}

TGameObjectFreeLink* RocketTargetOf(TBaseGameObject* ship) {
  return ship ? dynamic_cast<TGameObjectFreeLink*>(ship->findChild("rocketTarget")) : nullptr;
}

TGameObjectEmptyShipAIModel* AiModelOf(TBaseGameObject* ship) {
  return ship ? dynamic_cast<TGameObjectEmptyShipAIModel*>(ship->findChild("ai")) : nullptr;
}

TGameEvent* ShipEvent(TBaseGameObject* ship, const char* name) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(ship);
  return scene ? dynamic_cast<TGameEvent*>(scene->Events()->findChild(name)) : nullptr;
}

TGameObjectParam* TemperatureOf(TBaseGameObject* ship) {
  auto* object = dynamic_cast<TGameObject*>(ship);
  return object && object->Params() ? object->Params()->Param("temperature") : nullptr;
}

float BalConstant(BalKey key) { return GameConstants ? GameConstants->Field(key) : 0.0f; }
}  // namespace

void TPlayerSelfShipControl::setValue(int32_t v) {
  // The value is stored first, so it survives while there is no ship or unit; setShip and
  // ApplyControlToPlacedShip later pass it in again to repeat the hand-over.
  TGameObjectIntParam::setValue(v);
  auto* player = dynamic_cast<TPlayer*>(Parent());
  BaseAIUnitClass* bpu = PhysicsUnitOf(player ? player->getPShip() : nullptr);
  // A ship not placed yet has no physics unit: placing it hands the state over.
  if (!bpu) return;
  if (v != 0)
    bpu->SetPlayerControl();
  else
    bpu->SetNPCControl();
}

TPlayer::TPlayer() { Build(); }
TPlayer::TPlayer(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) { Build(); }

void TPlayer::Build() {
  isCockpitMode_ = new TGameObjectIntParam("isCockpitMode", this);
  curPartId_ = new TGameObjectStringParam("curPartId", this);
  ship_ = new TGameObjectLink("ship", this);
  vars_ = new TBaseGameObjectList("vars", this);
  cursor_ = new TBaseGameSceneObject("cursor", this);
  // The aiming cursor is the render engine's own cursor unit.
  TBaseRenderUnit* cursorUnit = nullptr;
  if (TEngine && TEngine->GetCursor(cursorUnit) == 0 && cursorUnit) cursor_->SetBRUHex(cursorUnit);
  cockpit_ = new TGameCockpitComponent("cockpit", this);
  time_ = new TGameObjectSubParam("time", this);
  count_ = new TGameObjectSubParam("count", this);
  events_ = new TGameEventList("events", this);
  onTick_ = new TonTick("onTick", events_);
  onTick_->SetEventMethod<&TPlayer::onTickFunc>(this);
  // The player ticks from its creation; its onCreated switches the tick on again for a
  // player read back from a file.
  if (TickedObjects) onTick_->Activate();
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TPlayer::onCreatedFunc>(this);
  onChangeSelect_ = new TGameEvent("onChangeSelect", events_);
  onChangeSelect_->SetEventMethod<&TPlayer::onChangeSelectFunc>(this);
  onStartShooting_ = new TGameEvent("onStartShooting", events_);
  onStartShooting_->SetEventMethod<&TPlayer::onStartShootingFunc>(this);
  onEndShooting_ = new TGameEvent("onEndShooting", events_);
  onEndShooting_->SetEventMethod<&TPlayer::onEndShootingFunc>(this);
  selected_ = new TGameObjectLink("selected", this);
  selfShipControl_ = new TPlayerSelfShipControl("selfShipControl", this);
  subsystem_ = new TGameObjectStringParam("subsystem", this);
  location_ = new TGameObjectStringParam("location", this);
  loadedLocations_ = new TBaseGameObjectList("loadedLocations", this);
  playerShipMinSpeed_ = new TGameObjectSubParam("playerShipMinSpeed", this);
  playerShipMinSpeed_->setValue(2);
  playerShipForsageOverheat_ = new TGameObjectSubParam("playerShipForsageOverheat", this);
  playerShipForsageOverheat_->setValue(25);
  rocketTimer_ = new TGameObjectParam("rocketTimer", this);
  rocketTimer_->Max()->setValue(3);
  rocketTimer_->Speed()->setValue(1);
  tmpRocketTarget_ = new TGameObjectFreeLink("tmpRocketTarget", this);
  itemPool_ = new TBaseGameObjectList("itemPool", this);
  for (const char* res : {"res1", "res2", "res3", "res4", "res5"}) new TGameObjectIntParam(res, this);
  statistics_ = new TGameStatistics("statistics", this);
  sayHelp_ = new TGameEvent("sayHelp", this);
  sayHelp_->SetEventMethod<&TPlayer::sayHelpFunc>(this);
  sayAssist_ = new TGameEvent("sayAssist", this);
  sayAssist_->SetEventMethod<&TPlayer::sayAssistFunc>(this);
  targetedBullets_ = new TGameObjectIntParam("targetedBullets", this);
  gObjsNum_ = new TGameObjectIntParam("gObjsNum", this);
  objectives_ = new TGameObjectives("objectives", this);
  followers_ = new TFollowerList("followers", this);
  // The player keeps its parts by address (and "cursor" owns the engine's cursor unit):
  // scripts may not delete them.
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
  // The loop above covers direct children, which include events_ but not the events inside it, so
  // these need a pass of their own.
  for (TBaseGameObject* event : events_->Children()) event->SetHeldByCode();
}

TBaseGameObject* TPlayer::getPShip() const { return ship_->getValue(); }
TBaseGameObject* TPlayer::getSelected() const { return selected_->getValue(); }

// --- the ship, the selection and the cursor ---

void TPlayer::setShip(TBaseGameObject* ship) {
  // The link changes first because selfShipControl_->setValue finds the ship through getPShip;
  // with the link set later, the hand-over would go to the old ship.
  ship_->setValue(ship);
  // Zero stands for no unit under control. A ship without a physics unit leaves it at zero, and
  // ApplyControlToPlacedShip completes the hand-over on a later tick.
  controlledUnitId_ = 0;
  if (ship) {
    // The new ship flies as the old one did.
    selfShipControl_->setValue(selfShipControl_->value());
    if (BaseAIUnitClass* bpu = PhysicsUnitOf(ship)) controlledUnitId_ = bpu->ObjectId();
    if (TGameObjectParam* temperature = TemperatureOf(ship)) {
      const float limit = BalConstant(BalKey::t_limit);
      // With t_limit at its default of 100 the temperature runs from -100 to 100. onTickFunc
      // counts on this symmetry, as it derives both regime edges from the maximum.
      temperature->Max()->setValue(limit);
      temperature->Min()->setValue(-limit);
    }
  }
  CallScript("updatePlayerShip");
}

// Called on each tick, but acts only when the id of the ship's unit differs from the remembered
// one. Writing the control value back over itself repeats its side effect on the new unit.
void TPlayer::ApplyControlToPlacedShip() {
  BaseAIUnitClass* bpu = PhysicsUnitOf(getPShip());
  if (!bpu) {
    controlledUnitId_ = 0;
    return;
  }
  if (bpu->ObjectId() == controlledUnitId_) return;
  controlledUnitId_ = bpu->ObjectId();
  selfShipControl_->setValue(selfShipControl_->value());
}

void TPlayer::Watch(TBaseGameObject* object) {
  if (object && !IsSubscriber(object)) Link(object);
}

// Both targets share one subscription, so the caller has to clear its own reference first, or the
// test below finds it and keeps the link. If a ship is both selected and under the cursor,
// dropping it from the cursor leaves the link in place for flyTarget_.
void TPlayer::Unwatch(TEngineObject* object) {
  // The other reference may still need the subscription.
  if (!object || object == flyTarget_ || object == cursorTarget_) return;
  if (!IsSubscriber(object)) return;
  try {
    Unlink(object);
  } catch (const SubscriberListError&) {
    // Its half of the subscription already went with a deletion message.
  }
}

void TPlayer::setFlyTarget(TBaseGameObject* object) {
  if (object == flyTarget_) return;
  TBaseGameObject* old = flyTarget_;
  flyTarget_ = nullptr;
  Unwatch(old);
  // The name reaches the scripts as a quoted literal, whatever characters it holds.
  if (LuaMachine) LuaMachine->RunCommand(object ? "player.selected=" + LuaQuote(object->Name()) : "player.selected=nil");
  Watch(object);
  flyTarget_ = object;
  // selected_ has to hold the new object before the event fires, because onChangeSelectFunc reads
  // it back through getSelected to aim the rockets.
  selected_->setValue(object);
  CallScript("updateSelectedShip");
  onChangeSelect_->Event();
}

void TPlayer::setCursorTarget(TBaseGameObject* object) {
  TBaseGameObject* old = cursorTarget_;
  if (old != object) {
    cursorTarget_ = nullptr;
    Unwatch(old);
  }
  if (LuaMachine) LuaMachine->RunCommand(object ? "player.cursor=" + LuaQuote(object->Name()) : "player.cursor=nil");
  Watch(object);
  cursorTarget_ = object;
}

void TPlayer::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (sender && (code == EM_SENDER_IS_NO_LONGER_EXISTS || code == EM_GAME_OBJECT_DELETED)) {
    TEngineObject* gone = sender->GetSelf();
    // Worked out before the references are cleared, because they must be null by the time Unwatch
    // runs and could no longer tell whether the object was watched.
    const bool watched = (flyTarget_ && gone == flyTarget_) || (cursorTarget_ && gone == cursorTarget_);
    if (flyTarget_ && gone == flyTarget_) flyTarget_ = nullptr;
    if (cursorTarget_ && gone == cursorTarget_) cursorTarget_ = nullptr;
    // A deleted object may live on in a pool: the player stops listening to it now.
    if (watched && code == EM_GAME_OBJECT_DELETED) Unwatch(gone);
  }
  TBaseGameObjectList::Message(sender, code, param);
}

TEngineObject* TPlayer::getPShipTarget() {
  TBaseGameObject* ship = getPShip();
  if (!ship) {
    EngineError("TPlayer.getPShipTarget error: Player.ship=nil", "mhl");
    return nullptr;
  }
  TGameObjectFreeLink* target = RocketTargetOf(ship);
  return target ? target->getValue() : nullptr;
}

// Writes the target to the ship's rocketTarget link and to the AI model's current object; a
// missing one is skipped, and without a ship nothing happens. getPShipTarget reads the link alone
// and reports a missing ship as an error.
void TPlayer::setPShipTarget(TEngineObject* target) {
  TBaseGameObject* ship = getPShip();
  if (TGameObjectFreeLink* link = RocketTargetOf(ship)) link->setValue(target);
  if (TGameObjectEmptyShipAIModel* model = AiModelOf(ship)) model->DefCurObj()->setValue(target);
}

// --- events ---

void TPlayer::onCreatedFunc(TEngineObject*, TEngineObject*) { onTick_->Activate(); }

void TPlayer::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  auto* list = dynamic_cast<tTickedObjects*>(eventData);
  // Without the ticked list as event data the step is 0, yet the rest of the tick still runs.
  // LastDt is divided by 1000 before it is added, so a step of 20 adds 0.02 to time_.
  const float dt = list ? list->LastDt() : 0.0f;
  time_->setValue(time_->value() + dt / 1000.0f);
  ApplyControlToPlacedShip();

  // Once the timer reaches its maximum, the target parked in tmpRocketTarget_ moves to the ship's
  // rocketTarget. Switching the timer's tick off ends this after one pass; otherwise it would
  // overwrite a newer selection on each tick.
  if (rocketTimer_->Cur()->value() >= rocketTimer_->Max()->value() && rocketTimer_->OnTick()->IsActive()) {
    if (TGameObjectFreeLink* target = RocketTargetOf(getPShip())) target->setValue(tmpRocketTarget_->getValue());
    rocketTimer_->OnTick()->Deactivate();
  }

  TGameObjectParam* temperature = TemperatureOf(getPShip());
  if (!temperature) return;
  const float t = temperature->Cur()->value();
  const float max = temperature->Max()->value();
  // At either end of the range the forsage slot falls back to the base regime. This comes before
  // the automatic regime is renewed, so the stealth test in setPShipRegimeForsage still sees the
  // regime from before this tick.
  if (t == max || t == temperature->Min()->value()) setPShipRegimeForsage(kBaseRegime);
  // With a maximum of 100 the edge is 35: 40 selects berserk, -40 stealth and 10 the base regime.
  // Repeating the choice each tick costs little, as ReplaceSlotRegime returns early when the class
  // is unchanged.
  const float edge = kAutoRegimeShare * max;
  if (t <= -edge)
    setPShipRegimeAuto(kStealthRegime);
  else if (t >= edge)
    setPShipRegimeAuto(kBerserkRegime);
  else
    setPShipRegimeAuto(kBaseRegime);
}

void TPlayer::onChangeSelectFunc(TEngineObject*, TEngineObject*) {
  if (TGameObjectFreeLink* target = RocketTargetOf(getPShip())) target->setValue(getSelected());
}

void TPlayer::onStartShootingFunc(TEngineObject*, TEngineObject*) {
  if (!getPShip() || selfShipControl_->value() != 1) return;
  if (TGameEvent* shot = ShipEvent(getPShip(), "onShipBeginShot")) {
    shot->SetEventData(cursor_);
    shot->Event();
  }
}

void TPlayer::onEndShootingFunc(TEngineObject*, TEngineObject*) {
  // selfShipControl_ is not tested here, so shooting begun under player control can still be ended
  // after control has been taken away.
  if (TGameEvent* shot = ShipEvent(getPShip(), "onShipEndShot")) shot->Event();
}

void TPlayer::sayHelpFunc(TEngineObject*, TEngineObject*) { sendCommand("help"); }
void TPlayer::sayAssistFunc(TEngineObject*, TEngineObject*) { sendCommand("assist"); }

void TPlayer::sendCommand(const std::string& command) {
  TBaseGameObject* ship = getPShip();
  if (command == "help") {
    auto* targeted = dynamic_cast<TSmartList*>(ship ? ship->findChild("targeted") : nullptr);
    TGameObjectEmptyShipAIModel* model = AiModelOf(ship);
    if (!targeted || !model) return;
    int cursor = 0;
    TEngineObject* attacker = nullptr;
    // Takes the first non-null entry and stops, so one attacker is reported however many the list
    // holds. SendMessageToAllies is passed no target, so the model's current object is set before
    // the call and stays changed afterwards.
    while (targeted->NextTarget(cursor, attacker)) {
      if (!attacker) continue;
      model->DefCurObj()->setValue(attacker);
      SendMessageToAllies(model, "help");
      return;
    }
    return;
  }
  if (command == "assist") {
    TBaseGameObject* selected = getSelected();
    TGameObjectEmptyShipAIModel* model = AiModelOf(ship);
    if (!selected || !model) return;
    model->DefCurObj()->setValue(selected);
    SendMessageToAllies(model, "assist");
    return;
  }
  EngineError(W1251("TPlayer.sendCommand error: команда \"") + command + W1251("\" не поддерживается"), "mhl");
}

// --- the cockpit ---

namespace {
// Fires the event of every cockpit item in the ship's slots.
void FireCockpitItems(TBaseGameObject* ship, TGameEvent* (TGameItem::*event)() const) {
  auto* object = dynamic_cast<TGameObject*>(ship);
  if (!object || !object->Slots()) return;
  for (TBaseGameObject* child : object->Slots()->Children()) {
    auto* slot = dynamic_cast<TGameSlot*>(child);
    TGameItem* item = slot && !slot->IsDeleted() ? slot->Item()->Item() : nullptr;
    if (item && item->Class()->value() == kCockpitItemClass) (item->*event)()->Event();
  }
}
}  // namespace

void TPlayer::cockpitOn() {
  // The items' events fire before the flag is written, so a handler that reads isCockpitMode still
  // sees the old value. The flag is set even when there is no ship or no cockpit item.
  FireCockpitItems(getPShip(), &TGameItem::OnStartUse);
  isCockpitMode_->setValue(1);
}

void TPlayer::cockpitOff() {
  FireCockpitItems(getPShip(), &TGameItem::OnEndUse);
  isCockpitMode_->setValue(0);
}

// --- regimes ---

TPlayerShipBaseRegime* TPlayer::SlotRegime(const std::string& slot, const char* defaultClass, bool create) {
  // The four getters pass create as true, so reading an empty slot fills it with the default
  // regime. The result is null without a ship, or when the object in the slot is no regime.
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(getPShip());
  if (!ship) return nullptr;
  TBaseGameObject* effects = ship->Effects();
  TBaseGameObject* found = effects->findChild(slot);
  if (!found && create)
    if (const TClassRef* cls = ClassManager().FindClass(defaultClass))
      found = dynamic_cast<TBaseGameObject*>(cls->Create(slot, effects));
  return dynamic_cast<TPlayerShipBaseRegime*>(found);
}

void TPlayer::ReplaceSlotRegime(const std::string& slot, std::string_view className) {
  // The name is checked before the ship, so a wrong one is reported even when there is no ship.
  const TRegimeClass* regime = nullptr;
  for (const TRegimeClass& known : kRegimeClasses)
    if (className == known.name) regime = &known;
  if (!regime) {
    EngineError("TPlayer.setPShipRegime: \"" + std::string(className) + "\" is no ship regime (" + slot + ")", "mhl");
    return;
  }
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(getPShip());
  if (!ship) return;
  TBaseGameObject* effects = ship->Effects();
  // The typeid test below compares the exact class; a cast would accept a derived regime as the
  // base one, and the slot would never change back to base.
  TBaseGameObject* current = effects->findChild(slot);
  // An empty slot stays empty; the same class keeps its effect running.
  if (!current || typeid(*current) == regime->type) return;
  current->Delete();
  if (const TClassRef* cls = ClassManager().FindClass(regime->name)) cls->Create(slot, effects);
}

TPlayerShipBaseRegime* TPlayer::getPShipRegime() { return SlotRegime(kRegimeSlot, kBaseRegime, true); }
TPlayerShipBaseRegime* TPlayer::getPShipRegime2() { return SlotRegime(kRegimeSlot2, kStabilizationRegime, true); }
TPlayerShipBaseRegime* TPlayer::getPShipRegimeAuto() { return SlotRegime(kRegimeSlotAuto, kBaseRegime, true); }
TPlayerShipBaseRegime* TPlayer::getPShipRegimeForsage() { return SlotRegime(kRegimeSlotForsage, kBaseRegime, true); }

void TPlayer::setPShipRegime(std::string_view className) { ReplaceSlotRegime(kRegimeSlot, className); }
void TPlayer::setPShipRegime2(std::string_view className) { ReplaceSlotRegime(kRegimeSlot2, className); }
void TPlayer::setPShipRegimeAuto(std::string_view className) { ReplaceSlotRegime(kRegimeSlotAuto, className); }
// The getter used for this test creates the automatic slot when it is empty, so a call here can
// add a base regime to the ship's effects. ReplaceSlotRegime by itself leaves an empty slot empty.
void TPlayer::setPShipRegimeForsage(std::string_view className) {
  // No afterburner while hidden.
  if (dynamic_cast<TPlayerShipStealthRegime*>(getPShipRegimeAuto())) return;
  ReplaceSlotRegime(kRegimeSlotForsage, className);
}

// --- script actions ---

int TPlayer::Execute(lua_State* L) {
  // Index 2 holds the action and its operands start at 3. The return value is the number of
  // results for Lua: 0 for the plain commands, and what PushText returns for getNewSaveId and
  // save.
  const std::string action = ArgText(L, 2);
  if (action == "cockpitOff") {
    cockpitOff();
  } else if (action == "cockpitOn") {
    cockpitOn();
  } else if (action == "loadCurProfile") {
    if (IniTable) loadProfile(IniTable->GetParamText("playerProfile"));
  } else if (action == "loadProfile") {
    loadProfile(ArgText(L, 3));
  } else if (action == "getNewSaveId") {
    return PushText(L, getNewSaveId());
  } else if (action == "save") {
    return PushText(L, saveGame(ArgText(L, 3)));
  } else if (action == "load") {
    loadGame(ArgText(L, 3));
  } else if (action == "saveCurProfile") {
    // curPlayerProfile is the entry that loadProfile writes, so this saves under the name that was
    // made current, "default" if the wanted profile was not found; loadCurProfile starts from
    // playerProfile instead.
    if (IniTable) saveProfile(IniTable->GetParamText("curPlayerProfile"));
  } else if (action == "delProfile") {
    delProfile(ArgText(L, 3));
  } else if (action == "newProfile") {
    newProfile(ArgText(L, 3), ArgText(L, 4));
  } else if (action == "fastSave") {
    fastSave();
  } else {
    EngineError(W1251("TPlayer.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  }
  return 0;
}

// --- loaded locations ---

void TPlayer::addLoadedLocation(const std::string& name) {
  // findChild lets a name not yet listed pass quietly, and a repeated one adds no second entry.
  // removeLoadedLocation uses Get, for which an unknown name is an error.
  if (loadedLocations_->findChild(name)) return;
  auto* entry = new TGameObjectStringParam(name, loadedLocations_);
  entry->setValue(name);
}

void TPlayer::removeLoadedLocation(const std::string& name) {
  if (TBaseGameObject* entry = loadedLocations_->Get(name)) entry->Delete();
}

// --- profiles ---

void TPlayer::loadDefaultProfile() {
  if (!IniTable) return;
  loadProfile(IniTable->GetParamText("defPlayerProfile"));
}

void TPlayer::loadProfile(const std::string& wanted) {
  if (!IniTable || !PlayerSettingsObj) return;
  // No name (an empty ini.defPlayerProfile) names no profile: the read-only one is current.
  const std::string requested = wanted.empty() ? std::string("default") : wanted;
  // The name becomes part of a path at the end, so it is checked before anything changes: a
  // rejected name leaves curPlayerProfile, the saves and the settings as they were.
  if (!IsProfileFolderName(requested)) {
    // A profile is one folder of the profiles folder; anything else names none.
    if (FastLogClass* log = EngineLogOrNull()) log->Add("TPlayer.loadProfile: \"" + requested + "\" names no profile");
    return;
  }
  std::string name = requested;
  IniTable->SetParamText("curPlayerProfile", name);
  // The names are refreshed before HasProfile is asked. A profile that is not found is replaced by
  // "default" in the ini entry as well, and that fallback is not looked up in turn.
  PlayerSettingsObj->updateProfileNames();
  if (!PlayerSettingsObj->HasProfile(name)) {
    name = "default";
    IniTable->SetParamText("curPlayerProfile", name);
  }
  // The save entries of the profile used before are dropped ahead of reading the new settings. No
  // separator is put between ProfilesPath and the name, so ProfilesPath has to end with one.
  PlayerSettingsObj->Saves()->DeleteChildren();
  PlayerSettingsObj->loadFromFile(ProfilesPath + name + "/settings.lua");
}
