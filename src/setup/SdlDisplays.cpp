#include <SDL.h>

#include "platform/win/text.h"
#include "setup/SetupDisplays.h"
#include "setup/TSetupConfig.h"

namespace setup {

namespace {

// 32-bit pixels with 8 bits for each of red, green and blue: what the game's back buffer uses.
bool IsTrueColour32(Uint32 format) {
  return !SDL_ISPIXELFORMAT_FOURCC(format) && SDL_BYTESPERPIXEL(format) == 4 && SDL_BITSPERPIXEL(format) >= 24 &&
         SDL_PIXELTYPE(format) == SDL_PIXELTYPE_PACKED32;
}

}  // namespace

TSdlDisplays::TSdlDisplays() { videoUp_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

TSdlDisplays::~TSdlDisplays() {
  if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool TSdlDisplays::Available() { return videoUp_ && SDL_GetNumVideoDisplays() > 0; }

int TSdlDisplays::AdapterCount() {
  if (!videoUp_) return 0;
  int n = SDL_GetNumVideoDisplays();
  return n > 0 ? n : 0;
}

std::string TSdlDisplays::AdapterDescription(int ordinal) {
  const char* name = videoUp_ ? SDL_GetDisplayName(ordinal) : nullptr;
  std::string text = name ? plat::Utf8ToCp1251(name) : std::string();
  if (text.empty()) text = "Display " + std::to_string(ordinal);
  return text;
}

std::vector<TDisplayMode> TSdlDisplays::Modes(int ordinal) {
  std::vector<TDisplayMode> modes;
  if (!videoUp_) return modes;
  auto add = [&](const SDL_DisplayMode& m) {
    if (m.w <= 0 || m.h <= 0 || !IsTrueColour32(m.format)) return;
    TDisplayMode mode{m.w, m.h, m.refresh_rate, SETUP_FORMAT_X8R8G8B8};
    // Two 32-bit layouts of one size and rate are one mode to the game.
    for (const auto& k : modes)
      if (k.Width == mode.Width && k.Height == mode.Height && k.RefreshRate == mode.RefreshRate) return;
    modes.push_back(mode);
  };
  int count = SDL_GetNumDisplayModes(ordinal);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(ordinal, i, &m) == 0) add(m);
  }
  // Some video drivers list no switchable modes; the display's current mode always works.
  SDL_DisplayMode desktop;
  if (modes.empty() && SDL_GetDesktopDisplayMode(ordinal, &desktop) == 0) add(desktop);
  return modes;
}

bool TSdlDisplays::MultiSampleSupported(int ordinal, int samples, bool windowed) {
  (void)windowed;  // OpenGL offers the same pixel formats to windows and full screen
  if (!videoUp_) return false;
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  bool ok = false;
  SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED_DISPLAY(ordinal), SDL_WINDOWPOS_UNDEFINED_DISPLAY(ordinal),
                                   16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (w) {
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (ctx) {
      // Drivers may round a request up; only a count the driver gives as asked is offered.
      int got = 0;
      ok = SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &got) == 0 && got == samples;
      SDL_GL_DeleteContext(ctx);
    }
    SDL_DestroyWindow(w);
  }
  SDL_GL_ResetAttributes();
  return ok;
}

}  // namespace setup
