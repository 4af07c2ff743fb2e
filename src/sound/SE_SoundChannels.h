#pragma once
// The mixer strips of the sound engine. Five streamed channels play one long file at a
// time from a playlist, with fades between themes; the interface channel plays preloaded
// static sounds; the space channel plays positional sounds, several copies of one sound
// at once, and keeps only the most important voices audible.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SE_SoundBuffers.h"

// What every channel has: a volume 0..1, a mute fade and an error report.
class TCustomSoundChannel {
 public:
  enum TMuteDirection : uint8_t { MD_TO_SILENCE = 0, MD_BACK = 1 };

  TCustomSoundChannel() = default;
  virtual ~TCustomSoundChannel() = default;
  TCustomSoundChannel(const TCustomSoundChannel&) = delete;
  TCustomSoundChannel& operator=(const TCustomSoundChannel&) = delete;

  virtual int32_t GetCount() { return 0; }
  virtual uint32_t GetMemory() { return 0; }
  // Hands the channel's volume to its buffers.
  virtual void ApplyVolume() {}
  virtual int32_t GetPlayingCount() { return 0; }
  virtual void Tick(int32_t dtMs);

  // 0..1; anything else is reported and changes nothing. While a mute fade runs the
  // value becomes the level the fade returns to.
  void SetVolume(float volume);
  float GetVolume() const { return volume_; }
  void Mute(bool on);
  void SetFadeTime(int32_t ms) { fadeTime_ = ms; }
  int32_t GetFadeTime() const { return fadeTime_; }
  bool IsMuting() const { return muting_ != 0; }

  void SetOnError(TSoundErrorEvent event) { onError_ = std::move(event); }
  void DoError(const std::string& text);
  HRESULT GetLastLoadResult() const { return lastLoadResult_; }

 protected:
  // The mute fade of one tick. The volume is recomputed only while a fade is on (and on
  // the tick that ends an unmute), so a level set after an unmute is kept.
  void MuteTick(int32_t dtMs);
  // Device volume of a static buffer at the channel's volume.
  int32_t BufferVolume() const;

  TSoundErrorEvent onError_;
  float volume_ = 0.0f;
  int32_t muteTimeLeft_ = 0;
  int32_t fadeTime_ = 2000;
  uint8_t muteDirection_ = MD_TO_SILENCE;
  float targetVolume_ = 1.0f;
  uint8_t muting_ = 0;
  HRESULT lastLoadResult_ = 0;
};

struct TSoundTheme {
  std::string fileName;
  int32_t fadeIn = 0;
  int32_t fadeOut = 0;
  std::string endScript;
};

// One streamed channel: a playlist of themes played one after another through one
// stream buffer. The sound thread refills the buffer under the channel's lock; every
// main-thread operation takes the same lock. End scripts run after the lock is let go.
class TStreamSoundChannel : public TCustomSoundChannel {
 public:
  enum TState : uint8_t { SS_WAITING = 0, SS_PLAYING = 1, SS_STOPPING = 2 };
  using TEndCallback = std::function<void(TStreamSoundChannel* sender, const std::string& script)>;

  explicit TStreamSoundChannel(std::string name);
  ~TStreamSoundChannel() override;

  int32_t GetCount() override { return 1; }
  uint32_t GetMemory() override;
  void ApplyVolume() override;
  void Tick(int32_t dtMs) override;

  void AddTheme(const std::string& file, int32_t fadeIn, const std::string& endScript, int32_t fadeOut);
  // Replaces the playlist with this theme; a playing theme fades out first.
  void Play(const std::string& file, int32_t fadeIn, const std::string& endScript, int32_t fadeOut);
  void Start();
  // Fades the playing theme out and keeps the playlist.
  void SmartStop();
  // Empties the playlist and fades the playing theme out.
  void Clear();
  // Sound thread: refills the stream while a theme plays.
  void Update();

  std::string GetCurrentFile();
  std::string GetStatusText();
  TState GetState() const { return TState(state_.load(std::memory_order_acquire)); }
  bool GetLoop() const { return loop_.load(std::memory_order_acquire); }
  void SetLoop(bool loop) { loop_.store(loop, std::memory_order_release); }
  void SetEndCallback(TEndCallback callback) { onEnd_ = std::move(callback); }
  const std::string& GetName() const { return name_; }
  float GetFadeLevel();
  TStreamSoundBuffer& Buffer() { return *buffer_; }
  // The lock the sound thread takes; tests see through it whether it is held.
  std::recursive_mutex& Lock() { return lock_; }

 private:
  // Each of these runs with the lock held.
  void StartTheme();
  void StartStop();
  bool NextTheme();
  void AfterStop();
  const TSoundTheme* CurrentTheme() const;
  void SetState(TState s) { state_.store(s, std::memory_order_release); }

  std::atomic<uint8_t> state_{SS_WAITING};
  uint8_t afterStop_ = 0;
  std::unique_ptr<TStreamSoundBuffer> buffer_;
  std::vector<TSoundTheme> themes_;
  int32_t current_ = -1;
  int32_t fadeDuration_ = 0;
  uint32_t fadeStart_ = 0;
  int8_t fadeDirection_ = 0;
  int32_t fadeIn_ = 0;
  int32_t fadeOut_ = 0;
  std::string endScript_;
  // Themes in a row whose load failed; a playlist of nothing but those stops.
  size_t failedInRow_ = 0;
  float level_ = 0.0f;
  std::atomic<bool> loop_{false};
  std::recursive_mutex lock_;
  std::string name_;
  TEndCallback onEnd_;
};

// Preloaded static sounds, found by index or file name. Main thread only.
class TSoundChannel : public TCustomSoundChannel {
 public:
  TSoundChannel();
  ~TSoundChannel() override;

  int32_t GetCount() override { return int32_t(buffers_.size()); }
  uint32_t GetMemory() override;
  void ApplyVolume() override;
  int32_t GetPlayingCount() override;

  // The index of the sound, loaded once; -1 when it does not load.
  int32_t AddSound(const std::string& file, bool loop);
  int32_t AddBuffer(TFastSoundBuffer* buffer);
  int32_t PlayByIndex(int32_t index);
  // Plays the buffer from its start (a playing one starts over).
  virtual int32_t PlayIndex(int32_t index);
  virtual void StopAll();
  // Stops and frees every buffer.
  virtual void Clear();
  void Enum(std::vector<std::string>& out);
  int32_t FindByName(const std::string& file);
  TFastSoundBuffer* GetBuffer(int32_t index);
  // Buffers that played and have ended hear that they stopped.
  void Cleanup();

 protected:
  // A new empty buffer of the channel's buffer class.
  virtual TFastSoundBuffer* NewBuffer();
  HRESULT StartBuffer(TFastSoundBuffer* buffer);

  std::vector<std::unique_ptr<TFastSoundBuffer>> buffers_;
};

// Plays a sound again while it still sounds: through a chain of duplicates.
class TMultisoundChannel : public TSoundChannel {
 public:
  int32_t PlayIndex(int32_t index) override;
};

// Positional sounds. Each tick the voices are ranked by distance over priority and by
// how far they have played; the first ones are heard, the rest are paused (looping) or
// turned down step by step until they stop.
class TSpaceChannel : public TMultisoundChannel {
 public:
  struct TSortEntry {
    float key;
    float distance;
    int32_t index;
    TCustom3DSoundBuffer* buffer;
  };

  TSpaceChannel();

  void Tick(int32_t dtMs) override;
  int32_t Play3D(int32_t soundIndex, int32_t minDistance, ISoundObjectController** controller,
                 IEngineObject* source, int32_t priority, int32_t maxDistance);
  void Enum(std::vector<std::string>& out);
  std::string GetStatusText();
  void Clear() override;

  void SetSmartStopStep(int32_t step) { smartStopStep_ = step; }
  int32_t GetSmartStopStep() const { return smartStopStep_; }
  void SetTimeFactor(int32_t factor) { timeFactor_ = factor; }
  int32_t GetTimeFactor() const { return timeFactor_; }
  void SetMaxPlayCount(int32_t count) { maxPlayCount_ = count; }
  int32_t GetMaxPlayCount() const { return maxPlayCount_; }
  int32_t GetLastSortedCount() const { return lastSortedCount_; }

 protected:
  TFastSoundBuffer* NewBuffer() override;

 private:
  void Optimize();
  void AddToList(int32_t index, TCustom3DSoundBuffer* buffer, const D3DVECTOR& listener);

  int32_t smartStopStep_ = 2000;
  int32_t timeFactor_ = 20;
  // Grows with the number of voices; kept between ticks so a steady scene allocates
  // nothing.
  std::vector<TSortEntry> sorted_;
  int32_t maxPlayCount_ = 5;
  int32_t lastSortedCount_ = 0;
};

// The first 7 characters of a volume as text, as the status lines show it.
std::string VolumeStatusText(float volume);
