// Lights, fog, point sprites, clip planes and drawing into textures.
#include <cmath>

#include "d3d/DeviceFixture.h"

namespace d3dtest {
namespace {

class FixedFunction : public DeviceTest {
 protected:
  void SetPerspective() {
    D3DMATRIX proj = PerspectiveLH(1.0f, float(kWidth) / kHeight, 0.5f, 50);
    device->SetTransform(D3DTS_PROJECTION, &proj);
  }
};

std::vector<NormalVertex> Sphere(float cx, float cy, float cz, float radius, int rings, int segments) {
  std::vector<NormalVertex> tris;
  auto at = [&](int r, int s) {
    float theta = float(M_PI) * float(r) / float(rings), phi = 2 * float(M_PI) * float(s) / float(segments);
    float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
    return NormalVertex{cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz};
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      NormalVertex a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
      tris.insert(tris.end(), {a, b, c, a, c, d});
    }
  return tris;
}

TEST_F(FixedFunction, LitSphere) {
  SetPerspective();
  auto sphere = Sphere(0, 0, 4, 1.2f, 24, 32);
  D3DMATERIAL9 mat{};
  mat.Diffuse = {1, 1, 1, 1};
  mat.Ambient = {1, 1, 1, 1};
  mat.Specular = {1, 1, 1, 1};
  mat.Power = 30;
  device->SetMaterial(&mat);
  device->SetRenderState(D3DRS_LIGHTING, 1);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
  auto draw = [&] {
    Clear(0xFF000000);
    Draw(sphere, kNormalFvf, D3DPT_TRIANGLELIST, UINT(sphere.size() / 3));
    return Read();
  };
  auto at = [](const std::vector<D3DCOLOR>& px, int x, int y) { return px[size_t(y) * kWidth + size_t(x)]; };

  // A red directional light shining into the screen lights the facing side fully; the
  // ambient light alone remains near the outline.
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 0, 0, 1};
  sun.Specular = {1, 1, 1, 1};
  sun.Direction = {0, 0, 1};
  device->SetLight(0, &sun);
  device->LightEnable(0, 1);
  auto px = draw();
  EXPECT_TRUE(NearRgb(at(px, 32, 24), 0xFF2020, 6));
  EXPECT_LT(R(at(px, 32, 8)), 200);  // the upper rim turns away from the light
  EXPECT_TRUE(NearRgb(at(px, 1, 1), 0));

  // With the specular switch on, the highlight adds white where the light reflects to the eye.
  device->SetRenderState(D3DRS_SPECULARENABLE, 1);
  px = draw();
  EXPECT_GT(G(at(px, 32, 24)), 200);
  device->SetRenderState(D3DRS_SPECULARENABLE, 0);
  px = draw();
  EXPECT_LT(G(at(px, 32, 24)), 40);

  // A green point light to the right: the right side is lit, the left side is not.
  device->LightEnable(0, 0);
  D3DLIGHT9 lamp{};
  lamp.Type = D3DLIGHT_POINT;
  lamp.Diffuse = {0, 1, 0, 1};
  lamp.Position = {4, 0, 4};
  lamp.Range = 100;
  lamp.Attenuation0 = 1;
  device->SetLight(1, &lamp);
  device->LightEnable(1, 1);
  px = draw();
  EXPECT_GT(G(at(px, 44, 24)), 150);
  EXPECT_LT(G(at(px, 20, 24)), 50);
  // Attenuation dims it.
  lamp.Attenuation1 = 0.5f;
  device->SetLight(1, &lamp);
  int dimmed = G(draw()[24 * kWidth + 44]);
  EXPECT_LT(dimmed, G(at(px, 44, 24)) - 40);
  device->LightEnable(1, 0);
  BOOL on = 1;
  device->GetLightEnable(1, &on);
  EXPECT_EQ(on, 0);
}

// The material GL holds is what the layer sent last, except where a vertex colour took a
// colour's place or where an unlit draw came between: each step's lit quad shows the
// material (or vertex) colour it asks for.
TEST_F(FixedFunction, MaterialColoursSurviveVertexColoursAndUnlitDraws) {
  struct LitColourVertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR c;
  };
  constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
  const std::vector<LitColourVertex> quad = {
      {-1, -1, 0.5f, 0, 0, -1, 0xFF0000FF}, {-1, 1, 0.5f, 0, 0, -1, 0xFF0000FF}, {1, -1, 0.5f, 0, 0, -1, 0xFF0000FF},
      {1, -1, 0.5f, 0, 0, -1, 0xFF0000FF},  {-1, 1, 0.5f, 0, 0, -1, 0xFF0000FF}, {1, 1, 0.5f, 0, 0, -1, 0xFF0000FF}};
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 1, 1, 1};
  sun.Direction = {0, 0, 1};
  device->SetLight(0, &sun);
  device->LightEnable(0, 1);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  auto material = [](float r, float g, float b) {
    D3DMATERIAL9 m{};
    m.Diffuse = {r, g, b, 1};
    return m;
  };
  const D3DMATERIAL9 red = material(1, 0, 0), green = material(0, 1, 0);
  struct Step {
    const char* what;
    const D3DMATERIAL9* material;
    DWORD lighting, colourVertex;
    D3DCOLOR expected;
  };
  const Step steps[] = {
      {"the material", &red, 1, 0, 0xFF0000},
      {"the vertex colour in the diffuse's place", &red, 1, 1, 0x0000FF},
      {"the material's diffuse again", &red, 1, 0, 0xFF0000},
      {"unlit: the vertex colour, a new material set", &green, 0, 0, 0x0000FF},
      {"lit: the material set while unlit", &green, 1, 0, 0x00FF00},
      {"the vertex colour again", &green, 1, 1, 0x0000FF},
      {"unlit", &red, 0, 0, 0x0000FF},
      {"lit: the first material", &red, 1, 0, 0xFF0000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    device->SetMaterial(step.material);
    device->SetRenderState(D3DRS_LIGHTING, step.lighting);
    device->SetRenderState(D3DRS_COLORVERTEX, step.colourVertex);
    Clear(0xFF000000);
    Draw(quad, kFvf, D3DPT_TRIANGLELIST, 2);
    EXPECT_TRUE(NearRgb(Pixel(int(kWidth / 2), int(kHeight / 2)), step.expected));
  }
  device->LightEnable(0, 0);
}

TEST_F(FixedFunction, VertexFogAtKnownDepths) {
  SetPerspective();
  struct Case {
    DWORD mode;
    float depth;
    int expected;  // grey level of a black quad fogged toward white
  } cases[] = {
      {D3DFOG_LINEAR, 5, 128}, {D3DFOG_LINEAR, 2, 51}, {D3DFOG_EXP, 5, 100}, {D3DFOG_EXP2, 5, 56},
      {D3DFOG_NONE, 5, 0},
  };
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, c.mode);
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(0));
    device->SetRenderState(D3DRS_FOGEND, FloatBits(10));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.1f));
    Clear(0xFF000000);
    float z = c.depth;
    std::vector<ColorVertex> quad = {{-z, -z, z, 0xFF000000, 0, 0}, {-z, z, z, 0xFF000000, 0, 0},
                                     {z, -z, z, 0xFF000000, 0, 0},  {z, z, z, 0xFF000000, 0, 0}};
    Draw(quad, kColorFvf, D3DPT_TRIANGLESTRIP, 2);
    EXPECT_NEAR(R(Pixel(32, 24)), c.expected, 4) << "fog mode " << c.mode << " at " << c.depth;
  }
}

TEST_F(FixedFunction, PointSpritesHaveTheirSize) {
  SetPerspective();
  IDirect3DTexture9* tex = MakeTexture(2, 2, {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF});
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
  device->SetTexture(0, tex);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  auto count = [&] {
    int n = 0;
    for (D3DCOLOR p : Read()) n += (p & 0xFFFFFF) != 0;
    return n;
  };
  struct PointVertex {
    float x, y, z;
    D3DCOLOR c;
  };
  struct SizedVertex {
    float x, y, z, size;
    D3DCOLOR c;
  };
  // Size from the render state.
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(8));
  Clear(0xFF000000);
  Draw(std::vector<PointVertex>{{0, 0, 5, 0xFFFFFFFF}}, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_POINTLIST, 1);
  EXPECT_EQ(count(), 64);
  // The sprite's texture runs from its top-left corner.
  EXPECT_TRUE(NearRgb(Pixel(28, 20), 0xFF0000));
  EXPECT_TRUE(NearRgb(Pixel(35, 27), 0x0000FF));
  // Size per vertex.
  Clear(0xFF000000);
  Draw(std::vector<SizedVertex>{{0, 0, 5, 6, 0xFFFFFFFF}}, 0x62, D3DPT_POINTLIST, 1);
  EXPECT_EQ(count(), 36);
  // Scaled with distance: height * size / distance for A = B = 0, C = 1.
  device->SetRenderState(D3DRS_POINTSCALEENABLE, 1);
  device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0));
  device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0));
  device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1));
  Clear(0xFF000000);
  Draw(std::vector<SizedVertex>{{0, 0, 8, 2, 0xFFFFFFFF}}, 0x62, D3DPT_POINTLIST, 1);
  EXPECT_EQ(count(), 12 * 12);
  Clear(0xFF000000);
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(2));
  Draw(std::vector<PointVertex>{{0, 0, 8, 0xFFFFFFFF}}, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_POINTLIST, 1);
  EXPECT_EQ(count(), 12 * 12);
  tex->Release();
}

// The clip plane is given in world space: moving the camera moves the cut with the world.
TEST_F(FixedFunction, ClipPlaneRemovesHalfAQuad) {
  SetPerspective();
  std::vector<ColorVertex> quad = {{-3, -3, 5, 0xFFFFFFFF, 0, 0}, {-3, 3, 5, 0xFFFFFFFF, 0, 0},
                                   {3, -3, 5, 0xFFFFFFFF, 0, 0},  {3, 3, 5, 0xFFFFFFFF, 0, 0}};
  const float keepRight[4] = {1, 0, 0, 0};
  device->SetClipPlane(0, keepRight);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  Clear(0xFF000000);
  Draw(quad, kColorFvf, D3DPT_TRIANGLESTRIP, 2);
  EXPECT_TRUE(NearRgb(Pixel(40, 24), 0xFFFFFF));
  EXPECT_TRUE(NearRgb(Pixel(24, 24), 0));
  // The camera steps left: world x = 0 now lies right of the screen centre.
  D3DMATRIX view = Translation(1, 0, 0);
  device->SetTransform(D3DTS_VIEW, &view);
  Clear(0xFF000000);
  Draw(quad, kColorFvf, D3DPT_TRIANGLESTRIP, 2);
  EXPECT_TRUE(NearRgb(Pixel(34, 24), 0));
  EXPECT_TRUE(NearRgb(Pixel(50, 24), 0xFFFFFF));
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  Clear(0xFF000000);
  Draw(quad, kColorFvf, D3DPT_TRIANGLESTRIP, 2);
  EXPECT_TRUE(NearRgb(Pixel(24, 24), 0xFFFFFF));
}

TEST_F(FixedFunction, RenderToTextureThenDrawIt) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &surface), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  device->GetRenderTarget(0, &back);
  ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
  Clear(0xFF0000FF);
  Draw(ScreenQuad(0, 0, 16, 16, 0xFFFF0000), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  auto texels = Read(surface);
  EXPECT_TRUE(NearRgb(texels[0], 0xFF0000, 0));
  EXPECT_TRUE(NearRgb(texels[31 * 32 + 31], 0x0000FF, 0));

  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
  device->SetTexture(0, rt);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Clear(0xFF000000);
  Draw(ScreenQuad(-0.5f, -0.5f, 63.5f, 47.5f, 0xFFFFFFFF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  EXPECT_TRUE(NearRgb(Pixel(5, 5), 0xFF0000));
  EXPECT_TRUE(NearRgb(Pixel(40, 5), 0x0000FF));
  EXPECT_TRUE(NearRgb(Pixel(5, 40), 0x0000FF));
  // A target texture cannot be locked; the back buffer cannot be read by lock either.
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);

  // The target holds its texture: released by its owner, it stays the target (and alive)
  // until another target is set.
  device->SetRenderTarget(0, surface);
  device->SetTexture(0, nullptr);
  surface->Release();
  EXPECT_EQ(rt->Release(), 1u);
  IDirect3DSurface9* now = nullptr;
  device->GetRenderTarget(0, &now);
  EXPECT_EQ(now, surface);
  now->Release();
  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
  back->Release();
}

}  // namespace
}  // namespace d3dtest
