/*
 * Collects log lines in memory under a small spin lock and turns them into files only when a log
 * is flushed. Logs enlist themselves with the flush manager when they are constructed, so the
 * manager has to exist first; CreateEngineLogs keeps that order. Ordinary flushes wait for the
 * lock and throw on a failed write, while the crash path goes through the Try forms, which give up
 * instead. The remaining functions build time-stamped or memory-usage lines for the plain logs.
 */
#include "core/FastLog.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <ios>
#include <thread>

#include "platform/win/paths.h"
#include "platform/win/text.h"

std::string LogsFolder = "logs/def";
FastLogFlushManClass* FastLogFlushMan = nullptr;
LogProviderClass* LogProvider = nullptr;

namespace {
// Whether the memory log is on (the settings record's EnableMemLog).
bool g_memLogEnabled = false;
}

void SetMemLogEnabled(bool on) { g_memLogEnabled = on; }

// A log constructed while there is no manager stays unregistered, even if a manager is created
// later.
FastLogClass::FastLogClass(std::string name) : name_(std::move(name)) {
  if (FastLogFlushMan) FastLogFlushMan->Register(this);
}

FastLogClass::~FastLogClass() {
  if (FastLogFlushMan) FastLogFlushMan->Unregister(this);
}

// Not recursive: a thread that already holds the lock and calls this again spins forever.
void FastLogClass::Lock() const {
  // A taker yields its time slice while another thread holds the lock.
  while (lock_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

bool FastLogClass::TryLock() const {
  // Enough tries for another thread to finish its one push_back or copy; the holder may
  // also be the faulting thread itself, which never lets go.
  for (int i = 0; i < 1000; ++i) {
    if (!lock_.test_and_set(std::memory_order_acquire)) return true;
    std::this_thread::yield();
  }
  return false;
}

void FastLogClass::Unlock() const { lock_.clear(std::memory_order_release); }

// On false the line is dropped, not kept for later.
bool FastLogClass::TryAdd(const std::string& line) {
  if (!TryLock()) return false;
  lines_.push_back(line);
  Unlock();
  return true;
}

void FastLogClass::Add(const std::string& line) {
  Lock();
  lines_.push_back(line);
  Unlock();
}

std::vector<std::string> FastLogClass::Lines() const {
  Lock();
  std::vector<std::string> copy = lines_;
  Unlock();
  return copy;
}

// The caller must hold the lock, since this walks lines_ directly. Lines are stored as CP1251 and
// converted only here.
std::string FastLogClass::TextLocked() const {
  std::string text;
  for (const auto& l : lines_) {
    text += plat::Cp1251ToUtf8(l);
    text += "\r\n";
  }
  return text;
}

void FastLogClass::Flush() {
  Lock();
  // The text is built under the lock but written after it is released, so a slow disk does not
  // hold up Add. A line added in between waits for the next flush.
  std::string text = TextLocked();
  Unlock();
  std::string error;
  if (!plat::WriteFileAtomic(LogsFolder + "/" + name_, text, &error))
    throw std::ios_base::failure("FastLogClass.Flush: " + error);
}

// False means either that the lock was not had or that the write failed.
bool FastLogClass::TryFlush() {
  if (!TryLock()) return false;
  std::string text = TextLocked();
  Unlock();
  return plat::WriteFileAtomic(LogsFolder + "/" + name_, text);
}

void FastLogFlushManClass::Register(FastLogClass* log) { logs_.push_back(log); }

void FastLogFlushManClass::Unregister(FastLogClass* log) { std::erase(logs_, log); }

void FastLogFlushManClass::FlushAll() {
  for (FastLogClass* log : logs_) log->Flush();
  // The global is cleared before the delete so that logs destroyed later skip Unregister instead
  // of calling a freed manager.
  if (FastLogFlushMan == this) FastLogFlushMan = nullptr;
  delete this;
}

LogProviderClass::LogProviderClass() : log_(new FastLogClass("engine_log.txt")) { log_->Flush(); }

LogProviderClass::~LogProviderClass() { delete log_; }

void CreateEngineLogs() {
  // The manager comes first so that the provider's engine log registers with it. A repeated call
  // changes nothing.
  if (!FastLogFlushMan) FastLogFlushMan = new FastLogFlushManClass;
  if (!LogProvider) LogProvider = new LogProviderClass;
}

FastLogClass* EngineLogOrNull() { return LogProvider ? LogProvider->GetLog() : nullptr; }

void FastLogFlushAllNoThrow() {
  if (FastLogFlushMan) {
    for (FastLogClass* log : FastLogFlushMan->logs_) {
      // Caught per log, so one failed write does not keep the others from being flushed.
      try {
        log->Flush();
      } catch (...) {
      }
    }
  } else if (FastLogClass* log = EngineLogOrNull()) {
    try {
      log->Flush();
    } catch (...) {
    }
  }
}

void FastLogFlushAllForCrash() {
  if (FastLogFlushMan) {
    for (FastLogClass* log : FastLogFlushMan->logs_) log->TryFlush();
  } else if (FastLogClass* log = EngineLogOrNull()) {
    // With the manager gone, after FlushAll for instance, the engine log is still reached through
    // the provider.
    log->TryFlush();
  }
}

namespace {
std::string TimeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Available physical memory and swap, kB, from the kernel's meminfo.
void ReadMemory(int64_t& physKb, int64_t& pageKb) {
  physKb = pageKb = 0;
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value;
  std::string unit;
  while (in >> key >> value) {
    // Swallows the rest of the line, with or without a unit, so the next read starts at a key.
    // Figures not found stay 0.
    std::getline(in, unit);
    if (key == "MemAvailable:") physKb = value;
    else if (key == "SwapFree:") pageKb = value;
  }
}
}  // namespace

void AppendToLogFile(const std::string&, const std::string&) {
  // Switched off: the plain logs are never written.
}

bool PlainLogsWritten() { return false; }

void WriteLog(const std::string& text) { AppendToLogFile("log.txt", TimeOfDay() + ": " + text); }
void WriteErrLog(const std::string& text) { AppendToLogFile("errlog.txt", TimeOfDay() + ": " + text); }
void WriteMemLog(const std::string& text) {
  if (g_memLogEnabled) AppendToLogFile("memlog.xls", text);
}

void ClearLogFiles() {
  for (const char* name : {"log.txt", "errlog.txt"}) {
    std::string path = plat::NativePath(LogsFolder + "\\" + name);
    // Truncation empties an existing file. A failure on log.txt throws before errlog.txt is
    // touched.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::ios_base::failure("ClearLogFiles: cannot create \"" + path + "\"");
  }
}

std::string MemStatusText() {
  int64_t phys, page;
  ReadMemory(phys, page);
  return "dwAvailPhys: " + std::to_string(phys) + " kb, dwAvailPageFile: " + std::to_string(page) + " kb";
}

void MemStageBegin(int64_t& physKb, int64_t& pageKb) { ReadMemory(physKb, pageKb); }

void MemStageEnd(int64_t physBeforeKb, int64_t pageBeforeKb, const std::string& stage, FastLogClass* log) {
  int64_t phys, page;
  ReadMemory(phys, page);
  // Before minus now, so a positive figure is memory used up by the stage: 500000 kB before and
  // 480000 after gives 20000, and memory given back shows as negative.
  std::string line = stage + "\tphys_mem\t" + std::to_string(physBeforeKb - phys) + "\tkb\tswap\t" +
                     std::to_string(pageBeforeKb - page) + "\tkb";
  // A given log receives the line whether or not the memory log is enabled; only the fallback
  // checks that switch.
  if (log)
    log->Add(line);
  else
    WriteMemLog(line);
}
