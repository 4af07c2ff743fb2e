// The game program: the core's start-up, then the main loop, which ends only through the
// orderly shutdown or the end of the process.
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/EngineError.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "scene/UpdaterManager.h"
#include "script/EngineHost.h"

int main(int argc, char** argv) {
  InstallCrashHandler();
  // Every engine path is relative to the program folder, whatever its name.
  std::string error;
  if (!plat::EnterProgramFolder(&error)) {
    MessageBoxA(plat::Utf8ToCp1251(error), kErrorBoxCaption, MB_ICONERROR);
    return 1;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(plat::Utf8ToCp1251(argv[i]));
  // Registrants of every subsystem reach the updater manager from the start.
  CreateUpdaterManager();
  static EngineHost host;
  TCore* core = new TCore(host, std::move(args));
  // A report with the halt flag ends the game through its orderly shutdown, as a failure.
  SetShutdownHook([] {
    if (Core) Core->Shutdown(1);
  });
  if (!core->Init()) return 1;
  core->Run();
}
