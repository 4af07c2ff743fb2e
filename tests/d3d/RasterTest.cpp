// Where pixels land: pre-transformed coverage, winding and culling, depth, viewports.
#include "d3d/DeviceFixture.h"

namespace d3dtest {
namespace {

class Raster : public DeviceTest {};

int CountColour(const std::vector<D3DCOLOR>& px, D3DCOLOR c) {
  int n = 0;
  for (D3DCOLOR p : px) n += NearRgb(p, c, 0) ? 1 : 0;
  return n;
}

// A quad whose edges lie on pixel centres covers exactly the pixels from its top-left
// corner up to, not including, its bottom-right one; a quad offset by half a pixel covers
// the same pixels. Adjacent quads meet without a seam or an overlap.
TEST_F(Raster, PreTransformedQuadCoversExactPixels) {
  struct Case {
    float x0, y0, x1, y1;
  } cases[] = {{10, 5, 20, 17}, {9.5f, 4.5f, 19.5f, 16.5f}};
  for (const Case& c : cases) {
    Clear(0xFF000000);
    Draw(ScreenQuad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
    auto px = Read();
    for (int y = 0; y < int(kHeight); ++y)
      for (int x = 0; x < int(kWidth); ++x) {
        bool inside = x >= 10 && x < 20 && y >= 5 && y < 17;
        ASSERT_TRUE(NearRgb(px[size_t(y) * kWidth + size_t(x)], inside ? 0xFFFFFF : 0, 0))
            << "pixel " << x << "," << y << " of quad at " << c.x0 << "," << c.y0;
      }
  }
  // Additive blending shows any pixel drawn twice or missed along the shared edges.
  Clear(0xFF000000);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  auto quads = ScreenQuad(0, 0, 31, 20, 0xFF404040);
  auto right = ScreenQuad(31, 0, 64, 20, 0xFF404040);
  auto below = ScreenQuad(0, 20, 64, 48, 0xFF404040);
  quads.insert(quads.end(), right.begin(), right.end());
  quads.insert(quads.end(), below.begin(), below.end());
  Draw(quads, kScreenFvf, D3DPT_TRIANGLELIST, 6);
  EXPECT_EQ(CountColour(Read(), 0x404040), int(kWidth * kHeight));
}

// The engine's projection is left-handed: a triangle whose corners run clockwise on the
// screen faces the camera. Cull mode 3 removes counter-clockwise faces, 2 clockwise ones,
// on the back buffer and on a texture target alike.
TEST_F(Raster, CullModesFollowScreenWinding) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                  nullptr),
            D3D_OK);
  IDirect3DSurface9* rtSurface = nullptr;
  rt->GetSurfaceLevel(0, &rtSurface);
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DMATRIX proj = PerspectiveLH(1.2f, float(kWidth) / kHeight, 1, 100);
  // Corners: lower left, top, lower right: clockwise on the screen.
  std::vector<ColorVertex> clockwise = {
      {-2.5f, -2.5f, 5, 0xFFFF0000, 0, 0}, {0, 2.5f, 5, 0xFFFF0000, 0, 0}, {2.5f, -2.5f, 5, 0xFFFF0000, 0, 0}};
  std::vector<ColorVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool clockwiseOrder;
    bool visible;
  } cases[] = {{D3DCULL_CCW, true, true},  {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
               {D3DCULL_CW, false, true},  {D3DCULL_NONE, true, true},  {D3DCULL_NONE, false, true}};
  for (IDirect3DSurface9* target : {back, rtSurface}) {
    for (const Case& c : cases) {
      device->SetRenderTarget(0, target);
      device->SetTransform(D3DTS_PROJECTION, &proj);
      device->SetRenderState(D3DRS_CULLMODE, c.cull);
      Clear(0xFF000000);
      Draw(c.clockwiseOrder ? clockwise : counter, kColorFvf, D3DPT_TRIANGLELIST, 1);
      auto px = Read(target);
      D3DSURFACE_DESC d{};
      target->GetDesc(&d);
      bool red = NearRgb(px[size_t(d.Height / 2) * d.Width + d.Width / 2], 0xFF0000);
      EXPECT_EQ(red, c.visible) << "cull " << c.cull << (c.clockwiseOrder ? " clockwise" : " counter-clockwise")
                                << (target == back ? " on the back buffer" : " on a texture");
      // The triangle points up on either target.
      if (c.visible) {
        EXPECT_TRUE(NearRgb(px[size_t(d.Height) * d.Width * 3 / 4 + d.Width / 2], 0xFF0000));
        EXPECT_TRUE(NearRgb(px[size_t(d.Height / 5) * d.Width + d.Width / 5], 0));
      }
    }
  }
  back->Release();
  rtSurface->Release();
  rt->Release();
}

TEST_F(Raster, DepthTestAndDepthWrite) {
  struct Case {
    DWORD zenable, zwrite, zfunc;
    float nearZ, farZ;  // first quad, second quad
    D3DCOLOR expected;
  } cases[] = {
      // A nearer first quad hides a farther second one under LESSEQUAL.
      {1, 1, D3DCMP_LESSEQUAL, 0.2f, 0.8f, 0xFF0000},
      // The second quad is nearer: it wins.
      {1, 1, D3DCMP_LESSEQUAL, 0.8f, 0.2f, 0x00FF00},
      // Without depth writes the first quad leaves no depth behind.
      {1, 0, D3DCMP_LESSEQUAL, 0.2f, 0.8f, 0x00FF00},
      // Without the depth test the last drawn wins.
      {0, 1, D3DCMP_LESSEQUAL, 0.2f, 0.8f, 0x00FF00},
      // GREATER keeps the farther one.
      {1, 1, D3DCMP_GREATER, 0.2f, 0.8f, 0x00FF00},
  };
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_ZENABLE, c.zenable);
    device->SetRenderState(D3DRS_ZWRITEENABLE, c.zwrite);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Clear(0xFF000000);
    if (c.zfunc == D3DCMP_GREATER)
      device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    device->SetRenderState(D3DRS_ZFUNC, c.zfunc);
    Draw(ScreenQuad(0, 0, 64, 48, 0xFFFF0000, c.nearZ), kScreenFvf, D3DPT_TRIANGLELIST, 2);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    Draw(ScreenQuad(0, 0, 64, 48, 0xFF00FF00, c.farZ), kScreenFvf, D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(NearRgb(Pixel(30, 20), c.expected))
        << "zenable " << c.zenable << " zwrite " << c.zwrite << " zfunc " << c.zfunc;
  }
}

// A viewport limits clears to its rectangle, on the back buffer and on a texture target;
// pre-transformed vertices keep their screen position under a viewport.
TEST_F(Raster, ViewportClearTouchesOnlyItsRectangle) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                  nullptr),
            D3D_OK);
  IDirect3DSurface9* rtSurface = nullptr;
  rt->GetSurfaceLevel(0, &rtSurface);
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  for (IDirect3DSurface9* target : {back, rtSurface}) {
    device->SetRenderTarget(0, target);
    Clear(0xFFFF0000);
    D3DVIEWPORT9 vp{10, 5, 20, 15, 0, 1};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
    // A clear rectangle is cut to the viewport as well.
    D3DRECT r{0, 0, 12, 7};
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
    auto px = Read(target);
    for (int y = 0; y < int(kHeight); ++y)
      for (int x = 0; x < int(kWidth); ++x) {
        bool inside = x >= 10 && x < 30 && y >= 5 && y < 20;
        bool blue = x >= 10 && x < 12 && y >= 5 && y < 7;
        D3DCOLOR want = blue ? 0x0000FF : inside ? 0x00FF00 : 0xFF0000;
        ASSERT_TRUE(NearRgb(px[size_t(y) * kWidth + size_t(x)], want, 0)) << x << "," << y;
      }
    // Setting a target resets the viewport to the whole target.
    device->SetRenderTarget(0, target);
    D3DVIEWPORT9 whole{};
    device->GetViewport(&whole);
    EXPECT_EQ(whole.Width, kWidth);
    EXPECT_EQ(whole.Height, kHeight);
  }
  D3DVIEWPORT9 tooWide{10, 0, kWidth, 10, 0, 1};
  EXPECT_EQ(device->SetViewport(&tooWide), D3DERR_INVALIDCALL);
  back->Release();
  rtSurface->Release();
  rt->Release();
}

// A clear of one rectangle holds only the clear to it: the next draw covers the whole
// target, even when no state changed since the draw before the clear.
TEST_F(Raster, ADrawAfterARectangleClearIsNotHeldToIt) {
  std::vector<ScreenVertex> quads = ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFFFFFF);
  std::vector<ScreenVertex> red = ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFF0000);
  quads.insert(quads.end(), red.begin(), red.end());
  IDirect3DVertexBuffer9* vb = Buffer(quads, kScreenFvf);
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  Clear(0xFF000000);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  D3DRECT r{0, 0, 12, 7};
  ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2), D3D_OK);
  auto px = Read();
  EXPECT_TRUE(NearRgb(px[0], 0xFF0000, 0));
  EXPECT_TRUE(NearRgb(px[size_t(kHeight / 2) * kWidth + kWidth / 2], 0xFF0000, 0));
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

}  // namespace
}  // namespace d3dtest
