#pragma once
// A character of an interface view: a talking head or a showcase item. When a clip
// exists under "cinematics/" for its mesh entry, the character is that clip, drawn into
// the rectangle of its viewport. Only the clip form is built so far: a mesh entry
// without a clip gives a character that draws nothing (and says so in the log).
#include <cstdint>
#include <string>

#include "scene/BaseRenderUnit.h"

class VideoRendererClass;
class ITeskVideoRenderer;

class TMorphedAnimatedObjClass : public TBaseRenderUnit {
 public:
  static constexpr uint64_t kPlaying = 1, kLooping = 8, kPaused = 16;

  BRUClass GetClass() const override { return &CreateOfClass<TMorphedAnimatedObjClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  void SetVisible(bool on) override;
  bool DiscardBRU() override;
  // A clip is drawn wherever its view is shown, with or without a 3D scene behind it.
  bool IsHiddenInPass(int32_t pass) override;

  // Names the unit, adds it to its parent and, when the entry has a clip, loads it
  // stopped. Options and the animation entry serve the model form.
  void Load(const std::string& meshName, const std::string& unitName, uint64_t flags, bool withParts,
            const std::string& objectName, const std::string& cmaName);
  void StartAnimation(float seconds);
  void SetLoop(bool on);
  uint64_t State() const { return state_; }
  // The clip's renderer interface without a reference of the caller's, or nullptr.
  ITeskVideoRenderer* GetVideo() const;
  VideoRendererClass* Video() const { return video_; }

 protected:
  friend class TBaseRenderUnit;
  TMorphedAnimatedObjClass() = default;

 private:
  uint64_t state_ = 0;
  float time_ = 0;
  VideoRendererClass* video_ = nullptr;
  uint64_t lastDrawnFrame_ = UINT64_MAX;
};
