/*
 * Puts a recording layer between render code and a real Direct3D 9 device. DeviceStateTest
 * installs the wrapper as the global d3dd, so code drawing through that pointer passes through it.
 * A forwarded device call is counted under its method name and added to one ordered sequence
 * before it goes on to the real device, and four of the state setters keep their arguments as
 * well. Two creation calls can be refused by setting a result code first. ReadPixels works through
 * the same d3dd, so the calls it makes are counted too and belong after the counts a test wants to
 * check.
 */
#pragma once
// A device shared by the render tests, seen through a wrapper that counts and records the
// calls reaching it and can be told to fail some; and a graphics object that wraps the
// real one to fail device creation tries.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../support/TempDir.h"
#include "core/FastLog.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_D3DRoutine.h"
#include "platform/win/window.h"

namespace rendertest {

// Three slots serve all four records. Render states and light enables have two arguments and leave
// c at 0, so an expected entry for them is written {state, value, 0}.
struct StateCall {
  DWORD a, b, c;
  bool operator==(const StateCall&) const = default;
};

class CountingDevice final : public IDirect3DDevice9 {
 public:
  // Takes a reference of its own on the real device and gives it back in the destructor, so the
  // device lives at least as long as the wrapper.
  explicit CountingDevice(IDirect3DDevice9* real) : real_(real) { real_->AddRef(); }
  ~CountingDevice() override { real_->Release(); }

  // Uses find instead of operator[], so asking for a call that did not come adds no entry. A
  // misspelt name also answers 0.
  int Count(const std::string& name) const {
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
  }
  // Empties the records only. The two failure codes and the reference number keep their values, so
  // a test that asked for a failure has to set D3D_OK again itself.
  void Reset() {
    calls.clear();
    sequence.clear();
    renderStates.clear();
    stageStates.clear();
    samplerStates.clear();
    lights.clear();
  }
  IDirect3DDevice9* Real() const { return real_; }

  std::map<std::string, int> calls;
  std::vector<std::string> sequence;    // the calls' names in the order they came
  std::vector<StateCall> renderStates;   // state, value
  std::vector<StateCall> stageStates;    // stage, type, value
  std::vector<StateCall> samplerStates;  // sampler, type, value
  std::vector<StateCall> lights;         // index, enable
  // The check is FAILED(), so a failing HRESULT refuses the creation while any success code lets
  // the call through to the real device.
  HRESULT failCreateVertexBuffer = D3D_OK;
  HRESULT failCreatePixelShader = D3D_OK;

  // The real device answers, so calls made through the interface it hands out go past the counts
  // here.
  HRESULT QueryInterface(REFIID iid, void** out) override { return real_->QueryInterface(iid, out); }
  // Only the number moves: Release reaching 0 deletes nothing, and neither call touches the real
  // device's count.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // owned by the test

// The stringised name is the key, so FWD(Clear, ...) is read back with Count("Clear"). Recording
// comes before the real call, so a call the device rejects still counts. The parameter and
// argument lists are passed in parentheses because their commas would otherwise split the macro's
// arguments.
#define FWD(name, params, args)     \
  HRESULT name params override {    \
    ++calls[#name];                 \
    sequence.push_back(#name);      \
    return real_->name args;        \
  }
  FWD(TestCooperativeLevel, (), ())
  FWD(GetDeviceCaps, (D3DCAPS9 * c), (c))
  FWD(GetDisplayMode, (UINT s, D3DDISPLAYMODE* m), (s, m))
  FWD(BeginScene, (), ())
  FWD(EndScene, (), ())
  FWD(Present, (const RECT* a, const RECT* b, PlatformWindow* w, const void* d), (a, b, w, d))
  FWD(Clear, (DWORD n, const D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s), (n, r, f, c, z, s))
  FWD(CreateTexture, (UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DTexture9** t, void* s),
      (w, h, l, u, f, p, t, s))
  FWD(CreateIndexBuffer, (UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer9** b, void* s),
      (l, u, f, p, b, s))
  FWD(CreateOffscreenPlainSurface, (UINT w, UINT h, D3DFORMAT f, D3DPOOL p, IDirect3DSurface9** o, void* s),
      (w, h, f, p, o, s))
  FWD(GetBackBuffer, (UINT s, UINT i, DWORD t, IDirect3DSurface9** o), (s, i, t, o))
  FWD(SetRenderTarget, (DWORD i, IDirect3DSurface9* s), (i, s))
  FWD(GetRenderTarget, (DWORD i, IDirect3DSurface9** s), (i, s))
  FWD(GetDepthStencilSurface, (IDirect3DSurface9 * *s), (s))
  FWD(GetRenderTargetData, (IDirect3DSurface9 * t, IDirect3DSurface9* d), (t, d))
  FWD(SetTransform, (D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m), (s, m))
  FWD(GetTransform, (D3DTRANSFORMSTATETYPE s, D3DMATRIX* m), (s, m))
  FWD(SetViewport, (const D3DVIEWPORT9* v), (v))
  FWD(GetViewport, (D3DVIEWPORT9 * v), (v))
  FWD(SetMaterial, (const D3DMATERIAL9* m), (m))
  FWD(GetMaterial, (D3DMATERIAL9 * m), (m))
  FWD(SetLight, (DWORD i, const D3DLIGHT9* l), (i, l))
  FWD(GetLight, (DWORD i, D3DLIGHT9* l), (i, l))
  FWD(GetLightEnable, (DWORD i, BOOL* e), (i, e))
  FWD(SetClipPlane, (DWORD i, const float* p), (i, p))
  FWD(GetClipPlane, (DWORD i, float* p), (i, p))
  FWD(GetRenderState, (D3DRENDERSTATETYPE s, DWORD* v), (s, v))
  FWD(SetTexture, (DWORD s, IDirect3DBaseTexture9* t), (s, t))
  FWD(GetTexture, (DWORD s, IDirect3DBaseTexture9** t), (s, t))
  FWD(GetTextureStageState, (DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v), (s, t, v))
  FWD(GetSamplerState, (DWORD s, D3DSAMPLERSTATETYPE t, DWORD* v), (s, t, v))
  FWD(SetFVF, (DWORD f), (f))
  FWD(GetFVF, (DWORD * f), (f))
  FWD(CreateVertexDeclaration, (const D3DVERTEXELEMENT9* e, IDirect3DVertexDeclaration9** d), (e, d))
  FWD(SetVertexDeclaration, (IDirect3DVertexDeclaration9 * d), (d))
  FWD(GetVertexDeclaration, (IDirect3DVertexDeclaration9 * *d), (d))
  FWD(SetStreamSource, (UINT s, IDirect3DVertexBuffer9* b, UINT o, UINT st), (s, b, o, st))
  FWD(GetStreamSource, (UINT s, IDirect3DVertexBuffer9** b, UINT* o, UINT* st), (s, b, o, st))
  FWD(SetIndices, (IDirect3DIndexBuffer9 * b), (b))
  FWD(GetIndices, (IDirect3DIndexBuffer9 * *b), (b))
  FWD(DrawPrimitive, (D3DPRIMITIVETYPE t, UINT s, UINT n), (t, s, n))
  FWD(DrawIndexedPrimitive, (D3DPRIMITIVETYPE t, INT b, UINT m, UINT n, UINT s, UINT p), (t, b, m, n, s, p))
  FWD(CreateVertexShader, (const DWORD* c, IDirect3DVertexShader9** s), (c, s))
  FWD(SetVertexShader, (IDirect3DVertexShader9 * s), (s))
  FWD(GetVertexShader, (IDirect3DVertexShader9 * *s), (s))
  FWD(SetVertexShaderConstantF, (UINT r, const float* d, UINT n), (r, d, n))
  FWD(SetVertexShaderConstantI, (UINT r, const int* d, UINT n), (r, d, n))
  FWD(SetVertexShaderConstantB, (UINT r, const BOOL* d, UINT n), (r, d, n))
  FWD(SetPixelShader, (IDirect3DPixelShader9 * s), (s))
  FWD(GetPixelShader, (IDirect3DPixelShader9 * *s), (s))
  FWD(SetPixelShaderConstantF, (UINT r, const float* d, UINT n), (r, d, n))
  FWD(SetPixelShaderConstantI, (UINT r, const int* d, UINT n), (r, d, n))
  FWD(SetPixelShaderConstantB, (UINT r, const BOOL* d, UINT n), (r, d, n))
#undef FWD

  HRESULT CreateVertexBuffer(UINT l, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer9** b, void* s) override {
    // Recorded before the failure check, so a refused attempt shows in the counts like a
    // successful one.
    ++calls["CreateVertexBuffer"];
    sequence.push_back("CreateVertexBuffer");
    if (FAILED(failCreateVertexBuffer)) {
      // The out pointer is cleared on a refusal, so the caller cannot go on with a stale buffer.
      if (b) *b = nullptr;
      return failCreateVertexBuffer;
    }
    return real_->CreateVertexBuffer(l, u, f, p, b, s);
  }
  HRESULT CreatePixelShader(const DWORD* c, IDirect3DPixelShader9** s) override {
    ++calls["CreatePixelShader"];
    sequence.push_back("CreatePixelShader");
    // Independent of the vertex buffer switch: one kind of creation can fail while the other
    // works.
    if (FAILED(failCreatePixelShader)) {
      if (s) *s = nullptr;
      return failCreatePixelShader;
    }
    return real_->CreatePixelShader(c, s);
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    ++calls["SetRenderState"];
    sequence.push_back("SetRenderState");
    // Repeats of the same value are kept too, which lets a test see whether a state cache above
    // the device filtered them out.
    renderStates.push_back({s, v, 0});
    return real_->SetRenderState(s, v);
  }
  HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    ++calls["SetTextureStageState"];
    sequence.push_back("SetTextureStageState");
    stageStates.push_back({s, t, v});
    return real_->SetTextureStageState(s, t, v);
  }
  HRESULT SetSamplerState(DWORD s, D3DSAMPLERSTATETYPE t, DWORD v) override {
    ++calls["SetSamplerState"];
    sequence.push_back("SetSamplerState");
    samplerStates.push_back({s, t, v});
    return real_->SetSamplerState(s, t, v);
  }
  HRESULT LightEnable(DWORD i, BOOL e) override {
    ++calls["LightEnable"];
    sequence.push_back("LightEnable");
    // BOOL is signed, and a braced list refuses an implicit signed to unsigned conversion, hence
    // the cast. Enabling light 3 is recorded as {3, 1, 0}.
    lights.push_back({i, DWORD(e), 0});
    return real_->LightEnable(i, e);
  }

 private:
  IDirect3DDevice9* real_;
  // Starts at 1 for the test's own hold. One AddRef gives 2 and its Release brings back 1, so
  // balanced code leaves 1 behind.
  ULONG refs_ = 1;
};

// One hidden window and one device for the whole test program, made directly on the
// graphics layer (not through the engine's device creation).
struct SharedDevice {
  static IDirect3DDevice9* Get();
};

// Installs a counting wrapper of the shared device as d3dd with fresh caches; restores
// an empty d3dd afterwards.
class DeviceStateTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides these calls this SetUp first and this TearDown last, as
  // ShadersTest does, so that d3dd stays installed around its own steps.
  void SetUp() override;
  void TearDown() override;
  CountingDevice* dev = nullptr;
};

// The engine log in a temporary folder for the life of the object.
class EngineLogScope {
 public:
  EngineLogScope() : saved_(LogsFolder) {
    // saved_ already holds the old folder from the initialiser list. The new one must be in place
    // before the logs are created, or they would not go to the temporary folder.
    LogsFolder = dir_.str();
    CreateEngineLogs();
  }
  ~EngineLogScope() {
    // The log objects go before the members are destroyed, so they are gone by the time dir_ is.
    // The pointers are globals, so two of these objects must not be alive together.
    delete LogProvider;
    LogProvider = nullptr;
    delete FastLogFlushMan;
    FastLogFlushMan = nullptr;
    LogsFolder = saved_;
  }
  std::vector<std::string> Lines() const { return EngineLogOrNull()->Lines(); }

 private:
  TempDir dir_;
  std::string saved_;
};

// The render target's pixels as ARGB, top row first.
inline std::vector<D3DCOLOR> ReadPixels() {
  // GetRenderTarget adds a reference to the surface, which the Release near the end gives back.
  IDirect3DSurface9* target = nullptr;
  d3dd->GetRenderTarget(0, &target);
  D3DSURFACE_DESC d{};
  target->GetDesc(&d);
  IDirect3DSurface9* mem = nullptr;
  // GetRenderTargetData neither scales nor converts, so the system memory surface takes the
  // target's size, and the target itself has to be A8R8G8B8.
  d3dd->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  d3dd->GetRenderTargetData(target, mem);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  std::vector<D3DCOLOR> out(size_t(d.Width) * d.Height);
  // Copied row by row because Pitch may be larger than the pixels of a row. With a width of 64,
  // 256 bytes are copied per row and row y starts at out[y * 64].
  for (UINT y = 0; y < d.Height; ++y)
    std::memcpy(&out[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), d.Width * 4);
  mem->UnlockRect();
  mem->Release();
  target->Release();
  return out;
}

}  // namespace rendertest
