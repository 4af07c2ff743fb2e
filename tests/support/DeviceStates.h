#pragma once
// The render, stage and sampler states a shared test device was made with, so every test
// on it starts from them as it would in a process of its own: states one test leaves behind
// (blend factors, a cull mode, a stage's arguments) must not decide what the next one draws.
#include "platform/d3d/d3d9.h"

namespace testsupport {

struct DeviceStates {
  DWORD render[kD3DRenderStateCount];
  bool renderKnown[kD3DRenderStateCount];
  DWORD stage[8][kD3DStageStateCount];
  DWORD sampler[8][kD3DSamplerStateCount];

  void Capture(IDirect3DDevice9* d) {
    for (DWORD s = 0; s < kD3DRenderStateCount; ++s)
      renderKnown[s] = d->GetRenderState(D3DRENDERSTATETYPE(s), &render[s]) == D3D_OK;
    for (DWORD i = 0; i < 8; ++i) {
      for (DWORD t = 0; t < kD3DStageStateCount; ++t)
        d->GetTextureStageState(i, D3DTEXTURESTAGESTATETYPE(t), &stage[i][t]);
      for (DWORD t = 0; t < kD3DSamplerStateCount; ++t)
        d->GetSamplerState(i, D3DSAMPLERSTATETYPE(t), &sampler[i][t]);
    }
  }
  void Restore(IDirect3DDevice9* d) const {
    for (DWORD s = 0; s < kD3DRenderStateCount; ++s)
      if (renderKnown[s]) d->SetRenderState(D3DRENDERSTATETYPE(s), render[s]);
    for (DWORD i = 0; i < 8; ++i) {
      for (DWORD t = 0; t < kD3DStageStateCount; ++t)
        d->SetTextureStageState(i, D3DTEXTURESTAGESTATETYPE(t), stage[i][t]);
      for (DWORD t = 0; t < kD3DSamplerStateCount; ++t)
        d->SetSamplerState(i, D3DSAMPLERSTATETYPE(t), sampler[i][t]);
    }
  }
};

}  // namespace testsupport
