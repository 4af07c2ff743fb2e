// Creating the device from present parameters, adapter questions, transforms read back,
// reference counts, and the shader objects.
#include <GL/gl.h>
#include <SDL.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "d3d/DeviceFixture.h"
#include "platform/d3d/shadercode.h"

namespace d3dtest {
namespace {

class Device : public DeviceTest {};

TEST_F(Device, AdapterQuestionsAndCapabilities) {
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION - 1), nullptr);
  ASSERT_GE(d3d->GetAdapterCount(), 1u);
  D3DADAPTER_IDENTIFIER9 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_GT(std::strlen(id.Description), 0u);
  // The description is what the setup program stores for the adapter: the display's name.
  const char* display = SDL_GetDisplayName(0);
  EXPECT_STREQ(id.Description, display && *display ? display : "Display 0");
  EXPECT_NE(std::string(id.Driver).find("OpenGL"), std::string::npos);
  EXPECT_EQ(d3d->GetAdapterIdentifier(d3d->GetAdapterCount(), 0, &id), D3DERR_INVALIDCALL);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_GT(mode.Width, 0u);
  EXPECT_TRUE(mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_R5G6B5);
  for (UINT i = 0; i < d3d->GetAdapterModeCount(0, mode.Format); ++i) {
    D3DDISPLAYMODE m{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, mode.Format, i, &m), D3D_OK);
    EXPECT_EQ(m.Format, mode.Format);
  }
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, mode.Format, mode.Format, 1), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, mode.Format, mode.Format, 1), D3DERR_NOTAVAILABLE);
  DWORD quality = 7;
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 0, &quality), D3D_OK);
  EXPECT_EQ(quality, 1u);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 17, nullptr), D3DERR_INVALIDCALL);

  D3DCAPS9 caps{};
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_GE(caps.MaxTextureWidth, 1024u);
  EXPECT_EQ(caps.MaxActiveLights, 8u);
  EXPECT_TRUE(caps.FVFCaps & D3DFVFCAPS_PSIZE);
  EXPECT_GE(caps.MaxPointSize, 16.0f);
  EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
  EXPECT_GT(caps.PS20Caps.NumInstructionSlots, 0);
  EXPECT_GE(caps.MaxUserClipPlanes, 1u);
}

// A windowed device takes the window's client size and the desktop's format.
TEST_F(Device, WindowedBackBufferFollowsTheWindow) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC d{};
  back->GetDesc(&d);
  EXPECT_EQ(d.Width, kWidth);
  EXPECT_EQ(d.Height, kHeight);
  back->Release();
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  depth->GetDesc(&d);
  EXPECT_EQ(d.Format, D3DFMT_D24S8);
  depth->Release();
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// The engine reads the projection back to build its own screen projections.
TEST_F(Device, TransformsAndStatesReadBack) {
  D3DMATRIX proj = PerspectiveLH(0.9f, 1.5f, 3, 150000), out{};
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->GetTransform(D3DTS_PROJECTION, &out);
  EXPECT_EQ(std::memcmp(&proj, &out, sizeof proj), 0);
  D3DMATRIX view = Translation(1, 2, 3);
  device->SetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_VIEW, &out);
  EXPECT_EQ(out._42, 2.0f);
  EXPECT_EQ(device->SetTransform(77, &view), D3DERR_INVALIDCALL);
  DWORD v = 0;
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  device->GetRenderState(D3DRS_CLIPPLANEENABLE, &v);
  EXPECT_EQ(v, 1u);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  D3DMATERIAL9 mat{}, back{};
  mat.Power = 12;
  mat.Emissive = {0.5f, 0, 0, 1};
  device->SetMaterial(&mat);
  device->GetMaterial(&back);
  EXPECT_EQ(std::memcmp(&mat, &back, sizeof mat), 0);
}

TEST_F(Device, ReferenceCounts) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 4u);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level), D3D_OK);
  D3DSURFACE_DESC d{};
  level->GetDesc(&d);
  EXPECT_EQ(d.Width, 4u);
  // A level shares its texture's count: the texture lives while the level is held.
  EXPECT_EQ(tex->Release(), 1u);
  EXPECT_EQ(level->AddRef(), 2u);
  EXPECT_EQ(level->Release(), 1u);
  IDirect3DDevice9* owner = nullptr;
  level->GetDevice(&owner);
  EXPECT_EQ(owner, device);
  owner->Release();
  // A stage holds a reference while the texture is bound; unbinding lets it go.
  device->SetTexture(3, tex);
  EXPECT_EQ(level->Release(), 1u);
  IDirect3DBaseTexture9* onStage = nullptr;
  device->GetTexture(3, &onStage);
  EXPECT_EQ(onStage, tex);
  EXPECT_EQ(onStage->Release(), 1u);
  device->SetTexture(3, nullptr);
  device->GetTexture(3, &onStage);
  EXPECT_EQ(onStage, nullptr);
  // The device counts its own references.
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
}

// Every binding holds its object; a device let go with objects still bound lets them go
// too (the sanitizer build's leak check sees any that stays).
TEST_F(Device, BindingsHoldTheirObjectsUntilTheDeviceGoes) {
  HWND w = OwnWindow("bindings", 32);
  ASSERT_NE(w, nullptr);
  IDirect3DDevice9* dev = PlainDevice(w);
  ASSERT_NE(dev, nullptr);
  IDirect3DTexture9 *tex = nullptr, *target = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);

  dev->SetTexture(0, tex);
  dev->SetTexture(5, tex);
  dev->SetStreamSource(0, vb, 0, 12);
  dev->SetStreamSource(0, vb, 12, 12);  // the same buffer again: no second reference
  dev->SetIndices(ib);
  dev->SetVertexDeclaration(decl);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
  level->Release();
  const struct {
    IDirect3DUnknown* object;
    ULONG held;  // by the test and by the bindings
  } rows[] = {{tex, 3}, {target, 2}, {vb, 2}, {ib, 2}, {decl, 2}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.object->AddRef(), r.held + 1);
    EXPECT_EQ(r.object->Release(), r.held);
  }
  // The owners let go; the bound objects live on, held by the device alone.
  for (const auto& r : rows) EXPECT_EQ(r.object->Release(), r.held - 1);
  // The device's last outside reference: it and all it held end (nothing is leaked).
  EXPECT_EQ(dev->Release(), 0u);
  DestroyWindow(w);
}

// Shader objects take already translated programs: a vertex program reading a
// declaration's inputs and constants, a fragment program writing a constant colour.
TEST_F(Device, ShaderObjectsDrawWithConstants) {
  const char* vp =
      "!!ARBvp1.0\n"
      "DP4 result.position.x, program.env[0], vertex.attrib[0];\n"
      "DP4 result.position.y, program.env[1], vertex.attrib[0];\n"
      "DP4 result.position.z, program.env[2], vertex.attrib[0];\n"
      "DP4 result.position.w, program.env[3], vertex.attrib[0];\n"
      "MOV result.color, vertex.attrib[3];\n"
      "END\n";
  auto vcode = plat::d3d::MakeVertexShaderCode(
      vp, {{D3DDECLUSAGE_POSITION, 0, 0}, {D3DDECLUSAGE_COLOR, 0, 3}});
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(device->CreateVertexShader(vcode.data(), &vs), D3D_OK);
  D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                  {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                  D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
  UINT count = 0;
  decl->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 3u);

  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  // Constants c0..c3 hold the transposed matrix (the rows the program dots with); this one
  // halves x and y, so the quad covers the middle half of the screen.
  const float m[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(device->SetVertexShaderConstantF(0, m, 4), D3D_OK);
  device->SetVertexDeclaration(decl);
  device->SetVertexShader(vs);
  std::vector<V> quad = {{-1, -1, 0.5f, 0xFF00FF00}, {-1, 1, 0.5f, 0xFF00FF00}, {1, -1, 0.5f, 0xFF00FF00},
                         {1, 1, 0.5f, 0xFF00FF00}};
  IDirect3DVertexBuffer9* vb = Buffer(quad, 0);
  device->SetStreamSource(0, vb, 0, sizeof(V));
  Clear(0xFF000000);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_TRUE(NearRgb(Pixel(32, 24), 0x00FF00, 0));
  EXPECT_TRUE(NearRgb(Pixel(16, 12), 0x00FF00, 0));
  EXPECT_TRUE(NearRgb(Pixel(15, 11), 0, 0));
  EXPECT_TRUE(NearRgb(Pixel(48, 36), 0, 0));

  IDirect3DPixelShader9* ps = nullptr;
  auto pcode = plat::d3d::MakePixelShaderCode("!!ARBfp1.0\nMOV result.color, program.env[2];\nEND\n");
  ASSERT_EQ(device->CreatePixelShader(pcode.data(), &ps), D3D_OK);
  const float magenta[4] = {1, 0, 1, 1};
  device->SetPixelShaderConstantF(2, magenta, 1);
  device->SetPixelShader(ps);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_TRUE(NearRgb(Pixel(32, 24), 0xFF00FF, 0));

  // Text the GL rejects, and words that are no program at all, make no shader.
  IDirect3DPixelShader9* bad = nullptr;
  auto broken = plat::d3d::MakePixelShaderCode("!!ARBfp1.0\nMOV result.color, nonsense;\nEND\n");
  EXPECT_EQ(device->CreatePixelShader(broken.data(), &bad), D3DERR_INVALIDCALL);
  EXPECT_EQ(bad, nullptr);
  const DWORD garbage[4] = {0xFFFF0200, 0, 0, 0};
  EXPECT_EQ(device->CreatePixelShader(garbage, &bad), D3DERR_INVALIDCALL);
  IDirect3DVertexShader9* wrongKind = nullptr;
  EXPECT_EQ(device->CreateVertexShader(pcode.data(), &wrongKind), D3DERR_INVALIDCALL);

  device->SetPixelShader(nullptr);
  device->SetVertexShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  ps->Release();
  vs->Release();
  decl->Release();
  vb->Release();
  // The fixed-function path works again afterwards.
  Clear(0xFF000000);
  Draw(ScreenQuad(0, 0, 64, 48, 0xFF0000FF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  EXPECT_TRUE(NearRgb(Pixel(32, 24), 0x0000FF, 0));
}

// A multisampled device draws with the samples asked for, whether or not the window was
// made with them: a diagonal edge shows intermediate colours.
TEST_F(Device, MultisampleContext) {
  if (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, nullptr) != D3D_OK)
    GTEST_SKIP() << "no 4-sample support";
  WindowDesc desc;
  desc.caption = "msaa";
  desc.clientWidth = 32;
  desc.clientHeight = 32;
  HWND w = CreatePlatformWindow(desc);
  ASSERT_NE(w, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.MultiSampleType = 4;
  pp.hDeviceWindow = w;
  IDirect3DDevice9* ms = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &ms), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 32u);
  ms->SetRenderState(D3DRS_LIGHTING, 0);
  ms->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
  ms->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  ms->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ms->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  std::vector<ScreenVertex> tri = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {32, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                   {0, 29, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ms->CreateVertexBuffer(sizeof(ScreenVertex) * 3, 0, kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, tri.data(), sizeof(ScreenVertex) * 3);
  vb->Unlock();
  ms->SetFVF(kScreenFvf);
  ms->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  ASSERT_EQ(ms->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  // What the device draws into has the samples asked for.
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_GE(samples, 4);
  IDirect3DSurface9 *back = nullptr, *mem = nullptr;
  ms->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  ms->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  ASSERT_EQ(ms->GetRenderTargetData(back, mem), D3D_OK);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, 0);
  int partial = 0;
  for (int i = 0; i < 32 * 32; ++i) {
    int r = R(static_cast<D3DCOLOR*>(lr.pBits)[i]);
    partial += r > 10 && r < 245;
  }
  mem->UnlockRect();
  EXPECT_GT(partial, 10);
  mem->Release();
  back->Release();
  vb->Release();
  EXPECT_EQ(ms->Release(), 0u);
  DestroyWindow(w);
}

// A window made after a multisampled device has ended has the format every window gets:
// a device then made on it without samples draws to none, and a pre-transformed quad over
// the whole window covers its edge pixels exactly, as it does on the first window.
TEST_F(Device, AWindowMadeAfterAMultisampledDeviceHasNoSamplesOfItsOwn) {
  if (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, nullptr) != D3D_OK)
    GTEST_SKIP() << "no 4-sample support";
  auto make = [&](HWND w, D3DMULTISAMPLE_TYPE samples) {
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.MultiSampleType = samples;
    pp.hDeviceWindow = w;
    IDirect3DDevice9* d = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d), D3D_OK);
    return d;
  };
  WindowDesc desc;
  desc.caption = "after msaa";
  desc.clientWidth = int(kWidth);
  desc.clientHeight = int(kHeight);
  HWND first = CreatePlatformWindow(desc);
  ASSERT_NE(first, nullptr);
  IDirect3DDevice9* ms = make(first, D3DMULTISAMPLE_TYPE(4));
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->Release(), 0u);
  DestroyWindow(first);

  HWND w = CreatePlatformWindow(desc);
  ASSERT_NE(w, nullptr);
  IDirect3DDevice9* plain = make(w, D3DMULTISAMPLE_NONE);
  ASSERT_NE(plain, nullptr);
  plain->SetRenderState(D3DRS_LIGHTING, 0);
  plain->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  plain->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  plain->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  const std::vector<ScreenVertex> quad = ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFF0000);
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(plain->CreateVertexBuffer(UINT(quad.size() * sizeof(ScreenVertex)), 0, kScreenFvf, D3DPOOL_MANAGED, &vb,
                                      nullptr),
            D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, quad.data(), quad.size() * sizeof(ScreenVertex));
  vb->Unlock();
  plain->SetFVF(kScreenFvf);
  plain->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  ASSERT_EQ(plain->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  GLint samples = -1;
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(samples, 0);
  IDirect3DSurface9 *back = nullptr, *mem = nullptr;
  plain->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  plain->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  ASSERT_EQ(plain->GetRenderTargetData(back, mem), D3D_OK);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, 0);
  int missed = 0;
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x)
      missed += !NearRgb(reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x],
                         0xFF0000, 0);
  mem->UnlockRect();
  EXPECT_EQ(missed, 0) << "pixels of the window the quad left uncovered";
  mem->Release();
  back->Release();
  plain->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  EXPECT_EQ(plain->Release(), 0u);
  DestroyWindow(w);
}

// The draw path trusts the layer's own record of the current context: every switch the
// layer makes (another device's work, a device ending) must reach it, and a switch made
// outside the layer is caught by the next frame's clear.
TEST_F(Device, DrawsLandInTheirOwnDeviceAcrossContextSwitches) {
  HWND w = OwnWindow("other", 32);
  ASSERT_NE(w, nullptr);
  IDirect3DDevice9* other = PlainDevice(w);
  ASSERT_NE(other, nullptr);
  auto otherCentre = [&] {
    IDirect3DSurface9 *back = nullptr, *mem = nullptr;
    other->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    other->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    EXPECT_EQ(other->GetRenderTargetData(back, mem), D3D_OK);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, 0);
    D3DCOLOR c = static_cast<D3DCOLOR*>(lr.pBits)[16 * 32 + 16];
    mem->UnlockRect();
    mem->Release();
    back->Release();
    return c;
  };
  const D3DCOLOR colours[] = {0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  std::vector<ScreenVertex> quads;
  for (D3DCOLOR c : colours) {
    auto q = ScreenQuad(0, 0, float(kWidth), float(kHeight), c);
    quads.insert(quads.end(), q.begin(), q.end());
  }
  IDirect3DVertexBuffer9* vb = Buffer(quads, kScreenFvf);
  IDirect3DVertexBuffer9* otherVb = nullptr;
  const struct {
    const char* between;  // what happens between this device's clear and its draw
    std::function<void()> act;
  } rows[] = {
      {"another device clears", [&] { other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0); }},
      {"another device fills a buffer",
       [&] {
         ASSERT_EQ(other->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &otherVb, nullptr), D3D_OK);
         void* p = nullptr;
         otherVb->Lock(0, 0, &p, 0);
         std::memset(p, 0, 64);
         otherVb->Unlock();
       }},
      // Outside the layer: only the clear that follows can notice.
      {"no context, made outside the layer, then a clear",
       [&] {
         SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
         Clear(0xFF000000);
       }},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].between);
    Clear(0xFF000000);
    rows[i].act();
    device->SetFVF(kScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(i * 6), 2), D3D_OK);
    EXPECT_TRUE(NearRgb(Pixel(int(kWidth / 2), int(kHeight / 2)), colours[i], 0));
  }
  // Nothing of this device's drawing reached the other one.
  EXPECT_TRUE(NearRgb(otherCentre(), 0xFF0000, 0));
  otherVb->Release();
  // The other device ends, leaving no context current; this device's next draw still lands.
  EXPECT_EQ(other->Release(), 0u);
  DestroyWindow(w);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  EXPECT_TRUE(NearRgb(Pixel(int(kWidth / 2), int(kHeight / 2)), colours[0], 0));
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

// A resource can keep its device alive after the device's window is gone; when that device
// ends at last, what it deletes is its own, not the objects of the same names in the
// context current then (among them this device's program for pre-transformed vertices).
TEST_F(Device, ADeviceEndingAfterItsWindowLeavesTheCurrentDevicesObjects) {
  HWND w = OwnWindow("closed first", 16);
  ASSERT_NE(w, nullptr);
  IDirect3DDevice9* orphan = PlainDevice(w);
  ASSERT_NE(orphan, nullptr);
  IDirect3DTexture9* holder = nullptr;
  ASSERT_EQ(orphan->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &holder, nullptr), D3D_OK);
  EXPECT_GT(orphan->Release(), 0u) << "its texture holds it";
  DestroyWindow(w);
  Clear(0xFF000000);  // this device's context is the current one
  EXPECT_EQ(holder->Release(), 0u);
  Draw(ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFF00FF00), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  EXPECT_TRUE(NearRgb(Pixel(int(kWidth / 2), int(kHeight / 2)), 0x00FF00, 0));
}

}  // namespace
}  // namespace d3dtest
