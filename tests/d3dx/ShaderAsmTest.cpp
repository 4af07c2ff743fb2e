// Shader assembly text run on the device: each instruction and modifier against the
// colour it must give from known inputs, the game's two post shaders over a known image,
// vertex shaders with constants from the device, and text that must not assemble.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "d3d/DeviceFixture.h"
#include "platform/d3dx/d3dx9shader.h"
#include "support/TempDir.h"

namespace d3dtest {
namespace {

// Assembles shader text, creates a device shader from the tokens, draws one quad and compares
// pixels read back with colours worked out in C++ from the same inputs. Shaders owns two one-texel
// textures and the assemble and draw steps; VertexShaders builds on it with a vertex buffer, a
// declaration and a matrix in c0 to c3. Tables of rows pair shader text with an expected value,
// and each test loops over its table under SCOPED_TRACE so that a failure names its row. Device
// state outlives a draw, so the helpers unbind their shaders before releasing them and TearDown
// clears what is left.
struct Rgb {
  float r, g, b;
};
// Adding 0.5 before the cast rounds to the nearest step instead of cutting down: 0.5 becomes
// 127.5, then 128. The clamp comes first, so a negative value gives 0 and does not wrap in the
// unsigned cast. Alpha is fixed at 255 because Rgb carries none.
D3DCOLOR Pack(Rgb c) {
  auto b = [](float f) { return DWORD(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return D3DCOLOR_ARGB(255, b(c.r), b(c.g), b(c.b));
}
// Drops alpha, so a formula that needs it has to supply it: the dp4 row adds 1 for the 0xFF alpha
// of kDiffuse.
Rgb Of(D3DCOLOR c) { return {R(c) / 255.0f, G(c) / 255.0f, B(c) / 255.0f}; }

// The inputs every pixel shader row reads: texture 0, texture 1, the vertex colour.
constexpr D3DCOLOR kT0 = 0xFF806040, kT1 = 0xFF2080C0, kDiffuse = 0xFF4080C0;

// A null buffer gives an empty string, so a call that produced no messages can still be streamed
// into a failure. The text is read up to its terminating zero, not by the buffer's size.
std::string Text(ID3DXBuffer* b) { return b ? std::string(static_cast<const char*>(b->GetBufferPointer())) : ""; }

class Shaders : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // With a single texel each, every coordinate inside the texture reads the same colour, so the
    // expected values do not depend on where the quad is sampled.
    t0_ = MakeTexture(1, 1, {kT0});
    t1_ = MakeTexture(1, 1, {kT1});
  }
  void TearDown() override {
    // Everything is unbound before the release, since the device keeps its own reference to a
    // bound texture and would carry it past the end of the test.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    t0_->Release();
    t1_->Release();
  }

  // Assembled from memory; failures show the assembler's messages.
  ID3DXBuffer* Assemble(const std::string& text) {
    // Returns a buffer the caller must release, or null when assembly failed. The check is an
    // EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that has a result; callers test for null and give up themselves.
    ID3DXBuffer *code = nullptr, *messages = nullptr;
    HRESULT hr = D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &code, &messages);
    EXPECT_EQ(hr, D3D_OK) << text << "\n" << Text(messages);
    if (messages) messages->Release();
    return code;
  }

  // The centre pixel of a quad drawn with `shader` over both textures.
  D3DCOLOR DrawWithPixelShader(const std::string& text) {
    ID3DXBuffer* code = Assemble(text);
    if (!code) return 0;
    // The token buffer is released as soon as the shader exists, before the shader is used. A
    // failure returns 0, but the EXPECT has already marked the test as failed by then, so a row
    // that expects black cannot pass unnoticed.
    IDirect3DPixelShader9* ps = nullptr;
    HRESULT hr = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps);
    code->Release();
    EXPECT_EQ(hr, D3D_OK) << text;
    if (!ps) return 0;
    device->SetTexture(0, t0_);
    device->SetTexture(1, t1_);
    device->SetPixelShader(ps);
    Clear(0xFF000000);
    std::vector<Vertex2> quad;
    // ScreenQuad supplies vertices with one set of texture coordinates; the pair 0.5, 0.5 appended
    // here is the second set, which t1 reads in the ps_1_1 rows.
    for (auto v : ScreenQuad(0, 0, float(kWidth), float(kHeight), kDiffuse)) quad.push_back({v, 0.5f, 0.5f});
    Draw(quad, kScreenFvf2, D3DPT_TRIANGLELIST, 2);
    device->SetPixelShader(nullptr);
    ps->Release();
    return Pixel(32, 24);
  }

  // The layout has to match kScreenFvf2 field for field: the screen vertex with its own coordinate
  // pair, then the second pair that D3DFVF_TEX2 announces. Member function bodies are compiled
  // after the whole class, so DrawWithPixelShader can use the type although it is declared further
  // down.
  struct Vertex2 {
    ScreenVertex v;
    float u2, v2;
  };
  static constexpr DWORD kScreenFvf2 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

  IDirect3DTexture9* t0_ = nullptr;
  IDirect3DTexture9* t1_ = nullptr;
};

// The expected colour is a function of the three inputs and may leave 0..1; the test clamps it
// afterwards, so a row can state the plain arithmetic.
struct PixelRow {
  const char* text;
  std::function<Rgb(Rgb t0, Rgb t1, Rgb d)> expected;
};

float Sat(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Applies f channel by channel. Rows with one input pass the same colour twice and ignore the
// second argument.
Rgb Map(Rgb a, Rgb b, const std::function<float(float, float)>& f) { return {f(a.r, b.r), f(a.g, b.g), f(a.b, b.b)}; }
Rgb Grey(float v) { return {v, v, v}; }

const std::vector<PixelRow>& PixelRows() {
  // Range rows work the same way. In ps_1_1 a constant of 2 is held to 1, and 1 - 0.5 gives 0.5,
  // where an unheld 2 would give 1.5 and show white. In ps_2_0 the sum 2 - 1.5 gives 0.5, where
  // held values would give 1 - 1 = 0. For mul_x4_sat, blue is 4 x 0.753 x 0.753, about 2.27, cut
  // to 1 before 0.5 is subtracted.
  static const std::vector<PixelRow> rows = {
      {"ps_1_1\ntex t0\nmov r0, t0", [](Rgb t, Rgb, Rgb) { return t; }},
      {"ps.1.1\ntex t0\ntex t1\nmov r0, t1", [](Rgb, Rgb t1, Rgb) { return t1; }},
      {"ps_1_1\nmov r0, v0", [](Rgb, Rgb, Rgb d) { return d; }},
      {"ps_1_1\ntex t0\nmul r0, t0, v0", [](Rgb t, Rgb, Rgb d) { return Map(t, d, std::multiplies<float>()); }},
      {"ps_1_1\ntex t0\nadd r0, t0, v0", [](Rgb t, Rgb, Rgb d) { return Map(t, d, std::plus<float>()); }},
      {"ps_1_1\ntex t0\nsub r0, t0, v0", [](Rgb t, Rgb, Rgb d) { return Map(t, d, std::minus<float>()); }},
      {"ps_1_1\ndef c0, 0.5, 0.5, 0.5, 1\ntex t0\nmad r0, t0, c0, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return a * 0.5f + b; }); }},
      {"ps_1_1\ntex t0\ndp3 r0, t0, v0", [](Rgb t, Rgb, Rgb d) { return Grey(t.r * d.r + t.g * d.g + t.b * d.b); }},
      {"ps_2_0\ndef c0, 0.25, 0.25, 0.25, 0.25\ndcl v0\nmov r0, v0\ndp4 r1, r0, c0\nmov oC0, r1",
       [](Rgb, Rgb, Rgb d) { return Grey(0.25f * (d.r + d.g + d.b + 1)); }},
      {"ps_1_1\ndef c0, 0.25, 0.25, 0.25, 0.25\ntex t0\nlrp r0, c0, t0, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return 0.25f * a + 0.75f * b; }); }},
      {"ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmin r1, r0, v0\nmov oC0, r1",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return std::min(a, b); }); }},
      {"ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmax r1, r0, v0\nmov oC0, r1",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return std::max(a, b); }); }},
      {"ps_2_0\ndef c0, 4, 16, 0, 0\nrcp r0.r, c0.x\nrsq r0.g, c0.y\nmov r0.ba, c0.z\nmov oC0, r0",
       [](Rgb, Rgb, Rgb) {
         // Red is the reciprocal of 4, green is 1 over the square root of 16, and blue comes from
         // c0.z, which is 0.
         return Rgb{0.25f, 0.25f, 0};
       }},
      {"ps_1_1\ndef c1, 0, 0, 0, 0.75\ntex t0\nmov r0, c1\ncnd r0, r0.a, t0, v0", [](Rgb t, Rgb, Rgb) { return t; }},
      {"ps_1_1\ndef c1, 0, 0, 0, 0.25\ntex t0\nmov r0, c1\ncnd r0, r0.a, t0, v0", [](Rgb, Rgb, Rgb d) { return d; }},
      // Instruction modifiers.
      {"ps_1_1\ntex t0\nmul_x2 r0, t0, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return 2 * a * b; }); }},
      {"ps_1_1\ntex t0\nmul_x4 r0, t0, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return 4 * a * b; }); }},
      {"ps_1_1\ntex t0\nadd_d2 r0, t0, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return (a + b) / 2; }); }},
      {"ps_1_4\ndef c0, -1, -1, -1, 0\ntexld r0, t0\nadd_sat r1, r0, c0\nadd r0, r1, v0",
       [](Rgb, Rgb, Rgb d) { return d; }},
      // Saturation after the shift, at both ends.
      {"ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0\nsub_x2_sat r0, v0, c0\nadd r0, r0, c0",
       [](Rgb, Rgb, Rgb d) { return Map(d, d, [](float a, float) { return Sat(2 * (a - 0.5f)) + 0.5f; }); }},
      {"ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0\nmul_x4_sat r0, v0, v0\nadd r0, r0, -c0",
       [](Rgb, Rgb, Rgb d) { return Map(d, d, [](float a, float) { return Sat(4 * a * a) - 0.5f; }); }},
      {"ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul_x2 oC0, r0, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, [](float a, float b) { return 2 * a * b; }); }},
      // Source modifiers, swizzles and write masks.
      {"ps_1_1\ntex t0\nmov r0, 1-t0",
       [](Rgb t, Rgb, Rgb) {
         // For kT0, whose bytes are 128, 96 and 64, the complement is 127, 159 and 191.
         return Rgb{1 - t.r, 1 - t.g, 1 - t.b};
       }},
      {"ps_1_1\ntex t0\nadd r0, v0, -t0", [](Rgb t, Rgb, Rgb d) { return Map(d, t, std::minus<float>()); }},
      {"ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0\ntex t1\nadd r0, t1_bx2, c0",
       [](Rgb, Rgb t1, Rgb) { return Map(t1, t1, [](float a, float) { return 2 * a - 1 + 0.5f; }); }},
      {"ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0\ntex t1\nadd r0, -t1_bx2, c0",
       [](Rgb, Rgb t1, Rgb) { return Map(t1, t1, [](float a, float) { return -(2 * a - 1) + 0.5f; }); }},
      {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0.bgra",
       [](Rgb t, Rgb, Rgb) {
         // The swizzle feeds red from the texture's blue and blue from its red, so 128, 96, 64
         // comes out as 64, 96, 128.
         return Rgb{t.b, t.g, t.r};
       }},
      {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0.g", [](Rgb t, Rgb, Rgb) { return Grey(t.g); }},
      {"ps_1_1\ntex t0\nmov r0, v0\nmov r0.g, t0",
       [](Rgb t, Rgb, Rgb d) {
         // The mask lets the second mov touch green only: red 64 and blue 192 stay from v0, and
         // green 96 comes from t0.
         return Rgb{d.r, t.g, d.b};
       }},
      {"ps_1_1\ntex t0\nmul r0.rgb, t0, v0\n+mov r0.a, v0",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, std::multiplies<float>()); }},
      // Texture reads of ps_1_4: the register number is the stage; a dependent read after a phase.
      {"ps_1_4\ntexld r1, t0\nmul r0, r1, v0", [](Rgb, Rgb t1, Rgb d) { return Map(t1, d, std::multiplies<float>()); }},
      {"ps_1_4\ndef c0, 0.5, 0.5, 0, 0\nmov r1, c0\nphase\ntexld r0, r1\n", [](Rgb t, Rgb, Rgb) { return t; }},
      // Partial precision, as compiled ps_2_0 listings write it almost everywhere: a hint.
      {"ps_2_0\ndcl_pp t0.xy\ndcl_pp v0\ndcl_2d s0\ntexld_pp r0, t0, s0\nmul_sat_pp r1, r0, v0\nmov_pp oC0, r1",
       [](Rgb t, Rgb, Rgb d) { return Map(t, d, std::multiplies<float>()); }},
      // A constant defined again: the last definition holds.
      {"ps_1_1\ndef c0, 1, 0, 0, 1\ndef c0, 0, 1, 0, 1\nmov r0, c0", [](Rgb, Rgb, Rgb) { return Rgb{0, 1, 0}; }},
      // Constants of ps_1_x range over -1..1; those of ps_2_0 do not.
      {"ps_1_1\ndef c0, 2, 2, 2, 2\ndef c1, -0.5, -0.5, -0.5, 0\nadd r0, c0, c1", [](Rgb, Rgb, Rgb) { return Grey(0.5f); }},
      {"ps_1_4\ndef c0, 3, 3, 3, 3\ndef c1, -0.75, -0.75, -0.75, 0\nadd r0, c0, c1",
       [](Rgb, Rgb, Rgb) { return Grey(0.25f); }},
      {"ps_1_1\ndef c0, -3, -3, -3, 0\nadd r0, c0, v0",
       [](Rgb, Rgb, Rgb d) { return Map(d, d, [](float a, float) { return a - 1; }); }},
      {"ps_2_0\ndef c0, 2, 2, 2, 2\ndef c1, -1.5, -1.5, -1.5, 0\nadd r0, c0, c1\nmov oC0, r0",
       [](Rgb, Rgb, Rgb) { return Grey(0.5f); }},
      // Comments of both kinds, blank lines, upper case.
      {"// copy\nps_1_1 ; the version\n\n/* two\nlines */ TEX t0\nMOV r0, t0 // done",
       [](Rgb t, Rgb, Rgb) { return t; }},
  };
  return rows;
}

TEST_F(Shaders, PixelInstructionsAndModifiers) {
  for (const PixelRow& row : PixelRows()) {
    SCOPED_TRACE(row.text);
    Rgb want = row.expected(Of(kT0), Of(kT1), Of(kDiffuse));
    // The render target holds 0..1, so expectations are cut to that range. In the sub row green is
    // (96 - 128) / 255, about -0.125, and has to read back as 0.
    Rgb clamped{Sat(want.r), Sat(want.g), Sat(want.b)};
    EXPECT_TRUE(NearRgb(DrawWithPixelShader(row.text), Pack(clamped), 3));
  }
}

TEST_F(Shaders, PixelConstantsComeFromTheDevice) {
  const float c3[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  // Constants belong to the device and not to a shader, so c3 set here is seen by each shader that
  // the helper creates afterwards, until it is set again.
  ASSERT_EQ(device->SetPixelShaderConstantF(3, c3, 1), D3D_OK);
  EXPECT_TRUE(NearRgb(DrawWithPixelShader("ps_1_1\nmov r0, c3"), Pack({0.2f, 0.4f, 0.6f}), 2));
  // A def fixes its register inside the shader whatever the device holds.
  EXPECT_TRUE(NearRgb(DrawWithPixelShader("ps_1_1\ndef c3, 1, 0, 0, 1\nmov r0, c3"), 0xFF0000, 2));
  // Values set through the device are held to -1..1 for ps_1_x programs only.
  const float big[4] = {3.0f, -2.0f, 0.5f, 1.0f};
  // For ps_1_x the register reads as 1, -1, 0.5; adding -0.5, 0.5, 0 gives 0.5, -0.5, 0.5, and the
  // negative green shows as 0. Without the limit red would be 2.5 and show as 1.
  ASSERT_EQ(device->SetPixelShaderConstantF(3, big, 1), D3D_OK);
  EXPECT_TRUE(NearRgb(DrawWithPixelShader("ps_1_1\ndef c0, -0.5, 0.5, 0, 0\nadd r0, c3, c0"), Pack({0.5f, 0, 0.5f}), 2));
  EXPECT_TRUE(
      NearRgb(DrawWithPixelShader("ps_1_4\ndef c0, -0.5, 0.5, 0, 0\nadd r0, c3, c0"), Pack({0.5f, 0, 0.5f}), 2));
  // The offsets are chosen so that a limited register would show: 3 - 2 is 1 and -2 + 2.5 is 0.5,
  // whereas held values would give -1 and 1.5, which read back as 0 and 1.
  EXPECT_TRUE(NearRgb(DrawWithPixelShader("ps_2_0\ndef c0, -2, 2.5, 0, 0\nadd r0, c3, c0\nmov oC0, r0"),
                      Pack({1, 0.5f, 0.5f}), 2));
}

// The game's post shaders over a known picture: the plain one copies, the grey one gives
// the weighted grey of each pixel.
TEST_F(Shaders, PostShadersCopyAndGreyTheScene) {
  const std::vector<D3DCOLOR> picture = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF806040};
  IDirect3DTexture9* scene = MakeTexture(2, 2, picture);
  for (const char* file : {"pspost.txt", "pspost_grayscale.txt"}) {
    SCOPED_TRACE(file);
    std::string path = std::string(VANTREL_SOURCE_DIR) + "/data/shaders/" + file;
    ID3DXBuffer *code = nullptr, *messages = nullptr;
    ASSERT_EQ(D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, D3DXSHADER_DEBUG, &code, &messages), D3D_OK)
        << Text(messages);
    // A clean assembly must leave no message buffer at all, which is also why nothing releases one
    // here.
    EXPECT_EQ(messages, nullptr);
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps), D3D_OK);
    code->Release();
    device->SetTexture(0, scene);
    device->SetPixelShader(ps);
    Clear(0xFF000000);
    Draw(ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFFFFFF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
    device->SetPixelShader(nullptr);
    ps->Release();
    const bool grey = std::string(file).find("grayscale") != std::string::npos;
    for (int i = 0; i < 4; ++i) {
      // Texel i of the 2 x 2 picture fills one quarter of the screen, and the probe sits in the
      // middle of that quarter: i = 3 is column 1, row 1, read at (48, 36). Its grey is 0.299 x
      // 128 + 0.587 x 96 + 0.114 x 64, about 102.
      Rgb c = Of(picture[size_t(i)]);
      D3DCOLOR want = grey ? Pack(Grey(0.299f * c.r + 0.587f * c.g + 0.114f * c.b)) : picture[size_t(i)];
      EXPECT_TRUE(NearRgb(Pixel(16 + 32 * (i % 2), 12 + 24 * (i / 2)), want, 2)) << i;
    }
  }
  scene->Release();
}

// ---------------------------------------------------------------- vertex shaders

struct VsVertex {
  // Position takes bytes 0 to 11, the colour 12 to 15 and the coordinates 16 to 23. The vertex
  // declaration in DrawWithVertexShader writes these offsets out by hand, so a change to the
  // fields must be made there as well.
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};

class VertexShaders : public Shaders {
 protected:
  // Draws a quad over [-1, 1] through a vs_1_1 whose position is m4x4 by c0..c3 and
  // whose body sets oD0; the centre pixel's colour.
  D3DCOLOR DrawWithVertexShader(const std::string& body, const std::string& pixelShader = "") {
    // The body can rely on v0 to v2 being declared and on oPos being written. It must leave c0 to
    // c3 to the matrix, or the quad moves away from the centre pixel.
    const std::string text = "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c0\n" + body;
    ID3DXBuffer* code = Assemble(text);
    if (!code) return 0;
    IDirect3DVertexShader9* vs = nullptr;
    HRESULT hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vs);
    code->Release();
    EXPECT_EQ(hr, D3D_OK) << text;
    if (!vs) return 0;
    IDirect3DPixelShader9* ps = nullptr;
    // Without pixel shader text ps stays null, and the fixed-function stages carry oD0 to the
    // screen. That is how most vertex rows show their result.
    if (!pixelShader.empty()) {
      ID3DXBuffer* pcode = Assemble(pixelShader);
      if (pcode) device->CreatePixelShader(static_cast<const DWORD*>(pcode->GetBufferPointer()), &ps);
      if (pcode) pcode->Release();
    }
    // The texture coordinates come in the declaration's third element, colour second.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    device->CreateVertexDeclaration(elements, &decl);
    // The order bottom left, top left, bottom right, top right makes two triangles as a strip. The
    // v coordinate is 1 at y = -1, because texture rows run downwards while clip space runs
    // upwards.
    const std::vector<VsVertex> quad = {{-1, -1, 0.5f, kDiffuse, 0, 1},
                                        {-1, 1, 0.5f, kDiffuse, 0, 0},
                                        {1, -1, 0.5f, kDiffuse, 1, 1},
                                        {1, 1, 0.5f, kDiffuse, 1, 0}};
    IDirect3DVertexBuffer9* vb = Buffer(quad, 0);
    device->SetVertexDeclaration(decl);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetTexture(0, t0_);
    device->SetStreamSource(0, vb, 0, sizeof(VsVertex));
    Clear(0xFF000000);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // The device lets go of the buffer, shaders and declaration before this function drops its own
    // references. The picture stays in the render target, so the caller may probe more pixels
    // after the return.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    vb->Release();
    decl->Release();
    vs->Release();
    if (ps) ps->Release();
    return Pixel(32, 24);
  }

  void SetUp() override {
    Shaders::SetUp();
    // c0..c3: the identity, rows as m4x4 reads them; c4..c6: values the rows compute with.
    const float constants[7][4] = {{1, 0, 0, 0},
                                   {0, 1, 0, 0},
                                   {0, 0, 1, 0},
                                   {0, 0, 0, 1},
                                   {0.2f, 0.4f, 0.6f, 0.8f},
                                   {0.5f, 0.25f, 2, 4},
                                   {0.1f, 0.1f, 0.1f, 0.1f}};
    // The count is in registers of four floats, so 7 fills c0 to c6 in one call. The base SetUp
    // has to come first. As SetUp runs before each test, a test that replaces the matrix does not
    // affect the next one.
    ASSERT_EQ(device->SetVertexShaderConstantF(0, &constants[0][0], 7), D3D_OK);
  }
};

TEST_F(VertexShaders, InstructionsComputeTheVertexColour) {
  // Expected values follow from c4 to c6: dp3 of c4 with itself is 0.04 + 0.16 + 0.36 = 0.56, and
  // dp4 with c6 is 0.1 x 2.0 = 0.2. In the sub row 0.2 - 0.25 is negative and shows as 0. The def
  // row uses c7, which SetUp leaves alone.
  const Rgb d = Of(kDiffuse);
  const struct {
    const char* body;
    Rgb expected;
  } rows[] = {
      {"mov oD0, c4", {0.2f, 0.4f, 0.6f}},
      {"mov oD0, v1", d},
      {"add r0, c4, c4\nmov oD0, r0", {0.4f, 0.8f, 1}},
      {"sub oD0, c4, c5.y", {0, 0.15f, 0.35f}},
      {"mul oD0, c4, c5.x", {0.1f, 0.2f, 0.3f}},
      {"mad oD0, c4, c5.x, v1", {0.1f + d.r, 0.2f + d.g, 0.3f + d.b}},
      {"dp3 oD0, c4, c4", Grey(0.56f)},
      {"dp4 oD0, c4, c6", Grey(0.2f)},
      {"min oD0, c4, c5.x", {0.2f, 0.4f, 0.5f}},
      {"max oD0, c4, c5.x", {0.5f, 0.5f, 0.6f}},
      {"rcp r0, c5.w\nmov oD0, r0", Grey(0.25f)},
      {"rsq r0, c5.w\nmov oD0, r0", Grey(0.5f)},
      {"lrp oD0, c5.x, c4, v1", {0.1f + d.r / 2, 0.2f + d.g / 2, 0.3f + d.b / 2}},
      {"mov oD0, c4.zyxw", {0.6f, 0.4f, 0.2f}},
      {"mov oD0, v1\nmov oD0.y, c4", {d.r, 0.4f, d.b}},
      {"add oD0, c5.x, -c4", {0.3f, 0.1f, 0}},
      {"def c7, 0.9, 0.8, 0.7, 1\nmov oD0, c7", {0.9f, 0.8f, 0.7f}},
      {"m4x4 r0, c4, c0\nmov oD0, r0", {0.2f, 0.4f, 0.6f}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    EXPECT_TRUE(NearRgb(DrawWithVertexShader(r.body), Pack(r.expected), 3));
  }
}

TEST_F(VertexShaders, PositionAndTextureCoordinatesReachThePixelShader) {
  // Shrunk to the middle half by the matrix in c0..c3; the texture times the vertex colour.
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Halving x and y leaves the quad over the middle half of the screen, columns 16 to 48 and rows
  // 12 to 36 when (32, 24) is the centre. So (20, 14) lies inside and must equal the centre
  // exactly, while (10, 8) and (54, 40) keep the clear colour.
  ASSERT_EQ(device->SetVertexShaderConstantF(0, half, 4), D3D_OK);
  D3DCOLOR centre = DrawWithVertexShader("mov oD0, v1\nmov oT0, v2", "ps_1_1\ntex t0\nmul r0, t0, v0");
  // The product of the two bytes over 255 is about 32, 48, 48: red, for instance, is 128 x 64 /
  // 255.
  EXPECT_TRUE(NearRgb(centre, Pack(Map(Of(kT0), Of(kDiffuse), std::multiplies<float>())), 3));
  EXPECT_TRUE(NearRgb(Pixel(20, 14), centre, 0));
  EXPECT_TRUE(NearRgb(Pixel(10, 8), 0x000000, 0));
  EXPECT_TRUE(NearRgb(Pixel(54, 40), 0x000000, 0));
}

// ---------------------------------------------------------------- errors

TEST_F(Shaders, TextOutsideTheSubsetNamesFileLineAndInstruction) {
  const struct {
    const char* text;
    int line;
    const char* instruction;  // as written in the file
    const char* what;
  } rows[] = {
      {"ps_1_1\ntex t0\n  frob r0, t0\n", 3, "frob r0, t0", "unknown instruction"},
      {"ps_1_1\ntex t0\nmov r7, t0\n", 3, "mov r7, t0", "out of range"},
      {"ps_1_1\nmov r0.ag, v0\n", 2, "mov r0.ag, v0", "write mask"},
      {"ps_1_1\nmov r0, v0, v1\n", 2, "mov r0, v0, v1", "operands"},
      {"ps_1_1\nmov_x8 r0, v0\n", 2, "mov_x8 r0, v0", "modifier"},
      {"ps_1_1\nmov r0, v0_bias\n", 2, "mov r0, v0_bias", "modifier"},
      {"ps_1_1\nmov r0, c[a0.x]\n", 2, "mov r0, c[a0.x]", "register"},
      {"ps_1_1\nmov r0, t1\n", 2, "mov r0, t1", "before it is written"},
      // A temporary never written holds what the program before left in it.
      {"ps_1_1\ntex t0\nmul r0, t0, r1\n", 3, "mul r0, t0, r1", "r1 is read before it is written"},
      {"ps_1_4\ntexld r0, t0\nphase\nadd r0, r0, r2\n", 4, "add r0, r0, r2", "r2 is read before it is written"},
      {"ps_2_0\ndcl v0\nadd r0, r0, v0\nmov oC0, r0\n", 3, "add r0, r0, v0", "r0 is read before it is written"},
      {"vs_1_1\ndcl_position v0\nmov r0.x, v0\nmov oPos, r3\n", 4, "mov oPos, r3",
       "r3 is read before it is written"},
      {"ps_1_1\ntexld r0, t0\nmov r0, r0\n", 2, "texld r0, t0", "texld"},
      {"ps_2_0\ndcl_cube s0\nmov oC0, c0\n", 2, "dcl_cube s0", "2D"},
      {"ps_2_0\nexp r0, c0\nmov oC0, r0\n", 2, "exp r0, c0", "unknown instruction"},
      {"ps_3_0\nmov oC0, v0\n", 1, "ps_3_0", "version"},
      {"vs_1_1\nmov oPos, v0\n", 2, "mov oPos, v0", "not declared"},
      {"vs_1_1\ndcl_position v0\nmov_sat oPos, v0\n", 3, "mov_sat oPos, v0", "pixel shaders"},
      {"vs_1_1\ndcl_position v0\nmov r0, oPos\nmov oPos, v0\n", 3, "mov r0, oPos", "cannot be read"},
  };
  TempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // Each row overwrites the same file, so the path is constant and only the line number in the
    // message changes.
    dir.Write("bad.txt", r.text);
    std::string path = (dir / "bad.txt").string();
    ID3DXBuffer *code = nullptr, *messages = nullptr;
    EXPECT_NE(D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &code, &messages), D3D_OK);
    EXPECT_EQ(code, nullptr);
    // This one is an ASSERT because the text is read from the buffer next. The call must hand out
    // messages and no code when it fails.
    ASSERT_NE(messages, nullptr);
    std::string m = Text(messages);
    messages->Release();
    // The place is written as path(line); for the first row that is the path followed by (3).
    EXPECT_NE(m.find(path + "(" + std::to_string(r.line) + ")"), std::string::npos) << m;
    EXPECT_NE(m.find(r.instruction), std::string::npos) << m;
    EXPECT_NE(m.find(r.what), std::string::npos) << m;
  }
  // A shader that writes no position says so.
  ID3DXBuffer *code = nullptr, *messages = nullptr;
  // Each instruction here is valid by itself, so the error concerns the program as a whole, and
  // the test asks only that the message names the register that was never written.
  const std::string noPos = "vs_1_1\ndcl_position v0\nmov oD0, v0\n";
  EXPECT_NE(D3DXAssembleShader(noPos.data(), UINT(noPos.size()), nullptr, nullptr, 0, &code, &messages), D3D_OK);
  EXPECT_NE(Text(messages).find("oPos"), std::string::npos);
  if (messages) messages->Release();
  // A missing file is an error with its name too.
  std::string missing = (dir / "missing.txt").string();
  EXPECT_NE(D3DXAssembleShaderFromFileA(missing.c_str(), nullptr, nullptr, 0, &code, &messages), D3D_OK);
  EXPECT_NE(Text(messages).find(missing), std::string::npos);
  if (messages) messages->Release();
}

// The engine keeps going with no pixel shader when its file does not assemble: the draw
// is the fixed-function one.
TEST_F(Shaders, AFailedShaderLeavesTheFixedFunctionDraw) {
  TempDir dir;
  dir.Write("broken.txt", "ps_1_1\ntex t0\nshimmer r0, t0\n");
  ID3DXBuffer *code = nullptr, *messages = nullptr;
  ASSERT_NE(D3DXAssembleShaderFromFileA((dir / "broken.txt").string().c_str(), nullptr, nullptr, 0, &code, &messages),
            D3D_OK);
  if (messages) messages->Release();
  IDirect3DPixelShader9* none = nullptr;
  // A null shader hands the pixels back to the fixed-function stages. The vertices carry kDiffuse
  // while the check wants kT0, so the colour must come from the texture that COLORARG1 selects and
  // not from the vertices.
  device->SetPixelShader(none);
  device->SetTexture(0, t0_);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Clear(0xFF000000);
  Draw(ScreenQuad(0, 0, float(kWidth), float(kHeight), kDiffuse), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  EXPECT_TRUE(NearRgb(Pixel(32, 24), kT0, 1));
}

}  // namespace
}  // namespace d3dtest
