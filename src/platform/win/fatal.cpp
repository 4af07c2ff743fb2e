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
alignas(16) char g_altStack[64 * 1024];

void OnFatal(int sig) {
  // SA_RESETHAND has put the default action back; a second fault inside the hook ends
  // the process by it.
  FatalHook hook = g_hook.load();
  if (hook && !g_inHook.exchange(true)) hook(sig);
  ::raise(sig);
  ::_exit(128 + sig);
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
