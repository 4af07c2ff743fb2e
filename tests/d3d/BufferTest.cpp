// Vertex and index buffers: locked ranges, writes next to data in use, shared buffers
// drawn from a base vertex and a first index.
#include "d3d/DeviceFixture.h"
#include "platform/win/dxerr.h"

namespace d3dtest {
namespace {

class Buffers : public DeviceTest {};

void Fill(ScreenVertex* v, const std::vector<ScreenVertex>& quad) { std::copy(quad.begin(), quad.end(), v); }

TEST_F(Buffers, LockedRangesReachTheDraw) {
  IDirect3DVertexBuffer9* vb = nullptr;
  const UINT quadBytes = 6 * sizeof(ScreenVertex);
  ASSERT_EQ(device->CreateVertexBuffer(2 * quadBytes, D3DUSAGE_WRITEONLY, kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  D3DVERTEXBUFFER_DESC desc{};
  vb->GetDesc(&desc);
  EXPECT_EQ(desc.Size, 2 * quadBytes);
  EXPECT_EQ(desc.FVF, kScreenFvf);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY);
  EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);

  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  Fill(static_cast<ScreenVertex*>(p), ScreenQuad(0, 0, 32, 48, 0xFFFF0000));
  Fill(static_cast<ScreenVertex*>(p) + 6, ScreenQuad(32, 0, 64, 48, 0xFF00FF00));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // Size 0 locks from the offset to the end: only the second quad changes.
  ASSERT_EQ(vb->Lock(quadBytes, 0, &p, 0), D3D_OK);
  Fill(static_cast<ScreenVertex*>(p), ScreenQuad(32, 0, 64, 48, 0xFF0000FF));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // A read-only lock changes nothing on the device, whatever is written through it.
  ASSERT_EQ(vb->Lock(0, quadBytes, &p, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<ScreenVertex*>(p)->color, 0xFFFF0000u);
  ASSERT_EQ(vb->Unlock(), D3D_OK);

  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  Clear(0xFF000000);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4), D3D_OK);
  EXPECT_TRUE(NearRgb(Pixel(10, 10), 0xFF0000, 0));
  EXPECT_TRUE(NearRgb(Pixel(50, 10), 0x0000FF, 0));
  // Draws and locks past the end are refused.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 4), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->Lock(quadBytes, quadBytes + 1, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(vb->Lock(2 * quadBytes + 4, 0, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

// A dynamic buffer: the first quad is drawn, then the second is written next to it with
// NOOVERWRITE and drawn; the first stays as it was.
TEST_F(Buffers, NoOverwriteNextToARegionInUse) {
  IDirect3DVertexBuffer9* vb = nullptr;
  const UINT quadBytes = 6 * sizeof(ScreenVertex);
  ASSERT_EQ(device->CreateVertexBuffer(4 * quadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kScreenFvf,
                                       D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  Clear(0xFF000000);
  const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  for (UINT q = 0; q < 4; ++q) {
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(q * quadBytes, quadBytes, &p, q == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE), D3D_OK);
    Fill(static_cast<ScreenVertex*>(p), ScreenQuad(float(q * 16), 0, float(q * 16 + 16), 48, colours[q]));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, q * 6, 2), D3D_OK);
  }
  auto px = Read();
  for (UINT q = 0; q < 4; ++q) EXPECT_TRUE(NearRgb(px[20 * kWidth + q * 16 + 8], colours[q], 0)) << q;
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

// Many small objects share one vertex and one index buffer and differ by base vertex
// and first index, with 16- and 32-bit indices.
TEST_F(Buffers, BaseVertexDrawsFromSharedBuffers) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(12 * sizeof(ScreenVertex), 0, kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  auto* v = static_cast<ScreenVertex*>(p);
  const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int q = 0; q < 3; ++q) {
    float x0 = float(q * 20), x1 = x0 + 20;
    v[4 * q + 0] = {x0, 0, 0.5f, 1, colours[q], 0, 0};
    v[4 * q + 1] = {x1, 0, 0.5f, 1, colours[q], 0, 0};
    v[4 * q + 2] = {x0, 48, 0.5f, 1, colours[q], 0, 0};
    v[4 * q + 3] = {x1, 48, 0.5f, 1, colours[q], 0, 0};
  }
  vb->Unlock();
  for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
    UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(18 * size, 0, format, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    D3DINDEXBUFFER_DESC desc{};
    ib->GetDesc(&desc);
    EXPECT_EQ(desc.Format, format);
    EXPECT_EQ(desc.Size, 18 * size);
    // Three copies of one quad's indices; only the copy at index 12 is drawn.
    const uint32_t quad[6] = {0, 1, 2, 2, 1, 3};
    ib->Lock(0, 0, &p, 0);
    for (int i = 0; i < 18; ++i) {
      uint32_t value = i < 12 ? 3 : quad[i % 6];
      if (size == 2)
        static_cast<uint16_t*>(p)[i] = uint16_t(value);
      else
        static_cast<uint32_t*>(p)[i] = value;
    }
    ib->Unlock();
    ib->Lock(12 * size, 6 * size, &p, 0);
    for (int i = 0; i < 6; ++i) {
      if (size == 2)
        static_cast<uint16_t*>(p)[i] = uint16_t(quad[i]);
      else
        static_cast<uint32_t*>(p)[i] = quad[i];
    }
    ib->Unlock();
    device->SetFVF(kScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    Clear(0xFF000000);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 8, 0, 4, 12, 2), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 12, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 14, 2), D3DERR_INVALIDCALL);
    auto px = Read();
    EXPECT_TRUE(NearRgb(px[24 * kWidth + 10], 0xFF0000, 0));
    EXPECT_TRUE(NearRgb(px[24 * kWidth + 30], 0, 0));
    EXPECT_TRUE(NearRgb(px[24 * kWidth + 50], 0x0000FF, 0));
    device->SetIndices(nullptr);
    ib->Release();
  }
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

// Requests the layer cannot serve get the platform's codes, and every code the layer
// answers has a name and a description for the error report.
TEST_F(Buffers, RefusedRequestsGetNamedCodes) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* tex = nullptr;
  HRESULT huge = device->CreateVertexBuffer(0x7FFFFFF0u, 0, 0x142, D3DPOOL_DEFAULT, &vb, nullptr);
  EXPECT_EQ(huge, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(vb, nullptr);
  EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0x142, D3DPOOL_DEFAULT, &vb, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ib, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, 12345, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_WRONGTEXTUREFORMAT);
  EXPECT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3DERR_INVALIDCALL);
  for (HRESULT code : {D3DERR_OUTOFVIDEOMEMORY, D3DERR_INVALIDCALL, D3DERR_NOTAVAILABLE, D3DERR_WRONGTEXTUREFORMAT,
                       D3DERR_NOTFOUND, D3DERR_DRIVERINTERNALERROR}) {
    std::string name, description;
    EXPECT_TRUE(plat::LookupResultText(code, name, description)) << std::hex << code;
  }
}

}  // namespace
}  // namespace d3dtest
