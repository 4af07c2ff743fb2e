#pragma once
// The space environment of a planet system: the unit that holds what lies at "infinity"
// (sky, stars, suns, planets), drawn in the environment layer before the world, and its
// settings record, which other units read for the scene's ambient light and its suns.
//
// Loaded from an environment model: the sky names, the scene colour and the suns. An
// environment without a model lights the scene with its ambient colour alone.
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

struct TEnvironmentSet {
  std::string SkyBitmapPath, Cap1Path, Cap2Path, EnvironmentPath;
  D3DCOLORVALUE LightDiffuse{};
  D3DCOLORVALUE AmbientColour{};
  D3DCOLORVALUE EmissiveColour{};
  D3DCOLORVALUE AmbientColourCopy{};
  D3DVECTOR LightDirection{};
  D3DMATRIX SkyMatrix{};
  std::string SkyGeomobjName, SkyLuaName;
  D3DCOLOR SceneColour = 0;
  std::vector<TBaseRenderUnit*> SunsList;
  // Made by the first AddPlanet and never filled; kept as the record has it.
  bool HasPlanetList = false;
};

class CMTreeClass;
class DustClass;
class PlanetClass;

class TEnvironmentClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TEnvironmentClass>; }
  // Environment and blended-pass flags, the environment layer, the settings cleared.
  void Init(TBaseRenderUnit* parent) override;
  // The scene colour (ARGB) as the ambient light of the units that ask for it.
  void SetSceneColour(D3DCOLOR colour);
  TEnvironmentSet& Settings() { return settings_; }
  // Builds the environment from a model file: sky names and matrix, scene colour and one
  // sun per light named "SUNLIGHT_*". A model without a "sky:*" object is fatal.
  void LoadEnvironment(const std::string& fileName);
  // A planet child built from the environment model and the planet's game object; true
  // and the planet. No model, or a fault while building, is fatal.
  bool AddPlanet(const std::string& luaName, PlanetClass*& out);
  DustClass* Dust() const { return dust_; }
  // The sky's key in the Lua mesh table; fatal while no environment is loaded.
  void GetSkyLuaMeshName(std::string& out) const;
  // False (and nullptr) while no model is loaded.
  bool GetCMTree(CMTreeClass*& out) const {
    out = tree_;
    return tree_ != nullptr;
  }
  void GetEnvironmentPath(std::string& out) const { out = settings_.EnvironmentPath; }
  // Everything of the environment is drawn in the camera-centred view.
  void RenderSelf() override;
  void Free() override;
  // In the opaque pass of its own layer the environment first has its render states set,
  // before anything of it is drawn.
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override;
  // The world is drawn in front of everything of the environment.
  void RestoreRenderStates() override;

 protected:
  friend class TBaseRenderUnit;
  TEnvironmentClass() = default;

 private:
  TEnvironmentSet settings_;
  CMTreeClass* tree_ = nullptr;  // shared from the model-tree cache, which keeps it
  DustClass* dust_ = nullptr;    // under the engine's root; not the environment's to free
};

// The environment of the current planet system. The game world owns planet systems and
// answers through this query; none is set until it exists, and then there is no
// environment.
using EnvironmentQuery = bool (*)(TBaseRenderUnit*& environment);
void RE_SetEnvironmentQuery(EnvironmentQuery query);
// True and the environment unit (put into the environment layer) when there is one.
bool RE_GetEnvironment(TBaseRenderUnit*& environment);
// True and the environment's settings when there is one.
bool RE_GetEnvironmentSet(TEnvironmentSet*& settings);
