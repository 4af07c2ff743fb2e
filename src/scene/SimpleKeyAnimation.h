#pragma once
// Key-frame animation: plays one animation track of a model on a render unit, setting the
// unit's local matrix to the key that belongs to the elapsed time, key to key without
// blending, looping for ever. A component of the unit (it ends with it), ticked once a
// frame by the updater manager.
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"
#include "scene/BRUInterfaces.h"

class TBaseRenderUnit;
struct CMAnimationRecord;
struct CMKeyRecord;

// {094FA673-2B23-4D2D-9DA9-F0D47DFF8905}
constexpr GUID IID_IKeyAnimation = {0x094FA673, 0x2B23, 0x4D2D, {0x9D, 0xA9, 0xF0, 0xD4, 0x7D, 0xFF, 0x89, 0x05}};

// Key animation flags.
// The inverse of each key, keeping the carrier's own translation.
constexpr uint32_t KEYANIM_INVERSE = 1;
// The animation only counts time; the carrier is never written.
constexpr uint32_t KEYANIM_NODRIVE = 4;

class IKeyAnimation : public virtual IEngineObject {
 public:
  // A new animation of the same track for the new unit, starting from the first key.
  virtual IKeyAnimation* CreateCopy(TBaseRenderUnit* carrier) = 0;
  // False for none; the elapsed time and the key shown are kept.
  virtual bool SetTrack(const CMAnimationRecord* track) = 0;
  virtual void Update(float milliseconds) = 0;
  virtual int32_t GetKeyIndex() = 0;
  virtual int32_t GetFrameCount() = 0;
  virtual void SetFlags(uint32_t flags) = 0;
  // The matrix of the key shown; left as it was (and false) when there is no such key.
  virtual bool GetMatrix(D3DMATRIX& out) = 0;

 protected:
  ~IKeyAnimation() = default;
};

class SimpleKeyAnimationClass : public ClamClass, public IKeyAnimation, public IUpdatableInterface {
 public:
  // Drives `carrier` (none is allowed: the animation then only counts time) and
  // registers with the updater manager.
  SimpleKeyAnimationClass(TBaseRenderUnit* carrier, const std::string& name);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;

  IKeyAnimation* CreateCopy(TBaseRenderUnit* carrier) override;
  bool SetTrack(const CMAnimationRecord* track) override;
  void Update(float milliseconds) override;
  int32_t GetKeyIndex() override { return keyIndex_; }
  int32_t GetFrameCount() override { return frameCount_; }
  void SetFlags(uint32_t flags) override { flags_ = flags; }
  bool GetMatrix(D3DMATRIX& out) override;

  void _Tick(float milliseconds) override { Update(milliseconds); }
  void _AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

  // The key shown now, or nullptr without a track or outside its keys.
  const CMKeyRecord* GetKey() const;
  const std::string& GetName() const { return name_; }
  float GetTime() const { return time_; }
  float GetProgress() const { return progress_; }
  float GetDuration() const { return duration_; }
  uint32_t GetFlags() const { return flags_; }
  TBaseRenderUnit* GetCarrierUnit() const { return unit_; }

 protected:
  ~SimpleKeyAnimationClass() override = default;
  void CarrierLost() override { unit_ = nullptr; }

 private:
  TBaseRenderUnit* unit_ = nullptr;
  std::string name_;
  int32_t keyIndex_ = 0;
  int32_t frameCount_ = 0;
  float progress_ = 0;
  float time_ = 0;
  float duration_ = 0;
  const CMAnimationRecord* track_ = nullptr;
  uint32_t flags_ = 0;
};
