/*
 * Keeps the mission objectives as named children of a list and passes each change on to script
 * functions. Execute turns a script's action word into one of four operations. Adding goes through
 * TGameObjective::setText; finishing, failing and clearing call the script first and delete
 * afterwards, so the objects still exist while the script runs.
 */
#include "mission/Objectives.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/ScriptCallbacks.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TGameObjectives, TBaseGameObject> regObjectives("TGameObjectives");
TClassRegistration<TGameObjective, TBaseGameObject> regObjective("TGameObjective");
}  // namespace

void TGameObjective::setText(const std::string& text) {
  if (!text.empty()) CallScript("AddObjectiveReal", {Name(), text});
  setValue(text);
}

TGameObjectives::TGameObjectives() { SetDefaultChildClass(ClassManager().FindClassSoft("TGameObjective")); }
TGameObjectives::TGameObjectives(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameObjective"));
}

void TGameObjectives::AddObjective(const std::string& id, const std::string& text) {
  auto* objective = dynamic_cast<TGameObjective*>(findChild(id));
  // An id already listed keeps its object and takes the new text, which is announced again; an
  // empty text is stored without an announcement.
  if (!objective) objective = new TGameObjective(id, this);
  objective->setText(text);
}

void TGameObjectives::DoneObjective(const std::string& id) {
  TBaseGameObject* objective = Get(id);
  if (!objective) return;
  CallScript("DoneObjectiveReal", {id});
  objective->Delete();
}

void TGameObjectives::FailedObjective(const std::string& id) {
  TBaseGameObject* objective = Get(id);
  if (!objective) return;
  CallScript("FailedObjectiveReal", {id});
  objective->Delete();
}

void TGameObjectives::Clear() {
  CallScript("ClearObjectivesReal");
  DeleteChildren();
}

int TGameObjectives::Execute(lua_State* L) {
  // Index 2 holds the action and its operands start at 3; the 0 returned tells Lua that there are
  // no results.
  const std::string action = ArgText(L, 2);
  if (action == "add") {
    AddObjective(ArgText(L, 3), ArgText(L, 4));
  } else if (action == "done") {
    DoneObjective(ArgText(L, 3));
  } else if (action == "failed") {
    FailedObjective(ArgText(L, 3));
  } else if (action == "clear") {
    Clear();
  } else {
    EngineError(W1251("TGameObjectives.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  }
  return 0;
}
