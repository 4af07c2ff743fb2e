// What a pixel test in the demo world needs so that the same steps draw the same picture in
// every run: the shared random source in a fixed sequence (the star field reseeds it from the
// clock when the planet system loads; guns and effects draw delays and sizes from it), the
// platform clock moved by the steps, the sky hidden, and the sprite renderers the first drawn
// sparks made freed with the test (they are units of the root, which the shared world outlives).
#pragma once

#include <cstdint>

#include "core/EngineMath.h"
#include "platform/win/clock.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/RenderOps.h"
#include "scene/SpritesRenderer.h"
#include "scene/SpritesRendererDR.h"
#include "scene/StarsClass.h"

namespace steadyworld {

class SteadyRandom : public IMathRandom {
 public:
  double Real() override { return double(Next() >> 11) / double(1ull << 53); }
  int32_t Whole(int32_t n) override { return n <= 1 ? 0 : int32_t(Next() % uint64_t(n)); }

 private:
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_;
  }
  uint64_t state_ = 1;
};

// Installed before the world is set up, removed after it is torn down.
class SteadyTime {
 public:
  void Install() {
    SetMathRandom(&random_);
    // Effects that pace themselves by the platform clock (a ship's shield flashes at most
    // every quarter second) read the steps' time, not the wall's.
    clock_.AdvanceMs(1000.0);
    plat::SetClock(&clock_);
  }
  void Remove() {
    plat::SetClock(nullptr);
    SetMathRandom(nullptr);
  }
  void Advance(float ms) { clock_.AdvanceMs(ms); }

 private:
  SteadyRandom random_;
  plat::ManualClock clock_;
};

// The stars are as bright as sparks and streaks, and no part of what the tests look at.
inline void HideStars(TBaseRenderUnit* unit) {
  if (unit->IsClassType(&TBaseRenderUnit::CreateOfClass<TStarsClass>)) {
    unit->SetVisibleTree(false);
    return;
  }
  if (const auto* children = unit->Children())
    for (TBaseRenderUnit* child : *children)
      if (child) HideStars(child);
}

inline void FreeSpriteRenderers() {
  static_cast<RenderOpsClass*>(TEngine->GetRenderOps()->GetSelf())->ClearAll();
  if (const auto* children = TEngine->Children())
    for (TBaseRenderUnit* child : *children)
      if (dynamic_cast<SpritesRendererClass*>(child) || dynamic_cast<SpritesRendererDRClass*>(child))
        child->TBaseRenderUnit::Kill();
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
}

}  // namespace steadyworld
