/*
 * Opens the DirectSound device, sets up its primary buffer and takes the 3D listener from that,
 * then passes master volume and listener settings on to them. Init builds this chain and Done
 * takes it down; the listener comes last, so a non-null listener_ means the whole chain stands,
 * and the operations test that one pointer. Position, velocity and orientation are deferred until
 * CommitListener, while the factor setters apply at once. Two tables translate channel kinds to
 * and from text.
 */
#include "sound/SE_SoundCore.h"

#include <algorithm>
#include <cmath>

#include "core/FastLog.h"
#include "platform/win/text.h"

TSoundCore* SoundCore = nullptr;

namespace {

struct KindWord {
  const char* word;
  TSoundKind kind;
};
// Compared in this order.
constexpr KindWord kKindWords[] = {{"MUSIC", SK_MUSIC},         {"AMBIENCE", SK_AMBIENCE}, {"DIALOG", SK_DIALOG},
                                   {"RADIO", SK_RADIO},         {"BATTLE", SK_BATTLE},     {"INTERFACE", SK_INTERFACE},
                                   {"SPACE", SK_SPACE},         {"ALL", SK_ALL}};
// Indexed by kind code, so the order must follow the SK_ constants: SK_BATTLE is 4 and picks
// "Battle".
constexpr const char* kKindNames[] = {"All", "Music", "Ambience", "Radio", "Battle",
                                      "Dialog", "Interface", "Space", "Unknow"};

}  // namespace

TSoundKind SoundKindFromString(const std::string& word) {
  std::string upper = plat::Cp1251UpperStr(word);
  for (const KindWord& k : kKindWords)
    if (upper == k.word) return k.kind;
  return SK_UNKNOWN;
}

void SoundKindName(TSoundKind kind, std::string& name) {
  // 0x81 becomes 1 and gives "Music"; 0xFF becomes 127, which lies past the table, so the caller's
  // text stays.
  unsigned code = kind & 0x7F;
  if (code <= SK_UNKNOWN) name = kKindNames[code];
}

std::string SoundKindName(TSoundKind kind) {
  std::string name;
  SoundKindName(kind, name);
  return name;
}

int MasterVolumeToPercent(LONG volume) {
  double v = std::clamp(double(volume), -10000.0, 0.0);
  // A fourth-power curve: -10000 gives 0, -5000 gives 0.5^4 = 6.25%, rounded to 6, and 0 gives
  // 100.
  return int(std::lround(std::pow(v / 10000.0 + 1.0, 4.0) * 100.0));
}

LONG MasterPercentToVolume(int percent) {
  // Outside 0..100 the fourth root has no meaning; the ends stand for it.
  double p = std::clamp(double(percent), 0.0, 100.0);
  // The inverse curve: 50% has the fourth root 0.8409, which gives -1591, and that converts back
  // to 50.
  return LONG(std::lround((std::pow(p / 100.0, 0.25) - 1.0) * 10000.0));
}

TSoundCore::~TSoundCore() { Done(); }

void TSoundCore::Done() {
  // Released in the reverse of the order Init obtained them; clearing the pointers makes a second
  // call do nothing.
  if (listener_) listener_->Release();
  if (primary_) primary_->Release();
  if (device_) device_->Release();
  listener_ = nullptr;
  primary_ = nullptr;
  device_ = nullptr;
}

HRESULT TSoundCore::Init(HWND window) {
  Done();
  if (FAILED(DirectSoundCreate8(nullptr, &device_, nullptr)) || !device_) {
    device_ = nullptr;
    if (!silenceLogged_) {
      // Done does not reset this flag, so repeated failed starts log the message once.
      silenceLogged_ = true;
      if (FastLogClass* log = EngineLogOrNull()) log->Add("TSoundCore.Init: no sound device, the game runs without sound");
    }
    return -1;
  }
  // DirectSound lets SetFormat change the primary buffer only from priority level up.
  HRESULT hr = device_->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (SUCCEEDED(hr)) {
    // A primary buffer must be described with zero size and no format, which the zeroed fields
    // give; CTRL3D is needed for the listener and CTRLVOLUME for the master volume.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE;
    hr = device_->CreateSoundBuffer(&desc, &primary_, nullptr);
  }
  if (SUCCEEDED(hr)) {
    // 16-bit stereo: 2 * 16 / 8 = 4 bytes a frame, and 44100 * 4 = 176400 bytes a second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    hr = primary_->SetFormat(&format);
  }
  if (SUCCEEDED(hr)) hr = primary_->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener_));
  if (FAILED(hr)) {
    Done();
    return hr;
  }
  listener_->SetRolloffFactor(3.0f, DS3D_DEFERRED);
  listener_->SetDistanceFactor(1.0f, DS3D_DEFERRED);
  listener_->SetDopplerFactor(1.0f, DS3D_DEFERRED);
  listener_->CommitDeferredSettings();
  distanceFactor_ = 1.0f;
  return 0;
}

int TSoundCore::GetMasterVolume() {
  if (!listener_) return 0;
  LONG v = 0;
  if (FAILED(primary_->GetVolume(&v))) return 0;
  return MasterVolumeToPercent(v);
}

void TSoundCore::SetMasterVolume(int percent) {
  if (!listener_) return;
  primary_->SetVolume(MasterPercentToVolume(percent));
}

void TSoundCore::SetListenerPosition(const D3DVECTOR& position) {
  if (!listener_) return;
  position_ = position;
  listener_->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
}

void TSoundCore::SetListenerVelocity(const D3DVECTOR& velocity) {
  if (!listener_) return;
  velocity_ = velocity;
  listener_->SetVelocity(velocity.x, velocity.y, velocity.z, DS3D_DEFERRED);
}

void TSoundCore::SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) {
  if (!listener_) return;
  front_ = front;
  top_ = top;
  listener_->SetOrientation(front.x, front.y, front.z, top.x, top.y, top.z, DS3D_DEFERRED);
}

void TSoundCore::SetDistanceFactor(float factor) {
  if (!listener_) return;
  distanceFactor_ = factor;
  listener_->SetDistanceFactor(factor, DS3D_IMMEDIATE);
}

void TSoundCore::SetDopplerFactor(float factor) {
  if (listener_) listener_->SetDopplerFactor(factor, DS3D_IMMEDIATE);
}

void TSoundCore::SetRolloffFactor(float factor) {
  if (listener_) listener_->SetRolloffFactor(factor, DS3D_IMMEDIATE);
}

void TSoundCore::CommitListener() {
  if (listener_) listener_->CommitDeferredSettings();
}
