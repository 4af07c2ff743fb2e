#pragma once
// A positional sound that follows a position source or an object. A looping sound plays
// until it is killed or what it follows goes; a sound that does not loop goes when its
// playback ends.
#include <string>

#include "scene/FXBase.h"

class IDynamicTargetPosition;
class ISoundObjectController;

class FXSoundClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXSoundClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  bool DiscardBRU() override;
  void Kill() override;
  void SetFromDescStruct(const void* record) override;
  // Nil when no sound can play.
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Tick(float dt) override;
  void CreateFromLua(const std::string& id) override;

  // Hands the followed place and speed to the playing sound.
  void MoveSound();
  // Speeds squeezed below about 800 for the Doppler effect.
  static D3DVECTOR SqueezeVelocity(const D3DVECTOR& v);

  int32_t MinRange() const { return minRange_; }
  int32_t MaxRange() const { return maxRange_; }
  int32_t Priority() const { return priority_; }
  bool Loop() const { return loop_; }
  int32_t SoundIndex() const { return soundIndex_; }
  const std::string& FileName() const { return fileName_; }
  ISoundObjectController* Controller() const { return controller_; }

 protected:
  friend class TBaseRenderUnit;
  FXSoundClass() = default;

 private:
  int32_t minRange_ = 100;
  int32_t maxRange_ = 1000;
  int32_t soundIndex_ = -1;
  ISoundObjectController* controller_ = nullptr;
  bool loop_ = false;
  int32_t priority_ = 1;
  IEngineObject* targetObject_ = nullptr;
  IDynamicTargetPosition* carrier_ = nullptr;
  std::string fileName_;
  bool played_ = false;
};

// Whether the sound engine exists and can play.
bool FXSoundCanPlay();

void RegisterSoundFXTypes();
