#include "platform/win/fatal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <atomic>

namespace plat {
namespace {

std::atomic<FatalHook> g_hook{nullptr};
std::atomic<bool> g_inHook{false};
volatile sig_atomic_t g_fatalSignal = 0;
alignas(16) char g_altStack[64 * 1024];

// Ends the process by `sig` with its default action, even from inside its own handler.
void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// The hook writes what it can; should it hang (a lock or the heap held by the faulting
// code), the alarm ends the process by the original signal all the same.
void OnAlarm(int) { EndBySignal(g_fatalSignal ? int(g_fatalSignal) : SIGABRT); }

void OnFatal(int sig) {
  // SA_RESETHAND has put the default action back; a second fault inside the hook ends
  // the process by it.
  FatalHook hook = g_hook.load();
  if (hook && !g_inHook.exchange(true)) {
    g_fatalSignal = sig;
    struct sigaction sa{};
    sa.sa_handler = OnAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    ::sigaction(SIGALRM, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::alarm(kFatalHookSeconds);
    hook(sig);
  }
  EndBySignal(sig);
}

}  // namespace

void InstallFatalSignalHandler(FatalHook hook) {
  g_hook.store(hook);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof(g_altStack);
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_handler = OnFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

}  // namespace plat
