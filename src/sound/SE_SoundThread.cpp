#include "sound/SE_SoundThread.h"

#include <chrono>
#include <deque>

#include "core/EngineError.h"
#include "platform/win/clock.h"

namespace {

thread_local bool t_onSoundThread = false;

struct PendingError {
  bool box;  // a device-call box (ShowDXError) rather than the error routine
  HRESULT code;
  std::string message;
  std::string flags;
};

// A failing refill repeats every pass; the first reports are the ones that matter.
constexpr size_t kMaxPending = 32;

std::mutex g_pendingMutex;
std::deque<PendingError> g_pending;

void Record(PendingError e) {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  if (g_pending.size() < kMaxPending) g_pending.push_back(std::move(e));
}

}  // namespace

bool OnSoundThread() { return t_onSoundThread; }

void SoundError(const std::string& message, const std::string& flags) {
  if (OnSoundThread())
    Record({false, 0, message, flags});
  else
    EngineError(message, flags);
}

void SoundDXError(HRESULT code, const std::string& message) {
  if (code == 0) return;
  if (OnSoundThread())
    Record({true, code, message, ""});
  else
    ShowDXError(code, message);
}

void ReportSoundThreadErrors() {
  // Called every frame: nothing is made when nothing is pending.
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    if (g_pending.empty()) return;
  }
  std::deque<PendingError> batch;
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    batch.swap(g_pending);
  }
  for (const PendingError& e : batch) {
    if (e.box)
      ShowDXError(e.code, e.message);
    else
      EngineError(e.message, e.flags);
  }
}

size_t PendingSoundThreadErrors() {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  return g_pending.size();
}

TSoundThread::TSoundThread(TSoundThreadProc callback, void* userData, uint32_t intervalMs)
    : callback_(callback), userData_(userData), interval_(intervalMs) {}

TSoundThread::~TSoundThread() {
  Terminate();
  WaitFor();
}

void TSoundThread::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable() || Terminated()) return;
  thread_ = std::thread([this] { Execute(); });
}

void TSoundThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void TSoundThread::WaitFor() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    t.swap(thread_);
  }
  if (t.joinable()) t.join();
}

void TSoundThread::Execute() {
  t_onSoundThread = true;
  while (!Terminated()) {
    // Passes start every interval on the program clock (so a test clock paces the
    // thread), counted from the start of the previous pass; the wait itself ends early
    // when the thread is terminated.
    const uint32_t start = GetTickCount();
    try {
      if (callback_) callback_(userData_);
    } catch (...) {
      SoundError("TSoundThread.Execute: AV", "mhl");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (!Terminated()) {
      uint32_t elapsed = GetTickCount() - start;
      if (elapsed >= interval_) break;
      wake_.wait_for(lock, std::chrono::milliseconds(interval_ - elapsed));
    }
  }
}
