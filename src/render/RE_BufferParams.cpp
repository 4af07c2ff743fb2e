/*
 * Records the settings for a buffer, describes vertex formats and pools as text, and fills single
 * vertices. Each setter stores a value and raises its flag; the matching getter checks that flag
 * and reports an error when the value was never set. Format and FVF both feed one stride, so the
 * later of the two setters decides it. The fillers write through a raw pointer, so the caller must
 * supply writable memory laid out as the struct each one casts to.
 */
#include "render/RE_BufferParams.h"

#include "platform/d3d/formats.h"

#include "core/Conversions.h"
#include "core/EngineError.h"

void BMParamClass::SetFormat(D3DFORMAT format) {
  // The stride is the size of one index in bytes: 2 for 16-bit indices, 4 for 32-bit.
  SetFlags(BM_USEFORMAT);
  format_ = format;
  if (format == D3DFMT_INDEX16)
    stride_ = 2;
  else if (format == D3DFMT_INDEX32)
    stride_ = 4;
  else
    EngineError("BMParamClass.SetFormat: UNKNOWN FORMAT", "mhl");
}

void BMParamClass::SetFVF(DWORD fvf) {
  SetFlags(BM_USEFVF);
  fvf_ = fvf;
  stride_ = GetFVFVertexSize(fvf);
}

void BMParamClass::SetPool(D3DPOOL pool) {
  SetFlags(BM_USEPOOL);
  pool_ = pool;
}

void BMParamClass::SetUsage(DWORD usage) {
  SetFlags(BM_USEUSAGE);
  usage_ = usage;
}

D3DFORMAT BMParamClass::GetFormat() const {
  // If the error routine returns, the stored field is still handed back.
  if (!_Is(BM_USEFORMAT)) EngineError("BMParamClass.GetFormat: not _Is(BM_USEFORMAT)", "mhl");
  return format_;
}

DWORD BMParamClass::GetFVF() const {
  if (!_Is(BM_USEFVF)) EngineError("BMParamClass.GetFVF: not _Is(BM_USEFVF)", "mhl");
  return fvf_;
}

D3DPOOL BMParamClass::GetPool() const {
  if (!_Is(BM_USEPOOL)) EngineError("BMParamClass.GetPool: not _Is(BM_USEPOOL)", "mhl");
  return pool_;
}

DWORD BMParamClass::GetUsage() const {
  if (!_Is(BM_USEUSAGE)) EngineError("BMParamClass.GetUsage: not _Is(BM_USEUSAGE)", "mhl");
  return usage_;
}

DWORD BMParamClass::GetStride() const {
  if (!_Is(BM_USEFVF | BM_USEFORMAT))
    EngineError("BMParamClass.GetStride: not _Is(BM_USEFVF): you must set fvf first", "mhl");
  return stride_;
}

namespace {

int TexSetCount(DWORD fvf) {
  int n = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // The count field is four bits wide and can hold up to 15. Capping at 8 keeps the last set's
  // index within the 0 to 7 that GetTexCoordSize accepts: a field of 10 gives 8, hence index 7.
  return n > 8 ? 8 : n;
}

}  // namespace

// The vertex layout rules are the graphics layer's; the engine's names answer from them.
DWORD GetTexCoordSize(DWORD fvf, int set) {
  // Checked before the cast, which would turn a negative set into a huge unsigned index.
  if (set < 0 || set > 7) return 0;
  return plat::d3d::FvfTexCoordCount(fvf, UINT(set));
}

DWORD GetFVFVertexSize(DWORD fvf) { return plat::d3d::FvfVertexSize(fvf); }

std::string FVFToText(DWORD fvf) {
  std::string text;
  // Position types are codes sharing bits, not separate flags, so the masked field is compared
  // whole.
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: text += "D3DFVF_XYZ | "; break;
    case D3DFVF_XYZRHW: text += "D3DFVF_XYZRHW | "; break;
    case D3DFVF_XYZW: text += "D3DFVF_XYZW | "; break;
    case D3DFVF_XYZB1: text += "D3DFVF_XYZB1 | "; break;
    case D3DFVF_XYZB2: text += "D3DFVF_XYZB2 | "; break;
    case D3DFVF_XYZB3: text += "D3DFVF_XYZB3 | "; break;
    case D3DFVF_XYZB4: text += "D3DFVF_XYZB4 | "; break;
    case D3DFVF_XYZB5: text += "D3DFVF_XYZB5 | "; break;
    default: break;
  }
  if (fvf & D3DFVF_NORMAL) text += "D3DFVF_NORMAL | ";
  if (fvf & D3DFVF_DIFFUSE) text += "D3DFVF_DIFFUSE | ";
  if (fvf & D3DFVF_SPECULAR) text += "D3DFVF_SPECULAR | ";
  if (fvf & D3DFVF_PSIZE) text += "D3DFVF_PSIZE | ";
  int sets = TexSetCount(fvf);
  // Only the last set's coordinate size is printed; with three sets that is index 2. Every part
  // ends in a separator, so the text does too.
  if (sets == 0)
    text += "D3DFVF_TEX0 | ";
  else
    text += "D3DFVF_TEX" + NumToStr(sets) + " | TEXCOORDSIZE(" + NumToStr(int32_t(GetTexCoordSize(fvf, sets - 1))) +
            ") | ";
  return text;
}

std::string PoolToText(D3DPOOL pool) {
  switch (pool) {
    case D3DPOOL_DEFAULT: return "D3DPOOL_DEFAULT";
    case D3DPOOL_MANAGED: return "D3DPOOL_MANAGED";
    case D3DPOOL_SYSTEMMEM: return "D3DPOOL_SYSTEMMEM";
    case D3DPOOL_SCRATCH: return "D3DPOOL_SCRATCH";
    default: return "UNKNOWN";
  }
}

// ---------------------------------------------------------------- fillers

void SetVertexPosColorTex2(const D3DVECTOR& position, D3DCOLOR colour, void* vertex, float u1, float v1, float u2,
                           float v2) {
  auto* v = static_cast<VertexPosColorTex2*>(vertex);
  *v = {position.x, position.y, position.z, colour, u1, v1, u2, v2};
}

void SetVertexPosColorTex(void* vertex, const D3DVECTOR& position, D3DCOLOR colour, float u, float v) {
  auto* p = static_cast<VertexPosColorTex*>(vertex);
  *p = {position.x, position.y, position.z, colour, u, v};
}

void SetVertexPosColorUV(void* vertex, const D3DVECTOR& position, D3DCOLOR colour, float u, float v) {
  SetVertexPosColorTex(vertex, position, colour, u, v);
}

void SetVertexPosColor(void* vertex, const D3DVECTOR& position, D3DCOLOR colour) {
  auto* p = static_cast<VertexPosColorTex*>(vertex);
  // Texture coordinates are left untouched, unlike in SetVertexPosColorTex, which overwrites the
  // whole vertex.
  p->x = position.x;
  p->y = position.y;
  p->z = position.z;
  p->diffuse = colour;
}

void SetVertexScreen(void* vertex, D3DCOLOR colour, float x, float y, float z, float rhw, float u, float v) {
  auto* p = static_cast<VertexScreenSpec*>(vertex);
  p->x = x;
  p->y = y;
  p->z = z;
  p->rhw = rhw;
  p->diffuse = colour;
  p->u = u;
  p->v = v;
}
