// The game program. Until the core's start-up sequence lands this opens the main window,
// writes the engine log and runs frames until the window is closed.
#include <SDL.h>

#include <cstdio>

#include "core/EngineError.h"
#include "core/EngineObject.h"
#include "core/FastLog.h"
#include "platform/win/clock.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/win/window.h"

namespace {

bool g_active = true;

[[noreturn]] void Shutdown() {
  FastLogFlushAllNoThrow();
  EODestroyManager().Process();
  EODestroyManager().FreeList();
  plat::EndProcess(0);
}

LRESULT WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SYSCOMMAND:
      if (wp == SC_SCREENSAVE || wp == SC_MONITORPOWER) return 0;
      break;
    case WM_DESTROY:
      g_active = false;
      Shutdown();
    case WM_ACTIVATE:
      g_active = HIWORD(wp) == 0;
      break;
    case WM_KILLFOCUS:
      g_active = false;
      break;
    default:
      break;
  }
  return DefWindowProc(wnd, msg, wp, lp);
}

}  // namespace

int main(int, char**) {
  InstallCrashHandler();
  SetShutdownHook([] { Shutdown(); });

  LogsFolder = plat::ProgramFolder() + "\\logs";
  plat::CreateDirectories(LogsFolder);
  ClearLogFiles();
  CreateEngineLogs();

  WindowDesc desc;
  desc.caption = "Vantrel";
  desc.clientWidth = 1024;
  desc.clientHeight = 768;
  desc.proc = WndProc;
  std::string error;
  HWND wnd = CreatePlatformWindow(desc, &error);
  if (!wnd) {
    MessageBoxA(W1251("Ошибка создания окна приложения.\rПопробуйте сменить настройки окна") + " (" + error + ")",
                W1251("Ошибка"), MB_ICONWARNING);
    plat::EndProcess(1);
  }
  ShowAndFocusWindow(wnd);
  EngineLogOrNull()->Add("main window created");
  FastLogFlushAllNoThrow();

  for (;;) {
    if (g_active) {
      SDL_Delay(16);
      EODestroyManager().Process();
    } else {
      Sleep(1000);
    }
    PumpMessages();
  }
}
