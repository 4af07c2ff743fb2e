// The GL calls the layer makes for a short draw sequence, counted between the device and
// GL: a change costs the calls that change it, and a repeated draw costs the draw alone.
#include <string>

#include "d3d/DeviceFixture.h"
#include "platform/d3d/glcalls.h"

namespace d3dtest {
namespace {

using Calls = std::map<std::string, int>;
using plat::d3d::glcalls::Counter;

class GlCalls : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    std::vector<ColorVertex> quad = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 1}, {-0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0},
                                     {0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 1, 1},  {0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 1, 0}};
    vb_ = Buffer(quad, kColorFvf);
    texture_ = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    device->SetFVF(kColorFvf);
    device->SetStreamSource(0, vb_, 0, sizeof(ColorVertex));
    device->SetTexture(0, texture_);
    // Everything sent once; the world matrix last, as a draw per object leaves it.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    D3DMATRIX world = Translation(0.05f, 0, 0);
    device->SetTransform(D3DTS_WORLD, &world);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  }
  void TearDown() override {
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    vb_->Release();
    texture_->Release();
  }
  // The GL calls of one draw after `change`.
  template <class F>
  Calls DrawAfter(F change) {
    change();
    Counter counter;
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    return counter.Calls();
  }

  IDirect3DVertexBuffer9* vb_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
};

TEST_F(GlCalls, EachChangeCostsOnlyWhatItChanges) {
  const Calls draw = {{"glDrawArrays", 1}};
  EXPECT_EQ(DrawAfter([] {}), draw);

  // A new world matrix per object, as the engine draws: one modelview load.
  D3DMATRIX world = Translation(0.1f, 0, 0);
  Calls modelview = {{"glLoadMatrixf", 1}, {"glDrawArrays", 1}};
  EXPECT_EQ(DrawAfter([&] { device->SetTransform(D3DTS_WORLD, &world); }), modelview);
  world = Translation(0.2f, 0, 0);
  EXPECT_EQ(DrawAfter([&] { device->SetTransform(D3DTS_WORLD, &world); }), modelview);
  // The view moves the same matrix (no lights or clip planes are on).
  D3DMATRIX view = Translation(0, 0.1f, 0);
  EXPECT_EQ(DrawAfter([&] { device->SetTransform(D3DTS_VIEW, &view); }), modelview);
  // The projection is its own matrix; the next world change switches back once.
  D3DMATRIX proj = PerspectiveLH(1.0f, float(kWidth) / kHeight, 0.5f, 50);
  Calls projection = {{"glMatrixMode", 1}, {"glLoadMatrixf", 1}, {"glDrawArrays", 1}};
  EXPECT_EQ(DrawAfter([&] { device->SetTransform(D3DTS_PROJECTION, &proj); }), projection);
  world = Translation(0.3f, 0, 0);
  EXPECT_EQ(DrawAfter([&] { device->SetTransform(D3DTS_WORLD, &world); }), projection);

  // A world matrix and another state changed together: the modelview load does not stand
  // in for the rest.
  world = Translation(0.4f, 0, 0);
  EXPECT_EQ(DrawAfter([&] {
              device->SetTransform(D3DTS_WORLD, &world);
              device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            }),
            (Calls{{"glEnable", 1}, {"glLoadMatrixf", 1}, {"glDrawArrays", 1}}));
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  EXPECT_EQ(DrawAfter([] {}), (Calls{{"glDisable", 1}, {"glDrawArrays", 1}}));

  // Values set again, unchanged: the draw alone.
  DWORD colourOp = 0, minFilter = 0;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  EXPECT_EQ(DrawAfter([&] {
              device->SetTransform(D3DTS_WORLD, &world);
              device->SetTransform(D3DTS_PROJECTION, &proj);
              device->SetRenderState(D3DRS_ZENABLE, 0);
              device->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
              device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
              device->SetTexture(0, texture_);
              device->SetFVF(kColorFvf);
              device->SetStreamSource(0, vb_, 0, sizeof(ColorVertex));
            }),
            draw);

  // States: blending on with its factors, then a stage's operation.
  EXPECT_EQ(DrawAfter([&] {
              device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
              device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
              device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            }),
            (Calls{{"glEnable", 1}, {"glBlendFunc", 1}, {"glDrawArrays", 1}}));
  // Between two operations of the same arguments only the operation itself is sent.
  DrawAfter([&] { device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD); });
  EXPECT_EQ(DrawAfter([&] { device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); }),
            (Calls{{"glTexEnvi", 1}, {"glDrawArrays", 1}}));
  device->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

// A frame as the engine draws it: a lit object, an unlit sprite between (no specular, its
// own vertex colours), and a second lit object of the same material. The material reaches
// GL once, however the states around it moved, and the client texture unit is switched
// only where a unit's coordinates change.
TEST_F(GlCalls, AFrameSendsItsMaterialOnceAndSwitchesClientUnitsOnlyWhenNeeded) {
  struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  IDirect3DVertexBuffer9* lit = Buffer(std::vector<LitVertex>{{-0.5f, -0.5f, 0.5f, 0, 0, -1, 0, 1},
                                                              {-0.5f, 0.5f, 0.5f, 0, 0, -1, 0, 0},
                                                              {0.5f, -0.5f, 0.5f, 0, 0, -1, 1, 1},
                                                              {0.5f, 0.5f, 0.5f, 0, 0, -1, 1, 0}},
                                       kLitFvf);
  std::vector<Color2Vertex> twoSets(4, Color2Vertex{0, 0, 0.5f, 0xFFFFFFFF, 0, 0, 0, 0});
  IDirect3DVertexBuffer9* twoSetBuffer = Buffer(twoSets, kColor2Fvf);
  auto material = [](float shade) {
    D3DMATERIAL9 m{};
    m.Diffuse = {shade, shade, shade, 1};
    m.Ambient = {shade, 0, 0, 1};
    m.Specular = {1, 1, shade, 1};
    m.Emissive = {0, shade, 0, 1};
    m.Power = 10 * shade;
    return m;
  };
  auto object = [&](const D3DMATERIAL9& m, float x) {
    D3DMATRIX world = Translation(x, 0, 0);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetMaterial(&m);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_SPECULARENABLE, 1);
    device->SetFVF(kLitFvf);
    device->SetStreamSource(0, lit, 0, sizeof(LitVertex));
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  };
  auto sprite = [&](IDirect3DVertexBuffer9* vb, DWORD fvf, UINT stride) {
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_SPECULARENABLE, 0);
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb, 0, stride);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  };
  const D3DMATERIAL9 first = material(0.25f), second = material(0.75f);
  auto frame = [&](const D3DMATERIAL9& m) {
    object(m, -0.2f);
    sprite(vb_, kColorFvf, sizeof(ColorVertex));
    object(m, 0.2f);
  };
  frame(first);
  Counter counter;
  frame(second);
  Calls calls = counter.Calls();
  // Every value of the new material differs from the old one's: each is sent, once.
  EXPECT_EQ(calls["glMaterialfv"], 4);
  EXPECT_EQ(calls["glMaterialf"], 1);
  // All draws take their coordinates from unit 0 alone.
  EXPECT_EQ(calls["glClientActiveTexture"], 0);
  counter.Reset();
  frame(second);
  calls = counter.Calls();
  EXPECT_EQ(calls["glMaterialfv"] + calls["glMaterialf"], 0) << "the same material, unchanged";
  EXPECT_EQ(calls["glClientActiveTexture"], 0);

  // A sprite with two coordinate sets: unit 1 is switched to once for its array and its
  // pointer, and back to unit 0 once by the object after it, which turns unit 1's off.
  auto twoSetFrame = [&] {
    object(second, -0.2f);
    sprite(twoSetBuffer, kColor2Fvf, sizeof(Color2Vertex));
    object(second, 0.2f);
  };
  twoSetFrame();
  counter.Reset();
  twoSetFrame();
  calls = counter.Calls();
  EXPECT_EQ(calls["glClientActiveTexture"], 2);
  EXPECT_EQ(calls["glMaterialfv"] + calls["glMaterialf"], 0);

  device->SetStreamSource(0, nullptr, 0, 0);
  lit->Release();
  twoSetBuffer->Release();
}

// Each primitive type reads its own number of vertices: a draw that would read past the
// stream's four vertices is refused before it reaches GL, one that fits is one GL draw.
TEST_F(GlCalls, EachPrimitiveTypeCountsItsVertices) {
  struct Case {
    D3DPRIMITIVETYPE type;
    UINT primitives;
    bool fits;
  };
  const Case cases[] = {
      {D3DPT_POINTLIST, 4, true},     {D3DPT_POINTLIST, 5, false},     {D3DPT_LINELIST, 2, true},
      {D3DPT_LINELIST, 3, false},     {D3DPT_LINESTRIP, 3, true},      {D3DPT_LINESTRIP, 4, false},
      {D3DPT_TRIANGLELIST, 1, true},  {D3DPT_TRIANGLELIST, 2, false},  {D3DPT_TRIANGLESTRIP, 2, true},
      {D3DPT_TRIANGLESTRIP, 3, false}, {D3DPT_TRIANGLEFAN, 2, true},    {D3DPT_TRIANGLEFAN, 3, false},
      {D3DPT_TRIANGLESTRIP, 0, false}, {D3DPRIMITIVETYPE(0), 1, false}, {D3DPRIMITIVETYPE(7), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.primitives << " primitives");
    Counter counter;
    EXPECT_EQ(device->DrawPrimitive(c.type, 0, c.primitives), c.fits ? D3D_OK : D3DERR_INVALIDCALL);
    EXPECT_EQ(counter.Calls(), (c.fits ? Calls{{"glDrawArrays", 1}} : Calls{}));
  }
}

}  // namespace
}  // namespace d3dtest
