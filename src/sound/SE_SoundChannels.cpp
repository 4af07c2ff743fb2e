/*
 * Groups sound buffers into channels that share a volume, a mute fade and a per-tick update. The
 * stream channel plays a list of themes through one ring buffer, moving between waiting, playing
 * and stopping; Tick runs its fades and theme changes, Update refills the ring, and a recursive
 * lock keeps the two apart. The other channels keep static buffers in a list whose positions are
 * the sound indexes. A multisound channel adds duplicates when a sound is still busy, and the
 * space channel ranks its voices by distance on each tick and quiets those far down the list.
 */
#include "sound/SE_SoundChannels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "platform/win/clock.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SoundThread.h"

namespace {

// The device volume of a level 0..1.
int32_t LevelToVolume(double level) { return int32_t(std::lround((1.0 - level) * -10000.0)); }

// Fraction of the local day, as 1e8 parts: the stamp a voice gets when it starts.
int32_t DayStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // std::tm holds whole seconds only, so the milliseconds come from the clock itself.
  const double ms = double(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
  // Noon gives 43200 / 86400 * 1e8 = 50000000. One unit is 0.864 ms, and the largest value, 1e8,
  // fits an int32_t.
  return int32_t(std::lround(seconds / 86400.0 * 1e8));
}

// Only cuts, keeping the last digits. Callers add a power of ten first to get leading zeros: 7 +
// 100 with 2 digits gives "107", then "07".
std::string Padded(int value, int digits) {
  std::string s = std::to_string(value);
  return s.size() > size_t(digits) ? s.substr(s.size() - size_t(digits)) : s;
}

}  // namespace

std::string VolumeStatusText(float volume) { return FloatToGeneral(volume, 15).substr(0, 7); }

// ---------------------------------------------------------------- TCustomSoundChannel

void TCustomSoundChannel::DoError(const std::string& text) {
  if (onError_) onError_(this, text);
}

// A level of 0.25 gives 0.75 * -10000 = -7500. This is the value before the buffer's own volume
// curve.
int32_t TCustomSoundChannel::BufferVolume() const { return LevelToVolume(volume_); }

void TCustomSoundChannel::SetVolume(float volume) {
  // Written as a negated range test so that NaN is refused as well.
  if (!(volume >= 0.0f && volume <= 1.0f)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(volume));
    DoError(std::string("TCustomSoundChannel.SetVolume fault. Invalid value = ") + text);
    return;
  }
  // While a mute is active volume_ belongs to the fade, which would overwrite a new value at the
  // next tick. The target is changed instead, and the unmute ends there.
  if (muting_)
    targetVolume_ = volume;
  else
    volume_ = volume;
  ApplyVolume();
}

void TCustomSoundChannel::Mute(bool on) {
  if (on) {
    // Asking for silence again must not restart a fade that is running or done.
    if (muting_ && muteDirection_ == MD_TO_SILENCE) return;
    muteDirection_ = MD_TO_SILENCE;
    muteTimeLeft_ = fadeTime_;
    // When a mute interrupts an unmute, volume_ is only a passing value of the fade. The target
    // saved earlier is kept, or the full volume would be lost.
    if (!muting_) targetVolume_ = volume_;
    muting_ = 1;
  } else if (muteDirection_ != MD_BACK) {
    muteDirection_ = MD_BACK;
    muteTimeLeft_ = fadeTime_;
  }
}

// muting_ stays set through the whole silent period and drops only when the unmute is over. With a
// fade time of 1000, a target of 0.8 and a tick of 250, muting gives 0.8 * 0.75 = 0.6 and unmuting
// gives 0.8 * 0.25 = 0.2. The last unmuting tick has no time left, so it restores the target
// exactly.
void TCustomSoundChannel::MuteTick(int32_t dtMs) {
  if (!muting_) return;
  if (muteTimeLeft_ > 0) {
    muteTimeLeft_ -= dtMs;
    if (muteTimeLeft_ < 1) muteTimeLeft_ = 0;
  }
  // An unmute with no time left (a fade time of 0 included) is over.
  if (muteTimeLeft_ == 0 && muteDirection_ == MD_BACK) muting_ = 0;
  const float left = fadeTime_ > 0 ? float(muteTimeLeft_) / float(fadeTime_) : 0.0f;
  volume_ = targetVolume_ * (muteDirection_ == MD_TO_SILENCE ? left : 1.0f - left);
  ApplyVolume();
}

void TCustomSoundChannel::Tick(int32_t dtMs) { MuteTick(dtMs); }

// ---------------------------------------------------------------- TStreamSoundChannel

TStreamSoundChannel::TStreamSoundChannel(std::string name)
    : buffer_(std::make_unique<TStreamSoundBuffer>()), name_(std::move(name)) {
  // Looks the handler up through the channel at the time of the error, so a handler set after
  // construction is used too.
  buffer_->SetOnError([this](void*, const std::string& text) { DoError(text); });
}

TStreamSoundChannel::~TStreamSoundChannel() = default;

uint32_t TStreamSoundChannel::GetMemory() { return buffer_->GetBufferSize(); }

float TStreamSoundChannel::GetFadeLevel() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return level_;
}

// The channel volume and the theme's fade multiply: 0.8 at fade level 0.5 gives 0.4, which is
// -6000.
void TStreamSoundChannel::ApplyVolume() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  buffer_->SetVolume(LevelToVolume(double(volume_) * double(level_)));
}

// Call with the lock held. The pointer leads into themes_ and is good only until the list changes.
const TSoundTheme* TStreamSoundChannel::CurrentTheme() const {
  if (current_ < 0 || size_t(current_) >= themes_.size()) return nullptr;
  return &themes_[size_t(current_)];
}

std::string TStreamSoundChannel::GetCurrentFile() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const TSoundTheme* theme = CurrentTheme();
  return theme ? theme->fileName : std::string();
}

void TStreamSoundChannel::AddTheme(const std::string& file, int32_t fadeIn, const std::string& endScript,
                                   int32_t fadeOut) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  themes_.push_back({file, fadeIn, fadeOut, endScript});
  // The first theme becomes the current one but does not start by itself; Start or Play does that.
  if (themes_.size() == 1) current_ = 0;
}

// Replaces the whole list. A theme that is playing fades out first and the new one starts from
// AfterStop; in the other states it starts at once.
void TStreamSoundChannel::Play(const std::string& file, int32_t fadeIn, const std::string& endScript,
                               int32_t fadeOut) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  themes_.clear();
  current_ = -1;
  failedInRow_ = 0;
  AddTheme(file, fadeIn, endScript, fadeOut);
  if (GetState() == SS_PLAYING) {
    afterStop_ = 2;
    StartStop();
  } else {
    StartTheme();
  }
}

void TStreamSoundChannel::StartTheme() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const TSoundTheme* theme = CurrentTheme();
  if (!theme) return;
  // Copied from the theme because Play and Clear may empty the list while this theme still sounds,
  // and its fade-out time and end script are needed after that.
  fadeIn_ = theme->fadeIn;
  fadeOut_ = theme->fadeOut;
  endScript_ = theme->endScript;
  fadeDuration_ = fadeIn_;
  fadeStart_ = GetTickCount();
  // level_ is not reset, so the fade goes on from where it stands: after a completed fade-out that
  // is 0.
  fadeDirection_ = +1;
  ApplyVolume();
  const HRESULT hr = buffer_->Load(theme->fileName, true);
  if (hr != 0) {
    // Nothing of the previous theme may sound again: the theme counts as played out,
    // so its end script runs and the playlist goes on at the next tick.
    lastLoadResult_ = hr;
    DoError("TStreamSoundChannel.StartTheme fault. Name=" + name_ + ", File=" + theme->fileName +
            ", ErrCode=" + std::to_string(hr));
    buffer_->Abandon();
    ++failedInRow_;
  } else {
    failedInRow_ = 0;
    buffer_->Play();
  }
  SetState(SS_PLAYING);
}

// Call with the lock held and the state at playing. It only begins the stop: Tick lowers the level
// and calls AfterStop when it reaches 0.
void TStreamSoundChannel::StartStop() {
  // A fade still running here is the fade-in. Such a theme is cut off at once, and the fade-out
  // time then passes in silence.
  if (fadeDirection_ != 0) buffer_->Stop();
  fadeDuration_ = fadeOut_;
  fadeStart_ = GetTickCount();
  fadeDirection_ = -1;
  ApplyVolume();
  SetState(SS_STOPPING);
}

void TStreamSoundChannel::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  themes_.clear();
  current_ = -1;
  failedInRow_ = 0;
  if (GetState() == SS_PLAYING) {
    afterStop_ = 1;
    StartStop();
  }
}

// Keeps the list and the current theme, so Start can play that theme again from its beginning.
void TStreamSoundChannel::SmartStop() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (GetState() == SS_PLAYING) {
    afterStop_ = 0;
    StartStop();
  }
}

void TStreamSoundChannel::Start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (GetState() != SS_PLAYING && CurrentTheme()) StartTheme();
}

// In a list of three, the step from index 2 goes back to 0, and the loop setting decides whether
// playing goes on. Without looping the channel rests on the first theme, ready for Start.
bool TStreamSoundChannel::NextTheme() {
  if (current_ < 0) return false;
  ++current_;
  if (size_t(current_) >= themes_.size()) {
    current_ = 0;
    return GetLoop();
  }
  return true;
}

void TStreamSoundChannel::AfterStop() {
  // 2 is the mark Play leaves when a new theme waits for the old one to fade out.
  if (afterStop_ == 2) {
    StartTheme();
  } else {
    buffer_->Stop();
    SetState(SS_WAITING);
  }
}

void TStreamSoundChannel::Tick(int32_t dtMs) {
  std::string script;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    MuteTick(dtMs);
    if (fadeDirection_ != 0) {
      // Each tick adds only the time since the last one: 50 ms of a 2000 ms fade moves the level
      // by 0.025. Taking the difference as a signed 32-bit number keeps it right when the tick
      // count wraps.
      const uint32_t now = GetTickCount();
      if (fadeDuration_ <= 0)
        level_ = fadeDirection_ > 0 ? 1.0f : 0.0f;
      else
        level_ += float(int32_t(now - fadeStart_)) / float(fadeDuration_) * float(fadeDirection_);
      fadeStart_ = now;
      // Steps of a fade add up in floats: a hair short of the end is the end.
      constexpr float kEnd = 1e-4f;
      if (fadeDirection_ > 0 && level_ >= 1.0f - kEnd) {
        level_ = 1.0f;
        fadeDirection_ = 0;
      } else if (fadeDirection_ < 0 && level_ <= kEnd) {
        level_ = 0.0f;
        // Must come before AfterStop, which may start a theme and set the direction to +1 for its
        // fade-in.
        fadeDirection_ = 0;
        AfterStop();
      }
      ApplyVolume();
    } else if (GetState() == SS_STOPPING) {
      AfterStop();
    }
    if (GetState() != SS_PLAYING || !buffer_->IsFinished()) return;
    // Copied because endScript_ may change once the lock is released.
    script = endScript_;
  }
  // The end script may quit the game, which waits for the sound thread, which may be
  // waiting for this lock: it runs with the lock let go, before the next theme starts.
  if (onEnd_ && !script.empty()) onEnd_(this, script);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The script may have played, stopped or cleared the channel; the track ends only if
  // it left it as it was.
  if (GetState() != SS_PLAYING || !buffer_->IsFinished()) return;
  // Every theme of the list failed to load in turn: going round again would only fail
  // again, a theme a frame.
  const bool allFailed = failedInRow_ > 0 && failedInRow_ >= themes_.size();
  // With three themes, the third failure in a row ends the list. NextTheme is not called then, so
  // the current theme stays the one that failed last.
  if (!allFailed && NextTheme()) {
    StartTheme();
  } else {
    SetState(SS_WAITING);
    buffer_->Stop();
  }
}

void TStreamSoundChannel::Update() {
  // Load, Stop and Abandon are called under the same lock, so the ring and its file cannot change
  // in the middle of a refill.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A fading-out theme still plays and needs its ring refilled, or its last half repeats.
  if (GetState() == SS_WAITING) return;
  const HRESULT hr = buffer_->Refill();
  if (hr != 0)
    SoundError("TStreamSoundChannel.Update fault. Name=" + name_ + ", File=" + GetCurrentFile() +
                   ", ErrCode=" + std::to_string(hr),
               "mhl");
}

std::string TStreamSoundChannel::GetStatusText() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  static const char* const kStates[] = {" Waiting", " Playing", " Stopping"};
  const uint8_t s = state_.load(std::memory_order_acquire);
  return name_ + (s < 3 ? kStates[s] : "") + ", Vol=" + VolumeStatusText(volume_) + ", File=" + GetCurrentFile() +
         ", FIT=" + std::to_string(fadeIn_) + ", FOT=" + std::to_string(fadeOut_);
}

// ---------------------------------------------------------------- TSoundChannel

TSoundChannel::TSoundChannel() { buffers_.reserve(50); }

TSoundChannel::~TSoundChannel() = default;

TFastSoundBuffer* TSoundChannel::NewBuffer() { return new TFastSoundBuffer; }

uint32_t TSoundChannel::GetMemory() {
  uint32_t total = 0;
  for (const auto& b : buffers_) total += b->GetBufferSize();
  return total;
}

// Duplicates sit in the same list, so they follow the channel volume too.
void TSoundChannel::ApplyVolume() {
  const int32_t v = BufferVolume();
  for (const auto& b : buffers_) b->SetVolume(v);
}

int32_t TSoundChannel::GetPlayingCount() {
  int32_t n = 0;
  for (const auto& b : buffers_) n += b->GetPlaying() ? 1 : 0;
  return n;
}

int32_t TSoundChannel::FindByName(const std::string& file) {
  // A duplicate has the same file name but always stands after its original, so the first match is
  // the original.
  for (size_t i = 0; i < buffers_.size(); ++i)
    if (buffers_[i]->GetFileName() == file) return int32_t(i);
  return -1;
}

TFastSoundBuffer* TSoundChannel::GetBuffer(int32_t index) {
  if (index < 0 || size_t(index) >= buffers_.size()) return nullptr;
  return buffers_[size_t(index)].get();
}

// A file already in the list gives its old index, and the loop argument is then ignored. A failed
// load leaves the list as it was and keeps the code in lastLoadResult_.
int32_t TSoundChannel::AddSound(const std::string& file, bool loop) {
  const int32_t existing = FindByName(file);
  if (existing >= 0) return existing;
  std::unique_ptr<TFastSoundBuffer> buffer(NewBuffer());
  // Set before Load so that errors in reading the file reach the owner.
  buffer->SetOnError(onError_);
  const HRESULT hr = buffer->Load(file, loop);
  if (hr != 0) {
    lastLoadResult_ = hr;
    return -1;
  }
  TFastSoundBuffer* b = buffer.release();
  const int32_t index = AddBuffer(b);
  b->SetIndex(index);
  return index;
}

// Takes ownership of the buffer. The new index is the last position, so indexes already given out
// stay valid until Clear.
int32_t TSoundChannel::AddBuffer(TFastSoundBuffer* buffer) {
  buffers_.emplace_back(buffer);
  buffer->SetVolume(BufferVolume());
  return int32_t(buffers_.size() - 1);
}

// Checks the range once for all channel kinds; the PlayIndex versions rely on it and index the
// list directly.
int32_t TSoundChannel::PlayByIndex(int32_t index) {
  if (index < 0 || size_t(index) >= buffers_.size()) return -1;
  return PlayIndex(index);
}

HRESULT TSoundChannel::StartBuffer(TFastSoundBuffer* buffer) {
  buffer->SetVolume(BufferVolume());
  // A buffer asked to play again while it plays starts over.
  if (buffer->GetPlaying()) buffer->Stop();
  // Stop has rewound a playing buffer, while a paused one goes on from its position.
  return buffer->Play();
}

int32_t TSoundChannel::PlayIndex(int32_t index) {
  TFastSoundBuffer* b = buffers_[size_t(index)].get();
  return StartBuffer(b) == 0 ? 0 : -1;
}

void TSoundChannel::StopAll() {
  for (const auto& b : buffers_) b->Stop();
}

void TSoundChannel::Clear() {
  StopAll();
  buffers_.clear();
}

void TSoundChannel::Enum(std::vector<std::string>& out) {
  for (const auto& b : buffers_) out.push_back(b->GetFileName());
}

void TSoundChannel::Cleanup() {
  for (const auto& b : buffers_) {
    // A paused voice is only waiting for its turn, so it keeps its link and its mark. For the
    // others OnStopped drops the link, and clearing the mark makes the buffer free to play again.
    if (b->WasPlayed() && !b->GetPlaying() && !b->IsPaused()) {
      b->OnStopped();
      b->ClearPlayed();
    }
  }
}

// ---------------------------------------------------------------- TMultisoundChannel

int32_t TMultisoundChannel::PlayIndex(int32_t index) {
  // Walks from the sound through its chain of duplicates to the first free voice or the last busy
  // one. The result is the index of the voice that really plays: with three sounds loaded and
  // sound 0 busy, the next request for 0 makes a copy at index 3 and returns 3.
  TFastSoundBuffer* b = buffers_[size_t(index)].get();
  while (b->WasPlayed() && b->GetNextDuplicate()) b = b->GetNextDuplicate();
  if (!b->WasPlayed()) return StartBuffer(b) == 0 ? b->GetIndex() : -1;
  auto* copy = static_cast<TFastSoundBuffer*>(b->Duplicate());
  if (!copy) return -1;
  copy->SetDuplicate(true);
  copy->SetOnError(onError_);
  const int32_t at = AddBuffer(copy);
  copy->SetIndex(at);
  // b is the last of the chain here, so the copy is appended and found by later requests.
  b->SetNextDuplicate(copy);
  return StartBuffer(copy) == 0 ? at : -1;
}

// ---------------------------------------------------------------- TSpaceChannel

TSpaceChannel::TSpaceChannel() { sorted_.reserve(64); }

TFastSoundBuffer* TSpaceChannel::NewBuffer() { return new TFast3DSoundBuffer; }

int32_t TSpaceChannel::Play3D(int32_t soundIndex, int32_t minDistance, ISoundObjectController** controller,
                              IEngineObject* source, int32_t priority, int32_t maxDistance) {
  // Cleared first, so the caller holds no stale controller when the sound cannot play.
  if (controller) *controller = nullptr;
  const int32_t index = PlayByIndex(soundIndex);
  if (index != -1) {
    // The voice may be a duplicate, so the settings go to the returned index, not to soundIndex.
    // The cast holds because NewBuffer makes positional buffers and duplicates keep the class.
    auto* b = static_cast<TCustom3DSoundBuffer*>(buffers_[size_t(index)].get());
    b->SetOnError(onError_);
    b->SetDistances(minDistance, maxDistance, priority);
    b->SetPlayStamp(DayStamp());
    b->SetVolume(BufferVolume());
    ISoundObjectController* c = b->GetController(source);
    if (controller) *controller = c;
  }
  // The distances were set as deferred values and take effect with this commit.
  if (SoundCore) SoundCore->CommitListener();
  return index;
}

void TSpaceChannel::Clear() {
  // The entries hold plain pointers to buffers the base class is about to delete, and Enum would
  // follow them.
  sorted_.clear();
  lastSortedCount_ = 0;
  TMultisoundChannel::Clear();
}

void TSpaceChannel::Tick(int32_t dtMs) {
  MuteTick(dtMs);
  Guarded("TSpaceChannel.Tick: Optimize", "mhl", [this] { Optimize(); });
}

void TSpaceChannel::AddToList(int32_t index, TCustom3DSoundBuffer* buffer, const D3DVECTOR& listener) {
  const D3DVECTOR p = buffer->GetPosition();
  const double dx = double(p.x) - listener.x, dy = double(p.y) - listener.y, dz = double(p.z) - listener.z;
  TSortEntry e;
  // A smaller key ranks higher. A voice 300 away with priority 3 counts like one 100 away with
  // priority 1, plus the played part of the sound times timeFactor_.
  e.key = float(std::sqrt(dx * dx + dy * dy + dz * dz) / buffer->GetPriority() +
                double(buffer->GetProgress()) * timeFactor_);
  // Leaves out z, unlike the key. It is used only for the listing in Enum.
  e.distance = float(std::sqrt(dx * dx + dy * dy));
  e.index = index;
  e.buffer = buffer;
  // Before the first greater key: equal keys keep the list order.
  auto at = std::upper_bound(sorted_.begin(), sorted_.end(), e.key,
                             [](float key, const TSortEntry& x) { return key < x.key; });
  sorted_.insert(at, e);
}

void TSpaceChannel::Optimize() {
  // Ended voices are freed before the ranking, so their links are gone by the time they are played
  // again.
  Cleanup();
  sorted_.clear();
  const D3DVECTOR listener = SoundCore ? SoundCore->GetListenerPosition() : D3DVECTOR{0, 0, 0};
  for (size_t i = 0; i < buffers_.size(); ++i) {
    auto* b = static_cast<TCustom3DSoundBuffer*>(buffers_[i].get());
    // Paused voices stay in the ranking, otherwise a loop that was pushed out could never come
    // back.
    if (!b->GetPlaying() && !b->IsPaused()) continue;
    Guarded("TSpaceChannel.AddToList: AV", "mhl", [&] { AddToList(int32_t(i), b, listener); });
  }
  lastSortedCount_ = int32_t(sorted_.size());
  for (size_t j = 0; j < sorted_.size(); ++j) {
    TCustom3DSoundBuffer* b = sorted_[j].buffer;
    if (int32_t(j) <= maxPlayCount_) {
      b->Commit3D();
      if (b->IsPaused()) b->Play();
    } else if (b->IsLooping()) {
      // A loop has no end of its own, so it is held and resumed once it ranks high enough again.
      if (!b->IsPaused()) b->Pause();
    } else {
      // The step comes off the volume asked for, not off the device's curved reading,
      // so every voice reaches silence in a bounded number of ticks.
      const int32_t volume = std::max(b->GetStoredVolume() - smartStopStep_, kSoundVolumeMin);
      b->SetVolume(volume);
      // With a step of 1000, a voice at -3000 goes to -4000, -5000 and so on, and stops on
      // reaching -9000, one step above silence. The next clean-up then frees it.
      if (volume <= kSoundVolumeMin + smartStopStep_) b->Stop();
    }
  }
}

void TSpaceChannel::Enum(std::vector<std::string>& out) {
  for (size_t j = 0; j < sorted_.size(); ++j) {
    const TSortEntry& e = sorted_[j];
    // Position 5 becomes "105" and then "05", index 12 becomes "10012" and then "0012". Positions
    // from 100 on show their last two digits only.
    out.push_back(Padded(int(j) + 100, 2) + " - " + Padded(e.index + 10000, 4) + "  " + FloatFixed(e.key, 2) + "  " +
                  FloatFixed(e.distance, 2) + "  " + e.buffer->GetFileName());
  }
}

std::string TSpaceChannel::GetStatusText() { return "Space: Playing, Vol=" + VolumeStatusText(volume_); }
