/*
 * Saves presented frames as numbered bitmaps on threads of its own. Create reads the settings and
 * sizes one image buffer per device; Start makes the run's folders and launches the threads. From
 * then on PacingStep claims a free device, Dispatch wakes its writer, and WriteFrame locks the
 * texture, encodes it and saves the file. The busy flags carry a claim from the pacing to the
 * writer and back, while mutex_ guards the folders, the job flags and the recorded fault. A due
 * frame is handed out only once NoteCopyResult has seen a successful copy in the current run.
 */
#include "scene/Capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/win/paths.h"

namespace {

std::atomic<bool> g_instance{false};

// The key is wrapped into a Lua table expression, so capture_fps is looked up as
// ini["capture_fps"]. Callers here treat empty text as a missing entry.
std::string IniText(const char* key) { return script_GetVar(std::string("ini[\"") + key + "\"]"); }

std::string IniKey(const std::string& key) { return "ini[\"" + key + "\"]"; }

// A whole number of the settings; a missing or bad one is reported in the conversion's
// words, naming the key, without ending the game.
bool ReadWhole(const char* key, int32_t& out) {
  const std::string text = IniText(key);
  const std::string context = "CaptureClass.Init: " + IniKey(key);
  if (text.empty()) {
    EngineError("tesks2i: _str=\"\": " + context, "m");
    return false;
  }
  const auto value = TryTextToInt(text);
  if (!value) {
    EngineError("Exception tesks2i: _str=" + text + ": " + context, "m");
    return false;
  }
  // Written only on success, so a failed read leaves the caller's value as it was.
  out = *value;
  return true;
}

// Capture paths are the user's: absolute ones as given, relative ones under the program
// folder.
std::string UnderProgramFolder(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return path;
  return plat::ProgramFolder() + "/" + path;
}

}  // namespace

CaptureClass* CaptureClass::Create(IDirect3DTexture9* texture, FastLogClass* log) {
  // The exchange sets the flag and returns its old value in one step, so two simultaneous calls
  // cannot both pass. A refused call leaves the flag set, since it belongs to the instance that
  // exists.
  if (g_instance.exchange(true)) {
    EngineError("Only one copy of CaptureClass may exists at time", "mhl");
    return nullptr;
  }
  auto* capture = new CaptureClass;
  if (!capture->ReadSettings()) {
    delete capture;  // clears the instance flag
    return nullptr;
  }
  if (texture) {
    capture->texture_ = texture;
    texture->AddRef();
    IDirect3DSurface9* surface = nullptr;
    CheckDXResult(texture->GetSurfaceLevel(0, &surface), "_tex.GetSurfaceLevel(0,surf)", "mhl");
    // Width, height and format are read once here and used for each later encode; the surface
    // itself is not needed after that.
    if (surface) {
      CheckDXResult(surface->GetDesc(&capture->desc_), "surf.GetDesc(SurfDesc)", "mhl");
      surface->Release();
    }
  }
  // The images are made now, so that writing a frame allocates nothing.
  const size_t bytes = 54 + (size_t(capture->desc_.Width) * 3 + 3) / 4 * 4 * capture->desc_.Height;
  // Rows of a 24-bit BMP are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes of
  // colour and takes 16. Without a texture the size comes down to the 54 bytes of headers.
  for (int i = 0; i < capture->devices_; ++i) capture->images_[size_t(i)].reserve(bytes);
  capture->log_ = log;
  return capture;
}

bool CaptureClass::ReadSettings() {
  if (!ReadWhole("capture_fps", fps_) || !ReadWhole("capture_num_devices", devices_)) return false;
  // Must be checked before the interval is computed below, which divides by this value.
  if (fps_ <= 0) {
    EngineError("CaptureClass.Init: " + IniKey("capture_fps") + "=" + NumToStr(fps_) +
                    ": the frames per second must be above 0",
                "m");
    return false;
  }
  if (devices_ < 1 || devices_ > kMaxDevices) {
    EngineError("CaptureClass.Init: " + IniKey("capture_num_devices") + "=" + NumToStr(devices_) +
                    ": the device count must be 1 to 3",
                "m");
    return false;
  }
  // The paths of unused devices are read too, but an empty one is an error only for a device in
  // use.
  for (int i = 0; i < kMaxDevices; ++i) {
    const std::string key = "capture_path_" + std::to_string(i);
    paths_[size_t(i)] = IniText(key.c_str());
    if (i < devices_ && paths_[size_t(i)].empty()) {
      EngineError("CaptureClass.Init: CapturePaths[" + std::to_string(i) + "]=\"\": " + IniKey(key), "m");
      return false;
    }
  }
  // The interval is in microseconds: 25 frames per second give 40000.
  frameIntervalUs_ = 1e6 / fps_;
  timeToNextUs_ = 0;
  return true;
}

CaptureClass::~CaptureClass() {
  // Unlike Stop, this does not consult capture_init, so a run is ended whatever that setting says
  // now.
  if (capturing_) {
    capturing_ = false;
    stop_ = true;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  // The pacing thread goes first because it is the one that hands out jobs. The texture is
  // released after all joins, since WriteFrame reads it on the writers' threads.
  if (pacing_.joinable()) pacing_.join();
  // A writer finishes the frame it holds (and one handed to it) before it ends.
  for (std::thread& writer : writers_)
    if (writer.joinable()) writer.join();
  if (texture_) texture_->Release();
  g_instance = false;
}

std::string CaptureClass::Folder(int device) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return folders_[size_t(device)];
}

void CaptureClass::Log(const std::string& line) {
  if (log_) log_->Add(line);
}

bool CaptureClass::Start() {
  if (Capturing() || IniText("capture_init") == "0") return false;
  int64_t stamp = 0;
  QueryPerformanceCounter(&stamp);
  const std::string run = Int64ToStr(stamp);
  // Collected locally and published once every folder exists, so a failure on a later device
  // leaves the previous run's folders and counters untouched.
  std::array<std::string, kMaxDevices> folders;
  for (int i = 0; i < devices_; ++i) {
    std::string& folder = folders[size_t(i)];
    // The stamp is appended without a separator: "cap/" and 123 give "cap/123", while "cap" gives
    // "cap123".
    folder = paths_[size_t(i)] + run;
    if (!plat::CreateDirectories(UnderProgramFolder(folder))) {
      EngineError("CaptureClass.Start: cannot create the folder \"" + folder + "\" (" +
                      IniKey("capture_path_" + std::to_string(i)) + ")",
                  "m");
      return false;
    }
    folder = UnderProgramFolder(folder) + "/";
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    folders_ = folders;
  }
  // Reset before the pacing thread is made; with stop_ still true PacingLoop would end at once.
  // The frame counter is left alone, as numbering continues.
  skipped_ = 0;
  startStamp_ = stamp;
  timeToNextUs_ = 0;
  copyFailureLogged_ = false;
  frameCopied_ = false;
  stop_ = false;
  capturing_ = true;
  // Writers outlive a run: a later Start finds them joinable and uses them again. A dispatcher
  // replaces them, so none are started then.
  if (!dispatcher_)
    for (int i = 0; i < devices_; ++i)
      if (!writers_[size_t(i)].joinable()) writers_[size_t(i)] = std::thread(&CaptureClass::WriterLoop, this, i);
  if (!pacedByCaller_) pacing_ = std::thread(&CaptureClass::PacingLoop, this);
  Log("CAPTURE: TIMER(BEGIN): " + run);
  return true;
}

void CaptureClass::Stop() {
  if (!Capturing() || IniText("capture_init") == "0") return;
  capturing_ = false;
  {
    // Although stop_ is atomic, it is set under the mutex so that the pacing thread cannot test
    // it, miss the notification and sleep on.
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (pacing_.joinable()) pacing_.join();
  int64_t stamp = 0, frequency = 1;
  QueryPerformanceCounter(&stamp);
  QueryPerformanceFrequency(&frequency);
  const uint32_t total = FrameCounter();
  // The counter spans runs, so the run's share is the difference: with 120 at the last Stop and
  // 200 now, this run wrote 80.
  const uint32_t frames = total - counterAtStop_;
  const double seconds = double(stamp - startStamp_) / double(frequency);
  const double fps = seconds > 0 ? frames / seconds : 0.0;
  Log("CAPTURE: TIMER(END): " + Int64ToStr(stamp) + ", TotalFrames: " + std::to_string(total) +
      ", SkippedFramesNum: " + std::to_string(SkippedFrames()) + ", average fps: " + FloatToGeneral(fps, 6));
  counterAtStop_ = total;
}

void CaptureClass::PacingStep(int64_t elapsedUs) {
  timeToNextUs_ -= double(elapsedUs);
  // Never more than one interval behind: a rate above what the passes can serve gives one
  // frame a pass rather than a debt that grows without end.
  timeToNextUs_ = std::max(timeToNextUs_, -frameIntervalUs_);
  // At 10 frames per second with 30 ms passes, the first timed pass brings the time left from 0 to
  // -30000, so a frame is due and 70000 remain. Three passes later it is -20000, the next frame is
  // due, and the overshoot carries over to leave 80000, which keeps the average rate.
  if (elapsedUs == 0 || timeToNextUs_ > 0) return;
  timeToNextUs_ += frameIntervalUs_;
  if (!frameCopied_.load(std::memory_order_acquire)) {
    skipped_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  for (int i = 0; i < devices_; ++i) {
    // A failed compare-exchange overwrites this with the value it saw, so each device needs a
    // fresh false.
    bool expected = false;
    // The claim and the check are one step: no second writer can take the same image.
    if (busy_[size_t(i)].compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      Dispatch(i);
      return;
    }
  }
  skipped_.fetch_add(1, std::memory_order_acq_rel);
}

void CaptureClass::Dispatch(int device) {
  if (dispatcher_) {
    dispatcher_(device);
    return;
  }
  {
    // Set under the mutex so the writer cannot check its job, find none and then sleep through the
    // wake-up.
    std::lock_guard<std::mutex> hold(mutex_);
    job_[size_t(device)] = true;
  }
  // All are notified because the writers and the pacing thread share one condition variable;
  // waking a single thread could pick the wrong one.
  wake_.notify_all();
}

void CaptureClass::PacingLoop() {
  int64_t frequency = 1;
  QueryPerformanceFrequency(&frequency);
  int64_t elapsedUs = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop_) {
    // PacingStep may reach Dispatch, which takes the same non-recursive mutex, so the lock must be
    // dropped here.
    hold.unlock();
    int64_t stamp = 0;
    QueryPerformanceCounter(&stamp);
    PacingStep(elapsedUs);
    hold.lock();
    wake_.wait_for(hold, std::chrono::milliseconds(kPacingSleepMs), [this] { return stop_.load(); });
    int64_t now = 0;
    QueryPerformanceCounter(&now);
    // Measured from before the step to after the wait, so the step's own time counts. With
    // 10000000 ticks a second, 310000 ticks give 31000 microseconds.
    elapsedUs = (now - stamp) * 1000000 / frequency;
  }
}

void CaptureClass::WriterLoop(int device) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [&] { return job_[size_t(device)] || quit_; });
    // The job is tested before quit_, so a writer woken with both set saves its frame first and
    // ends on the next round.
    if (job_[size_t(device)]) {
      job_[size_t(device)] = false;
      hold.unlock();
      WriteFrame(device);
      hold.lock();
      continue;
    }
    return;  // quit, nothing left to write
  }
}

void CaptureClass::WriteFrame(int device) {
  const size_t d = size_t(device);
  try {
    if (!texture_) {
      RecordFault(device, "CaptureClass.CaptureFrame: tex=nil");
    } else {
      // Raised before the lock and lowered after the unlock, so the count covers the whole time
      // the texture is held; NoteCopyResult uses it to tell a busy texture from a real failure.
      lockHolders_.fetch_add(1, std::memory_order_acq_rel);
      D3DLOCKED_RECT locked{};
      if (FAILED(texture_->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        lockHolders_.fetch_sub(1, std::memory_order_acq_rel);
        skipped_.fetch_add(1, std::memory_order_acq_rel);
      } else {
        const bool encoded = plat::d3dx::EncodeBmp24(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch),
                                                     desc_.Format, desc_.Width, desc_.Height, images_[d]);
        const HRESULT unlocked = texture_->UnlockRect(0);
        lockHolders_.fetch_sub(1, std::memory_order_acq_rel);
        if (FAILED(unlocked)) {
          RecordFault(device, "CaptureClass.CaptureFrame: surf.UnlockRect: " + DXErrorText(unlocked));
        } else if (!encoded) {
          RecordFault(device, "CaptureClass.CaptureFrame: the texture's pixel format cannot be written");
        } else {
          std::string folder;
          {
            std::lock_guard<std::mutex> hold(mutex_);
            folder = folders_[d];
          }
          // The number is taken after encoding succeeds, so a refused lock leaves no gap. A failed
          // file write does use its number up.
          const std::string name = FrameFileName(folder, counter_.fetch_add(1, std::memory_order_acq_rel));
          std::string error;
          if (!plat::WriteFileAtomic(name, images_[d], &error)) RecordFault(device, error);
        }
      }
    }
  } catch (const std::exception& e) {
    RecordFault(device, e.what());
  } catch (...) {
    RecordFault(device, "an unknown fault");
  }
  // Reached after success, a refused lock or a caught fault alike; a claim left set would put the
  // device out of use.
  ReleaseDevice(device);
}

void CaptureClass::RecordFault(int device, const std::string& reason) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (faultPending_) return;  // the first one is reported; later ones follow from it
  faultDevice_ = device;
  fault_ = reason;
  faultPending_ = true;
}

void CaptureClass::ReportFaults() {
  // This runs once a frame, so the usual case is settled without taking the mutex.
  if (!faultPending_.load(std::memory_order_acquire)) return;
  std::string text;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    text = "CAPTURE AV" + std::to_string(faultDevice_) + ": " + fault_;
    faultPending_ = false;
  }
  // Called with the mutex released, so writers are not held up by the report.
  EngineError(text, "mhl");
}

void CaptureClass::NoteCopyResult(HRESULT result) {
  if (SUCCEEDED(result)) {
    // Copies made between runs do not count, or a new run could begin with a stale frame.
    if (Capturing()) frameCopied_.store(true, std::memory_order_release);
    return;
  }
  if (lockHolders_.load(std::memory_order_acquire) > 0) {
    // A writer is reading the texture: the frame is not waited for.
    skipped_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  if (copyFailureLogged_) return;
  copyFailureLogged_ = true;
  Log("CAPTURE: the copy of the frame into the capture texture failed: " + DXErrorText(result));
}

std::string CaptureClass::FrameFileName(const std::string& folder, uint32_t number) {
  char digits[16];
  // Number 42 becomes "000042.bmp"; 1234567 keeps all seven digits.
  std::snprintf(digits, sizeof digits, "%06u", number);
  return folder + digits + ".bmp";
}

std::string CaptureClass::ScreenshotName(const SYSTEMTIME& t, int32_t random) {
  char text[64];
  // After the prefix, 5 March 2024 at 14:07:09.042 with random 17 reads
  // "5-03-24_14-07-09-042_17.bmp".
  std::snprintf(text, sizeof text, "Vantrel_%u-%02u-%02u_%02u-%02u-%02u-%03u_%d.bmp", unsigned(t.wDay),
                unsigned(t.wMonth), unsigned(t.wYear % 100), unsigned(t.wHour), unsigned(t.wMinute),
                unsigned(t.wSecond), unsigned(t.wMilliseconds), int(random));
  return text;
}

bool CaptureClass::Screenshot(IDirect3DSurface9* frame) {
  const char* folder = "screenshots";
  if (!plat::CreateDirectories(folder)) {
    EngineError("CAPTURE S AV1: cannot create the folder \"screenshots\"", "mhl");
    return false;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string name = std::string(folder) + "/" + ScreenshotName(now, MathRandomWhole(1000));
  // A null frame is turned into an error code, so it is reported the same way as a failed save.
  const HRESULT saved = frame ? D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_BMP, frame, nullptr, nullptr)
                              : D3DERR_INVALIDCALL;
  if (FAILED(saved)) EngineError("CAPTURE S AV2: " + name + ": " + DXErrorText(saved), "mhl");
  // The result reflects the setting, not whether the save worked.
  return IniText("capture_init") == "0";
}
