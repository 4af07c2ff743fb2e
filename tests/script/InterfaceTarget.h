#pragma once
// The interface painted through the graphics layer into a render target of a given size,
// alone on black, and read back: what the HUD pixel tests look at.
#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/DeskTop.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_D3DRoutine.h"

class TInterfaceTarget {
 public:
  // Makes the target and draws into it from now on; false when the device refused it.
  bool Begin(UINT width, UINT height) {
    w_ = width, h_ = height;
    if (d3dd->CreateTexture(w_, h_, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target_, nullptr) !=
        D3D_OK)
      return false;
    target_->GetSurfaceLevel(0, &surface_);
    d3dd->GetRenderTarget(0, &saved_);
    d3dd->SetRenderTarget(0, surface_);
    D3DVIEWPORT9 vp{0, 0, w_, h_, 0.0f, 1.0f};
    d3dd->SetViewport(&vp);
    DeskTop->painting = 1;
    DeskTop->standAloneFrame = 0;
    return true;
  }
  // Back to the device's own target.
  void End() {
    if (d3dd && saved_) {
      d3dd->SetRenderTarget(0, saved_);
      for (UINT s = 0; s < 8; ++s) d3dd->SetTexture(s, nullptr);
    }
    if (saved_) saved_->Release();
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    saved_ = surface_ = nullptr;
    target_ = nullptr;
  }
  // The interface alone on black, read back into `pixels` (row after row, X8R8G8B8).
  void Paint(std::vector<D3DCOLOR>& pixels) {
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DeskTop->UpdateVisibleGeometry();
    d3dd->BeginScene();
    DeskTop->Paint();
    d3dd->EndScene();
    IDirect3DSurface9* mem = nullptr;
    d3dd->CreateOffscreenPlainSurface(w_, h_, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    d3dd->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    pixels.assign(size_t(w_) * h_, 0);
    for (UINT y = 0; y < h_; ++y)
      std::memcpy(&pixels[size_t(y) * w_], static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch), w_ * 4);
    mem->UnlockRect();
    mem->Release();
  }

 private:
  UINT w_ = 0, h_ = 0;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  IDirect3DSurface9* saved_ = nullptr;
};
