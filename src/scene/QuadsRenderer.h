#pragma once
// Camera-facing quads in batches: a ring of four dynamic render objects, each filled with
// one run of quads of one texture and drawn, the next run taking the next object.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_ObjManagers.h"

class LentTextureClass;
class TRenderObject;

class QuadsRendererClass : public TEngineObject {
 public:
  static constexpr int32_t kRingSize = 4;

  // `capacity` quads per render object; `materialName` names the quads' Lua material.
  QuadsRendererClass(IEngineObject* owner, int32_t capacity, std::string materialName);

  void Free() override;

  // Builds the ring; without a device the program cannot go on.
  void CreateBuffers(IDirect3DDevice9* device);
  // The next render object of the ring starts empty.
  void BeginBatch();
  // A quad of side `size` in the plane z = 0 of `m`, centred on its origin; quads past
  // the capacity of the render object are dropped.
  void AddQuad(D3DCOLOR colour, const D3DMATRIX& m, float size);
  // The texture of the next draw; lent, not held.
  void SetTexture(IDirect3DBaseTexture9* texture) { texture_ = texture; }
  // Draws the quads added since BeginBatch.
  void Render();

  int32_t Capacity() const { return capacity_; }
  const std::string& MaterialName() const { return materialName_; }
  TRenderObject* Current() const { return current_; }
  int32_t QuadsInBatch() const { return quads_; }

 protected:
  ~QuadsRendererClass() override;

 private:
  struct Vertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 24);

  bool CheckRO();
  // Writes the batch's vertices into the current render object under one lock.
  void Flush();

  IEngineObject* owner_;
  int32_t capacity_;
  std::string materialName_;
  SwapManagerClass ring_{"quads"};
  bool ringMade_ = false;
  TRenderObject* current_ = nullptr;
  IDirect3DBaseTexture9* texture_ = nullptr;
  // The material's stage 0 shows whatever texture the run lends it.
  LentTextureClass* lent_ = nullptr;
  // The batch is assembled here and written at once; made with the ring, so a frame
  // allocates nothing.
  std::vector<Vertex> staging_;
  int32_t quads_ = 0;
};
