#pragma once
// Frame capture and screenshots. While a capture runs, the render engine copies every
// presented frame into the capture texture; a pacing thread decides by the wall clock when
// a frame is due and hands it to the first free writer of up to three output folders
// ("devices"), which saves it as a numbered 24-bit BMP file in the run's folder. Frames that
// come due while every writer is busy are counted as skipped. A screenshot saves the frame
// just presented into "screenshots".
//
// Threads: the main thread starts, stops, reports and takes screenshots; the pacing thread
// claims a device by compare-exchange on its busy flag and wakes that device's standing
// writer, which releases the flag when its file is written. Writers record their faults;
// the main thread reports them at its next frame.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/d3d/d3d9.h"
#include "platform/win/clock.h"

class FastLogClass;

class CaptureClass {
 public:
  static constexpr int kMaxDevices = 3;
  // The pacing thread's pause between two checks.
  static constexpr uint32_t kPacingSleepMs = 30;

  // Reads the settings ("capture_fps", "capture_num_devices", "capture_path_0..2" of the
  // Lua table "ini") and prepares one image per device. Unusable settings or a second
  // instance are reported (naming the key) and give nullptr; the game goes on without
  // capture. The texture gets a reference of the capture's own; `log` may be null.
  static CaptureClass* Create(IDirect3DTexture9* texture, FastLogClass* log);
  // Stops a run, then waits for the writers still saving a frame: the images and the
  // texture go only after them.
  ~CaptureClass();
  CaptureClass(const CaptureClass&) = delete;
  CaptureClass& operator=(const CaptureClass&) = delete;

  // Begins a run (nothing while one runs or while ini "capture_init" is "0"): a folder per
  // device named after the run, the pacing thread, the BEGIN line. False when no run began.
  bool Start();
  // Ends a run (nothing when none runs or "capture_init" is "0"): the pacing thread is
  // joined, the END line written. Numbering goes on across runs.
  void Stop();
  bool Capturing() const { return capturing_.load(std::memory_order_acquire); }

  // One pass of the pacing: `elapsedUs` microseconds passed since the previous pass (0 on
  // the first, which does nothing). When a frame is due it goes to the first device, in
  // order, whose writer is free; with none free, or before the run's first copy into the
  // texture (which still holds an earlier run's frame or nothing), the frame is skipped.
  void PacingStep(int64_t elapsedUs);

  // Main thread, once a frame: a fault a writer recorded is reported now ("CAPTURE AV" and
  // the device number, with the reason; fatal).
  void ReportFaults();
  // Main thread: the result of this frame's copy into the capture texture. A copy refused
  // while a writer holds the texture's lock counts as a skipped frame; any other failure is
  // logged once a run.
  void NoteCopyResult(HRESULT result);

  // Saves the surface (the frame just presented) as "screenshots/Vantrel_<local date and
  // time>_<0..999>.bmp". True when ini "capture_init" is "0": the caller then switches the
  // per-frame capture copy off. Needs no capture object and no capture settings.
  static bool Screenshot(IDirect3DSurface9* frame);
  // "Vantrel_" + d-mm-yy_hh-mm-ss-zzz + "_" + random + ".bmp" (day without a leading zero).
  static std::string ScreenshotName(const SYSTEMTIME& time, int32_t random);
  // The file of frame `number` in `folder`: the number with at least six digits, ".bmp".
  static std::string FrameFileName(const std::string& folder, uint32_t number);

  int32_t Fps() const { return fps_; }
  int32_t DeviceCount() const { return devices_; }
  uint32_t FrameCounter() const { return counter_.load(std::memory_order_acquire); }
  uint32_t SkippedFrames() const { return skipped_.load(std::memory_order_acquire); }
  bool DeviceBusy(int device) const { return busy_[size_t(device)].load(std::memory_order_acquire); }
  // The folder of the current (or last) run of a device, ending in "/".
  std::string Folder(int device) const;

  // --- seams for tests ---
  // Start starts no pacing thread: the caller drives PacingStep.
  void SetPacedByCaller(bool on) { pacedByCaller_ = on; }
  // What a due frame does with the device it claimed, in place of waking the device's
  // writer; the handler (or whoever it hands the frame to) calls ReleaseDevice when done.
  void SetDispatcher(std::function<void(int device)> dispatcher) { dispatcher_ = std::move(dispatcher); }
  void ReleaseDevice(int device) { busy_[size_t(device)].store(false, std::memory_order_release); }
  // The writer's work for a claimed device, on the calling thread; releases the claim.
  void WriteFrame(int device);

 private:
  CaptureClass() = default;
  bool ReadSettings();
  void Dispatch(int device);
  void PacingLoop();
  void WriterLoop(int device);
  void RecordFault(int device, const std::string& reason);
  void Log(const std::string& line);

  // Settings, fixed at creation.
  int32_t fps_ = 10;
  int32_t devices_ = 1;
  std::array<std::string, kMaxDevices> paths_;
  double frameIntervalUs_ = 100000;

  IDirect3DTexture9* texture_ = nullptr;
  D3DSURFACE_DESC desc_{};
  FastLogClass* log_ = nullptr;

  std::atomic<bool> capturing_{false};
  std::atomic<bool> stop_{true};
  int64_t startStamp_ = 0;
  double timeToNextUs_ = 0;  // pacing thread (or the caller driving it) only
  std::atomic<uint32_t> skipped_{0};
  std::atomic<uint32_t> counter_{0};
  uint32_t counterAtStop_ = 0;
  bool copyFailureLogged_ = false;
  std::atomic<bool> frameCopied_{false};  // a copy succeeded in this run
  std::atomic<int32_t> lockHolders_{0};

  std::array<std::atomic<bool>, kMaxDevices> busy_{};
  std::array<std::string, kMaxDevices> images_;  // each touched only by its device's writer

  // Guards the folders, the writers' jobs and the recorded fault.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::array<std::string, kMaxDevices> folders_;
  std::array<bool, kMaxDevices> job_{};
  bool quit_ = false;
  std::atomic<bool> faultPending_{false};
  int faultDevice_ = 0;
  std::string fault_;

  std::thread pacing_;
  std::array<std::thread, kMaxDevices> writers_;
  bool pacedByCaller_ = false;
  std::function<void(int)> dispatcher_;
};
