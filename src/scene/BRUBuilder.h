#pragma once
// Builds a ship (or a wing) from one entry of the Lua "mesh" table and the model file it
// names, in a fixed order of steps, each switched by one bit of the build flags.
#include <cstdint>
#include <memory>
#include <string>

#include "core/EngineObject.h"

class ShipConfigClass;
class TBaseRenderUnit;

constexpr int32_t BRUB_CREATE_SPHERES = 1;
constexpr int32_t BRUB_CREATE_HELPERS = 2;
constexpr int32_t BRUB_CREATE_NOZZLES = 4;
constexpr int32_t BRUB_CREATE_LODS = 8;
constexpr int32_t BRUB_CREATE_SHIELD = 16;
constexpr int32_t BRUB_CREATE_FOG = 32;
constexpr int32_t BRUB_CREATE_HELPERSOUNDS = 64;
constexpr int32_t BRUB_CREATE_BSCONTAINER = 128;
constexpr int32_t BRUB_CREATE_FLARES = 256;
constexpr int32_t BRUB_CREATE_CMLAMPS = 512;
constexpr int32_t BRUB_CREATE_SUBOBJECTS = 1024;
constexpr int32_t BRUB_CREATE_LOWPOLY = 2048;
constexpr int32_t BRUB_CREATE_BASE = 4096;
// A ship: every step but the single base object.
constexpr int32_t kBuildShip = 4095;
// A wing: the base object, sub-objects, helper sounds, fog, helpers and spheres.
constexpr int32_t kBuildWing = 5219;

class BRUBuilderClass : public TEngineObject {
 public:
  BRUBuilderClass(TBaseRenderUnit* unit, const std::string& meshId, const std::string& name, int32_t flags);

  // The builder takes the config over and frees it at the end of Build.
  void SetShipConfig(ShipConfigClass* config);
  void Build();
  void Free() override;

  bool IsFlagSet(int32_t flag) const { return (flags_ & flag) != 0; }

  // The mesh id of a ray text: "mesh:" (any case) at its start, then the mesh id, then
  // optional decimal digits that only tell rays apart. False, reported as fatal, for a
  // text that does not start so.
  static bool RayMeshId(const std::string& rayText, std::string& meshId);

  // Steps are logged here in order as they run (tests).
  using StepHook = void (*)(const char* step);
  static void SetStepHook(StepHook hook);

 protected:
  ~BRUBuilderClass() override;

 private:
  void CreateRays(uint32_t entry, class CMTreeClass* model);

  int32_t flags_;
  TBaseRenderUnit* unit_;
  std::string meshId_;
  std::string name_;
  std::unique_ptr<ShipConfigClass> config_;
};
