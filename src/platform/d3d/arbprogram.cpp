/*
 * Holds the process-wide pointers to the ARB program calls and fills them through SDL, so Load has
 * to succeed with a GL context current before other code calls through them.
 */
#include "platform/d3d/arbprogram.h"

#include <SDL.h>

namespace plat::d3d::arb {

PFNGLGENPROGRAMSARBPROC GenPrograms = nullptr;
PFNGLDELETEPROGRAMSARBPROC DeletePrograms = nullptr;
PFNGLBINDPROGRAMARBPROC BindProgram = nullptr;
PFNGLPROGRAMSTRINGARBPROC ProgramString = nullptr;
PFNGLPROGRAMENVPARAMETER4FVARBPROC ProgramEnvParameter4fv = nullptr;
PFNGLPROGRAMLOCALPARAMETER4FARBPROC ProgramLocalParameter4f = nullptr;
PFNGLPROGRAMLOCALPARAMETER4FVARBPROC ProgramLocalParameter4fv = nullptr;
PFNGLGETPROGRAMIVARBPROC GetProgramiv = nullptr;

namespace {
template <class F>
bool Get(F& f, const char* name) {
  // SDL returns an untyped address; the cast gives it the type of the pointer it fills.
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
}
}  // namespace

bool Load() {
  // The &= does not short-circuit, so a failed lookup leaves its pointer null and the rest are
  // still tried.
  bool ok = true;
  ok &= Get(GenPrograms, "glGenProgramsARB");
  ok &= Get(DeletePrograms, "glDeleteProgramsARB");
  ok &= Get(BindProgram, "glBindProgramARB");
  ok &= Get(ProgramString, "glProgramStringARB");
  ok &= Get(ProgramEnvParameter4fv, "glProgramEnvParameter4fvARB");
  ok &= Get(ProgramLocalParameter4f, "glProgramLocalParameter4fARB");
  ok &= Get(ProgramLocalParameter4fv, "glProgramLocalParameter4fvARB");
  ok &= Get(GetProgramiv, "glGetProgramivARB");
  return ok;
}

}  // namespace plat::d3d::arb
