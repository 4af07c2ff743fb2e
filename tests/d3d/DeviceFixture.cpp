/*
 * Builds the window and device that the rendering tests share, and brings the device back to a
 * known state before each test. The first suite to start creates them and captures the device's
 * states; SetUp restores that capture and then sets the simple drawing states the tests count on.
 * The remaining functions make matrices, quads, textures and extra devices, and copy rendered
 * pixels into memory for comparison.
 */
#include "d3d/DeviceFixture.h"

#include "support/DeviceStates.h"

#include <cstring>

namespace d3dtest {

IDirect3D9* DeviceTest::d3d = nullptr;
IDirect3DDevice9* DeviceTest::device = nullptr;
HWND DeviceTest::window = nullptr;

::testing::AssertionResult NearRgb(D3DCOLOR actual, D3DCOLOR expected, int tolerance) {
  // Stops at the first channel that is too far off. With a tolerance of 3, 0x80 matches 0x83 but
  // not 0x84.
  for (int shift : {16, 8, 0})
    if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << (actual & 0xFFFFFF) << " is not near 0x"
                                           << (expected & 0xFFFFFF);
  return ::testing::AssertionSuccess();
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// For row vectors: _34 copies the view depth into w, and the divide by w then maps zn to 0 and zf
// to 1. With zn 3 and zf 150000, _33 is about 1.00002 and _43 about -3.00006, so depth 3 gives 0.
// The angle is in radians, and zn and zf must differ.
D3DMATRIX PerspectiveLH(float fovY, float aspect, float zn, float zf) {
  D3DMATRIX m{};
  float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
  m._11 = xs;
  m._22 = ys;
  m._33 = zf / (zf - zn);
  m._34 = 1;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  // The offset sits in the fourth row because Direct3D multiplies row vectors from the left.
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

void DeviceTest::SetUpTestSuite() {
  // This runs once per suite, but the statics outlive a suite, so later suites reuse the first
  // one's device. A failed assertion below leaves the device null, which SetUp then reports for
  // each test.
  if (device) return;
  WindowDesc desc;
  desc.caption = "d3d test";
  desc.clientWidth = int(kWidth);
  desc.clientHeight = int(kHeight);
  std::string error;
  window = CreatePlatformWindow(desc, &error);
  ASSERT_NE(window, nullptr) << error;
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // The back buffer size stays 0, which makes a windowed device take the window's client size.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  // The tests' Clear also clears depth, which needs a depth buffer to be attached.
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.hDeviceWindow = window;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                              &pp, &device),
            D3D_OK);
  // Has to happen before any test touches the device, or a test's changes would become part of the
  // baseline.
  CaptureBaseline();
}

void DeviceTest::TearDownTestSuite() {
  // The device is shared by all suites of the program and ends with it.
}

namespace {
// What the device held when made; every test starts from it.
testsupport::DeviceStates g_baseline;
}  // namespace

void DeviceTest::CaptureBaseline() { g_baseline.Capture(device); }

void DeviceTest::SetUp() {
  ASSERT_NE(device, nullptr);
  // Comes first, so that the settings below override the captured ones.
  g_baseline.Restore(device);
  // An earlier test may have left a texture as the target. GetBackBuffer adds a reference and the
  // device keeps its own for the bound target, so this one is released at once.
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->SetRenderTarget(0, back);
  back->Release();
  D3DMATRIX id = Identity();
  // With all three matrices at identity, untransformed vertices are given directly in clip space:
  // -1 to 1 across the screen.
  device->SetTransform(D3DTS_WORLD, &id);
  device->SetTransform(D3DTS_VIEW, &id);
  device->SetTransform(D3DTS_PROJECTION, &id);
  // Lighting is on by default in Direct3D and would replace the vertex colours with lit ones.
  device->SetRenderState(D3DRS_LIGHTING, 0);
  // With the depth test off, later draws cover earlier ones. A test that turns it on finds the
  // function already set below.
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  device->SetRenderState(D3DRS_SPECULARENABLE, 0);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
  device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
  for (DWORD s = 0; s < 8; ++s) {
    device->SetTexture(s, nullptr);
    // Stage 0 passes the vertex colour through and the later stages are off, so a bound texture
    // does not show until a test changes the stage.
    device->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
    device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(s, D3DTSS_ALPHAOP, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
    device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    // Point sampling keeps texel colours unblended, so tests can compare them exactly.
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
}

std::vector<D3DCOLOR> DeviceTest::Read(IDirect3DSurface9* target) {
  IDirect3DSurface9* src = target;
  // GetRenderTarget adds a reference, released at the end only when it was taken here; a target
  // passed in stays the caller's.
  if (!src) device->GetRenderTarget(0, &src);
  D3DSURFACE_DESC d{};
  src->GetDesc(&d);
  IDirect3DSurface9* mem = nullptr;
  // Render targets are not read directly: GetRenderTargetData copies into a system memory surface
  // of the same size, which can be locked.
  EXPECT_EQ(device->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr),
            D3D_OK);
  EXPECT_EQ(device->GetRenderTargetData(src, mem), D3D_OK);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  std::vector<D3DCOLOR> out(size_t(d.Width) * d.Height);
  // Copied row by row because the pitch may exceed the 4 bytes per pixel of a row; the result is
  // tightly packed.
  for (UINT y = 0; y < d.Height; ++y)
    std::memcpy(&out[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), d.Width * 4);
  mem->UnlockRect();
  mem->Release();
  if (!target) src->Release();
  return out;
}

std::vector<ScreenVertex> DeviceTest::ScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z) {
  // The triangles are top left, top right, bottom left and top right, bottom right, bottom left.
  // Texture coordinates run from 0 to 1 across the quad.
  return {{x0, y0, z, 1, c, 0, 0}, {x1, y0, z, 1, c, 1, 0}, {x0, y1, z, 1, c, 0, 1},
          {x1, y0, z, 1, c, 1, 0}, {x1, y1, z, 1, c, 1, 1}, {x0, y1, z, 1, c, 0, 1}};
}

IDirect3DTexture9* DeviceTest::MakeTexture(UINT width, UINT height, const std::vector<D3DCOLOR>& texels,
                                           D3DFORMAT format) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Rows are copied at 4 bytes per texel, so the format must be a 32-bit one and the vector must
  // hold width times height entries.
  for (UINT y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), &texels[size_t(y) * width], width * 4);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

HWND DeviceTest::OwnWindow(const char* caption, int size) {
  WindowDesc desc;
  desc.caption = caption;
  desc.clientWidth = size;
  desc.clientHeight = size;
  return CreatePlatformWindow(desc);
}

// Needs the shared d3d object, so the suite must be set up. The device has no depth buffer and
// keeps its default states, as SetUp works on the shared device alone.
IDirect3DDevice9* DeviceTest::PlainDevice(HWND w) {
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = w;
  IDirect3DDevice9* dev = nullptr;
  return d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) == D3D_OK ? dev
                                                                                                          : nullptr;
}

}  // namespace d3dtest
