#pragma once
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the hook runs once, then the
// process ends with a non-zero status by the signal itself.
namespace plat {

using FatalHook = void (*)(int signal);
void InstallFatalSignalHandler(FatalHook hook);
const char* SignalName(int signal);

}  // namespace plat
