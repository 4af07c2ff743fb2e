#pragma once
// Planets of the space environment: a body with atmosphere layers, rings and a halo, drawn
// far away in a space scaled down by 1000 with its own near and far planes, lit by the
// environment's suns.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class CMTreeClass;
class IVertexBuffer;
class PlanetClass;
class TBRULOD;
class TEnvironmentClass;
class TRenderObject;

// The game objects of planets live above the scene: the world hands over how a planet's
// game object parameter is read ("max_name", "spacemodel"). False when the object or the
// parameter does not exist.
using PlanetObjectReader = bool (*)(const std::string& object, const std::string& parameter, std::string& value);
void SetPlanetObjectReader(PlanetObjectReader reader);

// The geometry of a body, a layer or a halo: its levels of detail, its slow turn about
// the unit's x axis and, for a halo, the mesh bent to the planet's silhouette.
class AtmosphereClass {
 public:
  enum Kind { kBody = 1, kLayer = 2, kHalo = 3 };
  AtmosphereClass(PlanetClass* owner, const std::string& luaPath, const D3DMATRIX& objectMatrix,
                  const D3DCOLORVALUE& emissive, int32_t kind, const std::string& geometry, CMTreeClass* tree);
  ~AtmosphereClass();
  AtmosphereClass(const AtmosphereClass&) = delete;
  AtmosphereClass& operator=(const AtmosphereClass&) = delete;

  void BuildLODs(CMTreeClass* tree, const std::string& geometry, const D3DCOLORVALUE& emissive);
  bool SelectRO(UINT& primitives, TRenderObject*& ro, const D3DVECTOR& eye, float relativeRadius,
                const D3DVECTOR& planetPosition, float lodValue);
  void Rotate(float dt);
  void SetPhase(float radians) { phase_ = radians; }
  void SetRPS(float turnsPerSecond) { rps_ = turnsPerSecond; }
  void GetRotation(D3DMATRIX& out) const { out = rotation_; }
  void RestoreVB(TRenderObject* ro);

  int32_t GetKind() const { return kind_; }
  float Phase() const { return phase_; }
  float RPS() const { return rps_; }
  TBRULOD* LOD() const { return lod_; }
  IVertexBuffer* BentBuffer() const { return bent_; }

 private:
  int32_t kind_;
  TBRULOD* lod_ = nullptr;
  float phase_ = 0, rps_ = 0;
  D3DMATRIX rotation_{}, orientation_{};
  PlanetClass* owner_;
  IVertexBuffer* bent_ = nullptr;
  IVertexBuffer* source_ = nullptr;
};

class PlanetClass : public TBaseRenderUnit {
 public:
  static constexpr float kScale = 1000.0f;
  static constexpr float kFarPlane = 40000.0f;
  static constexpr float kNearPlane = 2.0f;

  BRUClass GetClass() const override { return &CreateOfClass<PlanetClass>; }
  void Init(TBaseRenderUnit* parent) override;
  // Body and layers from the planet's game object and its "spacemodel" entry. False after
  // a reported failure.
  bool Build(CMTreeClass& environmentTree, const std::string& luaName, TEnvironmentClass* environment);
  // One layer of "spacemodel[<model>].atmosphere[i]" as a child unit, or none.
  PlanetClass* BuildAtmosphereLayer(const std::string& spaceModel, int32_t index, const D3DMATRIX& objectMatrix);
  // The matrix with all four rows divided by the scale and m44 1.
  void GetScaledMatrix(D3DMATRIX& out, const D3DMATRIX& m) const;
  void GetScaledCameraPos(D3DVECTOR& out, const CameraClass& camera) const;

  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  // On the 1024 x 768 virtual screen, in the scaled space.
  bool IsOnScreen() override;
  void CalcBoundingSphere(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) override;
  BoundingSphereStruct* GetMainSphere() override;
  void SetupLights(uint16_t mask) override;
  void Tick(float dt) override;
  void Free() override;
  void GetScreenPos(D3DVECTOR& out) override { out = planetScreenPos_; }
  float GetScreenDepth() override { return planetScreenDepth_; }

  AtmosphereClass* Atmosphere() const { return atmosphere_.get(); }
  const std::string& ObjectName() const { return objectName_; }
  const std::string& LuaName() const { return luaName_; }
  CMTreeClass* SpaceModelTree() const { return spaceTree_; }
  // The camera-facing matrix of a halo, built by the last transform.
  const D3DMATRIX& FacingMatrix() const { return facing_; }

 protected:
  friend class TBaseRenderUnit;
  PlanetClass() = default;

 private:
  std::string objectName_, luaName_;
  CMTreeClass* spaceTree_ = nullptr;
  std::unique_ptr<AtmosphereClass> atmosphere_;
  std::unique_ptr<BoundingSphereStruct> mainSphere_;
  D3DMATRIX facing_{};
  D3DVECTOR planetScreenPos_{};
  float planetScreenDepth_ = 0;
  TEnvironmentClass* environment_ = nullptr;
};
