#pragma once
// The parameter record of the vertex and index buffer pools, the arithmetic and texts of
// flexible vertex formats, and the vertex layouts the drawing code fills by hand.
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"

class FlagClass {
 public:
  // True when the flag word shares a bit with the mask.
  bool _Is(uint64_t mask) const { return (flags_ & mask) != 0; }
  void SetFlags(uint64_t mask) { flags_ |= mask; }
  uint64_t Flags() const { return flags_; }

 private:
  uint64_t flags_ = 0;
};

constexpr uint64_t BM_USEPOOL = 1;
constexpr uint64_t BM_USEUSAGE = 2;
constexpr uint64_t BM_USEFVF = 4;
constexpr uint64_t BM_USEFORMAT = 8;

// A field is valid only when its flag is set; reading one that is not is a programming
// error (fatal).
class BMParamClass : public FlagClass {
 public:
  // 101 (16-bit) or 102 (32-bit indices).
  void SetFormat(D3DFORMAT format);
  void SetFVF(DWORD fvf);
  void SetPool(D3DPOOL pool);
  void SetUsage(DWORD usage);
  D3DFORMAT GetFormat() const;
  DWORD GetFVF() const;
  D3DPOOL GetPool() const;
  DWORD GetUsage() const;
  // Bytes per vertex or per index.
  DWORD GetStride() const;

 private:
  DWORD fvf_ = 0;
  D3DPOOL pool_ = 0;
  D3DFORMAT format_ = 0;
  DWORD usage_ = 0;
  DWORD stride_ = 0;
};

// Bytes of one vertex of the format, as the device lays it out.
DWORD GetFVFVertexSize(DWORD fvf);
// Coordinates of texture set `set` (0-7).
DWORD GetTexCoordSize(DWORD fvf, int set);
// The format as text for dumps: the names of its parts, each followed by " | ".
std::string FVFToText(DWORD fvf);
std::string PoolToText(D3DPOOL pool);

// The vertex layouts of the program.
constexpr DWORD FVF_POSCOLORTEX2 = 0x242;
constexpr DWORD FVF_POSCOLORTEX = 0x142;
constexpr DWORD FVF_SCREENSPEC = 0x1C4;
constexpr DWORD FVF_SCREEN = 0x144;
constexpr DWORD FVF_POSNORMAL = 0x12;
constexpr DWORD FVF_POSNORMALTEX = 0x112;
constexpr DWORD FVF_POSNORMALTEX2 = 0x212;
constexpr DWORD FVF_POSSIZECOLOR = 0x62;

struct VertexPosColorTex2 {  // 0x242
  float x, y, z;
  D3DCOLOR diffuse;
  float u1, v1, u2, v2;
};
struct VertexPosColorTex {  // 0x142
  float x, y, z;
  D3DCOLOR diffuse;
  float u, v;
};
struct VertexScreenSpec {  // 0x1C4
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
struct VertexScreen {  // 0x144
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
struct VertexPosNormal {  // 0x12
  float x, y, z, nx, ny, nz;
};
struct VertexPosNormalTex {  // 0x112
  float x, y, z, nx, ny, nz, u, v;
};
struct VertexPosNormalTex2 {  // 0x212
  float x, y, z, nx, ny, nz, u1, v1, u2, v2;
};
struct VertexPosSizeColor {  // 0x62
  float x, y, z, size;
  D3DCOLOR diffuse;
};
static_assert(sizeof(VertexPosColorTex2) == 32 && sizeof(VertexPosColorTex) == 24 && sizeof(VertexScreenSpec) == 32 &&
              sizeof(VertexScreen) == 28 && sizeof(VertexPosNormal) == 24 && sizeof(VertexPosNormalTex) == 32 &&
              sizeof(VertexPosNormalTex2) == 40 && sizeof(VertexPosSizeColor) == 20);

// Vertex fillers: each writes one vertex at `vertex`.
void SetVertexPosColorTex2(const D3DVECTOR& position, D3DCOLOR colour, void* vertex, float u1, float v1, float u2,
                           float v2);
void SetVertexPosColorTex(void* vertex, const D3DVECTOR& position, D3DCOLOR colour, float u, float v);
void SetVertexPosColorUV(void* vertex, const D3DVECTOR& position, D3DCOLOR colour, float u, float v);
// Leaves u and v as they are.
void SetVertexPosColor(void* vertex, const D3DVECTOR& position, D3DCOLOR colour);
// A pre-transformed 0x1C4 vertex; leaves the specular colour as it is.
void SetVertexScreen(void* vertex, D3DCOLOR colour, float x, float y, float z, float rhw, float u, float v);
