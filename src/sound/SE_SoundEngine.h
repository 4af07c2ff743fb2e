#pragma once
// The one interface through which the game and its scripts drive all sound. The core
// creates it at start-up (which starts the sound thread), ticks it every frame and stops
// its thread first at shutdown. Channels are addressed by kind (SE_SoundCore.h): 0 all,
// 1-5 the streamed channels, 6 interface, 7 space.
//
// Misuse (an unknown kind, a missing file, a failed play) is written to the status log,
// which also hands the line to the error callback. Without a sound device every playing
// operation does nothing.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SE_SoundBuffers.h"
#include "sound/SE_SoundChannels.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SoundThread.h"

// {EDEB1B3E-6008-4652-B41C-7D9976BE9580}
constexpr GUID IID_ISoundEngine = {0xEDEB1B3E, 0x6008, 0x4652, {0xB4, 0x1C, 0x7D, 0x99, 0x76, 0xBE, 0x95, 0x80}};

class ISoundEngine {
 public:
  using ErrorCallback = void (*)(const std::string& text);

  virtual ~ISoundEngine() = default;

  virtual void StartChannel(TSoundKind kind) = 0;
  // Streams fade out and keep their playlist; interface and space voices stop.
  virtual void StopChannel(TSoundKind kind) = 0;
  // The sound's index for kinds 6 and 7, 0 for a theme added to a stream, -1 on failure.
  virtual int32_t AddSound(TSoundKind kind, const std::string& file, bool loop, const std::string& endScript,
                           int32_t fadeOutMs, int32_t fadeInMs) = 0;
  virtual void Clear(TSoundKind kind) = 0;
  virtual void SetChannelVolume(TSoundKind kind, float level) = 0;
  virtual float GetChannelVolume(TSoundKind kind) = 0;
  virtual uint8_t GetChannelState(TSoundKind kind) = 0;
  virtual std::string GetCurrentFile(TSoundKind kind) = 0;
  virtual void SetLoop(TSoundKind kind, bool loop) = 0;
  virtual bool GetLoop(TSoundKind kind) = 0;
  virtual int32_t Play(TSoundKind kind, const std::string& file, const std::string& endScript, int32_t fadeOutMs,
                       int32_t fadeInMs) = 0;
  virtual int32_t PlaySound(TSoundKind kind, int32_t index) = 0;
  virtual int32_t Mute(TSoundKind kind, bool on) = 0;
  virtual void SetFadeTime(TSoundKind kind, int32_t ms) = 0;
  virtual void Enum(TSoundKind kind, std::vector<std::string>& list) = 0;
  virtual void SetMaxPlayCount(TSoundKind kind, int32_t count) = 0;
  virtual void SetSmartStopStep(TSoundKind kind, int32_t step) = 0;
  // The index of the voice played, or -1. The controller moves the sound; the caller
  // holds it until the sound ends or the source dies.
  virtual int32_t Play3DSound(TSoundKind kind, int32_t soundIndex, ISoundObjectController** controller,
                              IEngineObject* source, int32_t priority, int32_t maxDistance, int32_t minDistance) = 0;
  // The listener follows the game camera; heard from the next commit of the tick.
  virtual void SetListenerPosition(const D3DVECTOR& position) = 0;
  virtual void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) = 0;
  virtual void SetListenerVelocity(const D3DVECTOR& velocity) = 0;
  virtual void SetListenerCommitPeriod(int32_t ms) = 0;
  virtual void SetRolloffFactor(float factor) = 0;
  virtual void SetDistanceFactor(float factor) = 0;
  virtual void SetDopplerFactor(float factor) = 0;
  virtual void SetTimeFactor(int32_t factor) = 0;
  // Main thread, once a frame: reports what failed on the sound thread, then ticks
  // every channel.
  virtual void Tick(int32_t dtMs) = 0;
  virtual uint32_t GetThreadCount() = 0;
  // The result of the sound core's start (-1: no device, the game runs silent).
  virtual HRESULT Init(HWND window) = 0;
  // The sound's step of the shutdown: the thread ends and the output closes.
  virtual void StopThread() = 0;
  virtual bool CanPlay() = 0;
  virtual void SetErrorCallback(ErrorCallback callback) = 0;
  virtual void Reserved1() = 0;
  virtual int32_t GetPlayingCount(TSoundKind kind) = 0;
  virtual int32_t Reserved2() = 0;
  virtual void SetFileFolder(const std::string& folder) = 0;
  virtual std::string GetFileFolder() = 0;
  virtual void QueryCapabilities() = 0;
  virtual std::string GetStatus() = 0;
  virtual std::string GetSortedCount() = 0;
  // The newest `count` lines of the status log, each followed by "#R".
  virtual std::string GetLog(int32_t count) = 0;
};

class TSoundEngine : public ISoundEngine {
 public:
  static constexpr size_t kMaxLogLines = 100;
  static constexpr uint32_t kThreadInterval = 50;

  TSoundEngine();
  ~TSoundEngine() override;
  TSoundEngine(const TSoundEngine&) = delete;
  TSoundEngine& operator=(const TSoundEngine&) = delete;

  void StartChannel(TSoundKind kind) override;
  void StopChannel(TSoundKind kind) override;
  int32_t AddSound(TSoundKind kind, const std::string& file, bool loop, const std::string& endScript, int32_t fadeOutMs,
                   int32_t fadeInMs) override;
  void Clear(TSoundKind kind) override;
  void SetChannelVolume(TSoundKind kind, float level) override;
  float GetChannelVolume(TSoundKind kind) override;
  uint8_t GetChannelState(TSoundKind kind) override;
  std::string GetCurrentFile(TSoundKind kind) override;
  void SetLoop(TSoundKind kind, bool loop) override;
  bool GetLoop(TSoundKind kind) override;
  int32_t Play(TSoundKind kind, const std::string& file, const std::string& endScript, int32_t fadeOutMs,
               int32_t fadeInMs) override;
  int32_t PlaySound(TSoundKind kind, int32_t index) override;
  int32_t Mute(TSoundKind kind, bool on) override;
  void SetFadeTime(TSoundKind kind, int32_t ms) override;
  void Enum(TSoundKind kind, std::vector<std::string>& list) override;
  void SetMaxPlayCount(TSoundKind kind, int32_t count) override;
  void SetSmartStopStep(TSoundKind kind, int32_t step) override;
  int32_t Play3DSound(TSoundKind kind, int32_t soundIndex, ISoundObjectController** controller, IEngineObject* source,
                      int32_t priority, int32_t maxDistance, int32_t minDistance) override;
  void SetListenerPosition(const D3DVECTOR& position) override;
  void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) override;
  void SetListenerVelocity(const D3DVECTOR& velocity) override;
  void SetListenerCommitPeriod(int32_t ms) override { commitPeriod_ = ms; }
  void SetRolloffFactor(float factor) override;
  void SetDistanceFactor(float factor) override;
  void SetDopplerFactor(float factor) override;
  void SetTimeFactor(int32_t factor) override;
  void Tick(int32_t dtMs) override;
  uint32_t GetThreadCount() override { return passes_.load(std::memory_order_acquire); }
  HRESULT Init(HWND window) override;
  void StopThread() override;
  bool CanPlay() override { return true; }
  void SetErrorCallback(ErrorCallback callback) override { onError_ = callback; }
  void Reserved1() override {}
  int32_t GetPlayingCount(TSoundKind kind) override;
  int32_t Reserved2() override { return 0; }
  void SetFileFolder(const std::string& folder) override;
  std::string GetFileFolder() override { return folder_; }
  void QueryCapabilities() override;
  std::string GetStatus() override;
  std::string GetSortedCount() override;
  std::string GetLog(int32_t count) override;

  // Adds a line to the status log (newest first) and hands it to the error callback.
  void Log(const std::string& text);
  bool HasDevice() const { return device_; }
  // The stream channel of kinds 1-5, else nullptr.
  TStreamSoundChannel* Stream(TSoundKind kind);
  TSoundChannel& Interface() { return *interface_; }
  TSpaceChannel& Space() { return *space_; }

 private:
  // The sound thread's pass: refills the five streams, each under its own lock.
  static void ThreadUpdate(void* self);
  TCustomSoundChannel* Channel(TSoundKind kind);
  // Runs a stream's end script in the Lua machine (main thread, no lock held).
  static void RunEndScript(TStreamSoundChannel* sender, const std::string& script);

  std::mutex logLock_;
  std::deque<std::string> log_;
  int32_t commitCounter_ = 0;
  int32_t commitPeriod_ = 100;
  ErrorCallback onError_ = nullptr;
  std::string folder_;
  std::unique_ptr<TSoundThread> thread_;
  std::atomic<uint32_t> passes_{0};
  // Music, Ambience, Radio, Battle, Dialog: kinds 1-5.
  std::unique_ptr<TStreamSoundChannel> streams_[5];
  std::unique_ptr<TSoundChannel> interface_;
  std::unique_ptr<TSpaceChannel> space_;
  bool device_ = false;
  // The engine made the sound core (the start-up had not), and frees it.
  bool ownsCore_ = false;
};

extern ISoundEngine* SoundEngine;
