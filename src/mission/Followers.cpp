/*
 * Passes the player's orders on to the scripts, once for each follower ship. A Lua call reaches
 * sendCommand, which drops followers whose ships are gone, finds the order, checks that its timer
 * has run out, lets it pick a target and then delivers it to one follower after another. The
 * order's timer restarts after the deliveries, so all followers share one cool-down. The target
 * stays in the order and Deliver reads it from there, so SelectTarget must come first.
 */
#include "mission/Followers.h"

#include <lua.hpp>

#include <cmath>
#include <vector>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/SmartLists.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TFollowerList, TBaseGameObject> regFollowerList("TFollowerList");
TClassRegistration<TFollowerImplement, TBaseGameObject> regFollowerImplement("TFollowerImplement");
TClassRegistration<TFollowerCommandList, TBaseGameObject> regCommandList("TFollowerCommandList");
TClassRegistration<TFollowerCommand, TBaseGameObject> regCommand("TFollowerCommand");
TClassRegistration<TCommandAttackMyTarget, TBaseGameObject> regAttackMyTarget("TCommandAttackMyTarget");
TClassRegistration<TCommandaTtackMyAttacker, TBaseGameObject> regAttackMyAttacker("TCommandaTtackMyAttacker");
TClassRegistration<TCommandRocketShot, TBaseGameObject> regRocketShot("TCommandRocketShot");
TClassRegistration<TCommandGuardMe, TBaseGameObject> regGuardMe("TCommandGuardMe");
TClassRegistration<TCommandEscape, TBaseGameObject> regEscape("TCommandEscape");

// Used for two kinds of names: the follower entries, and the constants that hold the cool-downs,
// such as "f_guardMeDelay".
const std::string kFollowerPrefix = "f_";

TBaseGameObject* PlayerShip() { return PlayerObj ? PlayerObj->getPShip() : nullptr; }
TBaseGameObject* PlayerSelection() { return PlayerObj ? PlayerObj->getSelected() : nullptr; }

std::string NameOf(TBaseGameObject* object) { return object ? object->Name() : std::string(); }

// The order's cool-down in seconds; a value that is no time (negative, not a number)
// gives none, so the order cannot stay locked for ever.
float CoolDownOf(const std::string& command) {
  if (!GameConstants) return 0;
  const float delay = GameConstants->Value(kFollowerPrefix + command + "Delay");
  return std::isfinite(delay) && delay > 0 ? delay : 0.0f;
}
}  // namespace

// ---------------------------------------------------------------- TFollowerCommand

TFollowerCommand::TFollowerCommand() { Build(); }
TFollowerCommand::TFollowerCommand(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TFollowerCommand::Build() {
  timer_ = new TGameObjectParam("timer", this);
  timer_->Min()->setValue(0);
  timer_->Max()->setValue(1);
  timer_->Speed()->setValue(1);
  if (TickedObjects) timer_->OnTick()->Activate();
  // The order reads its timer by address.
  timer_->SetHeldByCode();
}

// The exact comparison relies on the timer stopping at its max itself. A cool-down of 0 sets both
// values to 0, so the order is ready again at once.
bool TFollowerCommand::isReady() const { return timer_->Cur()->value() == timer_->Max()->value(); }

// An order that finds no candidate keeps this empty target, which sendCommand takes as nothing to
// send.
void TFollowerCommand::SelectTarget() { target_.clear(); }

void TCommandAttackMyTarget::SelectTarget() {
  TFollowerCommand::SelectTarget();
  target_ = NameOf(PlayerSelection());
}

void TCommandRocketShot::SelectTarget() {
  TFollowerCommand::SelectTarget();
  target_ = NameOf(PlayerSelection());
}

// Walks the list of those who target the player's ship and takes the first fit one in list order.
// With no ship, no list or no fit entry the target stays empty.
void TCommandaTtackMyAttacker::SelectTarget() {
  TFollowerCommand::SelectTarget();
  TBaseGameObject* ship = PlayerShip();
  auto* attackers = dynamic_cast<TSmartList*>(ship ? ship->findChild("targeted") : nullptr);
  if (!attackers) return;
  int cursor = 0;
  TEngineObject* attacker = nullptr;
  while (attackers->NextTarget(cursor, attacker)) {
    auto* object = dynamic_cast<TBaseGameObject*>(attacker);
    if (!object || object->IsDeleted()) continue;
    auto* game = dynamic_cast<TGameObject*>(object);
    // An object without an invisibility part counts as visible.
    if (game && game->Invisible() && game->Invisible()->IsInvisible() == 1) continue;
    target_ = object->Name();
    return;
  }
}

void TCommandGuardMe::SelectTarget() {
  TFollowerCommand::SelectTarget();
  target_ = NameOf(PlayerShip());
}

void TCommandEscape::SelectTarget() {
  TFollowerCommand::SelectTarget();
  target_ = NameOf(PlayerShip());
}

bool TFollowerCommand::Deliver(const std::string& follower) {
  // Built at the first delivery, because the default constructor is given no name to build it
  // from.
  if (function_.empty()) function_ = "followers.commands." + Name();
  // The names travel as arguments; the text is only what the hook shows for diagnostics.
  lastCall_ = "followers.commands[" + LuaQuote(Name()) + "](" + LuaQuote(follower) + ", " + LuaQuote(target_) + ")";
  // The hook text is set before the call and emptied after it, also when the call returns false,
  // as the result is kept until then.
  CallScript("setHook", {Name(), lastCall_});
  const bool ok = CallScript(function_, {follower, target_});
  CallScript("emptyHook");
  return ok;
}

void TFollowerCommand::StartCoolDown() {
  // With a constant of 10 the max becomes 10 and the timer 0, so at one unit a second the order is
  // ready ten seconds later.
  timer_->Max()->setValue(CoolDownOf(Name()));
  timer_->Cur()->setValue(0);
}

// Argument 2 is the action. The return value tells Lua how many results were pushed: one for
// isReady, none for an unknown action, which is only reported.
int TFollowerCommand::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  if (action == "isReady") {
    lua_pushboolean(L, isReady());
    return 1;
  }
  EngineError(W1251("TFollowerCommand.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  return 0;
}

// ---------------------------------------------------------------- TFollowerCommandList

const char* const TFollowerCommandList::kNames[kCount] = {"attackMyTarget", "attackMyAttacker", "rocketShot",
                                                           "guardMe", "escape"};

TFollowerCommandList::TFollowerCommandList() { Build(); }
TFollowerCommandList::TFollowerCommandList(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

// Each index must pair a name with its class: the name decides which script function and which
// constant are used, the class decides the target.
void TFollowerCommandList::Build() {
  commands_[0] = new TCommandAttackMyTarget(kNames[0], this);
  commands_[1] = new TCommandaTtackMyAttacker(kNames[1], this);
  commands_[2] = new TCommandRocketShot(kNames[2], this);
  commands_[3] = new TCommandGuardMe(kNames[3], this);
  commands_[4] = new TCommandEscape(kNames[4], this);
  // The panel and the list read the orders by address.
  for (TFollowerCommand* command : commands_) command->SetHeldByCode();
}

// ---------------------------------------------------------------- TFollowerList

TFollowerList::TFollowerList() { Build(); }
TFollowerList::TFollowerList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TFollowerList::Build() {
  followerList_ = new TBaseGameObjectList("followerList", this);
  followerList_->SetDefaultChildClass(ClassManager().FindClassSoft("TFollowerImplement"));
  commandList_ = new TFollowerCommandList("commandList", this);
  enableCommand_ = new TGameObjectIntParam("enableCommand", this);
  // Orders are allowed until something sets this to another value.
  enableCommand_->setValue(1);
  // Marked because followerList_, commandList_ and enableCommand_ are plain pointers to these
  // children.
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
}

// Compares by the ship's name, which is the entry's text, not by the entry's own name. Without a
// GameObjectsList no ship can be judged gone, so nothing is dropped.
void TFollowerList::Prune() {
  if (!GameObjectsList) return;
  const auto& followers = followerList_->Children();
  for (size_t i = 0; i < followers.size(); ++i) {
    auto* follower = dynamic_cast<TGameObjectStringParam*>(followers[i]);
    if (follower && !GameObjectsList->findChild(follower->value())) follower->Delete();
  }
}

void TFollowerList::sendCommand(const std::string& command) {
  if (enableCommand_->value() != 1) return;
  if (sending_) {
    EngineError("TFollowerList.sendCommand: \"" + command + "\" given while an order is being sent; refused", "l");
    return;
  }
  Prune();
  auto* order = dynamic_cast<TFollowerCommand*>(commandList_->Get(command));
  if (!order) return;
  // The cool-down belongs to the order, not to a follower: the order is ready or not for
  // all of them, and it cools down once every follower has had it.
  if (!order->isReady()) return;
  // Picked once, so all followers get the same target; an empty one ends the send without starting
  // the cool-down.
  order->SelectTarget();
  if (order->Target().empty()) return;
  // The followers as the order goes out: a script may add or drop followers meanwhile; a
  // dropped one hears no more, an added one waits for the next order. The scripts run
  // under a protected call, so nothing here is skipped by a Lua error.
  std::vector<std::pair<std::string, std::string>> followers;  // entry name, ship
  for (TBaseGameObject* child : followerList_->Children())
    if (auto* follower = dynamic_cast<TGameObjectStringParam*>(child))
      followers.emplace_back(follower->Name(), follower->value());
  // The destructor clears the flag on each way out, also when an exception leaves the loop; a flag
  // left set would refuse all later orders.
  struct Sending {
    bool& flag;
    explicit Sending(bool& f) : flag(f) { flag = true; }
    ~Sending() { flag = false; }
  } sending(sending_);
  bool sent = false;
  for (const auto& [entry, ship] : followers) {
    if (!followerList_->findChild(entry)) continue;
    order->Deliver(ship);
    // Deliver's result is not looked at: a failed script still counts as sent and starts the
    // cool-down. With no followers the order stays ready.
    sent = true;
  }
  if (sent) order->StartCoolDown();
}

// Adding a ship twice reuses its entry: "S1" is kept under "f_S1" with the text "S1". An entry of
// that name but of another class is left alone and the call refused.
void TFollowerList::addFollower(const std::string& ship) {
  const std::string name = kFollowerPrefix + ship;
  TBaseGameObject* existing = followerList_->findChild(name);
  auto* follower = dynamic_cast<TGameObjectStringParam*>(existing);
  if (existing && !follower) {
    EngineError("TFollowerList.addFollower: " + existing->GetFullName() + " is a " + existing->ClassName() +
                    ", not a follower; refused",
                "m");
    return;
  }
  if (!follower) follower = new TFollowerImplement(name, followerList_);
  follower->setValue(ship);
}

void TFollowerList::delFollower(const std::string& ship) {
  if (TBaseGameObject* follower = followerList_->findChild(kFollowerPrefix + ship)) follower->Delete();
}

// Removes the followers only; the orders and their timers stay.
void TFollowerList::clear() { followerList_->DeleteChildren(); }

// Takes the action from argument 2 and its name from argument 3; no action returns a value to Lua.
int TFollowerList::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  if (action == "sendCommand") {
    sendCommand(ArgText(L, 3));
  } else if (action == "addFollower") {
    addFollower(ArgText(L, 3));
  } else if (action == "delFollower") {
    delFollower(ArgText(L, 3));
  } else if (action == "clear") {
    clear();
  } else {
    EngineError(W1251("TFollowerList.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  }
  return 0;
}
