#pragma once
// How each surface format of the layer lives in OpenGL. The texture upload, the
// read-back and the render targets all take their GL forms from this one table.
#include <GL/gl.h>

#include <cstddef>

#include "platform/d3d/d3dtypes.h"

namespace plat::d3d {

struct FormatInfo {
  D3DFORMAT format;
  UINT bytesPerPixel;  // 0 for block-compressed formats
  GLint internalFormat;
  GLenum glFormat;  // client layout of one pixel as the engine writes it
  GLenum glType;
  bool hasAlpha;
  bool renderable;
  UINT blockBytes = 0;  // bytes of one 4 x 4 block; 0 for formats stored by pixel

  bool compressed() const { return blockBytes != 0; }
};

// Null for a format the layer does not know.
const FormatInfo* FindFormat(D3DFORMAT format);

// Bytes from one row to the next (for compressed formats: one row of 4 x 4 blocks), the
// number of such rows, and the bytes of a whole image of `width` x `height`.
UINT FormatPitch(const FormatInfo& f, UINT width);
UINT FormatRows(const FormatInfo& f, UINT height);
size_t FormatImageBytes(const FormatInfo& f, UINT width, UINT height);

// Where each part of a flexible-format vertex is (-1: absent), and its size. The draws and
// every vertex size the engine asks for come from this one layout.
struct VertexLayout {
  DWORD fvf = 0;
  UINT stride = 0;
  bool pretransformed = false;
  int normal = -1, psize = -1, diffuse = -1, specular = -1;
  UINT texSets = 0;
  int texOffset[8] = {};
  int texSize[8] = {};
};
VertexLayout LayoutOfFvf(DWORD fvf);

// Bytes per vertex (LayoutOfFvf's stride) and coordinate counts of a flexible vertex format.
UINT FvfVertexSize(DWORD fvf);
UINT FvfTexCoordCount(DWORD fvf, UINT set);

}  // namespace plat::d3d
