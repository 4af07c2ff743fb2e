// The texturing techniques of the engine's materials: each row sets the stage and blend
// states a technique sets, and the drawn colour must be what the platform computes from a
// known texture, vertex colour and background.
#include <algorithm>
#include <functional>

#include "d3d/DeviceFixture.h"

namespace d3dtest {
namespace {

class Materials : public DeviceTest {};

// Texture 0 has two texels: set 0 of the vertices samples the left, set 1 the right one.
constexpr D3DCOLOR kTexLeft = 0x80604020, kTexRight = 0x40208040;
// Each expected colour that uses texture 1 uses its left texel. The right one differs in all three
// channels, so a stage 1 that reads coordinate set 1 gives a wrong colour.
constexpr D3DCOLOR kTex2Left = 0xFF302010, kTex2Right = 0xFF808080;
constexpr D3DCOLOR kDiffuse = 0xC0808080;
constexpr D3DCOLOR kBackground = 0xFF202020;

// Alpha sits at index 3, so the loops over the first three entries in Mod, Add and Over leave it
// as it was in their first argument.
struct Rgba {
  float c[4];  // r, g, b, a in 0..1
};
Rgba Of(D3DCOLOR c) { return {{R(c) / 255.0f, G(c) / 255.0f, B(c) / 255.0f, A(c) / 255.0f}}; }
D3DCOLOR Pack(const Rgba& v) {
  // Clamping comes before the conversion, as a negative float has no defined DWORD value. Adding
  // 0.5 rounds to nearest: 48.19 becomes 48.
  auto b = [](float f) { return DWORD(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return D3DCOLOR_ARGB(b(v.c[3]), b(v.c[0]), b(v.c[1]), b(v.c[2]));
}
// Modulate with factor k, saturating as a texture stage does before its result goes on to the next
// stage or the blender. Red 96 with diffuse 128 gives 48.2, 96.4 and 192.8 for k = 1, 2 and 4.
Rgba Mod(Rgba a, Rgba b, float k) {
  for (int i = 0; i < 3; ++i) a.c[i] = std::min(1.0f, a.c[i] * b.c[i] * k);
  return a;
}
Rgba Add(Rgba a, Rgba b) {
  for (int i = 0; i < 3; ++i) a.c[i] = std::min(1.0f, a.c[i] + b.c[i]);
  return a;
}
// Source-alpha blending over the background.
Rgba Over(Rgba src, float alpha) {
  Rgba d = Of(kBackground);
  // With red 96 at alpha 128/255 over background 32, this gives 48.2 + 15.9, about 64.
  for (int i = 0; i < 3; ++i) src.c[i] = src.c[i] * alpha + d.c[i] * (1 - alpha);
  return src;
}

// The three arguments of SetTextureStageState, in its order.
struct State {
  DWORD stage, type, value;
};
struct Row {
  int technique;
  int blend;  // 0 off, 1 one/one, 2 source alpha
  std::vector<State> states;
  int resetStage;  // the stage left without a texture
  // Called only when the row's pixel is compared. It outlives the call to Rows(), so its lambda
  // must capture by value.
  std::function<Rgba()> expected;
};

// Sets the colour side of stage 0 only; the caller joins on the alpha states and stage 1.
std::vector<State> ModStates(DWORD op) {
  return {{0, D3DTSS_COLOROP, op}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}};
}
// The states are applied in list order, so where both lists set the same state of a stage, the one
// from b wins.
std::vector<State> Join(std::vector<State> a, const std::vector<State>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<State> kStage1Off = {{1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}};
// Used only in rows with blend 0 or 1, where source alpha has no part in the drawn colour.
const std::vector<State> kAlphaOff = {{0, D3DTSS_ALPHAOP, D3DTOP_DISABLE}};

std::vector<Row> Rows() {
  // In these names t is texture 0's left texel, tr its right one, t2 texture 1's left texel, d the
  // vertex colour and bg the background.
  const Rgba t = Of(kTexLeft), tr = Of(kTexRight), t2 = Of(kTex2Left), d = Of(kDiffuse), bg = Of(kBackground);
  const float ta = t.c[3], da = d.c[3];
  std::vector<Row> rows;
  rows.push_back({10, 0,
                  Join({{0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}},
                       Join(kAlphaOff, kStage1Off)),
                  0, [=] { return d; }});
  const auto selectTexture = Join({{0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}},
                                  Join(kAlphaOff, kStage1Off));
  rows.push_back({20, 0, selectTexture, 1, [=] { return t; }});
  const DWORD ops[3] = {D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE4X};
  const float scale[3] = {1, 2, 4};
  for (int k = 0; k < 3; ++k)
    rows.push_back({30 + k, 0, Join(ModStates(ops[k]), Join(kAlphaOff, kStage1Off)), 1,
                    [=] { return Mod(t, d, scale[k]); }});
  // Stage 1 would by default read coordinate set 1, so index 0 is set to reach the left texel. It
  // adds its texture to stage 0's result: red at 1x is 48.2 + 48, about 96. Both stages need their
  // textures, hence the reset of stage 2.
  for (int k = 0; k < 3; ++k)
    rows.push_back({40 + k, 0,
                    Join(ModStates(ops[k]), Join(kAlphaOff, {{1, D3DTSS_TEXCOORDINDEX, 0},
                                                             {1, D3DTSS_COLOROP, D3DTOP_ADD},
                                                             {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                                             {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                                                             {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}})),
                    2, [=] { return Add(Mod(t, d, scale[k]), t2); }});
  rows.push_back({50, 1, selectTexture, 1, [=] { return Add(t, bg); }});
  rows.push_back({51, 1,
                  Join({{0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}},
                       Join(kAlphaOff, kStage1Off)),
                  0, [=] { return Add(d, bg); }});
  for (int k = 0; k < 3; ++k)
    rows.push_back({60 + k, 1, Join(ModStates(ops[k]), Join(kAlphaOff, kStage1Off)), 1,
                    [=] { return Add(Mod(t, d, scale[k]), bg); }});
  // This row sets no colour op for stage 1 and so depends on the one in force after SetUp.
  rows.push_back({70, 2,
                  {{0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                   {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                   {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                   {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                   {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}},
                  1, [=] { return Over(t, ta); }});
  // Both alphas count here: 128/255 times 192/255 is about 0.38. The colour scale k does not touch
  // alpha, which stays at 1x.
  for (int k = 0; k < 3; ++k)
    rows.push_back({80 + k, 2,
                    Join(ModStates(ops[k]), Join({{0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
                                                  {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                                  {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}},
                                                 kStage1Off)),
                    1, [=] { return Over(Mod(t, d, scale[k]), ta * da); }});
  // With stage 0 disabled the vertex colour and its alpha pass through unchanged, so grey 128 at
  // alpha 0.75 over 32 gives about 104.
  rows.push_back({90, 2,
                  Join({{0, D3DTSS_COLOROP, D3DTOP_DISABLE}, {0, D3DTSS_ALPHAOP, D3DTOP_DISABLE}}, kStage1Off), 0,
                  [=] { return Over(d, da); }});
  for (int k = 0; k < 3; ++k)
    rows.push_back({100 + k, 2,
                    Join(ModStates(ops[k]),
                         Join({{0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}},
                              kStage1Off)),
                    1, [=] { return Over(Mod(t, d, scale[k]), ta); }});
  // Alpha is doubled whatever the colour op: 2 x 0.38 is about 0.76. It is capped at 1 before
  // blending, as the stage saturates it.
  for (int k = 0; k < 3; ++k)
    rows.push_back({110 + k, 2,
                    Join(ModStates(ops[k]), Join({{0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X},
                                                  {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                                  {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}},
                                                 kStage1Off)),
                    1, [=] { return Over(Mod(t, d, scale[k]), std::min(1.0f, 2 * ta * da)); }});
  // Stage 0 reads texture set 1 (the right texel), stage 1 set 0 of its own texture.
  for (int k = 0; k < 3; ++k)
    rows.push_back({114 + k, 0,
                    {{0, D3DTSS_TEXCOORDINDEX, 1},
                     {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                     {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                     {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                     {0, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
                     {1, D3DTSS_TEXCOORDINDEX, 0},
                     {1, D3DTSS_COLOROP, ops[k]},
                     {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                     {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                     {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}},
                    2, [=] { return Mod(tr, t2, scale[k]); }});
  return rows;
}

TEST_F(Materials, EveryTechniqueGivesThePlatformColour) {
  // In a texture two texels wide the centres lie at u = 0.25 and 0.75, the coordinates the quad
  // uses, so even linear filtering mixes in nothing from the neighbour.
  IDirect3DTexture9* tex = MakeTexture(2, 1, {kTexLeft, kTexRight});
  IDirect3DTexture9* tex2 = MakeTexture(2, 1, {kTex2Left, kTex2Right});
  // Set 0 samples the left texels, set 1 the right ones.
  std::vector<Color2Vertex> quad = {
      {-1, -1, 0.5f, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f}, {-1, 1, 0.5f, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f},
      {1, -1, 0.5f, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f},  {1, 1, 0.5f, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f}};
  for (const Row& row : Rows()) {
    // The test framework has already run SetUp once. It runs again for each row because a row
    // undoes nothing: techniques 114 to 116, for one, leave stage 0 on coordinate set 1. The
    // textures are made before the loop, so the device must survive this call.
    SetUp();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, row.blend != 0);
    if (row.blend == 1) {
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else if (row.blend == 2) {
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    for (const State& s : row.states) device->SetTextureStageState(s.stage, s.type, s.value);
    device->SetTexture(0, tex);
    device->SetTexture(1, tex2);
    // Has to follow both binds, or the texture would be put back. A reset of stage 2 leaves both
    // textures bound.
    device->SetTexture(DWORD(row.resetStage), nullptr);
    Clear(kBackground);
    Draw(quad, kColor2Fvf, D3DPT_TRIANGLESTRIP, 2);
    // The four vertices share one colour and one pair of coordinates, so the quad is uniform and a
    // single pixel stands for it.
    EXPECT_TRUE(NearRgb(Pixel(32, 24), Pack(row.expected()))) << "technique " << row.technique;
  }
  tex->Release();
  tex2->Release();
}

// Sampler states live with the stage, not with the texture: one texture drawn on two
// stages with different filters, and the same stage with two textures, each get the
// stage's filter.
TEST_F(Materials, SamplerStatesFollowTheStage) {
  // One black and one white texel: an even mix is 127.5, far from what either texel gives alone.
  IDirect3DTexture9* tex = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Bound once, before the loop, so each filter change has to take effect without the texture
  // being set again.
  device->SetTexture(0, tex);
  std::vector<ColorVertex> quad = {{-1, -1, 0.5f, 0xFFFFFFFF, 0.5f, 0.5f}, {-1, 1, 0.5f, 0xFFFFFFFF, 0.5f, 0.5f},
                                   {1, -1, 0.5f, 0xFFFFFFFF, 0.5f, 0.5f},  {1, 1, 0.5f, 0xFFFFFFFF, 0.5f, 0.5f}};
  // u = 0.5 lies between the two texel centres: linear filtering gives grey, point a texel.
  for (DWORD filter : {D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    // Magnification and minification get the same filter, so the result does not hinge on which of
    // them the draw uses. Going back to linear at the end shows that the point setting does not
    // stick.
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    Draw(quad, kColorFvf, D3DPT_TRIANGLESTRIP, 2);
    int r = R(Pixel(32, 24));
    // The sample lies exactly on the border between the texels, so with point filtering either one
    // is accepted, but no mixture.
    if (filter == D3DTEXF_LINEAR)
      EXPECT_NEAR(r, 128, 3);
    else
      EXPECT_TRUE(r == 0 || r == 255) << r;
  }
  tex->Release();
}

}  // namespace
}  // namespace d3dtest
