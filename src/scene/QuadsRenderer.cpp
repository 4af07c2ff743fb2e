/*
 * Turns runs of coloured, textured quads into draw calls. CreateBuffers prepares a ring of render
 * objects with fixed indices and a CPU staging array; BeginBatch takes the next object, AddQuad
 * writes transformed corners into staging, and Render copies them to the vertex buffer and draws.
 * CreateBuffers has to come first, then BeginBatch before the quads of each run. The texture can
 * be set at any point before Render, which passes it to the material through a small texture node.
 */
#include "scene/QuadsRenderer.h"

#include <cstring>

#include "core/EngineError.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"

namespace {

// The template quad: corners, texture coordinates, and the grey every vertex starts with.
constexpr float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
constexpr float kTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
constexpr D3DCOLOR kTemplateColour = 0x80808080;
// Two triangles that share the diagonal from corner 0 to corner 2.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

}  // namespace

// A texture node that only passes on a device texture someone else keeps alive: materials
// take their stage textures as nodes, sprites hand over device textures.
class LentTextureClass : public TEngineObject, public ITeskTexture {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_ITeskTexture) {
      *out = static_cast<ITeskTexture*>(this);
      return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
  }
  // The cast yields null for a null pointer or for a base texture that is not a 2D texture, so the
  // node then passes on no texture.
  void Lend(IDirect3DBaseTexture9* texture) { texture_ = dynamic_cast<IDirect3DTexture9*>(texture); }

  void GetKey(std::string& key) override { key.clear(); }
  void GetFileName(std::string& fileName) override { fileName.clear(); }
  void GetName(std::string& name) override { name = "quads"; }
  UINT GetMipLevels() override { return 0; }
  const D3DSURFACE_DESC* GetDesc() override { return nullptr; }
  void GetTexture(IDirect3DTexture9*& texture) override { texture = texture_; }
  void SetTexture(IDirect3DTexture9* texture) override { texture_ = texture; }
  void LoadFromFile(const std::string&, const std::string&, const std::string&, D3DFORMAT, bool) override {}
  bool Reload() override { return false; }
  void NoOp() override {}
  void Invalidate() override {}
  void SetSizeMode(int32_t) override {}

 protected:
  ~LentTextureClass() override = default;

 private:
  IDirect3DTexture9* texture_ = nullptr;
};

QuadsRendererClass::QuadsRendererClass(IEngineObject* owner, int32_t capacity, std::string materialName)
    : owner_(owner), capacity_(capacity > 0 ? capacity : 0), materialName_(std::move(materialName)) {}

QuadsRendererClass::~QuadsRendererClass() = default;

// The render objects go before the lent node, because Render may have set that node as a stage
// texture in their materials.
void QuadsRendererClass::Free() {
  if (ringMade_) ring_.FreeObjects();
  ringMade_ = false;
  current_ = nullptr;
  texture_ = nullptr;
  if (lent_) lent_->Free();
  lent_ = nullptr;
  owner_ = nullptr;
  TEngineObject::Free();
}

void QuadsRendererClass::CreateBuffers(IDirect3DDevice9* device) {
  if (!device) {
    EngineError("QuadsRendererClass.CreateBuffers: d3dd = nil", "mhl");
    return;
  }
  // The ring is built once; later calls leave the buffers and the staging array as they are.
  if (ringMade_) return;
  lent_ = new LentTextureClass();
  const UINT quads = UINT(capacity_);
  staging_.assign(size_t(quads) * 4, Vertex{});
  for (UINT q = 0; q < quads; ++q)
    for (int c = 0; c < 4; ++c)
      staging_[q * 4 + UINT(c)] = {kCorners[c][0], kCorners[c][1], 0, kTemplateColour, kTexCoords[c][0],
                                   kTexCoords[c][1]};
  for (int i = 0; i < kRingSize; ++i) {
    auto* ro = new TRenderObject();
    ro->CreateWithGeometry(D3DPOOL_DEFAULT, RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON, 0,
                           RO_INDEXEDQUADLIST, 0, capacity_, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    ro->SetName("quads");
    if (ROMaterialClass* group = ro->GetMaterial(0)) {
      group->SetMaterialFromLua(materialName_, "checker");
      group->SetTwoSided();
      if (IIndexBuffer* ib = group->GetIB()) {
        void* data = nullptr;
        if (SUCCEEDED(ib->Lock(data, 0, 0, 0)) && data) {
          // Each quad owns four vertices, so its indices are the pattern shifted by q * 4: quad 1
          // gets 4, 5, 6, 6, 7, 4. They never change afterwards; a batch only varies the vertices
          // and the primitive count.
          for (UINT q = 0; q < quads; ++q)
            for (UINT k = 0; k < 6; ++k) ib->SetIndex(data, q * 6 + k, q * 4 + kQuadIndices[k]);
          ib->Unlock();
          ib->CalcMinMax();
        }
      }
      // Nothing is drawn from this object until AddQuad raises the count.
      group->SetPrimitiveCount(0);
    }
    // The template quad in every slot: what a slot shows before its first batch.
    void* data = nullptr;
    if (quads && SUCCEEDED(ro->LockVB(data, 0, quads * 4, 0)) && data) {
      std::memcpy(data, staging_.data(), staging_.size() * sizeof(Vertex));
      ro->UnlockVB();
    }
    ring_.Add(ro);
  }
  ringMade_ = true;
}

bool QuadsRendererClass::CheckRO() {
  if (current_) return true;
  EngineError("QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst", "mhl");
  return false;
}

void QuadsRendererClass::BeginBatch() {
  TEngineObject* next = nullptr;
  ring_.GetNextObj(next);
  current_ = static_cast<TRenderObject*>(next);
  quads_ = 0;
  if (current_)
    if (ROMaterialClass* group = current_->GetMaterial(0)) group->SetPrimitiveCount(0);
}

// Corners are transformed here on the CPU, so quads with different matrices share one draw call.
// With size 2, h is 1 and the corners lie at -1 and 1 before m is applied.
void QuadsRendererClass::AddQuad(D3DCOLOR colour, const D3DMATRIX& m, float size) {
  // A current object comes only from the ring, so passing this check also means that staging_ has
  // been sized.
  if (!CheckRO()) return;
  // staging_ holds exactly capacity_ * 4 vertices; this test keeps the writes below inside it.
  if (quads_ >= capacity_) return;
  const float h = size / 2;
  Vertex* v = &staging_[size_t(quads_) * 4];
  for (int c = 0; c < 4; ++c) {
    const D3DVECTOR corner{kCorners[c][0] * h, kCorners[c][1] * h, 0};
    D3DVECTOR p;
    D3DXVec3TransformCoord(&p, &corner, &m);
    v[c] = {p.x, p.y, p.z, colour, kTexCoords[c][0], kTexCoords[c][1]};
  }
  ++quads_;
  // Two triangles per quad: after the third quad the count is 6, drawn from 12 vertices.
  if (ROMaterialClass* group = current_->GetMaterial(0)) group->SetPrimitiveCount(quads_ * 2);
}

void QuadsRendererClass::Flush() {
  if (!current_ || quads_ == 0) return;
  void* data = nullptr;
  // Only the filled part of staging_ is copied; slots beyond it keep older vertices, which the
  // primitive count excludes.
  const UINT vertices = UINT(quads_) * 4;
  if (FAILED(current_->LockVB(data, 0, vertices, 0)) || !data) return;
  std::memcpy(data, staging_.data(), size_t(vertices) * sizeof(Vertex));
  current_->UnlockVB();
}

void QuadsRendererClass::Render() {
  if (!current_) return;
  Flush();
  // lent_ is created before the ring, so it exists whenever there is a current object.
  lent_->Lend(texture_);
  if (ROMaterialClass* group = current_->GetMaterial(0)) group->SetStageTexture(0, lent_);
  if (d3dd) {
    D3DMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The vertices already carry their matrices from AddQuad; any other world matrix would move
    // them a second time.
    d3dd->SetTransform(D3DTS_WORLD, &identity);
  }
  current_->Draw();
}
