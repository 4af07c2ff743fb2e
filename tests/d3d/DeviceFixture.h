#pragma once
// One hidden window and one device per test program; every test starts from the same
// baseline of states and reads pixels back from the target it drew into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"

namespace d3dtest {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

struct ScreenVertex {  // 0x144
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ColorVertex {  // 0x142
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Color2Vertex {  // 0x242
  float x, y, z;
  D3DCOLOR color;
  float u1, v1, u2, v2;
};
constexpr DWORD kColor2Fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

struct NormalVertex {  // 0x12
  float x, y, z, nx, ny, nz;
};
constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

inline int Channel(D3DCOLOR c, int shift) { return int((c >> shift) & 0xFF); }
inline int R(D3DCOLOR c) { return Channel(c, 16); }
inline int G(D3DCOLOR c) { return Channel(c, 8); }
inline int B(D3DCOLOR c) { return Channel(c, 0); }
inline int A(D3DCOLOR c) { return Channel(c, 24); }

// Colours compared per channel, alpha ignored (the back buffer has none).
::testing::AssertionResult NearRgb(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 3);

D3DMATRIX Identity();
// Left-handed perspective, as the engine's camera builds it.
D3DMATRIX PerspectiveLH(float fovY, float aspect, float zn, float zf);
D3DMATRIX Translation(float x, float y, float z);

class DeviceTest : public ::testing::Test {
 public:
  static IDirect3D9* d3d;
  static IDirect3DDevice9* device;
  static HWND window;

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static void CaptureBaseline();
  void SetUp() override;

  // A square window of its own, and a plain windowed device on it; nil when it fails.
  static HWND OwnWindow(const char* caption, int size);
  static IDirect3DDevice9* PlainDevice(HWND w);

  // The pixels of a render target (the back buffer when null), top row first, as ARGB.
  std::vector<D3DCOLOR> Read(IDirect3DSurface9* target = nullptr);
  D3DCOLOR Pixel(int x, int y) { return Read()[size_t(y) * kWidth + size_t(x)]; }

  // A vertex buffer holding `vertices`; the caller releases it.
  template <class V>
  IDirect3DVertexBuffer9* Buffer(const std::vector<V>& vertices, DWORD fvf) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(UINT(vertices.size() * sizeof(V)), D3DUSAGE_WRITEONLY, fvf,
                                         D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(V));
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    return vb;
  }
  template <class V>
  void Draw(const std::vector<V>& vertices, DWORD fvf, D3DPRIMITIVETYPE type, UINT primitives) {
    IDirect3DVertexBuffer9* vb = Buffer(vertices, fvf);
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb, 0, sizeof(V));
    EXPECT_EQ(device->DrawPrimitive(type, 0, primitives), D3D_OK);
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
  }
  // Two triangles covering [x0, x1) x [y0, y1) in screen pixels.
  std::vector<ScreenVertex> ScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f);
  // A texture of `width` x `height` texels given row by row (ARGB); the caller releases it.
  IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<D3DCOLOR>& texels,
                                 D3DFORMAT format = D3DFMT_A8R8G8B8);
  void Clear(D3DCOLOR c) { ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0), D3D_OK); }
};

}  // namespace d3dtest
