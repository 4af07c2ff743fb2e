#pragma once
// Space dust: fixed points round the camera, drawn as short streaks along their motion
// relative to the camera, faded in and out with distance. The points live in a 2 x 2 x 2
// block of cells that follows the camera; cells left behind are reused in front with the
// same point pattern.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class CameraClass;
class TEnvironmentClass;
class TRenderObject;

class DustClass : public TBaseRenderUnit {
 public:
  struct Cell {
    int32_t x = 65535, y = 65535, z = 65535;
    bool taken = false;
    std::vector<D3DVECTOR> points;  // positions inside the cell
  };

  BRUClass GetClass() const override { return &CreateOfClass<DustClass>; }
  void Init(TBaseRenderUnit* parent) override;
  // Reads DustLen, BaseColor, DecayConstant and LenghDecayConstant from the
  // "DustParticles" table of the mesh entry; an empty table is fatal.
  void DustLoadFromLua(const std::string& meshEntry);
  // The environment the dust belongs to: the dust ends with it.
  void LinkEnvironment(TEnvironmentClass* environment);
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Tick(float dt) override;
  void RenderSelf() override;
  void Free() override;

  // The dust on or off: switched off it neither moves its cells nor draws; switched on
  // again it starts from the camera where it is then.
  void SetDustMode(bool on);
  bool DustOn() const { return dustOn_; }

  // One step as the tick makes it, with the camera given (tests).
  void TickWithCamera(float dt, const CameraClass* camera);
  void UpdateCamera(const CameraClass& camera);
  void UpdateCells();
  // The fade of a point at distance d whose streak is L long.
  float Fade(float d, float L) const;

  const std::array<Cell, 8>& Cells() const { return cells_; }
  int32_t PrimitiveCount() const;
  // Streaks of the last update whose fade was above 0.
  int32_t LitStreaks() const { return litStreaks_; }
  float StreakLength() const { return streakLength_; }
  float OuterRadius() const { return outer_; }
  float InnerRadius() const { return inner_; }
  float CellSize() const { return cellSize_; }
  float DustLen() const { return dustLen_; }
  float DecayConstant() const { return decayConstant_; }
  float LenghDecayConstant() const { return lengthDecay_; }
  D3DCOLOR BaseColor() const { return baseColor_; }
  TRenderObject* Lines() const { return lines_; }
  TEnvironmentClass* Environment() const { return environment_; }

 protected:
  friend class TBaseRenderUnit;
  DustClass() = default;

 private:
  void Setup(int32_t count, float outer, float inner);

  int32_t pointCount_ = 5000;
  int32_t perCell_ = 625;
  float outer_ = 250.0f, inner_ = 25.0f, halfWidth_ = 112.5f, cellSize_ = 500.0f;
  std::array<Cell, 8> cells_{};
  int32_t cameraCell_[3] = {};
  D3DVECTOR cameraPos_{}, prevCameraPos_{}, cameraTarget_{}, prevCameraTarget_{};
  D3DMATRIX cameraMatrix_{}, prevCameraMatrix_{};
  D3DCOLOR baseColor_ = 0xFF302020u, streakColor_ = 0xFF302020u;
  float streakLength_ = 0;
  float dustLen_ = 15, decayConstant_ = 4000, lengthDecay_ = 1500;
  TEnvironmentClass* environment_ = nullptr;
  TRenderObject* lines_ = nullptr;  // owned; none without a device
  int32_t primitives_ = 0, litStreaks_ = 0;
  bool dustOn_ = true;
  bool resumed_ = false;
};
