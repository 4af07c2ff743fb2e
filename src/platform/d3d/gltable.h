#pragma once
// Every GL function the graphics layer calls, reached through one table. The layer calls
// `gl.glX(...)`; the table holds the GL library's functions, and tests and benchmarks can
// put their own in their place (platform/d3d/glcalls.h): counting calls, or doing nothing,
// to see what the layer sends and what it costs on its own.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#define VANTREL_GL_FUNCTIONS(X) \
  X(glActiveTexture) X(glAlphaFunc) X(glBindBuffer) X(glBindFramebuffer) X(glBindRenderbuffer) X(glBindTexture) \
  X(glBlendEquation) X(glBlendFunc) X(glBlitFramebuffer) X(glBufferData) X(glBufferSubData) \
  X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glClearDepth) X(glClearStencil) \
  X(glClientActiveTexture) X(glClientWaitSync) X(glClipPlane) X(glColor4f) X(glColorMask) X(glColorMaterial) \
  X(glColorPointer) X(glCompressedTexSubImage2D) X(glDeleteBuffers) X(glDeleteFramebuffers) \
  X(glDeleteRenderbuffers) X(glDeleteSync) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDepthRange) \
  X(glDisable) X(glDisableClientState) X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawElements) \
  X(glDrawElementsBaseVertex) X(glEnable) X(glEnableClientState) X(glEnableVertexAttribArray) X(glFenceSync) \
  X(glFinish) X(glFogCoordPointer) X(glFogf) X(glFogfv) X(glFogi) X(glFramebufferRenderbuffer) \
  X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers) X(glGenFramebuffers) X(glGenRenderbuffers) \
  X(glGenTextures) X(glGetError) X(glGetFloatv) X(glGetIntegerv) X(glGetString) X(glGetStringi) X(glHint) \
  X(glLightModelfv) X(glLightModeli) X(glLightf) X(glLightfv) X(glLoadIdentity) X(glLoadMatrixf) X(glMaterialf) \
  X(glMaterialfv) X(glMatrixMode) X(glMultiTexCoord4f) X(glNormal3f) X(glNormalPointer) X(glPixelStorei) \
  X(glPointParameterf) X(glPointParameterfv) X(glPointParameteri) X(glPointSize) X(glPolygonMode) \
  X(glProvokingVertex) X(glReadBuffer) X(glReadPixels) X(glRenderbufferStorage) \
  X(glRenderbufferStorageMultisample) X(glScissor) X(glSecondaryColor3f) X(glSecondaryColorPointer) \
  X(glShadeModel) X(glTexCoordPointer) X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi) X(glTexImage2D) \
  X(glTexParameteri) X(glTexSubImage2D) X(glVertexAttribPointer) X(glVertexPointer) X(glViewport)

namespace plat::d3d {

struct GlTable {
#define VANTREL_GL_MEMBER(name) decltype(&::name) name = &::name;
  VANTREL_GL_FUNCTIONS(VANTREL_GL_MEMBER)
#undef VANTREL_GL_MEMBER
};

extern GlTable gl;

}  // namespace plat::d3d
