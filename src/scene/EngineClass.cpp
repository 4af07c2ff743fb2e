#include "scene/EngineClass.h"

#include <GL/gl.h>
#include <SDL.h>

#include "core/EngineError.h"
#include "platform/win/window.h"

TEngineClass* TEngine = nullptr;

bool TEngineClass::Init(PlatformWindow* wnd) {
  wnd_ = wnd;
  SDL_Window* w = SdlWindowOf(wnd);
  if (!w) {
    EngineError("TEngineClass.Init: no main window", "mhl");
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  context_ = SDL_GL_CreateContext(w);
  if (!context_) {
    EngineError(std::string("TEngineClass.Init: cannot create the drawing context: ") + SDL_GetError(), "mhl");
    return false;
  }
  SDL_GL_SetSwapInterval(0);
  return true;
}

void TEngineClass::BeginScene() {
  if (!context_) return;
  int w = 0, h = 0;
  GetClientSize(wnd_, w, h);
  glViewport(0, 0, w, h);
}

void TEngineClass::ClearTarget() {
  if (!context_) return;
  glClearColor(0.05f, 0.1f, 0.15f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void TEngineClass::ClearZBuffer() {
  if (!context_) return;
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void TEngineClass::DrawScene() {
  ClearTarget();
  ClearZBuffer();
}

void TEngineClass::Present() {
  if (context_ && wnd_) SDL_GL_SwapWindow(SdlWindowOf(wnd_));
}

void TEngineClass::Free() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  context_ = nullptr;
  if (TEngine == this) TEngine = nullptr;
  TEngineObject::Free();
}
