#pragma once
// One model object moved by a key-frame track, with a clock over the track's length that
// runs once or in a loop and stands while the game is paused, and an intensity that
// scales its material (the shield-hit flash is made of these).
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

constexpr uint64_t ANIM_PLAYING = 1;
constexpr uint64_t ANIM_LOOP = 8;
constexpr uint64_t ANIM_PAUSED = 16;
constexpr uint64_t ANIM_KILLATEND = 32;

class AnimatedObjClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<AnimatedObjClass>; }
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The parent's lights when asked, the sun's direction (mask 2), and every lamp child
  // as a point light (mask 4).
  void SetupLights(uint16_t mask) override;
  // The clock: the base tick is not run.
  void Tick(float dt) override;

  // The object of the model "<mesh[meshId].path>/<meshId>.cm", its track from the
  // ".cma" companion when there is one (else from the model itself); the length of the
  // track from the animation model's first animation at 30 frames a second. A missing
  // object, or tracks without a scene record, is fatal.
  void Load(const std::string& meshId, const std::string& objectName, uint64_t buildFlags);
  void SaveRoMaterial();
  void GetROMaterialPointer(D3DMATERIAL9*& material, D3DMATERIAL9*& drawMaterial);
  void GetFirstRO(TRenderObject*& ro);
  // The drawn colours: white times x in all four components.
  void SetIntensity(float x);
  void Play(float startTime);
  void SetPaused(bool on);
  bool TestState(uint64_t bits) const { return (state_ & bits) != 0; }
  void SetState(uint64_t bits) { state_ |= bits; }
  float GetPhase() const { return phase_; }
  int32_t GetFrame() const { return frame_; }
  float GetTime() const { return time_; }
  float GetDuration() const { return duration_; }
  const D3DMATERIAL9& DrawMaterial() const { return drawMaterial_; }

 protected:
  friend class TBaseRenderUnit;
  AnimatedObjClass() = default;

 private:
  uint64_t state_ = 0;
  float phase_ = 0;
  int32_t frame_ = 0;
  D3DMATERIAL9 material_{};
  D3DMATERIAL9 drawMaterial_{};
  float time_ = 0;
  float duration_ = 0;
};
