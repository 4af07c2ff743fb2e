#pragma once
// Sound buffers: one device buffer and the file it plays. A streamed buffer plays a long
// file through a ring refilled by the sound thread, a static buffer holds a whole file,
// and a positional buffer is placed in space, optionally following an object through a
// link.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "platform/sound/dsound.h"
#include "sound/SE_WaveFile.h"

// Volumes are hundredths of a decibel, -10000 (silent) to 0 (full).
constexpr int32_t kSoundVolumeMin = -10000;
constexpr int32_t kSoundVolumeMax = 0;

// The owner's error report: the buffer and the text.
using TSoundErrorEvent = std::function<void(void* sender, const std::string& text)>;

class TDynamicLink;

class TCustomSoundBuffer {
 public:
  TCustomSoundBuffer();
  virtual ~TCustomSoundBuffer();
  TCustomSoundBuffer(const TCustomSoundBuffer&) = delete;
  TCustomSoundBuffer& operator=(const TCustomSoundBuffer&) = delete;

  // Creates the device buffer from the description FillBufferDesc builds.
  HRESULT CreateBuffer();
  // Keeps the name, sets or clears looping, and loads the sound.
  HRESULT Load(const std::string& fileName, bool loop);
  HRESULT Play();
  // Stops and rewinds to the start; -1 without a device buffer.
  HRESULT Stop();
  // Stops where it is.
  HRESULT Pause();

  // Clamped to -10000..0; the device gets the value through the volume curve. A value
  // the device refuses leaves the previous one in place.
  void SetVolume(int32_t volume);
  // The device's current volume (0 without a device buffer).
  int32_t GetVolume();
  // The last volume asked for.
  int32_t GetStoredVolume() const { return volume_; }
  bool GetPlaying();
  bool IsLooping() const { return (playFlags_ & DSBPLAY_LOOPING) != 0; }
  bool IsPaused() const { return paused_; }
  // 0..1 through the buffer; 0 for a looping buffer.
  float GetProgress();
  // A new buffer of the same class playing the same data; nullptr when the device
  // cannot make one.
  TCustomSoundBuffer* Duplicate();

  void SetOnError(TSoundErrorEvent event) { onError_ = std::move(event); }
  void DoError(const std::string& text);

  const std::string& GetFileName() const { return fileName_; }
  uint32_t GetBufferSize() const { return bufferSize_; }
  const WAVEFORMATEX& GetWaveFormat() const { return waveFormat_; }
  int32_t GetIndex() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }
  IDirectSoundBuffer8* GetDeviceBuffer() const { return buffer8_; }
  TWaveFile3* GetWaveFile() const { return wave_.get(); }

  // The device volume the curve gives for a volume: round(v / (11 + v / 1000)).
  static int32_t VolumeCurve(int32_t volume);

 protected:
  virtual void FillBufferDesc();
  virtual HRESULT QueryBuffer8();
  virtual HRESULT StopBuffer();
  virtual HRESULT LoadSound() = 0;
  virtual HRESULT PlayBuffer();
  // An empty buffer of the same class, for Duplicate.
  virtual TCustomSoundBuffer* NewSameClass() const = 0;
  void ReleaseDeviceBuffer();

  TSoundErrorEvent onError_;
  int32_t volume_ = kSoundVolumeMin;
  bool paused_ = false;
  DWORD playFlags_ = 0;
  DWORD creationFlags_ = DSBCAPS_CTRLVOLUME;
  DSBUFFERDESC desc_{};
  IDirectSoundBuffer* buffer_ = nullptr;
  IDirectSoundBuffer8* buffer8_ = nullptr;
  std::string fileName_;
  std::unique_ptr<TWaveFile3> wave_;
  WAVEFORMATEX waveFormat_{};
  uint32_t bufferSize_ = 0;
  int32_t index_ = -1;
};

// A long file played through a ring of two halves; the half the cursor is not playing
// is refilled from the file by the sound thread.
class TStreamSoundBuffer : public TCustomSoundBuffer {
 public:
  static constexpr uint32_t kRingSize = 0x40000;
  static constexpr uint32_t kHalfSize = 0x20000;

  TStreamSoundBuffer();

  // Sound thread (under the owner's lock): refills the half due. 0, or the failing
  // device result.
  HRESULT Refill();
  // The data ended and the last half of it has been played.
  bool IsFinished() const { return finished_.load(std::memory_order_acquire); }
  // After a load that failed: the device buffer stops and its ring holds silence (so
  // nothing of the previous file is heard again), and the stream counts as finished.
  void Abandon();

 protected:
  HRESULT LoadSound() override;
  TCustomSoundBuffer* NewSameClass() const override { return new TStreamSoundBuffer; }

 private:
  HRESULT FillHalf(int half);

  bool endOfData_ = false;
  int halfToFill_ = 0;
  std::atomic<bool> finished_{false};
};

// A whole file in one buffer.
class TFastSoundBuffer : public TCustomSoundBuffer {
 public:
  // Set by Play, cleared by the owner's clean-up.
  bool WasPlayed() const { return played_; }
  void ClearPlayed() { played_ = false; }
  bool IsDuplicate() const { return duplicate_; }
  void SetDuplicate(bool on) { duplicate_ = on; }
  TFastSoundBuffer* GetNextDuplicate() const { return nextDuplicate_; }
  void SetNextDuplicate(TFastSoundBuffer* next) { nextDuplicate_ = next; }

  // The owner's word that the buffer stopped playing.
  virtual void OnStopped() {}

 protected:
  HRESULT LoadSound() override;
  HRESULT PlayBuffer() override;
  TCustomSoundBuffer* NewSameClass() const override { return new TFastSoundBuffer; }

  bool played_ = false;
  bool duplicate_ = false;
  TFastSoundBuffer* nextDuplicate_ = nullptr;
};

// {236217FD-AAB6-4BC5-8484-A67A2A19046A}
constexpr GUID IID_ISoundObjectController = {0x236217FD, 0xAAB6, 0x4BC5, {0x84, 0x84, 0xA6, 0x7A, 0x2A, 0x19, 0x04, 0x6A}};

// Moves a playing positional sound; the owner of the position calls it every tick.
class ISoundObjectController : public virtual IEngineObject {
 public:
  virtual void SetPositionAndVelocity(const D3DVECTOR& position, const D3DVECTOR& velocity) = 0;

 protected:
  ~ISoundObjectController() = default;
};

// A static buffer placed in space.
class TCustom3DSoundBuffer : public TFastSoundBuffer {
 public:
  TCustom3DSoundBuffer();
  ~TCustom3DSoundBuffer() override;

  // A minimum below 0 becomes 0, a maximum not above the minimum becomes minimum +
  // 1000, a priority below 1 becomes 1.
  void SetDistances(int32_t minDistance, int32_t maxDistance, int32_t priority);
  void SetPosition(const D3DVECTOR& position);
  void SetVelocity(const D3DVECTOR& velocity);
  D3DVECTOR GetPosition() const { return position_; }
  D3DVECTOR GetVelocity() const { return velocity_; }
  int32_t GetPriority() const { return priority_; }
  int32_t GetMinDistance() const { return minDistance_; }
  int32_t GetMaxDistance() const { return maxDistance_; }
  void SetPlayStamp(int32_t stamp) { playStamp_ = stamp; }
  int32_t GetPlayStamp() const { return playStamp_; }
  // Hands a changed position to the device (heard at the next listener commit).
  void Commit3D();
  // A controller that moves this sound and follows `source`; nullptr without a source
  // or when a link exists already (reported).
  ISoundObjectController* GetController(IEngineObject* source);
  TDynamicLink* GetLink() const { return link_; }

  // Drops the link (into the destroy queue); a looping sound stops.
  void OnStopped() override;

 protected:
  virtual void Apply3DPosition() {}
  virtual void Apply3DDistances() {}

 private:
  friend class TDynamicLink;
  void ForgetLink(TDynamicLink* link);

  int32_t priority_ = 1;
  bool dirty3D_ = true;
  TDynamicLink* link_ = nullptr;
  int32_t playStamp_ = 0;
  int32_t minDistance_ = 0;
  int32_t maxDistance_ = 0;
  D3DVECTOR position_{0, 0, 0};
  D3DVECTOR velocity_{0, 0, 0};
};

// The positional buffer on the device's 3D interface.
class TFast3DSoundBuffer : public TCustom3DSoundBuffer {
 public:
  TFast3DSoundBuffer();
  ~TFast3DSoundBuffer() override;

  IDirectSound3DBuffer* GetDevice3D() const { return buffer3D_; }

 protected:
  void FillBufferDesc() override;
  HRESULT QueryBuffer8() override;
  void Apply3DPosition() override;
  void Apply3DDistances() override;
  TCustomSoundBuffer* NewSameClass() const override { return new TFast3DSoundBuffer; }

 private:
  IDirectSound3DBuffer* buffer3D_ = nullptr;
};

// Ties a positional sound to the object it follows. When that object goes (message 1)
// or is deleted (message 3), the sound hears it: the link is dropped and a looping
// sound stops.
class TDynamicLink : public TEngineObject, public ISoundObjectController {
 public:
  explicit TDynamicLink(TCustom3DSoundBuffer* buffer);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Release() override;
  void Free() override;
  void SetPositionAndVelocity(const D3DVECTOR& position, const D3DVECTOR& velocity) override;

  TCustom3DSoundBuffer* GetBuffer() const { return buffer_; }

 private:
  friend class TCustom3DSoundBuffer;
  void ForgetBuffer();

  TCustom3DSoundBuffer* buffer_;
};
