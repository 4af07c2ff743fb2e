#pragma once
// Morph animation: shapes of one mesh that share the vertex count, each with a weight
// curve, blended on the processor into a result vertex stream that a render object
// draws from (or all bound as streams of a vertex shader).
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3d9.h"

class CMTreeClass;
struct CMAnimationRecord;

// Bytes of a shape vertex: position, one blend weight, normal.
constexpr UINT kMorphShapeStride = 28;
// Bytes of a result vertex: a shape vertex and one texture-coordinate pair, or two when
// the buffer's format has D3DFVF_TEX2.
constexpr UINT kMorphResultStride = 36;
constexpr UINT kMorphResultStride2 = 44;

// One vertex stream of a morpher: a shape, or the result (stream number -1).
class VertexStreamDataClass {
 public:
  // Takes a reference of its own on the buffer, given back when the stream ends.
  VertexStreamDataClass(int32_t stream, UINT vertexCount, const std::string& name, const CMAnimationRecord* animation,
                        IDirect3DVertexBuffer9* buffer, UINT stride);
  ~VertexStreamDataClass();
  VertexStreamDataClass(const VertexStreamDataClass&) = delete;
  VertexStreamDataClass& operator=(const VertexStreamDataClass&) = delete;

  IDirect3DVertexBuffer9* Buffer = nullptr;
  UINT Stride = 0;
  UINT VertexCount = 0;
  int32_t Stream = -1;
  // The shape's weight curve: a top-level track of the model (its key count and each
  // key's first weight), or none.
  const CMAnimationRecord* Animation = nullptr;
  std::string Name;
  DWORD FVF = 0;
};

class MorpherClass : public TEngineObject {
 public:
  MorpherClass() = default;
  void Free() override;

  // A missing buffer is fatal ("VertexStreamDataClass.Init: (_vb=nil)") and adds nothing.
  void AddStream(int32_t stream, UINT vertexCount, const std::string& name, const CMAnimationRecord* animation,
                 IDirect3DVertexBuffer9* buffer, UINT stride);
  // Each stream takes the tree's top-level track of its own name (ignoring case), or none.
  void LinkAnimations(CMTreeClass* tree);
  bool GetVertexData(size_t position, VertexStreamDataClass*& stream);
  // Every stream's buffer on its stream number (results not looked at).
  void BindStreams();
  void GetStreamCount(int32_t& count) { count = int32_t(streams_.size()); }
  // Blends the shapes at key `frame` into the result stream (position 0).
  void CalcMAResultVertexBuffer(int32_t frame);

  // The model the builder made the shapes from; the morpher only keeps them.
  void SetModel(const std::string& fileName, CMTreeClass* tree) {
    modelFile_ = fileName;
    model_ = tree;
  }
  const std::string& ModelFile() const { return modelFile_; }

 protected:
  ~MorpherClass() override;

 private:
  void Blend(int32_t frame, uint8_t* result, UINT resultStride, UINT count);
  void ClearStreams();

  std::vector<VertexStreamDataClass*> streams_;
  std::string modelFile_;
  CMTreeClass* model_ = nullptr;
};
