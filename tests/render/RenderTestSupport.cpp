#include "render/RenderTestSupport.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "support/DeviceStates.h"
#include "support/TestDevice.h"

namespace rendertest {

namespace {

// What the shared device holds when made. Every test starts from it, as it does in a
// process of its own: states a test leaves behind (a cull mode, a stage's operation) must
// not decide what the next one draws.
struct Baseline {
  testsupport::DeviceStates states;
  D3DMATRIX transforms[3];
  D3DVIEWPORT9 viewport;
  D3DMATERIAL9 material;
  DWORD fvf;
};
Baseline g_baseline;
constexpr D3DTRANSFORMSTATETYPE kTransforms[3] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};

void Capture(IDirect3DDevice9* d) {
  g_baseline.states.Capture(d);
  for (int k = 0; k < 3; ++k) d->GetTransform(kTransforms[k], &g_baseline.transforms[k]);
  d->GetViewport(&g_baseline.viewport);
  d->GetMaterial(&g_baseline.material);
  d->GetFVF(&g_baseline.fvf);
}

void Restore(IDirect3DDevice9* d) {
  IDirect3DSurface9* back = nullptr;
  if (d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
    d->SetRenderTarget(0, back);
    back->Release();
  }
  g_baseline.states.Restore(d);
  for (DWORD i = 0; i < 8; ++i) {
    d->SetTexture(i, nullptr);
    d->LightEnable(i, 0);
  }
  for (UINT i = 0; i < 16; ++i) d->SetStreamSource(i, nullptr, 0, 0);
  d->SetIndices(nullptr);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetVertexDeclaration(nullptr);
  d->SetFVF(g_baseline.fvf);
  for (int k = 0; k < 3; ++k) d->SetTransform(kTransforms[k], &g_baseline.transforms[k]);
  d->SetViewport(&g_baseline.viewport);
  d->SetMaterial(&g_baseline.material);
}

}  // namespace

IDirect3DDevice9* SharedDevice::Get() {
  static IDirect3DDevice9* device = [] {
    IDirect3DDevice9* d = OpenTestDevice("render test", 64, 48, true);
    if (d) Capture(d);
    return d;
  }();
  return device;
}

void DeviceStateTest::SetUp() {
  IDirect3DDevice9* real = SharedDevice::Get();
  ASSERT_NE(real, nullptr);
  Restore(real);
  dev = new CountingDevice(real);
  d3dd = dev;
  RE_ForgetDeviceObjects();
}

void DeviceStateTest::TearDown() {
  RE_ForgetDeviceObjects();
  d3dd = nullptr;
  delete dev;
  dev = nullptr;
}

}  // namespace rendertest
