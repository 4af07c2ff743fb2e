#include "scene/Viewports.h"

#include <cmath>

#include "core/Core.h"
#include "core/EngineError.h"
#include "physics/CameraClass.h"
#include "render/RE_D3DRoutine.h"

namespace {
GameCameraSource g_gameCamera = nullptr;
}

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
  CheckDXResult(d3dd->SetViewport(&e.record), "d3dd.SetViewport", "mhl");
  if (e.camera) {
    e.camera->CalcMatrices(d3dd, false, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
    currentCamera_ = e.camera;
    e.camera->SetViewportSize(e.record.Width, e.record.Height);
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
  D3DVIEWPORT9& r = entries_[size_t(index)].record;
  r.X = DWORD(std::lround(left * ScreenScaleX));
  r.Y = DWORD(std::lround(top * ScreenScaleY));
  r.Width = DWORD(std::lround(width * ScreenScaleX));
  r.Height = DWORD(std::lround(height * ScreenScaleY));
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
