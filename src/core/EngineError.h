#pragma once
// The one error routine of the engine and the checks around it.
//
// Flags are letters anywhere in a string: "m" shows the message, "h" halts through the
// core's shutdown, "l" only names the log line (which is written whatever the flags).
// What "m" and "h" do is reached through one sink, so tests can watch the fatal paths
// without ending the test run.
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/win/types.h"

// The text of the caption of error boxes.
extern const char* const kErrorBoxCaption;  // "Vantrel: error message"

class IErrorSink {
 public:
  virtual ~IErrorSink() = default;
  // Releases the render device (before a box that precedes a halt).
  virtual void ReleaseRenderDevice() = 0;
  // Shows a message box and waits until it is closed. Text and caption are engine text.
  virtual void ShowBox(const std::string& text, const std::string& caption, UINT flags) = 0;
  // The core's orderly shutdown. Never returns in the game; a test sink may return.
  virtual void Shutdown() = 0;
  // Ends the process at once, without the shutdown sequence. A test sink may return.
  virtual void EndProcess(int status) = 0;
};

// The sink in use; nullptr restores the default (platform message box, the registered
// device-release and shutdown hooks).
void SetErrorSink(IErrorSink* sink);
IErrorSink& ErrorSink();

// Hooks of the default sink, set by the subsystems that own them.
using VoidHook = void (*)();
void SetRenderDeviceReleaseHook(VoidHook hook);
void SetShutdownHook(VoidHook hook);

// A fault the guarded steps catch: the port's form of an access violation.
class EngineFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void EngineError(const std::string& message, const std::string& flags);

void CheckDXResult(HRESULT code, const std::string& message, const std::string& flags);
void DXResultError(const std::string& message, HRESULT code, const std::string& flags);
std::string DXErrorText(HRESULT code);
void ShowDXError(HRESULT code, const std::string& message);
void ShowErrorBox(const std::string& text);

// Runs `step`; a C++ exception escaping it is reported through EngineError with `text`
// and `flags` (the design's "AV" guard). True when the step ran through.
template <class Fn>
bool Guarded(const char* text, const char* flags, Fn&& step) {
  try {
    step();
    return true;
  } catch (...) {
    EngineError(text, flags);
    return false;
  }
}

// The name of the step the main thread is running, for the fatal-signal report.
class StepScope {
 public:
  explicit StepScope(const char* name);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  const char* previous_;
};
const char* CurrentStepName();

// Installs the fatal-signal handler: flushes every engine log, adds the name of the
// running step (and the crash dump of the registered writer) to the engine log, then
// the process ends by the signal.
using CrashDumpHook = void (*)();
void InstallCrashHandler(CrashDumpHook dump = nullptr);
