/*
 * Routes sound requests by channel kind to five streamed channels, an interface channel and a
 * space channel, and turns their failures into log lines. Init opens the output, connects the
 * callbacks and starts a thread that keeps refilling the streams, while Tick advances fades and
 * voices and commits deferred listener settings from the caller's side. Playing operations depend
 * on device_, which Init sets and StopThread clears; without it they return early. StopThread has
 * to finish before the channels are destroyed, because the thread walks them.
 */
#include "sound/SE_SoundEngine.h"

#include <chrono>
#include <ctime>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "platform/win/paths.h"
#include "sound/SE_WaveFile.h"

ISoundEngine* SoundEngine = nullptr;

namespace {

// Order follows the kind codes from SK_MUSIC on, since a stream's slot is kind - SK_MUSIC:
// SK_DIALOG is 5, so it uses slot 4, "Dialog". Adding a stream kind means changing this table,
// IsStream and the loop in the constructor together.
constexpr const char* kStreamNames[5] = {"Music", "Ambience", "Radio", "Battle", "Dialog"};

bool IsStream(TSoundKind kind) { return kind >= SK_MUSIC && kind <= SK_DIALOG; }

std::string TrueFalse(bool value) { return value ? "True" : "False"; }

std::string TimeOfDay() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

TSoundEngine::TSoundEngine() {
  for (int i = 0; i < 5; ++i) streams_[i] = std::make_unique<TStreamSoundChannel>(kStreamNames[i]);
  interface_ = std::make_unique<TSoundChannel>();
  space_ = std::make_unique<TSpaceChannel>();
}

TSoundEngine::~TSoundEngine() {
  // The thread must have ended before the streams go, or ThreadUpdate would call into freed
  // channels. The core object goes last, and only if Init created it; a core that was there before
  // stays allocated, though StopThread has closed its device.
  StopThread();
  thread_.reset();
  for (auto& s : streams_) s.reset();
  interface_.reset();
  space_.reset();
  if (ownsCore_) {
    delete SoundCore;
    SoundCore = nullptr;
  }
}

TStreamSoundChannel* TSoundEngine::Stream(TSoundKind kind) {
  return IsStream(kind) ? streams_[kind - SK_MUSIC].get() : nullptr;
}

TCustomSoundChannel* TSoundEngine::Channel(TSoundKind kind) {
  // SK_ALL and codes above SK_SPACE have no channel of their own and give null, so callers handle
  // those first or test the result.
  if (IsStream(kind)) return streams_[kind - SK_MUSIC].get();
  if (kind == SK_INTERFACE) return interface_.get();
  if (kind == SK_SPACE) return space_.get();
  return nullptr;
}

void TSoundEngine::Log(const std::string& text) {
  // Called before the lock is taken: logLock_ is not recursive, so a handler that reads GetLog
  // from here would otherwise deadlock.
  if (onError_) onError_(text);
  std::lock_guard<std::mutex> guard(logLock_);
  // Newest line first, so trimming from the back drops the oldest ones.
  log_.push_front(TimeOfDay() + " " + text);
  while (log_.size() > kMaxLogLines) log_.pop_back();
}

std::string TSoundEngine::GetLog(int32_t count) {
  std::lock_guard<std::mutex> guard(logLock_);
  std::string out;
  // The size test lets a caller ask for more lines than exist; a zero or negative count gives an
  // empty string. Each line, the last one too, ends with "#R".
  for (int32_t i = 0; i < count && size_t(i) < log_.size(); ++i) out += log_[size_t(i)] + "#R";
  return out;
}

void TSoundEngine::RunEndScript(TStreamSoundChannel*, const std::string& script) {
  // With no Lua machine the script is dropped and playback is unaffected.
  if (LuaMachine) LuaMachine->RunCommand(script);
}

// ---------------------------------------------------------------- start and thread

HRESULT TSoundEngine::Init(HWND window) {
  if (!SoundCore) {
    // Ownership is noted here so that the destructor deletes only a core made by this engine.
    SoundCore = new TSoundCore;
    ownsCore_ = true;
  }
  const HRESULT result = SoundCore->Init(window);
  // A device that opened but failed a later step was let go again: the game is as
  // silent as without one.
  device_ = result != -1 && SoundCore->HasDevice();

  auto onError = [this](void*, const std::string& text) { Log(text); };
  // The callbacks go in before the thread first starts, so its first pass already finds them in
  // place.
  for (auto& s : streams_) {
    s->SetOnError(onError);
    s->SetEndCallback(&TSoundEngine::RunEndScript);
  }
  interface_->SetOnError(onError);
  space_->SetOnError(onError);

  if (!thread_) {
    thread_ = std::make_unique<TSoundThread>(&TSoundEngine::ThreadUpdate, this, kThreadInterval);
    thread_->Resume();
  }

  QueryCapabilities();
  // Needs device_ set above, as do the volume and mute calls; without a device all three do
  // nothing. SK_ALL stops at the interface channel here, so the space channel keeps its own fade
  // time.
  SetFadeTime(SK_ALL, 1000);
  SetChannelVolume(SK_SPACE, 0.0f);
  Mute(SK_SPACE, true);
  // Hands the channels five seconds in one step, straight after the space channel was told to
  // mute, instead of leaving that time to the game's first frames.
  Tick(5000);
  SetFileFolder(plat::ProgramFolder() + "\\");
  return result;
}

void TSoundEngine::ThreadUpdate(void* self) {
  auto* engine = static_cast<TSoundEngine*>(self);
  // Runs on the sound thread and counts the pass before the refills begin, so the counter shows
  // passes started, not finished. Everything reached from here must tolerate the main thread
  // working on the same channel; Update relies on the channel's lock for that.
  engine->passes_.fetch_add(1, std::memory_order_acq_rel);
  for (auto& s : engine->streams_) s->Update();
}

void TSoundEngine::StopThread() {
  if (thread_) {
    // Terminate is followed by WaitFor, so no refill is still running when the device is released
    // below.
    thread_->Terminate();
    thread_->WaitFor();
  }
  // This is the sound's step of the shutdown, and the process ends without running
  // destructors: the output is closed here (an output that writes a file finishes it).
  // The channels keep their buffers, silent from now on, and every playing operation
  // is a no-op.
  if (SoundCore) SoundCore->Done();
  device_ = false;
}

void TSoundEngine::Tick(int32_t dtMs) {
  // Comes before the device test so that errors left by the sound thread are still reported once
  // the output is closed.
  ReportSoundThreadErrors();
  if (!device_) return;
  for (auto& s : streams_) s->Tick(dtMs);
  interface_->Tick(dtMs);
  space_->Tick(dtMs);
  commitCounter_ += dtMs;
  // The commit falls on the first tick that takes the sum past the period, and the excess is
  // dropped: with a period of 30 and ticks of 16 ms it would come on every second tick, at 32. It
  // follows the channel ticks, so settings they defer go out in the same commit.
  if (commitCounter_ > commitPeriod_) {
    commitCounter_ = 0;
    SoundCore->CommitListener();
  }
}

// ---------------------------------------------------------------- channels

void TSoundEngine::StartChannel(TSoundKind kind) {
  // Only streams have a playlist to start. SK_ALL, the interface and the space channel are passed
  // over silently; codes above SK_SPACE are logged.
  if (TStreamSoundChannel* s = Stream(kind))
    s->Start();
  else if (kind > SK_SPACE)
    Log("ERR SoundEngine.Start fault. Channel=" + SoundKindName(kind));
}

void TSoundEngine::StopChannel(TSoundKind kind) {
  if (TStreamSoundChannel* s = Stream(kind)) {
    s->SmartStop();
  } else if (kind == SK_INTERFACE) {
    interface_->StopAll();
  } else if (kind == SK_SPACE) {
    space_->StopAll();
  } else if (kind == SK_ALL) {
    // SK_ALL covers the streams and the interface channel; positional sounds play on until
    // SK_SPACE is asked for by itself.
    for (auto& st : streams_) st->SmartStop();
    interface_->StopAll();
  }
}

int32_t TSoundEngine::AddSound(TSoundKind kind, const std::string& file, bool loop, const std::string& endScript,
                               int32_t fadeOutMs, int32_t fadeInMs) {
  // Zero is also a valid sound index, so a result of 0 does not tell the caller that a sound was
  // loaded.
  if (!device_) return 0;
  const std::string path = folder_ + file;
  int32_t result = 0;
  HRESULT loadResult = space_->GetLastLoadResult();
  if (SoundFileExists(path)) {
    if (kind == SK_ALL) {
      result = -1;
    } else if (TStreamSoundChannel* s = Stream(kind)) {
      // The fades change places: this method takes fade-out before fade-in, while the channel
      // wants fade-in first. Both are plain integers, so a mix-up compiles. Streams have no index
      // to return, and the result stays 0.
      s->AddTheme(path, fadeInMs, endScript, fadeOutMs);
    } else if (kind == SK_INTERFACE) {
      // Interface sounds are loaded as one-shots whatever the caller's loop flag says; only the
      // space channel receives it.
      result = interface_->AddSound(path, false);
      loadResult = interface_->GetLastLoadResult();
    } else if (kind == SK_SPACE) {
      result = space_->AddSound(path, loop);
      loadResult = space_->GetLastLoadResult();
    }
  } else {
    Log("ERR SoundEngine.Add fault - file not found: " + path);
    result = -1;
  }
  if (result == -1)
    Log("ERR SoundEngine.Add fault. Channel=" + SoundKindName(kind) + ", FileName=" + path +
        ", FadeIn=" + std::to_string(fadeInMs) + ", FadeOut=" + std::to_string(fadeOutMs) + ", CallBack=\"" +
        endScript + "\", Loop=" + TrueFalse(loop) + ", " + DXErrorText(loadResult));
  return result;
}

void TSoundEngine::Clear(TSoundKind kind) {
  if (kind == SK_ALL) {
    // Not guarded by device_: playlists and buffers can be emptied after the output has closed.
    for (TSoundKind k : {SK_MUSIC, SK_AMBIENCE, SK_RADIO, SK_DIALOG, SK_BATTLE}) Stream(k)->Clear();
    interface_->Clear();
    space_->Clear();
  } else if (TStreamSoundChannel* s = Stream(kind)) {
    s->Clear();
  } else if (kind == SK_INTERFACE) {
    interface_->Clear();
  } else if (kind == SK_SPACE) {
    space_->Clear();
  } else {
    Log("MSG SoundEngine.Clear fault. Channel=" + SoundKindName(kind));
  }
}

void TSoundEngine::SetChannelVolume(TSoundKind kind, float level) {
  if (!device_) return;
  if (kind == SK_ALL) {
    for (TSoundKind k = SK_MUSIC; k <= SK_SPACE; ++k) Channel(k)->SetVolume(level);
  } else if (TCustomSoundChannel* c = Channel(kind)) {
    c->SetVolume(level);
  }
}

float TSoundEngine::GetChannelVolume(TSoundKind kind) {
  TCustomSoundChannel* c = Channel(kind);
  // -1 lies outside the 0..1 volume range, so it can't be mistaken for a silent channel.
  return c ? c->GetVolume() : -1.0f;
}

uint8_t TSoundEngine::GetChannelState(TSoundKind kind) {
  TStreamSoundChannel* s = Stream(kind);
  // Channels without a playlist never play a theme: they read as waiting.
  return s ? uint8_t(s->GetState()) : uint8_t(TStreamSoundChannel::SS_WAITING);
}

std::string TSoundEngine::GetCurrentFile(TSoundKind kind) {
  TStreamSoundChannel* s = Stream(kind);
  return s ? s->GetCurrentFile() : "--";
}

void TSoundEngine::SetLoop(TSoundKind kind, bool loop) {
  if (TStreamSoundChannel* s = Stream(kind))
    s->SetLoop(loop);
  else
    Log("ERR SoundEngine.SetLoop fault. Channel=" + SoundKindName(kind) + ", loop=" + TrueFalse(loop));
}

bool TSoundEngine::GetLoop(TSoundKind kind) {
  TStreamSoundChannel* s = Stream(kind);
  return s && s->GetLoop();
}

int32_t TSoundEngine::Play(TSoundKind kind, const std::string& file, const std::string& endScript, int32_t fadeOutMs,
                           int32_t fadeInMs) {
  if (!device_) return 0;
  const std::string path = folder_ + file;
  // A missing file is logged but returns 0; -1 is kept for a kind that has no stream.
  if (!SoundFileExists(path)) {
    Log("ERR SoundEngine.Play fault. File not found. Channel=" + SoundKindName(kind) + ", Filename=" + path);
    return 0;
  }
  if (TStreamSoundChannel* s = Stream(kind)) {
    // Same swap of the two fades as in AddSound.
    s->Play(path, fadeInMs, endScript, fadeOutMs);
    return 0;
  }
  Log("ERR SoundEngine.Play fault. Channel=" + SoundKindName(kind) + ", Filename=" + path);
  return -1;
}

int32_t TSoundEngine::PlaySound(TSoundKind kind, int32_t index) {
  if (!device_) return 0;
  // Only the interface channel plays by plain index; positional sounds go through Play3DSound, and
  // other kinds end as -1 and a log line.
  const int32_t result = kind == SK_INTERFACE ? interface_->PlayByIndex(index) : -1;
  if (result == -1)
    Log("ERR SoundEngine.PlaySound fault. Channel=" + SoundKindName(kind) + ", ID=" + std::to_string(index));
  return result;
}

int32_t TSoundEngine::Mute(TSoundKind kind, bool on) {
  if (!device_) return 0;
  // This test is what allows Channel(kind) to be used below without a null check: after it and the
  // SK_ALL case only 1..7 remain, and each of those has a channel.
  if (kind > SK_SPACE) return -1;
  if (kind == SK_ALL) {
    for (TSoundKind k = SK_MUSIC; k <= SK_SPACE; ++k) Channel(k)->Mute(on);
  } else {
    Channel(kind)->Mute(on);
  }
  return 0;
}

void TSoundEngine::SetFadeTime(TSoundKind kind, int32_t ms) {
  if (!device_) return;
  if (kind == SK_ALL) {
    // Ends at SK_INTERFACE, unlike the volume and mute loops; the space channel's fade time
    // changes only when SK_SPACE is named.
    for (TSoundKind k = SK_MUSIC; k <= SK_INTERFACE; ++k) Channel(k)->SetFadeTime(ms);
  } else if (TCustomSoundChannel* c = Channel(kind)) {
    c->SetFadeTime(ms);
  }
}

void TSoundEngine::Enum(TSoundKind kind, std::vector<std::string>& list) {
  if (kind == SK_INTERFACE)
    interface_->Enum(list);
  else if (kind == SK_SPACE)
    space_->Enum(list);
  else
    Log("MSG SoundEngine.Enum fault. Channel= " + SoundKindName(kind));
}

void TSoundEngine::SetMaxPlayCount(TSoundKind kind, int32_t count) {
  if (kind == SK_SPACE)
    space_->SetMaxPlayCount(count);
  else
    Log("ERR SoundEngine.SetMaxPlayCount fault. Channel=" + SoundKindName(kind) + ", MaxCount=" + std::to_string(count) +
        ")");
}

void TSoundEngine::SetSmartStopStep(TSoundKind, int32_t step) {
  // The kind is ignored, as only the space channel has this setting.
  if (device_) space_->SetSmartStopStep(step);
}

int32_t TSoundEngine::Play3DSound(TSoundKind kind, int32_t soundIndex, ISoundObjectController** controller,
                                  IEngineObject* source, int32_t priority, int32_t maxDistance, int32_t minDistance) {
  // Cleared before any early return, so the caller never reads a stale pointer when nothing was
  // played.
  if (controller) *controller = nullptr;
  if (!device_) return 0;
  const std::string distances = ", MinDist=" + std::to_string(minDistance) + ", MaxDist=" + std::to_string(maxDistance);
  int32_t index = -1;
  if (kind == SK_SPACE) {
    index = space_->Play3D(soundIndex, minDistance, controller, source, priority, maxDistance);
    if (index == -1)
      Log("ERR SoundEngine.Play3DSound fault. Channel=" + SoundKindName(kind) +
          ", SoundID=" + std::to_string(soundIndex) + distances);
  }
  if (index == -1 || kind != SK_SPACE)
    Log("ERR SoundEngine.Play3DSound fault. Channel=" + SoundKindName(kind) + ", ID=" + std::to_string(soundIndex) +
        distances);
  return index;
}

int32_t TSoundEngine::GetPlayingCount(TSoundKind kind) {
  return kind == SK_SPACE ? space_->GetPlayingCount() : -1;
}

// ---------------------------------------------------------------- listener and device

void TSoundEngine::SetListenerPosition(const D3DVECTOR& position) {
  // A null test is enough here, because the core ignores the call itself when it has no listener.
  if (SoundCore) SoundCore->SetListenerPosition(position);
}

void TSoundEngine::SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) {
  if (SoundCore) SoundCore->SetListenerOrientation(front, top);
}

void TSoundEngine::SetListenerVelocity(const D3DVECTOR& velocity) {
  if (SoundCore) SoundCore->SetListenerVelocity(velocity);
}

void TSoundEngine::SetRolloffFactor(float factor) {
  if (device_) SoundCore->SetRolloffFactor(factor);
}

void TSoundEngine::SetDistanceFactor(float factor) {
  if (SoundCore) SoundCore->SetDistanceFactor(factor);
}

void TSoundEngine::SetDopplerFactor(float factor) {
  if (SoundCore) SoundCore->SetDopplerFactor(factor);
}

void TSoundEngine::SetTimeFactor(int32_t factor) {
  if (device_) space_->SetTimeFactor(factor);
}

void TSoundEngine::QueryCapabilities() {
  if (!device_ || !SoundCore->GetDevice()) return;
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  SoundCore->GetDevice()->GetCaps(&caps);
}

void TSoundEngine::SetFileFolder(const std::string& folder) {
  if (!plat::DirectoryExists(folder))
    Log("ERR TSoundEngine.SetFileFolder fault: Directory not exists - \"" + folder + "\"");
  // Stored even when the folder does not exist. File names are appended directly, so it must end
  // with a separator, as Init's does: "Sounds" and "a.wav" would join to "Soundsa.wav".
  folder_ = folder;
}

// ---------------------------------------------------------------- status

std::string TSoundEngine::GetStatus() {
  std::string out = "Sound Engine Status: #R";
  // Stream() can't return null here, as the list holds stream kinds only; a kind from outside
  // SK_MUSIC..SK_DIALOG would crash.
  for (TSoundKind k : {SK_AMBIENCE, SK_BATTLE, SK_DIALOG, SK_MUSIC, SK_RADIO}) out += Stream(k)->GetStatusText() + "#R";
  return out + space_->GetStatusText() + "#R";
}

std::string TSoundEngine::GetSortedCount() { return std::to_string(space_->GetLastSortedCount()); }
