#pragma once
// The planet system of the game world: the render unit that owns the space environment
// of the current system and answers the render engine's environment queries.
//
// Built so far: setting and reading the environment; locations and their helpers come
// with the world.
#include <string>

#include "scene/BaseRenderUnit.h"

class TEnvironmentClass;

class WEPlanetSystemClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<WEPlanetSystemClass>; }
  // Kills the environment held before (it goes as "Environment_DEAD") and loads a new one
  // from the model file, added to the render engine's root.
  void SetEnvironment(const std::string& fileName);
  // The environment, or nullptr before the first SetEnvironment.
  TEnvironmentClass* GetEnvironment() const { return environment_; }
  // The environment going away leaves the system without one.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

 protected:
  friend class TBaseRenderUnit;
  WEPlanetSystemClass() = default;

 private:
  TEnvironmentClass* environment_ = nullptr;
};

// The planet system of the game world, or nullptr. Setting it makes it answer
// RE_GetEnvironment and RE_GetEnvironmentSet.
WEPlanetSystemClass* GetPlanetSystem();
void SetPlanetSystem(WEPlanetSystemClass* system);

struct lua_State;
// Lua: engine_CreatePlanetSystem(path [, more texts]) — a new planet system in place of the
// current one, its environment loaded from the model at the path; its identifier.
int engine_CreatePlanetSystem(lua_State* L);
// Lua: engine_AddEnvObj(name) — a planet of the environment for the game object "obj.<name>";
// its identifier, also written to obj[name].hex.
int engine_AddEnvObj(lua_State* L);
