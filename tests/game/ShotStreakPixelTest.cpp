// A shot drawn through the real graphics layer in the demo world: the streak of the
// player's twin guns appears at the muzzle in the first frames after the shot and runs on
// toward the aim point, the same way whether the frames follow one another at once or the
// process idles between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SteadyPixelFixture.h"
#include "core/EngineMath.h"
#include "game/GameObject.h"
#include "game/Item.h"
#include "game/Slots.h"
#include "game/ObjManagers.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "render/RE_TextureManager.h"
#include "scene/Cannon.h"
#include "scene/FXBase.h"
#include "scene/FXBullet.h"
#include "script/EngineFunctions.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
// One step of the world: the player's shot (900 a second) covers 4.5 units in it.
constexpr float kStepMs = 5.0f;

// The streak's colours: bright yellow, well above the blue (stars are white, the hull blue).
bool Streak(D3DCOLOR c) {
  const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return r > 110 && g > 90 && r > b + 40;
}

struct PacingCase {
  const char* name;
  int idleMs;  // wall-clock time the process idles after each step
};
void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class ShotStreakPixelTest : public SteadyPixelTest, public ::testing::WithParamInterface<PacingCase> {
 protected:
  void SetUp() override {
    SteadyPixelTest::SetUp();
    if (Lua("type(engine_PhCommand)") != "function") RegisterEngineFunctions(LuaMachine->State());
    LuaMachine->RunCommand("world_Init() ai_Init() demo_scene_Create() demo_raiders_Init() demo_player_Init()");
    Frame(10);
    for (int i = 0; i < 3; ++i) {
      LuaMachine->RunCommand("demo_raiders_Tick(20) demo_player_Tick(20)");
      Frame(20);
    }
    UseCamera(kWidth, kHeight);
    steadyworld::HideStars(TEngine);
  }
  TGameObject* Obj(const std::string& name) { return dynamic_cast<TGameObject*>(FindGameObjectSoft("obj." + name)); }
  // Puts the ship there, at rest, its flight model too.
  static void Place(TGameObject* ship, D3DVECTOR at) {
    if (auto* bpu = dynamic_cast<BaseAIUnitClass*>(ship->Ph()->getValue())) {
      D3DMATRIX m = ship->GetBRU()->GetWorldMatrix();
      m._41 = at.x;
      m._42 = at.y;
      m._43 = at.z;
      bpu->SetMatrix(m);
      bpu->SetVelocityAll({0, 0, 0});
    }
    ship->GetBRU()->SetPosition(at);
    ship->GetBRU()->SmartTransform(nullptr);
  }
  // The muzzles of the twin guns mounted on the unit: their "weapon" helpers (the ray
  // cannons of the hull have theirs at the rays' far ends).
  static void Muzzles(TBaseRenderUnit* unit, std::vector<D3DXVECTOR3>& out,
                      const std::vector<TBaseRenderUnit*>& skip = {}) {
    if (!unit || std::find(skip.begin(), skip.end(), unit) != skip.end()) return;
    if (unit->IsClassType(&TBaseRenderUnit::CreateOfClass<CannonClass>) && unit->GetName().rfind("demo_gun", 0) == 0) {
      TBaseRenderUnit* helper = nullptr;
      if (unit->GetHelper("weapon", helper) && helper) {
        const D3DVECTOR q = helper->GetPosition();
        out.emplace_back(q.x, q.y, q.z);
      }
    }
    if (const auto* children = unit->Children())
      for (TBaseRenderUnit* child : *children) Muzzles(child, out, skip);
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
  // Where a world point is seen, in pixels.
  D3DXVECTOR2 Seen(const D3DXVECTOR3& p) {
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, &camera_.GetViewMatrix(), &camera_.GetProjMatrix());
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &viewProj);
    return {(out.x + 1) * 0.5f * kWidth, (1 - out.y) * 0.5f * kHeight};
  }

  // A step of the world and of the clock the effects read: the game's time is the steps',
  // whatever the wall clock does between them.
  void Step() {
    steady_.Advance(kStepMs);
    StepWorld(kStepMs);
  }

};

// One frame's streak pixels on the screen line from the muzzle to the aim point: those within
// a few pixels of it (pixel centres; along in pixels from the muzzle). Other ships in the
// picture may light a pixel of theirs in the streak's colours: they are off the line.
constexpr float kBand = 3.0f;
struct StreakSpan {
  int count = 0;
  float nearest = 1e9f, farthest = -1e9f;
};

TEST_P(ShotStreakPixelTest, TheStreakLeavesTheMuzzleTowardTheAimPoint) {
  TGameObject* player = Obj("demo_player");
  TGameObject* raider = Obj("demo_raider_1");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(raider, nullptr);
  ASSERT_EQ(PlayerObj->getPShip(), player);
  const D3DMATRIX& w = player->GetBRU()->GetWorldMatrix();
  D3DXVECTOR3 nose(w._11, w._12, w._13), up(w._31, w._32, w._33);
  D3DXVec3Normalize(&nose, &nose);
  D3DXVec3Normalize(&up, &up);
  const D3DVECTOR at = player->GetBRU()->GetPosition();
  const D3DXVECTOR3 p(at.x, at.y, at.z);
  // The raider ahead and above, the aim: the line of fire leaves the ship's nose line (where
  // its rays shine white, and a streak over them stays white) at an angle. The camera off to
  // the side away from the sun (its flare would fill the picture), so that both lines run
  // across the picture.
  const D3DXVECTOR3 aim = p + nose * 300.0f + up * 80.0f;
  Place(player, at);
  Place(raider, {aim.x, aim.y, aim.z});
  D3DXVECTOR3 side;
  D3DXVec3Cross(&side, &nose, &up);
  const D3DXVECTOR3 middle = p + nose * 60.0f, eye = middle - side * 110.0f;
  camera_.SetPosAndTarget({eye.x, eye.y, eye.z}, {middle.x, middle.y, middle.z});
  camera_.SetUp({up.x, up.y, up.z});
  camera_.CalcMatrices(nullptr, false, nullptr, 150000.0f, 1.0f, nullptr);

  // The guns sit on both wings, at two depths here: only those of the wing nearer the eye
  // fire, so that one streak at a time is seen, from one point on screen.
  std::vector<TBaseRenderUnit*> stopped;
  TEngine->SmartTransform(nullptr);
  auto fromEye = [&](TBaseRenderUnit* unit) {
    const D3DVECTOR q = unit->GetPosition();
    const D3DXVECTOR3 d(q.x - eye.x, q.y - eye.y, q.z - eye.z);
    return D3DXVec3Length(&d);
  };
  float nearest = 1e30f;
  std::vector<TGameItem*> guns;
  for (TBaseGameObject* child : player->Slots()->Children()) {
    auto* slot = dynamic_cast<TGameSlot*>(child);
    TGameItem* item = slot ? slot->Item()->Item() : nullptr;
    if (!item || !item->GetBRU() || item->GetBRU()->GetName().rfind("demo_gun", 0) != 0) continue;
    guns.push_back(item);
    nearest = std::min(nearest, fromEye(item->GetBRU()));
  }
  for (TGameItem* gun : guns)
    if (fromEye(gun->GetBRU()) > nearest + 1.0f) {
      gun->Status()->setValue(0);
      stopped.push_back(gun->GetBRU());
    }
  ASSERT_FALSE(stopped.empty()) << "the far wing carries guns";
  std::vector<D3DXVECTOR3> muzzles;
  Muzzles(player->GetBRU(), muzzles, stopped);
  ASSERT_FALSE(muzzles.empty()) << "the player's guns have muzzles";
  const D3DXVECTOR2 muzzle = Seen(muzzles.front());
  for (const D3DXVECTOR3& m : muzzles) {
    const D3DXVECTOR2 apart = Seen(m) - muzzle;
    ASSERT_LT(D3DXVec2Length(&apart), 1.0f);
  }
  const D3DXVECTOR2 target = Seen(aim);
  D3DXVECTOR2 ahead = target - muzzle;
  D3DXVec2Normalize(&ahead, &ahead);
  ASSERT_GT(std::abs(ahead.x), 0.8f) << "the line of fire runs across the picture";

  // The picture before the shot, one step on: what the set-up moved has settled.
  Step();
  Place(raider, {aim.x, aim.y, aim.z});
  const std::vector<D3DCOLOR> before = Draw();
  auto measure = [&](const std::vector<D3DCOLOR>& now) {
    StreakSpan s;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y) * kWidth + size_t(x);
        if (!Streak(now[i]) || Streak(before[i])) continue;
        const D3DXVECTOR2 d(float(x) + 0.5f - muzzle.x, float(y) + 0.5f - muzzle.y);
        const float along = d.x * ahead.x + d.y * ahead.y, across = std::abs(d.x * ahead.y - d.y * ahead.x);
        if (across > kBand || along < -kBand) continue;
        ++s.count;
        s.nearest = std::min(s.nearest, along);
        s.farthest = std::max(s.farthest, along);
      }
    return s;
  };

  LuaMachine->RunCommand("engine_SetVar('player.selfShipControl', '1')");
  LuaMachine->RunCommand(
      "engine_Execute('obj.demo_player.events.onShipBeginShot', '0', engine_GetHex('obj.demo_raider_1'))");
  LuaMachine->RunCommand("engine_Execute('obj.demo_player.events.onShipEndShot')");
  // Steps until the streak has left the picture; the first frame it shows, and every one.
  std::vector<StreakSpan> frames;
  int first = -1;
  for (int step = 0; step < 120; ++step) {
    Step();
    if (GetParam().idleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().idleMs));
    Place(raider, {aim.x, aim.y, aim.z});
    const StreakSpan s = measure(Draw());
    if (s.count == 0) {
      if (first >= 0) break;
      continue;
    }
    if (first < 0) first = step;
    frames.push_back(s);
  }
  ASSERT_GE(first, 0) << "a streak was drawn";
  // The guns wait at most 0.04 s (and the second barrel its own delay) before they fire.
  EXPECT_LE(first, 12) << "the streak shows within the guns' delay";
  // The first streak starts at the muzzle: one step of flight ahead of it at most, where the
  // hull no longer covers it (the muzzle sits inside the hull's outline here).
  EXPECT_GT(frames.front().nearest, -2.0f);
  EXPECT_LT(frames.front().nearest, 5.0f) << "first seen at the muzzle";
  float farthest = frames.front().farthest;
  for (size_t i = 0; i < frames.size(); ++i) {
    // (A pixel or two of give: the streak's dim ends cross the colour threshold unevenly.)
    EXPECT_GE(frames[i].farthest, farthest - 2.5f) << "frame " << i << ": the streak runs on, never back";
    farthest = std::max(farthest, frames[i].farthest);
  }
  // It stays on the line across the picture, toward the aim point, until it leaves.
  EXPECT_GT(farthest, frames.front().farthest + 30.0f) << "then farther along toward the aim point";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

INSTANTIATE_TEST_SUITE_P(Pacing, ShotStreakPixelTest,
                         ::testing::Values(PacingCase{"BackToBack", 0}, PacingCase{"IdlingBetweenSteps", 25}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

}  // namespace
