#include "scene/Viewports.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Core.h"
#include "core/EngineError.h"
#include "physics/CameraClass.h"
#include "render/RE_D3DRoutine.h"

namespace {
GameCameraSource g_gameCamera = nullptr;

// The size of what is drawn into: the device's render target, or the display before a
// device exists.
void TargetSize(int64_t& width, int64_t& height) {
  width = std::lround(1024.0f * ScreenScaleX);
  height = std::lround(768.0f * ScreenScaleY);
  if (!d3dd) return;
  IDirect3DSurface9* target = nullptr;
  if (FAILED(d3dd->GetRenderTarget(0, &target)) || !target) return;
  D3DSURFACE_DESC desc{};
  if (SUCCEEDED(target->GetDesc(&desc))) {
    width = desc.Width;
    height = desc.Height;
  }
  target->Release();
}

// The part of the rectangle that lies on the target, at least one pixel: the device
// refuses anything else, and a refused viewport stops the game.
void ClampToTarget(int64_t x, int64_t y, int64_t w, int64_t h, D3DVIEWPORT9& r) {
  int64_t tw = 0, th = 0;
  TargetSize(tw, th);
  tw = std::max<int64_t>(tw, 1);
  th = std::max<int64_t>(th, 1);
  const int64_t x0 = std::clamp<int64_t>(x, 0, tw - 1), y0 = std::clamp<int64_t>(y, 0, th - 1);
  const int64_t x1 = std::clamp<int64_t>(x + std::max<int64_t>(w, 0), x0 + 1, tw);
  const int64_t y1 = std::clamp<int64_t>(y + std::max<int64_t>(h, 0), y0 + 1, th);
  r.X = DWORD(x0);
  r.Y = DWORD(y0);
  r.Width = DWORD(x1 - x0);
  r.Height = DWORD(y1 - y0);
}
}  // namespace

void SetGameCameraSource(GameCameraSource source) { g_gameCamera = source; }
CameraClass* RE_GetGameCamera() { return g_gameCamera ? g_gameCamera() : nullptr; }

TViewportClass::TViewportClass() : currentCamera_(RE_GetGameCamera()) {}

int32_t TViewportClass::AddViewport(const D3DVIEWPORT9* record, CameraClass* camera) {
  entries_.push_back({record ? *record : D3DVIEWPORT9{0, 0, 0, 0, 0.0f, 1.0f}, camera});
  return int32_t(entries_.size()) - 1;
}

void TViewportClass::SetViewport(int32_t index) {
  if (!d3dd || !Valid(index)) return;
  Entry& e = entries_[size_t(index)];
  // A record set whole, or a target that shrank since, is fitted here as well.
  D3DVIEWPORT9 fitted = e.record;
  ClampToTarget(e.record.X, e.record.Y, e.record.Width, e.record.Height, fitted);
  if (!(fitted.MinZ >= 0.0f && fitted.MinZ <= 1.0f)) fitted.MinZ = 0.0f;
  if (!(fitted.MaxZ >= fitted.MinZ && fitted.MaxZ <= 1.0f)) fitted.MaxZ = 1.0f;
  CheckDXResult(d3dd->SetViewport(&fitted), "d3dd.SetViewport", "mhl");
  if (e.camera) {
    e.camera->CalcMatrices(d3dd, false, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
    currentCamera_ = e.camera;
    e.camera->SetViewportSize(fitted.Width, fitted.Height);
  } else {
    e.camera = RE_GetGameCamera();
  }
  current_ = index;
}

void TViewportClass::SetViewportRecord(int32_t index, const D3DVIEWPORT9& record) {
  if (Valid(index)) entries_[size_t(index)].record = record;
}

void TViewportClass::SetViewportRect(int32_t index, float left, float top, float width, float height) {
  if (!Valid(index)) return;
  // Interface layouts come from scripts: a rectangle off the screen or of no size is
  // fitted to the target rather than handed to the device.
  auto scaled = [](float v, float scale) {
    const double d = double(v) * double(scale);
    return std::isfinite(d) ? int64_t(std::llround(std::clamp(d, -1e9, 1e9))) : int64_t(0);
  };
  ClampToTarget(scaled(left, ScreenScaleX), scaled(top, ScreenScaleY), scaled(width, ScreenScaleX),
                scaled(height, ScreenScaleY), entries_[size_t(index)].record);
}

void TViewportClass::ClearTarget(D3DCOLOR colour) {
  if (d3dd)
    CheckDXResult(d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), "Failed RE_Clear.d3dd.Clear(target): ",
                  "mhl");
}

void TViewportClass::ClearZBuffer(float value) {
  if (d3dd)
    CheckDXResult(d3dd->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, value, 0), "Failed RE_Clear.d3dd.Clear(zbuffer): ",
                  "mhl");
}
