#include "core/EngineError.h"

#include <atomic>
#include <cstdio>

#include "core/FastLog.h"
#include "platform/win/dxerr.h"
#include "platform/win/fatal.h"
#include "platform/win/msgbox.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

const char* const kErrorBoxCaption = "Vantrel: error message";

namespace {

std::atomic<VoidHook> g_deviceRelease{nullptr};
std::atomic<VoidHook> g_shutdown{nullptr};

class DefaultSink : public IErrorSink {
 public:
  void ReleaseRenderDevice() override {
    if (VoidHook h = g_deviceRelease.load()) h();
  }
  void ShowBox(const std::string& text, const std::string& caption, UINT flags) override {
    MessageBoxA(text, caption, flags);
  }
  void Shutdown() override {
    if (VoidHook h = g_shutdown.load()) h();
    // No core yet (or its shutdown came back): keep the log, then end.
    FastLogFlushAllNoThrow();
    plat::EndProcess(1);
  }
  void EndProcess(int status) override {
    FastLogFlushAllNoThrow();
    plat::EndProcess(status);
  }
};

DefaultSink g_defaultSink;
std::atomic<IErrorSink*> g_sink{&g_defaultSink};

bool HasFlag(const std::string& flags, char letter) { return flags.find(letter) != std::string::npos; }

std::string Hex(HRESULT code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", unsigned(code));
  return buf;
}

thread_local const char* t_step = nullptr;
std::atomic<const char*> g_mainStep{nullptr};
CrashDumpHook g_crashDump = nullptr;

void OnFatalSignal(int sig) {
  const char* step = g_mainStep.load();
  std::string line = std::string("Fatal signal ") + plat::SignalName(sig) + " in step: " + (step ? step : "(none)");
  std::fprintf(stderr, "%s\n", line.c_str());
  // Never wait here: the fault may have struck inside the log while it was locked.
  if (FastLogClass* log = EngineLogOrNull()) log->TryAdd(line);
  if (g_crashDump) g_crashDump();
  FastLogFlushAllForCrash();
}

}  // namespace

void SetErrorSink(IErrorSink* sink) { g_sink.store(sink ? sink : &g_defaultSink); }
IErrorSink& ErrorSink() { return *g_sink.load(); }
void SetRenderDeviceReleaseHook(VoidHook hook) { g_deviceRelease.store(hook); }
void SetShutdownHook(VoidHook hook) { g_shutdown.store(hook); }

void EngineError(const std::string& message, const std::string& flags) {
  WriteErrLog(message);
  // The error log is switched off; stderr keeps a trace of every report, so one made
  // without a box (or with a box nobody reads) is not lost.
  std::fprintf(stderr, "EngineError [%s]: %s\n", flags.c_str(), plat::Cp1251ToUtf8(message).c_str());
  bool show = HasFlag(flags, 'm');
  bool halt = HasFlag(flags, 'h');
  if (show) {
    // The device is released only when a halt follows: a game that goes on after the box
    // would draw its next frame with a released device.
    if (halt) ErrorSink().ReleaseRenderDevice();
    ErrorSink().ShowBox(message, kErrorBoxCaption, MB_ICONERROR);
  }
  if (halt) ErrorSink().Shutdown();
}

std::string DXErrorText(HRESULT code) {
  std::string name, description;
  if (!plat::LookupResultText(code, name, description))
    return "Unknown result 0x" + Hex(code) + "\n(Description for 0x" + Hex(code) + " is not available.)";
  return name + "\n(" + description + ")";
}

void DXResultError(const std::string& message, HRESULT code, const std::string& flags) {
  EngineError(message + "\r" + DXErrorText(code), flags);
}

void CheckDXResult(HRESULT code, const std::string& message, const std::string& flags) {
  if (code != 0) DXResultError(message, code, flags);
}

void ShowErrorBox(const std::string& text) { ErrorSink().ShowBox(text, kErrorBoxCaption, MB_ICONERROR); }

void ShowDXError(HRESULT code, const std::string& message) {
  if (code == 0) return;
  ShowErrorBox(message + "\r" + DXErrorText(code));
}

StepScope::StepScope(const char* name) : previous_(t_step) {
  t_step = name;
  g_mainStep.store(name);
}

StepScope::~StepScope() {
  t_step = previous_;
  g_mainStep.store(previous_);
}

const char* CurrentStepName() { return t_step; }

void InstallCrashHandler(CrashDumpHook dump) {
  g_crashDump = dump;
  plat::InstallFatalSignalHandler(OnFatalSignal);
}
