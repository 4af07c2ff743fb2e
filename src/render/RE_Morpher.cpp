#include "render/RE_Morpher.h"

#include <algorithm>
#include <cstring>

#include "core/EngineError.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"

namespace {

struct ShapeVertex {
  float x, y, z;
  float weight;
  float nx, ny, nz;
};
static_assert(sizeof(ShapeVertex) == kMorphShapeStride);

// Built once: the checks below run for every shape of every frame, and a message made
// from literal text at each call would allocate each time.
const std::string& LockMessage() {
  static const std::string text = "CMParser.LockVB MSS ";
  return text;
}
const std::string& FatalFlags() {
  static const std::string flags = "mhl";
  return flags;
}

// Locks the first `count` shape vertices of a buffer; nullptr (after the report) when
// the lock failed.
uint8_t* LockVertices(IDirect3DVertexBuffer9* buffer, UINT bytes) {
  void* data = nullptr;
  HRESULT hr = buffer->Lock(0, bytes, &data, 0);
  CheckDXResult(hr, LockMessage(), FatalFlags());
  return FAILED(hr) ? nullptr : static_cast<uint8_t*>(data);
}

void UnlockVertices(IDirect3DVertexBuffer9* buffer) { CheckDXResult(buffer->Unlock(), LockMessage(), FatalFlags()); }

}  // namespace

VertexStreamDataClass::VertexStreamDataClass(int32_t stream, UINT vertexCount, const std::string& name,
                                             const CMAnimationRecord* animation, IDirect3DVertexBuffer9* buffer,
                                             UINT stride)
    : Buffer(buffer), Stride(stride), VertexCount(vertexCount), Stream(stream), Animation(animation), Name(name) {
  Buffer->AddRef();
  D3DVERTEXBUFFER_DESC desc{};
  if (SUCCEEDED(Buffer->GetDesc(&desc))) FVF = desc.FVF;
}

VertexStreamDataClass::~VertexStreamDataClass() {
  if (Buffer) Buffer->Release();
}

MorpherClass::~MorpherClass() { ClearStreams(); }

void MorpherClass::ClearStreams() {
  for (VertexStreamDataClass* s : streams_) delete s;
  streams_.clear();
}

void MorpherClass::Free() {
  ClearStreams();
  TEngineObject::Free();
}

void MorpherClass::AddStream(int32_t stream, UINT vertexCount, const std::string& name,
                             const CMAnimationRecord* animation, IDirect3DVertexBuffer9* buffer, UINT stride) {
  if (!buffer) {
    EngineError("VertexStreamDataClass.Init: (_vb=nil)", "mhl");
    return;
  }
  streams_.push_back(new VertexStreamDataClass(stream, vertexCount, name, animation, buffer, stride));
}

void MorpherClass::LinkAnimations(CMTreeClass* tree) {
  for (VertexStreamDataClass* s : streams_) {
    const CMAnimationRecord* track = nullptr;
    if (tree && !tree->GetAnimation(s->Name, track)) track = nullptr;
    s->Animation = track;
  }
}

bool MorpherClass::GetVertexData(size_t position, VertexStreamDataClass*& stream) {
  stream = position < streams_.size() ? streams_[position] : nullptr;
  return stream != nullptr;
}

void MorpherClass::BindStreams() {
  if (!d3dd) return;
  for (VertexStreamDataClass* s : streams_) RE_SetStreamSource(UINT(s->Stream), s->Buffer, s->Stride);
}

void MorpherClass::CalcMAResultVertexBuffer(int32_t frame) {
  VertexStreamDataClass* res = nullptr;
  if (!GetVertexData(0, res)) return EngineError("MorpherClass.CalcMAResultVertexBuffer: not GetVertexData(0,pvsdRes)", "mhl");
  if (res->Stream != -1) return EngineError("BRU MAObj: error: pvsdRes.Stream<>-1", "mhl");
  const UINT resultStride = (res->FVF & D3DFVF_TEX2) ? kMorphResultStride2 : kMorphResultStride;
  try {
    uint8_t* result = LockVertices(res->Buffer, res->VertexCount * resultStride);
    if (!result) return;
    Blend(frame, result, resultStride, res->VertexCount);
    UnlockVertices(res->Buffer);
  } catch (...) {
    EngineError("MorpherClass.CalcMAResultVertexBuffer: AV (call orrin)", "mhl");
  }
}

// The first animated shape is the base: its vertices are copied whole, and every further
// animated shape adds its difference from the base times its weight at the frame. The
// last stream (the builder's texture-coordinate stream) takes no part; the texture
// coordinates of the result are never written. Normals are not normalised.
void MorpherClass::Blend(int32_t frame, uint8_t* result, UINT resultStride, UINT count) {
  VertexStreamDataClass* base = nullptr;
  const uint8_t* baseData = nullptr;
  for (size_t i = 1; i + 1 < streams_.size(); ++i) {
    VertexStreamDataClass* s = streams_[i];
    if (!s->Animation) continue;
    if (!base) {
      uint8_t* data = LockVertices(s->Buffer, s->VertexCount * kMorphShapeStride);
      if (!data) return;
      base = s;
      baseData = data;
      // A shape shorter than the result fills only its own vertices.
      count = std::min(count, s->VertexCount);
      for (UINT v = 0; v < count; ++v)
        std::memcpy(result + size_t(v) * resultStride, baseData + size_t(v) * kMorphShapeStride, kMorphShapeStride);
      continue;
    }
    if (frame < 0 || frame >= s->Animation->keyCount) {
      EngineError("CalcMAResultVertexBuffer", "mhl");
      break;
    }
    const float w = s->Animation->keys[size_t(frame)].weights[0];
    uint8_t* data = LockVertices(s->Buffer, s->VertexCount * kMorphShapeStride);
    if (!data) break;
    const UINT n = std::min(count, s->VertexCount);
    for (UINT v = 0; v < n; ++v) {
      auto* r = reinterpret_cast<ShapeVertex*>(result + size_t(v) * resultStride);
      auto* b = reinterpret_cast<const ShapeVertex*>(baseData + size_t(v) * kMorphShapeStride);
      auto* t = reinterpret_cast<const ShapeVertex*>(data + size_t(v) * kMorphShapeStride);
      r->x += (t->x - b->x) * w;
      r->y += (t->y - b->y) * w;
      r->z += (t->z - b->z) * w;
      r->nx += (t->nx - b->nx) * w;
      r->ny += (t->ny - b->ny) * w;
      r->nz += (t->nz - b->nz) * w;
    }
    UnlockVertices(s->Buffer);
  }
  if (base) UnlockVertices(base->Buffer);
}
