// Placement of world objects at its edges: the names of the units it makes, a container
// set drifting, and ships drawn where the system's helpers are seen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/RenderTestSupport.h"
#include "DemoWorldFixture.h"
#include "game/Env.h"
#include "game/PlanetSystem.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "physics/NPCPhysicComponent.h"
#include "platform/d3dx/d3dxmath.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// The shared device's render target as ARGB words, top row first.
std::vector<D3DCOLOR> ReadPixels() {
  std::vector<D3DCOLOR> out = rendertest::ReadPixels();
  EXPECT_EQ(out.size(), size_t(kWidth) * kHeight);
  return out;
}
D3DCOLOR PixelAt(const std::vector<D3DCOLOR>& pixels, int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; }
// Red, green and blue each within `tolerance`.
bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

class WorldPlacementEdgesTest : public DemoWorldTest {
 protected:
  static BaseAIUnitClass* Physics(TGameObject* o) { return dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()); }
  // The number after the entry's name in the unit's name; -1 when the name does not start
  // with it or nothing but digits follow.
  static long Number(TGameObject* o, const std::string& entry) {
    TBaseRenderUnit* unit = o ? o->GetBRU() : nullptr;
    if (!unit) return -1;
    const std::string name = unit->GetName();
    if (name.rfind(entry, 0) != 0 || name.size() == entry.size()) return -1;
    const std::string rest = name.substr(entry.size());
    if (rest.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(rest);
  }
};

TEST_F(WorldPlacementEdgesTest, UnitsAreNamedByTheirEntryAndOneCounterForAllEntries) {
  TGameObject* a = Ship("a", "demo_ship");
  TGameObject* b = Ship("b", "demo_fighter");
  TGameObject* c = Ship("c", "demo_ship");
  Frame(10);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  const long first = Number(a, "demo_ship");
  ASSERT_GE(first, 0) << (a->GetBRU() ? a->GetBRU()->GetName() : "no unit");
  EXPECT_EQ(Number(b, "demo_fighter"), first + 1) << b->GetBRU()->GetName();
  EXPECT_EQ(Number(c, "demo_ship"), first + 2) << c->GetBRU()->GetName();
  EXPECT_EQ(a->GetBRU()->GetName(), "demo_ship" + std::to_string(first)) << "decimal, no padding";
}

TEST_F(WorldPlacementEdgesTest, AContainerIsSetDriftingByItsPlacementAndAShipIsNot) {
  TGameObject* box = Ship("box", "demo_container", "container_point");
  TGameObject* ship = Ship("ship", "demo_ship", "start");
  Frame(10);
  for (const auto& b : sink_.boxes) ADD_FAILURE() << b.text;
  struct Case {
    TGameObject* object;
    bool container;
  };
  for (const Case& c : {Case{box, true}, Case{ship, false}}) {
    SCOPED_TRACE(c.object->Name());
    BaseAIUnitClass* bpu = Physics(c.object);
    ASSERT_NE(bpu, nullptr);
    EXPECT_EQ(bpu->GetPhType() == PH_KIND_CONTAINER, c.container);
    TNPCPhysicComponent* npc = nullptr;
    ASSERT_TRUE(bpu->GetNPCControllerInterface(npc));
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->HasState(PH_STATE_CONTAINERMOVE), c.container);
    const D3DVECTOR v = bpu->GetVelocity();
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (c.container)
      EXPECT_NEAR(speed, 6.0f, 0.1f) << "set off at the entry's top speed, one placement step slowed";
    else
      EXPECT_LT(speed, 1.0f);
  }
  // The drift goes on with the world's step.
  const D3DMATRIX before = box->GetBRU()->GetLocalMatrix();
  Env().TickPhys(30);
  const D3DMATRIX& after = box->GetBRU()->GetLocalMatrix();
  const float dx = after._41 - before._41, dy = after._42 - before._42, dz = after._43 - before._43;
  const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
  EXPECT_NEAR(moved, 6.0f * 0.03f, 0.02f);
}

// Ships placed at the system's "start" and "enemy_spawn" are drawn where the camera sees
// those helpers: each is looked at from near by, off the view's centre, and the pixels its
// drawing changes gather around the camera's own projection of the helper.
TEST_F(WorldPlacementEdgesTest, ShipsDrawWhereTheCameraProjectsTheirHelpers) {
  CameraClass camera;
  camera.SetFOV(60.0f);
  camera.SetViewportSize(kWidth, kHeight);
  const D3DVIEWPORT9 record{0, 0, kWidth, kHeight, 0.0f, 1.0f};
  TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
  TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);

  TGameObject* hero = Ship("hero", "demo_ship", "start");
  TGameObject* enemy = Ship("enemy", "demo_ship", "enemy_spawn");
  Frame(10);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  ASSERT_NE(hero->GetBRU(), nullptr);
  ASSERT_NE(enemy->GetBRU(), nullptr);

  auto draw = [&](bool shipsShown) {
    hero->GetBRU()->SetVisibleTree(shipsShown);
    enemy->GetBRU()->SetVisibleTree(shipsShown);
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    return ReadPixels();
  };
  struct Case {
    const char* helper;
    D3DVECTOR eye, target;  // from the helper
  };
  // Each view aims beside its helper: the helper is seen off the centre, a different
  // quarter each time.
  const Case cases[] = {{"start", {-4, 5, -10}, {3, 2, 0}}, {"enemy_spawn", {5, -4, -10}, {-3, -2, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper);
    TBaseRenderUnit* helper = nullptr;
    ASSERT_TRUE(GetPlanetSystem()->GetUHelper(c.helper, helper));
    const D3DVECTOR p = helper->GetPosition();
    camera.SetPosAndTarget({p.x + c.eye.x, p.y + c.eye.y, p.z + c.eye.z},
                           {p.x + c.target.x, p.y + c.target.y, p.z + c.target.z});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, &camera.GetViewMatrix(), &camera.GetProjMatrix());
    D3DXVECTOR3 seen;
    const D3DXVECTOR3 at(p.x, p.y, p.z);
    D3DXVec3TransformCoord(&seen, &at, &viewProj);
    const float px = (seen.x + 1) * 0.5f * kWidth, py = (1 - seen.y) * 0.5f * kHeight;
    ASSERT_GT(px, 4.0f);
    ASSERT_LT(px, kWidth - 4.0f);
    ASSERT_GT(py, 4.0f);
    ASSERT_LT(py, kHeight - 4.0f);
    // Off the centre: a ship drawn at the centre of the view would not pass.
    ASSERT_GT(std::abs(px - kWidth / 2) + std::abs(py - kHeight / 2), 8.0f);

    draw(true);  // the first draw places the bounding spheres and chooses the levels
    const std::vector<D3DCOLOR> without = draw(false);
    const std::vector<D3DCOLOR> with = draw(true);
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!Near(PixelAt(with, x, y), PixelAt(without, x, y), 8)) {
          sx += x + 0.5;
          sy += y + 0.5;
          ++n;
        }
    ASSERT_GT(n, 10) << "the ship is drawn; helper seen at " << px << ", " << py;
    EXPECT_NEAR(sx / n, px, 3.0) << "the drawing gathers round the helper's place in the view";
    EXPECT_NEAR(sy / n, py, 3.0);
    EXPECT_FALSE(Near(PixelAt(with, int(px), int(py)),
                                     PixelAt(without, int(px), int(py)), 8))
        << "the ship covers the helper's pixel";
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
