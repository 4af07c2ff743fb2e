#pragma once
// The world's placement of scene objects: the bodies of a new object (its render unit
// and its physics unit) and the physics step of every object under "obj".
#include <cstdint>
#include <string>

class TBaseGameSceneObject;
class TBaseRenderUnit;

class TEnv {
 public:
  // Builds the render unit and the physics unit of a scene object whose mesh entry is
  // known. A mesh entry whose flight parameters cannot be read raises PhConfigError;
  // the object then keeps what was built so far (its render unit). Nothing is built while
  // there is no render engine.
  void AddObjectAdv(TBaseGameSceneObject* object);
  // One physics step of ms milliseconds for every object under "obj", each render unit
  // then taking its physics unit's matrix.
  void TickPhys(float ms);

  // The ship render unit of a mesh entry, made under the scene root.
  static TBaseRenderUnit* NewShipUnit(const std::string& meshName, const std::string& unitName);

 private:
  // Numbers the units this makes.
  static int32_t counter_;
};

TEnv& Env();
