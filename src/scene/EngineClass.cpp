#include "scene/EngineClass.h"

#include "core/EngineError.h"
#include "platform/win/window.h"
#include "render/RE_D3DRoutine.h"

TEngineClass* TEngine = nullptr;

bool TEngineClass::Init(PlatformWindow* wnd) {
  wnd_ = wnd;
  if (!wnd) {
    EngineError("TEngineClass.Init: no main window", "mhl");
    return false;
  }
  if (!deviceObject_) deviceObject_ = new D3DRoutineClass;
  deviceObject_->RE_InitDevices(wnd);
  if (!d3dd) return false;
  engineFlags_ = 0;
  d3dd->GetViewport(&mainViewport_);
  return true;
}

void TEngineClass::GetDevice(IDirect3DDevice9*& device) {
  device = d3dd;
  if (device) device->AddRef();
}

void TEngineClass::BeginScene() {
  if (IsEngineFlag(kSceneBegun) || !d3dd) return;
  CheckDXResult(d3dd->BeginScene(), "Failed RE_BeginScene ", "mhl");
  engineFlags_ |= kSceneBegun;
}

void TEngineClass::EndScene() {
  if (!IsEngineFlag(kSceneBegun)) return;
  engineFlags_ &= ~kSceneBegun;
  if (d3dd) CheckDXResult(d3dd->EndScene(), "Failed d3dd.EndScene() ", "mhl");
}

void TEngineClass::SetViewportOnly() {
  if (d3dd) d3dd->SetViewport(&mainViewport_);
}

void TEngineClass::ClearTarget(D3DCOLOR colour) {
  if (d3dd) CheckDXResult(d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), "TEngineClass.ClearTarget", "mhl");
}

void TEngineClass::ClearZBuffer(float value) {
  if (d3dd)
    CheckDXResult(d3dd->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, value, 0), "TEngineClass.ClearZBuffer", "mhl");
}

void TEngineClass::DrawScene() {
  SetViewportOnly();
  ClearTarget(kSceneClearColour);
  ClearZBuffer(1.0f);
  SetViewportOnly();
}

void TEngineClass::Present() {
  if (d3dd) d3dd->Present(nullptr, nullptr, nullptr, nullptr);
}

void TEngineClass::Free() {
  if (deviceObject_) {
    deviceObject_->FreeDevices();
    delete deviceObject_;
    deviceObject_ = nullptr;
  }
  if (TEngine == this) TEngine = nullptr;
  TEngineObject::Free();
}
