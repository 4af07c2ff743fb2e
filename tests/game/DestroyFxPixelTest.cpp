// Explosions drawn through the real graphics layer in the demo world: a destroyed ship's
// explosion shows at the ship once its delay has passed, and not before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "SteadyPixelFixture.h"
#include "game/GameMesh.h"
#include "game/ObjManagers.h"
#include "physics/CameraClass.h"
#include "render/RE_TextureManager.h"
#include "scene/FXBase.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// Fire-coloured pixels within `radius` of (x, y): bright red, well above the blue (the
// explosion's sparks run from yellow to red; the sky around the ship has none).
int FireAround(const std::vector<D3DCOLOR>& pixels, float x, float y, int radius) {
  int n = 0;
  for (int py = std::max(0, int(y) - radius); py < std::min(kHeight, int(y) + radius + 1); ++py)
    for (int px = std::max(0, int(x) - radius); px < std::min(kWidth, int(x) + radius + 1); ++px) {
      const D3DCOLOR c = pixels[size_t(py) * kWidth + size_t(px)];
      const int r = int((c >> 16) & 0xFF), b = int(c & 0xFF);
      if (r > 120 && r > b + 60) ++n;
    }
  return n;
}

class DestroyFxPixelTest : public SteadyPixelTest {
 protected:
  void SetUp() override {
    SteadyPixelTest::SetUp();
    UseCamera(kWidth, kHeight);
    steadyworld::HideStars(TEngine);
  }
  // A step of the world and of the clock the effects read.
  void Step(float ms) {
    steady_.Advance(ms);
    StepWorld(ms);
  }
  // The camera at `at` - `back`, looking at it; where `at` is seen.
  void Look(const D3DVECTOR& at, const D3DVECTOR& back, const D3DVECTOR& up, float& x, float& y) {
    camera_.SetPosAndTarget({at.x - back.x, at.y - back.y, at.z - back.z}, at);
    camera_.SetUp(up);
    camera_.CalcMatrices(nullptr, false, nullptr, 150000.0f, 1.0f, nullptr);
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, &camera_.GetViewMatrix(), &camera_.GetProjMatrix());
    D3DXVECTOR3 out;
    const D3DXVECTOR3 p(at.x, at.y, at.z);
    D3DXVec3TransformCoord(&out, &p, &viewProj);
    x = (out.x + 1) * 0.5f * kWidth;
    y = (1 - out.y) * 0.5f * kHeight;
  }
  std::vector<D3DCOLOR> Draw() {
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    std::vector<D3DCOLOR> out = rendertest::ReadPixels();
    EXPECT_EQ(out.size(), size_t(kWidth) * kHeight);
    out.resize(size_t(kWidth) * kHeight);
    return out;
  }

};

TEST_F(DestroyFxPixelTest, TheExplosionShowsAtTheShipAfterItsDelayAndNotBefore) {
  TGameObject* victim = Ship("victim", "demo_fighter");
  ASSERT_NE(victim, nullptr);
  Frame(20);
  ASSERT_NE(victim->GetBRU(), nullptr);
  // The demo's explosion 0.3 s after the end.
  LuaMachine->RunCommand(
      "engine_AddVar('mesh', 'victim_boom', 'TGameMesh') engine_AddVar('mesh.victim_boom.destroyFx', 'blast') "
      "engine_SetVar('mesh.victim_boom.destroyFx.blast.time', '0.3') "
      "engine_SetVar('mesh.victim_boom.destroyFx.blast.fx', 'fx_demo_boom')");
  Frame(0.01f);
  auto* entry = dynamic_cast<TGameMesh*>(FindGameObject("mesh.victim_boom"));
  ASSERT_NE(entry, nullptr);

  // Seen along each axis: the sparks face the camera whichever way it looks.
  struct View {
    D3DVECTOR back, up;
  };
  const View views[] = {{{0, 0, 80}, {0, 1, 0}}, {{80, 0, 0}, {0, 1, 0}}, {{0, -80, 0}, {0, 0, 1}}};
  for (const View& v : views) {
    SCOPED_TRACE(testing::Message() << "from " << v.back.x << "," << v.back.y << "," << v.back.z);
    float x = 0, y = 0;
    Look(victim->GetBRU()->GetPosition(), v.back, v.up, x, y);
    // Only the explosion may bring fire colours: the hull is not drawn.
    victim->GetBRU()->SetVisibleTree(false);
    // What the sky behind shows of those colours (a sun, a planet) stays as it is.
    Draw();
    const int sky = FireAround(Draw(), x, y, 12);
    entry->spawnDestroyFx(victim);
    for (int i = 0; i < 12; ++i) {
      Step(20);
      EXPECT_EQ(FireAround(Draw(), x, y, 12), sky) << "nothing within the delay, " << (i + 1) * 20 << " ms";
    }
    int fire = 0;
    for (int i = 0; i < 15 && fire <= sky + 10; ++i) {
      Step(20);
      fire = FireAround(Draw(), x, y, 12);
    }
    EXPECT_GT(fire, sky + 10) << "the explosion shows at the ship once the delay has passed";
    // It plays out before the next view.
    for (int i = 0; i < 150 && FireAround(Draw(), x, y, 12) > sky; ++i) Step(20);
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
