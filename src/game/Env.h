#pragma once
// The world's placement of scene objects: the current planet system, the bodies of a new
// object (its render unit and its physics unit), its place by its template, and the
// physics step of every object under "obj".
#include <cstdint>
#include <string>

class TBaseGameSceneObject;
class TBaseRenderUnit;
class TGameObject;
class WEPlanetSystemClass;
struct TEnvironmentSet;

class TEnv {
 public:
  // A new planet system in place of the current one, loaded from the model file; 1.
  int CreatePlanetSystem(const std::string& fileName);
  // Frees the current planet system, if any.
  void ClearPlanetSystem();
  // False when there is none.
  bool GetPlanetSystem(WEPlanetSystemClass*& out) const;

  // Builds the render unit and the physics unit of a scene object whose mesh entry is
  // known. A mesh entry whose flight parameters cannot be read raises PhConfigError;
  // the object then keeps what was built so far (its render unit). Nothing is built while
  // there is no render engine.
  void AddObjectAdv(TBaseGameSceneObject* object);
  // One physics step of ms milliseconds for every object under "obj", each render unit
  // then taking its physics unit's matrix.
  void TickPhys(float ms);
  // The player's mouse steering reaches the player ship (game tick, interface modes 1
  // and 9 without mouse-look), while the game runs and the user flies the ship.
  void OrderToAllSelected_MoveToPoint();

  // The environment of the current planet system (its render layer set to 1).
  bool RE_GetEnvironment(TBaseRenderUnit*& out) const;
  bool RE_GetEnvironmentSet(TEnvironmentSet*& out) const;
  void RE_SetDustMode(int32_t mode) const;

  // The ship render unit of a mesh entry, made under the scene root.
  static TBaseRenderUnit* NewShipUnit(const std::string& meshName, const std::string& unitName);

 private:
  // Numbers the units this makes.
  static int32_t counter_;
};

TEnv& Env();

// Places a game object by its template (max_name, location_hex, parent_ship_name,
// helper_name, position); false when it was refused (reported).
bool engine_AddObj(TGameObject* object);
// Places a rocket at the muzzle of the gun in its "gunId" (a turret's "burel" unit or a
// cannon), flying from the helper "helperId" toward "helperId" + "_out"; false when
// refused (reported).
bool engine_AddRocketAdv(TBaseGameSceneObject* rocket);
