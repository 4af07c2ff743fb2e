#pragma once
// What the tests of computer-flown ships share: one flight table, a unit with a fixed
// sphere bound to a physics unit, and an event that counts completed commands.
#include <cstdint>

#include "physics/BaseAIUnit.h"
#include "physics/FixedConfig.h"
#include "physics/NPCController.h"
#include "physics/NPCPhysicComponent.h"
#include "scene/BaseRenderUnit.h"

namespace phystest {

// Turns, banks and brakes within about a second at a top speed of `maxVelocity`.
inline TShipPhysicParams FlightParams(int32_t kind, float maxVelocity = 100) {
  TShipPhysicParams p;
  p.Kind = kind;
  p.MaxVelocity = p.Velocity = maxVelocity;
  p.AccelerateTime = 2;
  p.StaticRotate90Time = 1;
  p.MaxRotateVelocity = 1.5f;
  p.RotateForceMultiply = 6;
  p.RotateFading = 1;
  p.MaxPitchAngle = 0.7f;
  p.MaxRollAngle = 0.5f;
  p.RollForceMultiply = 10;
  p.RollFading = 3;
  p.CollDist = 1.5f;
  p.PathFinderDist = 4;
  return p;
}

// A unit whose main sphere has a fixed world radius.
class SphereUnit : public TBaseRenderUnit {
 public:
  BoundingSphereStruct* GetMainSphere() override { return &sphere; }
  BoundingSphereStruct sphere;

 protected:
  friend class TBaseRenderUnit;
  SphereUnit() { sphere.Radius = sphere.WorldRadius = 20.0f; }
};

// A physics unit of the flight table `p` on `unit`; the unit keeps what it needs of the table.
inline BaseAIUnitClass* BindPhysics(TBaseRenderUnit* unit, const TShipPhysicParams& p) {
  auto* config = new FixedConfig(p);
  BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
  config->Free();
  return bpu;
}

inline TNPCPhysicComponent* NPC(BaseAIUnitClass* bpu) {
  TNPCPhysicComponent* npc = nullptr;
  bpu->GetNPCControllerInterface(npc);
  return npc;
}

// Counts the completions it hears.
class DoneCounter : public TEngineObject, public IPhCommandEvent {
 public:
  void OnCommandDone() override { ++done; }
  int done = 0;

 protected:
  ~DoneCounter() override = default;
};

}  // namespace phystest
