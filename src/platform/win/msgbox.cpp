/*
 * Reports a message as a line on stderr and then, where a display can be expected, as an SDL box
 * that holds the caller until it is closed. The result is IDOK on both paths, so it carries no
 * choice made by the user.
 */
#include "platform/win/msgbox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win/text.h"

namespace plat {

// The icon is a value in the 0xF0 field, not a set of bits: 0x30 & 0x10 is non-zero, so a bit test
// would take a warning for an error.
std::string MessageBoxFallbackText(const std::string& text, const std::string& caption, UINT flags) {
  const char* kind = (flags & 0xF0) == MB_ICONERROR ? "error" : (flags & 0xF0) == MB_ICONWARNING ? "warning" : "message";
  return "[" + std::string(kind) + "] " + Cp1251ToUtf8(caption) + ": " + Cp1251ToUtf8(text) + "\n";
}

}  // namespace plat

int MessageBoxA(const std::string& text, const std::string& caption, UINT flags) {
  std::string line = plat::MessageBoxFallbackText(text, caption, flags);
  // Always leave a trace on stderr: a box on a display nobody watches must not be the
  // only record of a failure.
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  bool headless = (!display || !*display) && (!wayland || !*wayland);
  // The last variable counts as soon as it is set, even to an empty value.
  if (headless || (driver && std::string(driver) == "offscreen") || std::getenv("VANTREL_NO_MSGBOX")) return IDOK;

  Uint32 sdlFlags = SDL_MESSAGEBOX_INFORMATION;
  if ((flags & 0xF0) == MB_ICONERROR) sdlFlags = SDL_MESSAGEBOX_ERROR;
  else if ((flags & 0xF0) == MB_ICONWARNING) sdlFlags = SDL_MESSAGEBOX_WARNING;
  std::string t = plat::Cp1251ToUtf8(text);
  std::string c = plat::Cp1251ToUtf8(caption);
  SDL_ShowSimpleMessageBox(sdlFlags, c.c_str(), t.c_str(), nullptr);
  return IDOK;
}
