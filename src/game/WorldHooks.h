#pragma once
// What the world's objects ask of parts of the game that sit above them (camera, status
// display, viewports, loading bar, ship regimes). Each is a hook the owning part installs;
// an empty hook does nothing, so the world runs without them (tools, tests).
class TEngineObject;
class TBaseGameObject;

struct TWorldHooks {
  // The camera shakes: fade out or not, seconds, amplitude, frequency.
  void (*startQuake)(bool fade, float seconds, float amplitude, float frequency) = nullptr;
  // The selected object was destroyed: the deflection warning, speed matching off.
  void (*selectedDestroyed)(TBaseGameObject* object) = nullptr;
  // The viewports load the model for the views that show ships.
  void (*preloadViewportModel)(const char* view, const char* model) = nullptr;
  // The loading bar moves on.
  void (*loadingStep)() = nullptr;
  // The player ship's regime sees the damage record before it applies.
  void (*regimeIncomingDamage)(TEngineObject* damage) = nullptr;
  // The player ship's regime sees the damage record of each shot the ship fires.
  void (*regimeOutgoingShot)(TEngineObject* damage) = nullptr;
  // The ship controller turns the mouse into the player ship's steering.
  void (*applyMouseSteering)(TBaseGameObject* ship) = nullptr;
};

TWorldHooks& WorldHooks();

// Shakes the camera through the hook, or the game camera when no hook is installed.
void WorldQuake(bool fade, float seconds, float amplitude, float frequency);
