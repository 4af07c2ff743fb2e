#pragma once
// How each surface format of the layer lives in OpenGL. The texture upload, the
// read-back and the render targets all take their GL forms from this one table.
#include <GL/gl.h>

#include "platform/d3d/d3dtypes.h"

namespace plat::d3d {

struct FormatInfo {
  D3DFORMAT format;
  UINT bytesPerPixel;
  GLint internalFormat;
  GLenum glFormat;  // client layout of one pixel as the engine writes it
  GLenum glType;
  bool hasAlpha;
  bool renderable;
};

// Null for a format the layer does not know.
const FormatInfo* FindFormat(D3DFORMAT format);

// Bytes per vertex and coordinate counts of a flexible vertex format.
UINT FvfVertexSize(DWORD fvf);
UINT FvfTexCoordCount(DWORD fvf, UINT set);

}  // namespace plat::d3d
