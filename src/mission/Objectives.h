#pragma once
// The player's "objectives": the mission objectives the scripts show. Adding, finishing,
// failing and clearing one calls back into the scripts, which draw them.
#include <string>

#include "game/GameParams.h"

// An objective, named by its id; its text is the objective's text.
class TGameObjective : public TGameObjectStringParam {
  GAME_OBJECT_CLASS(TGameObjective)
 public:
  TGameObjective() = default;
  TGameObjective(const std::string& name, TBaseGameObject* parent) : TGameObjectStringParam(name, parent) {}
  // A text that is not empty is announced to the scripts (AddObjectiveReal) first.
  void setText(const std::string& text);
  void stringUpdate(const std::string& text) override { setText(text); }
};

class TGameObjectives : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectives)
 public:
  TGameObjectives();
  TGameObjectives(const std::string& name, TBaseGameObject* parent);

  void AddObjective(const std::string& id, const std::string& text);
  // An unknown id is a fatal lookup error.
  void DoneObjective(const std::string& id);
  void FailedObjective(const std::string& id);
  void Clear();

  int Execute(lua_State* L) override;
};
