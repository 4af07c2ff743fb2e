// Muzzle sparks that stay where they start ("notattached" bursts) in the demo world: they
// start at the gun that fired, also when the gun has not yet been through a scene walk since
// it was mounted or moved (its stored world matrix still the old one, or none at all).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "SteadyPixelFixture.h"
#include "core/ObjectIds.h"
#include "game/GameObject.h"
#include "game/ObjManagers.h"
#include "mission/Player.h"
#include "physics/CameraClass.h"
#include "render/RE_TextureManager.h"
#include "scene/Cannon.h"
#include "scene/FXBase.h"
#include "scene/FXBullet.h"
#include "scene/FXBurst.h"
#include "scene/FXConfigurator.h"
#include "scene/FXSpawn.h"
#include "script/EngineFunctions.h"

namespace {

constexpr float kStepMs = 5.0f;

float Distance(const D3DVECTOR& a, const D3DVECTOR& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

class MuzzleSparksTest : public SteadyPixelTest {
 protected:
  void SetUp() override {
    SteadyPixelTest::SetUp();
    if (Lua("type(engine_PhCommand)") != "function") RegisterEngineFunctions(LuaMachine->State());
    UseCamera(64, 48);
  }
  // The demo started and run a few script ticks without a scene walk: the ships' guns are
  // mounted, and the scripts' first shots fired, before any of them has a world place.
  void StartDemo() {
    LuaMachine->RunCommand("world_Init() ai_Init() demo_scene_Create() demo_raiders_Init() demo_player_Init()");
    Frame(10);
    for (int i = 0; i < 3; ++i) {
      LuaMachine->RunCommand("demo_raiders_Tick(20) demo_player_Tick(20)");
      Frame(20);
    }
    steadyworld::HideStars(TEngine);
  }
  void StepAndDraw() {
    steady_.Advance(kStepMs);
    StepWorld(kStepMs);
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
  }
  static void Guns(TBaseRenderUnit* unit, std::vector<TBaseRenderUnit*>& out) {
    if (!unit) return;
    if (unit->IsClassType(&TBaseRenderUnit::CreateOfClass<CannonClass>)) out.push_back(unit);
    if (const auto* children = unit->Children())
      for (TBaseRenderUnit* child : *children) Guns(child, out);
  }
  static void StayingBursts(TBaseRenderUnit* unit, std::vector<FXBurstClass*>& out) {
    if (!unit) return;
    if (auto* burst = dynamic_cast<FXBurstClass*>(unit); burst && burst->NotAttached() && !burst->_Is(BRU_KILLED))
      out.push_back(burst);
    if (const auto* children = unit->Children())
      for (TBaseRenderUnit* child : *children) StayingBursts(child, out);
  }
  static TBaseRenderUnit* MuzzleTemplate() { return TBaseRenderUnit::FindFXTemplate("fx_demo_muzzle", nullptr); }
};

// The demo's guns fire (the scripts' rockets while the world is set up, then the player's twin
// guns): every muzzle burst is drawn at a gun from the first frame it is drawn in, none at the
// world's origin, where the ships are not.
TEST_F(MuzzleSparksTest, EveryMuzzleBurstIsDrawnAtAGun) {
  StartDemo();
  TGameObject* player = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_player"));
  ASSERT_NE(player, nullptr);
  const D3DVECTOR at = player->GetBRU()->GetPosition();
  camera_.SetPosAndTarget({at.x, at.y + 60, at.z + 30}, at);
  camera_.SetUp({0, 0, 1});
  camera_.CalcMatrices(nullptr, false, nullptr, 150000.0f, 1.0f, nullptr);

  std::set<uint32_t> seen;
  int checked = 0;
  auto check = [&](int step) {
    std::vector<TBaseRenderUnit*> guns;
    Guns(TEngine, guns);
    std::vector<FXBurstClass*> bursts;
    StayingBursts(TEngine, bursts);
    for (FXBurstClass* burst : bursts) {
      if (!seen.insert(burst->ObjectId()).second) continue;
      ++checked;
      const D3DVECTOR p = burst->GetPosition();
      float nearest = 1e30f;
      for (TBaseRenderUnit* gun : guns) nearest = std::fmin(nearest, Distance(p, gun->GetPosition()));
      // (Ships fly on a little between the shot and the first frame.)
      EXPECT_LT(nearest, 3.0f) << "step " << step << ": burst " << burst->GetName() << " drawn at " << p.x << " "
                               << p.y << " " << p.z;
    }
  };
  StepAndDraw();
  check(0);
  LuaMachine->RunCommand("engine_SetVar('player.selfShipControl', '1')");
  LuaMachine->RunCommand(
      "engine_Execute('obj.demo_player.events.onShipBeginShot', '0', engine_GetHex('obj.demo_raider_1'))");
  for (int step = 1; step < 40; ++step) {
    StepAndDraw();
    check(step);
  }
  LuaMachine->RunCommand("engine_Execute('obj.demo_player.events.onShipEndShot')");
  EXPECT_GE(checked, 2) << "the scripts' first shot and the player's twin guns gave muzzle bursts";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// A gun on a carrier placed away from the origin, neither of them walked yet: the burst
// started at the gun by either way a shot starts its muzzle effect is where the gun will be.
struct SpawnCase {
  const char* name;
  bool throughConfig;  // a bullet's burst configuration; else the effect spawn list (launchers)
  bool onHelper;       // the gun hangs at a helper of a carrier four times its model's size
};
void PrintTo(const SpawnCase& c, std::ostream* os) { *os << c.name; }

class MuzzleSpawnTest : public MuzzleSparksTest, public ::testing::WithParamInterface<SpawnCase> {};

TEST_P(MuzzleSpawnTest, StartsWhereTheUnwalkedGunIs) {
  TBaseRenderUnit* templ = MuzzleTemplate();
  ASSERT_NE(templ, nullptr);
  ASSERT_TRUE(dynamic_cast<FXBurstClass*>(templ) && dynamic_cast<FXBurstClass*>(templ)->NotAttached());
  TBaseRenderUnit* carrier = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
  TEngine->AddChild(carrier);
  D3DMATRIX place;
  D3DXMatrixIdentity(&place);
  if (GetParam().onHelper) place._11 = place._22 = place._33 = 4;
  place._41 = 300;
  place._42 = -40;
  place._43 = 25;
  carrier->SetLocalMatrix(place);
  // Helpers take their owner's place without its scale: the gun is 8 units off either way.
  TBaseRenderUnit* mount = GetParam().onHelper ? carrier->AddHelper("mount", {0, 8, 0}) : carrier;
  ASSERT_NE(mount, nullptr);
  TBaseRenderUnit* gun = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(mount);
  mount->AddChild(gun);
  if (!GetParam().onHelper) gun->SetPosition({0, 8, 0});
  ASSERT_GT(Distance(gun->GetPosition(), {300, -32, 25}), 1.0f) << "the gun's stored place is not yet its own";

  TBaseRenderUnit* burst = nullptr;
  if (GetParam().throughConfig) {
    IFXConfigBurst* config = nullptr;
    FXConfigurator().CreateBurstDynamicPosConfig(config);
    ASSERT_NE(config, nullptr);
    IFXConfigBurst* out = nullptr;
    config->SetDataDynamicPos(gun, "weapon", out);
    burst = templ->SpawnEffect2(config);
  } else {
    burst = FXSpawn(new std::vector<std::string>{"", ObjIdText(templ), ObjIdText(gun), "weapon"});
  }
  ASSERT_NE(burst, nullptr);
  TEngine->SmartTransform(nullptr);
  burst->RenderSelf();
  const D3DVECTOR p = burst->GetPosition();
  EXPECT_LT(Distance(p, {300, -32, 25}), 1e-3f) << p.x << " " << p.y << " " << p.z;
  EXPECT_LT(Distance(p, gun->GetPosition()), 1e-3f);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  // The carrier and its gun go with the test: the shared world outlives it.
  carrier->TBaseRenderUnit::Kill();
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
}

INSTANTIATE_TEST_SUITE_P(Ways, MuzzleSpawnTest,
                         ::testing::Values(SpawnCase{"BulletConfig", true, false}, SpawnCase{"SpawnList", false, false},
                                           SpawnCase{"BulletConfigAtAHelper", true, true},
                                           SpawnCase{"SpawnListAtAHelper", false, true}),
                         [](const ::testing::TestParamInfo<SpawnCase>& info) { return std::string(info.param.name); });

}  // namespace
