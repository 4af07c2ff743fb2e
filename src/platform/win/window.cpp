/*
 * Puts one SDL2 window behind a Win32-style handle and turns SDL events into window messages.
 * PumpMessages drains the SDL queue: a quit or window event goes through Deliver to the window's
 * own procedure, or to DefWindowProc when it has none, and then the same event goes to the
 * registered observers. CreatePlatformWindow points g_window, the receiver of those messages, at
 * the new window; DestroyWindow clears it and frees the handle.
 */
#include "platform/win/window.h"

#include <SDL.h>

#include <algorithm>
#include <vector>
#include <mutex>

#include "platform/win/text.h"

struct PlatformWindow {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  bool destroyed = false;
};

namespace {

// Removal during delivery only clears the slot; slots are compacted between events, so
// delivering an event allocates nothing.
std::vector<std::pair<int, EventObserver>>& Observers() {
  static std::vector<std::pair<int, EventObserver>> observers;
  return observers;
}
int g_nextObserver = 1;
// A depth rather than a flag: an observer may pump messages itself, and slots may be erased only
// when the outermost delivery has ended, or its index would shift.
int g_delivering = 0;
PlatformWindow* g_window = nullptr;  // the game has one window; events go to it

LRESULT Deliver(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!wnd || wnd->destroyed) return 0;
  if (wnd->proc) return wnd->proc(wnd, msg, wp, lp);
  return DefWindowProc(wnd, msg, wp, lp);
}

}  // namespace

namespace plat {
bool EnsureVideo(std::string* error) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // SDL reads this hint while video starts, so it has to be set before SDL_InitSubSystem.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  return true;
}
}  // namespace plat

HWND CreatePlatformWindow(const WindowDesc& desc, std::string* error) {
  if (!plat::EnsureVideo(error)) return nullptr;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (desc.fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
  std::string caption = plat::Cp1251ToUtf8(desc.caption);
  SDL_Window* w = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   desc.clientWidth, desc.clientHeight, flags);
  if (!w) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // The screen saver stays off while the game runs.
  SDL_DisableScreenSaver();
  auto* pw = new PlatformWindow;
  pw->sdl = w;
  pw->proc = desc.proc;
  g_window = pw;
  return pw;
}

void DestroyWindow(HWND wnd) {
  if (!wnd || wnd->destroyed) return;
  // The procedure gets WM_DESTROY while the SDL window still exists, so it can still use the
  // handle. After this function returns the handle is freed and callers must drop it.
  Deliver(wnd, WM_DESTROY, 0, 0);
  wnd->destroyed = true;
  if (wnd->sdl) SDL_DestroyWindow(wnd->sdl);
  wnd->sdl = nullptr;
  if (g_window == wnd) g_window = nullptr;
  delete wnd;
}

void ShowAndFocusWindow(HWND wnd) {
  if (!wnd || !wnd->sdl) return;
  SDL_ShowWindow(wnd->sdl);
  SDL_RaiseWindow(wnd->sdl);
}

void MinimiseWindow(HWND wnd) {
  if (wnd && wnd->sdl) SDL_MinimizeWindow(wnd->sdl);
}

void SetWindowCaption(HWND wnd, const std::string& caption) {
  if (wnd && wnd->sdl) SDL_SetWindowTitle(wnd->sdl, plat::Cp1251ToUtf8(caption).c_str());
}

SDL_Window* SdlWindowOf(HWND wnd) { return wnd ? wnd->sdl : nullptr; }

void GetClientSize(HWND wnd, int& width, int& height) {
  width = height = 0;
  if (wnd && wnd->sdl) SDL_GetWindowSize(wnd->sdl, &width, &height);
}

LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(wnd);
  return 0;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) { return Deliver(wnd, msg, wp, lp); }

int PumpMessages() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  int handled = 0;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    ++handled;
    // Read again for each event, because a WM_CLOSE delivered for an earlier one may have
    // destroyed the window. SDL can send both a close and a quit for the last window; the second
    // then finds null here.
    HWND wnd = g_window;
    if (ev.type == SDL_QUIT) {
      if (wnd) Deliver(wnd, WM_CLOSE, 0, 0);
    } else if (ev.type == SDL_WINDOWEVENT && wnd) {
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Deliver(wnd, WM_CLOSE, 0, 0); break;
        // The parameter is 0x10000: low word 0 for inactive, high word 1 for minimised.
        case SDL_WINDOWEVENT_MINIMIZED: Deliver(wnd, WM_ACTIVATE, MakeActivateParam(WA_INACTIVE, true), 0); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED: Deliver(wnd, WM_ACTIVATE, MakeActivateParam(WA_ACTIVE, false), 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: Deliver(wnd, WM_KILLFOCUS, 0, 0); break;
        default: break;
      }
    }
    // Observers run after the window's message, so when the event closed the window they already
    // find it gone.
    ++g_delivering;
    auto& observers = Observers();
    for (size_t i = 0; i < observers.size(); ++i)
      if (observers[i].second) observers[i].second(ev);
    --g_delivering;
    if (g_delivering == 0)
      std::erase_if(observers, [](const auto& o) { return !o.second; });
  }
  return handled;
}

int AddEventObserver(EventObserver observer) {
  int id = g_nextObserver++;
  Observers().emplace_back(id, std::move(observer));
  return id;
}

void RemoveEventObserver(int id) {
  auto& observers = Observers();
  for (auto& o : observers)
    if (o.first == id) o.second = nullptr;
  if (g_delivering == 0) std::erase_if(observers, [](const auto& o) { return !o.second; });
}
