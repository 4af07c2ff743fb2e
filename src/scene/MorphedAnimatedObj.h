#pragma once
// A character of an interface view: a talking head or a showcase item. Its face is a
// morph of the model's base shape and targets driven by the weight tracks of an
// animation model, with eyes, decoration parts, a background and lamps around it, and
// optionally the view's camera driven by two animated model cameras. When a clip exists
// under "cinematics/" for its mesh entry, the character is that clip instead, drawn into
// the rectangle of its viewport.
//
// Characters take their time from the updater manager's morphed list in fixed steps.
// A head may have a second character (its "base2" object) that follows it: loop, pause
// and visibility set on one reach the other.
#include <cstdint>
#include <string>

#include "render/RE_Updaters.h"
#include "scene/BaseRenderUnit.h"

class CameraAdapterClass;
class CMTreeClass;
class VideoRendererClass;
class ITeskVideoRenderer;
struct CMAnimationRecord;

class TMorphedAnimatedObjClass : public TBaseRenderUnit, public IUpdatableInterface {
 public:
  static constexpr uint64_t kPlaying = 1, kLooping = 8, kPaused = 16;
  // Load options (items pass both): the background comes from the animation entry's
  // model; the scene colour comes from that background model.
  static constexpr uint64_t kBackgroundFromCma = 1, kColourFromBackground = 2;

  BRUClass GetClass() const override { return &CreateOfClass<TMorphedAnimatedObjClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  void SetVisible(bool on) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void SetupLights(uint16_t mask) override;
  void Tick(float dt) override;
  bool DiscardBRU() override;
  // A clip is drawn wherever its view is shown, with or without a 3D scene behind it.
  bool IsHiddenInPass(int32_t pass) override;

  // The morphed list's step: the character and its children tick.
  void _Tick(float milliseconds) override { MakeTicks(milliseconds); }
  void _AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

  // Builds the character from the mesh entry (and the animation entry, when named):
  // a clip when one exists, otherwise the morphed model with its parts.
  void Load(const std::string& meshName, const std::string& unitName, uint64_t flags, bool withParts,
            const std::string& objectName, const std::string& cmaName);
  void StartAnimation(float seconds);
  void SetLoop(bool on);
  void SetPaused(bool on);
  // Links the object that follows this one, unlinking a different one first.
  void LinkSecond(TMorphedAnimatedObjClass* second);
  TMorphedAnimatedObjClass* Second() const { return second_; }
  // The children (the camera adapter's units) transformed by the world matrix; a fault
  // is fatal.
  void ProcessCameraData();

  uint64_t State() const { return state_; }
  float Time() const { return time_; }
  float Duration() const { return duration_; }
  float Progress() const { return progress_; }
  int32_t Frame() const { return frame_; }
  uint64_t LastDrawnFrame() const { return lastDrawnFrame_; }
  CMTreeClass* GetModel() const { return GetModelTree(); }
  CMTreeClass* GetAnimationModel() const { return animationModel_; }
  CameraAdapterClass* CameraAdapter() const { return adapter_; }
  // The clip's renderer interface without a reference of the caller's, or nullptr.
  ITeskVideoRenderer* GetVideo() const;
  VideoRendererClass* Video() const { return video_; }

 protected:
  friend class TBaseRenderUnit;
  TMorphedAnimatedObjClass() = default;

 private:
  bool LoadClip(const std::string& meshName);
  void LoadModel(const std::string& meshName, uint64_t flags, bool withParts, const std::string& objectName,
                 const std::string& cmaName);
  void AddEyes(TBaseRenderUnit* parent, CMTreeClass* model);
  void AddDecorations(TBaseRenderUnit* parent, CMTreeClass* model);
  void CalcCurFrame();

  uint64_t state_ = 0;
  float progress_ = 0;
  int32_t frame_ = 0;
  float time_ = 0;
  float duration_ = 0;
  CMTreeClass* animationModel_ = nullptr;
  const CMAnimationRecord* firstRecord_ = nullptr;
  VideoRendererClass* video_ = nullptr;
  CameraAdapterClass* adapter_ = nullptr;
  // The morph render object built for this character; it is not the model's and ends
  // with the character.
  TRenderObject* morphRO_ = nullptr;
  TMorphedAnimatedObjClass* second_ = nullptr;
  uint64_t lastDrawnFrame_ = UINT64_MAX;
  bool visiting_ = false;  // a visibility change walking to the second object
};
