#pragma once
// The player's "followers": the friendly ships that take the player's orders, and the five
// orders themselves. An order is carried out by the scripts (followers.commands[name]);
// each order then cools down for a time the constants table gives it.
#include <array>
#include <string>

#include "game/GameParams.h"

struct lua_State;

// One follower, named "f_" + its ship's name; its text is the ship's name.
class TFollowerImplement : public TGameObjectStringParam {
  GAME_OBJECT_CLASS(TFollowerImplement)
 public:
  TFollowerImplement() = default;
  TFollowerImplement(const std::string& name, TBaseGameObject* parent) : TGameObjectStringParam(name, parent) {}
};

// An order. Its "timer" rises by 1 a second up to its max; the order is ready when it is
// there. Sending it sets the max to the order's cool-down and the timer back to 0.
class TFollowerCommand : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TFollowerCommand)
 public:
  TFollowerCommand();
  TFollowerCommand(const std::string& name, TBaseGameObject* parent);

  // Clears the target; each order then picks its own from the player's situation.
  virtual void SelectTarget();
  bool isReady() const;
  // Asks the scripts to carry the order out for the follower's ship, against the target
  // picked last. True when the scripts' function ran through.
  bool Deliver(const std::string& follower);
  // timer.max := the order's cool-down ("f_" + name + "Delay" of "bal"), timer.cur := 0.
  void StartCoolDown();

  TGameObjectParam* Timer() const { return timer_; }
  const std::string& Target() const { return target_; }
  const std::string& LastCall() const { return lastCall_; }

  int Execute(lua_State* L) override;

 protected:
  std::string target_;

 private:
  void Build();
  TGameObjectParam* timer_ = nullptr;
  std::string lastCall_;
  // "followers.commands." + the name, made once: the path of the scripts' function.
  std::string function_;
};

// The player's selection.
class TCommandAttackMyTarget : public TFollowerCommand {
  GAME_OBJECT_CLASS(TCommandAttackMyTarget)
 public:
  TCommandAttackMyTarget() = default;
  TCommandAttackMyTarget(const std::string& name, TBaseGameObject* parent) : TFollowerCommand(name, parent) {}
  void SelectTarget() override;
};

// The first ship attacking the player ship that is not invisible.
class TCommandaTtackMyAttacker : public TFollowerCommand {
  GAME_OBJECT_CLASS(TCommandaTtackMyAttacker)
 public:
  TCommandaTtackMyAttacker() = default;
  TCommandaTtackMyAttacker(const std::string& name, TBaseGameObject* parent) : TFollowerCommand(name, parent) {}
  void SelectTarget() override;
};

// The player's selection.
class TCommandRocketShot : public TFollowerCommand {
  GAME_OBJECT_CLASS(TCommandRocketShot)
 public:
  TCommandRocketShot() = default;
  TCommandRocketShot(const std::string& name, TBaseGameObject* parent) : TFollowerCommand(name, parent) {}
  void SelectTarget() override;
};

// The player ship.
class TCommandGuardMe : public TFollowerCommand {
  GAME_OBJECT_CLASS(TCommandGuardMe)
 public:
  TCommandGuardMe() = default;
  TCommandGuardMe(const std::string& name, TBaseGameObject* parent) : TFollowerCommand(name, parent) {}
  void SelectTarget() override;
};

// The player ship.
class TCommandEscape : public TFollowerCommand {
  GAME_OBJECT_CLASS(TCommandEscape)
 public:
  TCommandEscape() = default;
  TCommandEscape(const std::string& name, TBaseGameObject* parent) : TFollowerCommand(name, parent) {}
  void SelectTarget() override;
};

// The five orders, in the order the command panel shows them.
class TFollowerCommandList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TFollowerCommandList)
 public:
  static constexpr int kCount = 5;
  // attackMyTarget, attackMyAttacker, rocketShot, guardMe, escape.
  static const char* const kNames[kCount];

  TFollowerCommandList();
  TFollowerCommandList(const std::string& name, TBaseGameObject* parent);
  TFollowerCommand* Command(int index) const {
    return index >= 0 && index < kCount ? commands_[size_t(index)] : nullptr;
  }

 private:
  void Build();
  std::array<TFollowerCommand*, kCount> commands_{};
};

class TFollowerList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TFollowerList)
 public:
  TFollowerList();
  TFollowerList(const std::string& name, TBaseGameObject* parent);

  // Sends the order to every follower: nothing while enableCommand is not 1. Followers
  // whose ships have left "obj" are dropped first; an unknown order is a fatal lookup.
  void sendCommand(const std::string& command);
  void addFollower(const std::string& ship);
  void delFollower(const std::string& ship);
  void clear();

  TBaseGameObjectList* FollowerList() const { return followerList_; }
  TFollowerCommandList* CommandList() const { return commandList_; }
  TGameObjectIntParam* EnableCommand() const { return enableCommand_; }

  int Execute(lua_State* L) override;

 private:
  void Build();
  void Prune();

  TBaseGameObjectList* followerList_ = nullptr;
  TFollowerCommandList* commandList_ = nullptr;
  TGameObjectIntParam* enableCommand_ = nullptr;
  // An order's script may give another order; one sent from inside a send is refused, or
  // an order that is still ready would send itself without end.
  bool sending_ = false;
};
