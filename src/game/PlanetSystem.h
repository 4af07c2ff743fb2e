#pragma once
// The world's places: locations (render units made from a model file, with its helpers,
// universal helpers and bounding spheres, and fog at its "fog:" helpers) and the planet
// system, the location that is the world's root and owns the space environment.
#include <cstdint>
#include <string>
#include <vector>

#include "scene/BaseRenderUnit.h"

class TEnvironmentClass;
class TGameObject;

class WELocationClass : public TBaseRenderUnit {
 public:
  static constexpr uint64_t kLocation = 1;
  static constexpr uint64_t kPlanetSystem = 2;

  BRUClass GetClass() const override { return &CreateOfClass<WELocationClass>; }
  void Init(TBaseRenderUnit* parent) override;
  // Loads the model file: the unit's name becomes the text given, and it takes the model's
  // spheres, helpers and universal helpers.
  virtual void LoadFromFile(const std::string& fileName);
  // True when `unit` is this location or one of its direct children; otherwise `unit`
  // is cleared.
  bool FindInChilds(TBaseRenderUnit*& unit);
  // Spawns a fog effect at every "fog:" helper of the model (again on every call).
  void CreateFog();
  // Adds the bits; a unit with any bit of its first flag set is refused.
  void SetLocationFlags(uint64_t bits);
  uint64_t LocationFlags() const { return locationFlags_; }
  CMTreeClass* Tree() const { return tree_; }
  // The fog units alive now.
  const std::vector<TBaseRenderUnit*>& FogList() const { return fog_; }

  void Tick(float) override {}
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

 protected:
  friend class TBaseRenderUnit;
  WELocationClass() = default;
  // Kills the fog and the child locations (teardown).
  void KillFogAndLocations();

 private:
  uint64_t locationFlags_ = 0;
  CMTreeClass* tree_ = nullptr;
  std::vector<TBaseRenderUnit*> fog_;
};

class WEPlanetSystemClass : public WELocationClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<WEPlanetSystemClass>; }
  void Init(TBaseRenderUnit* parent) override;
  // Reloads every texture, then loads as a location does.
  void LoadFromFile(const std::string& fileName) override;
  // Kills the environment held before (it goes as "Environment_DEAD") and loads a new one
  // from the model file, added to the render engine's root.
  void SetEnvironment(const std::string& fileName);
  // The environment (its render layer set to 1 on every call), or nullptr.
  TEnvironmentClass* GetEnvironment() const;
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
// The planet of the environment for a game object of class 10 becomes its render unit.
void engine_AddEnvGameObj(TGameObject* object);

// The other world globals.
int engine_LoadLocation(lua_State* L);
int engine_AssignLocationToUHelper(lua_State* L);
int engine_AssignLocationToBru(lua_State* L);
int engine_GetUniversalHelperHex(lua_State* L);
int engine_AddEncounterHelper(lua_State* L);
int engine_DelGlobalHelper(lua_State* L);
int engine_GetHelperRange(lua_State* L);
int engine_GetObjRadius(lua_State* L);
int engine_GetLocationsBSphereList(lua_State* L);
int engine_GetPlanetSystemHelpersList(lua_State* L);
int engine_GetLocationHelpersList(lua_State* L);
int engine_ChangeObjMesh(lua_State* L);
int engine_ReloadTexture(lua_State* L);
int engine_ReloadEnvironment(lua_State* L);
int engine_Dump(lua_State* L);
