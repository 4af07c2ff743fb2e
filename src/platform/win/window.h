#pragma once
// The main window and its messages, on SDL2. Events of the window are delivered to a
// window procedure as the messages the engine's design handles; input events go to the
// observers the input layer registers.
#include <functional>
#include <string>

#include "platform/win/types.h"

union SDL_Event;
struct SDL_Window;

struct PlatformWindow;
using HWND = PlatformWindow*;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM MakeActivateParam(WPARAM state, bool minimised) { return state | (minimised ? 0x10000u : 0u); }
constexpr WORD HIWORD(WPARAM w) { return WORD((w >> 16) & 0xFFFF); }
constexpr WORD LOWORD(WPARAM w) { return WORD(w & 0xFFFF); }

struct WindowDesc {
  std::string caption;  // engine text (Windows-1251)
  int clientWidth = 1024;
  int clientHeight = 768;
  bool fullScreen = false;
  WNDPROC proc = nullptr;
};

// Creates the window with an OpenGL-capable surface; nullptr (and `error` set) on failure.
HWND CreatePlatformWindow(const WindowDesc& desc, std::string* error = nullptr);
// Sends WM_DESTROY to the procedure, then destroys the window.
void DestroyWindow(HWND wnd);
void ShowAndFocusWindow(HWND wnd);
void MinimiseWindow(HWND wnd);
void SetWindowCaption(HWND wnd, const std::string& caption);
SDL_Window* SdlWindowOf(HWND wnd);
void GetClientSize(HWND wnd, int& width, int& height);
// The default handling of a message: WM_CLOSE destroys the window.
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
// Delivers a message to the window's procedure, as the platform would.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

// Handles every pending event once: window events become messages to the procedure,
// input events go to the observers. Returns the number of events handled.
int PumpMessages();

// Input observers (the input layer): called for every event the pump takes.
using EventObserver = std::function<void(const SDL_Event&)>;
int AddEventObserver(EventObserver observer);
void RemoveEventObserver(int id);

namespace plat {
// Starts SDL's video (once); false with `error` when no video driver works.
bool EnsureVideo(std::string* error = nullptr);
}  // namespace plat
