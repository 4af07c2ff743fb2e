#pragma once
// The sound thread, and the hand-off of the errors raised on it.
//
// The sound thread never shows a box, releases the device or runs the shutdown: what
// fails there is recorded, and the main thread reports it at its next sound tick.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/types.h"

using TSoundThreadProc = void (*)(void* userData);

class TSoundThread {
 public:
  // Created suspended: nothing runs until Resume.
  TSoundThread(TSoundThreadProc callback, void* userData, uint32_t intervalMs);
  // Terminates and waits.
  ~TSoundThread();
  TSoundThread(const TSoundThread&) = delete;
  TSoundThread& operator=(const TSoundThread&) = delete;

  void Resume();
  // Asks the thread to end; it ends after the pass it is running.
  void Terminate();
  // Waits until the thread has ended (at once when it never ran).
  void WaitFor();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  uint32_t Interval() const { return interval_; }

 private:
  // Until terminated: the callback, then a sleep of the interval on the program clock.
  void Execute();

  TSoundThreadProc callback_;
  void* userData_;
  uint32_t interval_;
  std::atomic<bool> terminated_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

// True on a thread run by TSoundThread.
bool OnSoundThread();

// The error routine as the sound code calls it: on the main thread it reports at once
// (EngineError); on the sound thread it only records the report.
void SoundError(const std::string& message, const std::string& flags);
// The box of a failed device call (ShowDXError), likewise.
void SoundDXError(HRESULT code, const std::string& message);

// Main thread, once per sound tick: reports what the sound thread recorded, oldest first.
void ReportSoundThreadErrors();
size_t PendingSoundThreadErrors();
