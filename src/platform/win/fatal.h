#pragma once
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the hook runs once, then the
// process ends with a non-zero status by the signal itself.
namespace plat {

using FatalHook = void (*)(int signal);
// How long the hook may take before an alarm ends the process anyway.
constexpr unsigned kFatalHookSeconds = 3;
void InstallFatalSignalHandler(FatalHook hook);
const char* SignalName(int signal);

}  // namespace plat
