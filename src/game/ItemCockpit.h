#pragma once
// The cockpit view: an item of the player ship (class 99) whose model is drawn instead of
// the hull while the view is on, and the player's look state that turns the view.
#include <string>

#include "game/Item.h"

struct lua_State;

constexpr int32_t kCockpitItemClass = 99;

class TGameItemCockpit : public TGameItem {
  GAME_OBJECT_CLASS(TGameItemCockpit)
 public:
  TGameItemCockpit();
  TGameItemCockpit(const std::string& name, TBaseGameObject* parent);

  // The cockpit model replaces the hull and the camera sits at its "cam_pos" looking
  // along "cam_dir".
  void onStartUseFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // The hull comes back and the camera leaves the cockpit.
  void onEndUseFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // A mounted cockpit stays hidden until the view is switched on.
  void onInSlotFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
};

// Where the cockpit view looks: left-right and up-down, each within [-1, 1].
class TGameCockpitComponent : public TBaseGameObject {
  GAME_OBJECT_CLASS(TGameCockpitComponent)
 public:
  TGameCockpitComponent() = default;
  TGameCockpitComponent(const std::string& name, TBaseGameObject* parent) : TBaseGameObject(name, parent) {}

  // "up", "down", "left", "right" with a number; "center".
  int Execute(lua_State* L) override;
  // The mouse in cockpit mode: the view turns by the accumulated, saturated values.
  void Look(float dx, float dy);

  float LeftRight() const { return leftRight_; }
  float UpDown() const { return upDown_; }

 private:
  float leftRight_ = 0;
  float upDown_ = 0;
};
