#pragma once
// The ARB program entry points, which the GL library exports only as extension
// functions: looked up once a context exists.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace plat::d3d::arb {

extern PFNGLGENPROGRAMSARBPROC GenPrograms;
extern PFNGLDELETEPROGRAMSARBPROC DeletePrograms;
extern PFNGLBINDPROGRAMARBPROC BindProgram;
extern PFNGLPROGRAMSTRINGARBPROC ProgramString;
extern PFNGLPROGRAMENVPARAMETER4FVARBPROC ProgramEnvParameter4fv;
extern PFNGLPROGRAMLOCALPARAMETER4FARBPROC ProgramLocalParameter4f;
extern PFNGLPROGRAMLOCALPARAMETER4FVARBPROC ProgramLocalParameter4fv;
extern PFNGLGETPROGRAMIVARBPROC GetProgramiv;

// False when the current context lacks one of them.
bool Load();

}  // namespace plat::d3d::arb
