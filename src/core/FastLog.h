#pragma once
// The engine log "engine_log.txt" (held in memory, rewritten whole at every flush) and
// the plain text logs, whose writer is switched off.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The folder of every log; "logs/def" until the core sets it next to the program.
extern std::string LogsFolder;

class FastLogClass {
 public:
  explicit FastLogClass(std::string name);  // registers with the flush manager
  ~FastLogClass();
  FastLogClass(const FastLogClass&) = delete;
  FastLogClass& operator=(const FastLogClass&) = delete;

  // Appends the line as it is (engine text; no time stamp).
  void Add(const std::string& line);
  // Rewrites LogsFolder + "/" + name with every line held, each ended by CR LF, as
  // UTF-8. Throws std::ios_base::failure when the file cannot be written.
  void Flush();

  const std::string& Name() const { return name_; }
  std::vector<std::string> Lines() const;

  // The crash path's forms of Add and Flush: they try the lock a bounded number of times
  // and give up (false) rather than wait, since the fault may have struck while this
  // very thread held it.
  bool TryAdd(const std::string& line);
  bool TryFlush();

 private:
  friend struct FastLogTestAccess;
  void Lock() const;
  bool TryLock() const;
  void Unlock() const;
  std::string TextLocked() const;

  std::vector<std::string> lines_;
  std::string name_;
  mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
};

// Every fast log created, in creation order.
class FastLogFlushManClass {
 public:
  void Register(FastLogClass* log);
  void Unregister(FastLogClass* log);
  // Flushes every log in registration order, then frees the manager (shutdown only).
  void FlushAll();

 private:
  std::vector<FastLogClass*> logs_;
  friend void FastLogFlushAllNoThrow();
  friend void FastLogFlushAllForCrash();
};

class LogProviderClass {
 public:
  // Creates the engine log and flushes it at once: "engine_log.txt" exists and is empty
  // from start-up on.
  LogProviderClass();
  ~LogProviderClass();
  FastLogClass* GetLog() { return log_; }

 private:
  FastLogClass* log_;
};

extern FastLogFlushManClass* FastLogFlushMan;
extern LogProviderClass* LogProvider;

// Creates the flush manager and the log provider (the core's start-up).
void CreateEngineLogs();
// The engine log, or nullptr before start-up made it.
FastLogClass* EngineLogOrNull();
// Flushes every registered log, swallowing write failures (fatal paths only).
void FastLogFlushAllNoThrow();
// The fatal-signal handler's flush: a log whose lock cannot be had is skipped.
void FastLogFlushAllForCrash();

// Plain logs: the lines are built and handed to AppendToLogFile, which is switched off.
void WriteLog(const std::string& text);
// Whether the plain logs are written at all: a caller on a hot path builds its line only
// when they are.
bool PlainLogsWritten();
void WriteErrLog(const std::string& text);
void WriteMemLog(const std::string& text);
// The memory log writes only when the settings record enables it.
void SetMemLogEnabled(bool on);
void AppendToLogFile(const std::string& fileName, const std::string& line);
// Creates "log.txt" and "errlog.txt" anew in the logs folder; throws
// std::ios_base::failure when they cannot be created.
void ClearLogFiles();

// Memory stages for the memory log.
std::string MemStatusText();
void MemStageBegin(int64_t& physKb, int64_t& pageKb);
void MemStageEnd(int64_t physBeforeKb, int64_t pageBeforeKb, const std::string& stage, FastLogClass* log);
