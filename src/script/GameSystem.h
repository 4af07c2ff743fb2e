#pragma once
// "gameSystem": the game-system object of the scripts. Its one own behaviour is the set
// of system actions engine_Execute("gameSystem", action, value) reaches.
#include "game/BaseGameObject.h"

class TGameSystem : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameSystem)
 public:
  TGameSystem() = default;
  TGameSystem(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}

  // Argument 2 is the action, argument 3 its value. Action names are compared exactly:
  // "setDustMode" (the space dust on for exactly "1", off for anything else),
  // "errLogAdd" (the value to the error log) and "getCurDateTime" (one string). Any other
  // action is reported as unsupported.
  int Execute(lua_State* L) override;
};
