#pragma once
// The bottom of the sound engine: the output device with its primary buffer and 3D
// listener, and the kinds of sound channel.
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "platform/sound/dsound.h"

// Channel kinds; the codes are the channel numbers of the sound engine.
using TSoundKind = uint8_t;
constexpr TSoundKind SK_ALL = 0;
constexpr TSoundKind SK_MUSIC = 1;
constexpr TSoundKind SK_AMBIENCE = 2;
constexpr TSoundKind SK_RADIO = 3;
constexpr TSoundKind SK_BATTLE = 4;
constexpr TSoundKind SK_DIALOG = 5;
constexpr TSoundKind SK_INTERFACE = 6;
constexpr TSoundKind SK_SPACE = 7;
constexpr TSoundKind SK_UNKNOWN = 8;

// The kind a word names, case ignored; 8 for any other word.
TSoundKind SoundKindFromString(const std::string& word);
// The name of a kind ("Music", ..., "Unknow" for 8); codes above 8 (after dropping the
// top bit) leave `name` as it was.
void SoundKindName(TSoundKind kind, std::string& name);
std::string SoundKindName(TSoundKind kind);

class TSoundCore {
 public:
  TSoundCore() = default;
  ~TSoundCore();
  TSoundCore(const TSoundCore&) = delete;
  TSoundCore& operator=(const TSoundCore&) = delete;

  // 0 when the device is ready, -1 when no device opens (the game then runs silent),
  // else the result of the step that failed.
  HRESULT Init(HWND window);
  // Lets go of the device; every operation is a no-op afterwards.
  void Done();

  bool HasDevice() const { return listener_ != nullptr; }
  IDirectSound8* GetDevice() const { return device_; }

  // Master volume in percent, 0..100.
  int GetMasterVolume();
  void SetMasterVolume(int percent);

  // Deferred: heard from the next CommitListener on.
  void SetListenerPosition(const D3DVECTOR& position);
  void SetListenerVelocity(const D3DVECTOR& velocity);
  void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top);
  D3DVECTOR GetListenerPosition() const { return position_; }

  // Applied at once.
  void SetDistanceFactor(float factor);
  void SetDopplerFactor(float factor);
  void SetRolloffFactor(float factor);
  float GetDistanceFactor() const { return listener_ ? distanceFactor_ : 0.0f; }

  // Applies every deferred listener and 3D-buffer setting at once.
  void CommitListener();

 private:
  D3DVECTOR position_{0, 0, 0};
  D3DVECTOR velocity_{0, 0, 0};
  D3DVECTOR top_{0, 1, 0};
  D3DVECTOR front_{0, 0, 1};
  float distanceFactor_ = 1.0f;
  IDirectSound3DListener* listener_ = nullptr;
  IDirectSound8* device_ = nullptr;
  IDirectSoundBuffer* primary_ = nullptr;
  bool silenceLogged_ = false;
};

// The one sound core of the program; created by the core's start-up. The buffers make
// their device buffers on it; without it (or without its device) they stay silent.
extern TSoundCore* SoundCore;

// Master volume conversions: percent <-> hundredths of a decibel.
int MasterVolumeToPercent(LONG volume);
LONG MasterPercentToVolume(int percent);
