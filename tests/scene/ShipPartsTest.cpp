// Ship parts built from the generated demo models: the shield's hit point, guns and their
// muzzles, turrets aiming within their limits, wings lending their jets and lamps to a
// ship, the engine's cursor, animated objects on their clock and turning cylinders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ClassManager.h"
#include "core/CoreHelpers.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "physics/CameraClass.h"
#include "physics/GameCamera.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/ModelTestSupport.h"
#include "render/RE_LOD.h"
#include "render/RE_Materials.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "render/ResourceTestSupport.h"
#include "scene/AnimatedObjClass.h"
#include "scene/BRUBuilder.h"
#include "scene/Cannon.h"
#include "scene/CursorClass.h"
#include "scene/EllipsoidShield.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/GameOps.h"
#include "scene/LampClass.h"
#include "scene/LightClass.h"
#include "scene/MeshClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/Nozzles.h"
#include "scene/RayOps.h"
#include "scene/Rotator.h"
#include "scene/ShipClass.h"
#include "scene/TCylinder.h"
#include "scene/TurretClass.h"
#include "scene/TurretSlot.h"
#include "scene/UpdaterManager.h"
#include "scene/WingClass.h"
#include "support/RecordingSink.h"

namespace {

TEnvironmentClass* g_environment = nullptr;
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}
bool g_paused = false;

constexpr float kPi = 3.14159265f;

float Deg(float radians) { return radians * 57.3f; }

class ShipPartsTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    savedPause_ = RenderPause;
    RenderPause = new RenderPauseClass([] { return g_paused; });
    g_paused = false;
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(64, 48);
    camera.SetPosAndTarget({0, 0, -20}, {0, 0, 0});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    g_environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(nullptr);
    g_environment->Settings().SkyLuaName = "Sky";
    RE_SetEnvironmentQuery(&AnswerEnvironment);
    // The demo's mesh and gunmodel tables as the game reads them, with the model folder
    // of the build.
    LuaMachine->RunCommand(
        "function length(t) if type(t) ~= 'table' then return nil end return table.getn(t) end");
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/world.lua") + ")");
    LuaMachine->RunCommand("for _, e in pairs(mesh) do if e.path then e.path = " +
                           LuaQuote(std::string(VANTREL_DEMO_DATA) + "/Models") + " end end");
    LuaMachine->RunCommand("mesh.Sky = { LocalSkyFog = { fogEnable = '0' } }");
    LuaMachine->RunCommand(R"(
      local function keys(name, list)
        local t, k = (mesh[name] or {})[list], {}
        if type(t) ~= "table" then return k end
        for key in pairs(t) do table.insert(k, key) end
        table.sort(k)
        return k
      end
      function test_listcount(name, list) return table.getn(keys(name, list)) end
      function test_listparam(name, list, i, key)
        local k = keys(name, list)[i + 1]
        local v = k and mesh[name][list][k][key]
        if v == nil then return nil end
        return tostring(v)
      end)");
    InstallFakeMeshAccess();
  }
  void TearDown() override {
    for (TBaseRenderUnit* u : roots)
      if (u->DiscardBRU()) u->Free();
    // Units drawn by the engine hang below it (the cursor refuses to go).
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : *children)
        if (child && child->DiscardBRU()) child->Free();
    EODestroyManager().Process();
    TEngine->Free();
    TEngine = nullptr;
    g_environment->DiscardBRU();
    g_environment->Free();
    g_environment = nullptr;
    RE_SetEnvironmentQuery(nullptr);
    FreeUpdaterManager();
    EODestroyManager().Process();
    CMTreeManager.Clear();
    RenderPause->Free();
    RenderPause = savedPause_;
    SetMeshEntryAccess(MeshEntryAccess{});
    ModelTest::TearDown();
  }

  // The builders' view of the mesh table: entries read from the Lua tables by name.
  static void InstallFakeMeshAccess() {
    MeshEntryAccess access;
    access.findEntry = [](const std::string& name) -> uint32_t {
      static std::vector<std::string> ids;
      if (script_GetVar("mesh[" + LuaQuote(name) + "].name").empty()) return 0;
      for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == name) return uint32_t(i + 1);
      ids.push_back(name);
      Names() = ids;
      return uint32_t(ids.size());
    };
    access.readParam = [](uint32_t id, const std::string& key) {
      return id && id <= Names().size() ? script_GetVar("mesh[" + LuaQuote(Names()[id - 1]) + "]." + key)
                                        : std::string();
    };
    // Lists by their keys in sorted order.
    access.listCount = [](uint32_t id, const std::string& list) {
      if (!id || id > Names().size()) return 0;
      const std::string n = script_GetVar("test_listcount(" + LuaQuote(Names()[id - 1]) + ", " + LuaQuote(list) + ")");
      return n.empty() ? 0 : std::stoi(n);
    };
    access.readListParam = [](uint32_t id, const std::string& list, int index, const std::string& key) {
      if (!id || id > Names().size()) return std::string();
      return script_GetVar("test_listparam(" + LuaQuote(Names()[id - 1]) + ", " + LuaQuote(list) + ", " +
                           std::to_string(index) + ", " + LuaQuote(key) + ")");
    };
    SetMeshEntryAccess(access);
  }
  static std::vector<std::string>& Names() {
    static std::vector<std::string> names;
    return names;
  }

  template <class T>
  T* Make(TBaseRenderUnit* parent) {
    T* u = TBaseRenderUnit::CreateUnit<T>(parent);
    u->SetViewportID(TEngine->MainViewport());
    if (parent)
      parent->AddChild(u);
    else
      roots.push_back(u);
    return u;
  }
  TurretClass* MakeTurret() {
    auto* turret = Make<TurretClass>(nullptr);
    turret->LoadFromFile("test_turret");
    turret->SmartTransform(nullptr);
    return turret;
  }

  // Sets the main camera explicitly; the matrices are the ones the projection helpers use.
  void Look(const D3DVECTOR& from, const D3DVECTOR& at) {
    camera.SetPosAndTarget(from, at);
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  // Where a world point lands in the 64 x 48 view, through the camera's own matrices (so
  // the answer follows whatever handedness the projection has).
  D3DXVECTOR2 Project(const D3DVECTOR& p) const {
    D3DMATRIX vp;
    D3DXMatrixMultiply(&vp, &camera.GetViewMatrix(), &camera.GetProjMatrix());
    D3DVECTOR q = p;
    D3DXVec3TransformCoord(&q, &q, &vp);
    return {(q.x + 1) * 32.0f, (1 - q.y) * 24.0f};
  }
  // Draws the engine's scene (units below TEngine) and reads it back.
  std::vector<D3DCOLOR> DrawScene() {
    TEngine->SmartTransform(nullptr);
    for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    return rendertest::ReadPixels();
  }

  RecordingSink sink;
  CameraClass camera;
  std::vector<TBaseRenderUnit*> roots;

 private:
  RenderPauseClass* savedPause_ = nullptr;
};

// ---------------------------------------------------------------- shield

TEST_F(ShipPartsTest, TheShieldFindsWhereALineEntersTheTurnedAndScaledEllipsoid) {
  auto* ship = Make<TBaseRenderUnit>(nullptr);
  // Scaled 1.5 and turned a quarter about z, standing at (10, 20, 30).
  D3DMATRIX local, turn;
  D3DXMatrixScaling(&local, 1.5f, 1.5f, 1.5f);
  D3DXMatrixRotationZ(&turn, kPi / 2);
  D3DXMatrixMultiply(&local, &local, &turn);
  local._41 = 10;
  local._42 = 20;
  local._43 = 30;
  ship->SetLocalMatrix(local);
  ship->SmartTransform(nullptr);
  ship->Render();
  auto* ops = dynamic_cast<GameOpsClass*>(ship->GetGameOps());
  auto* shield = dynamic_cast<EllipsoidShieldClass*>(ops->GetEllipsoidShield());
  ASSERT_NE(shield, nullptr);
  D3DMATRIX m;
  D3DXMatrixScaling(&m, 2.0f, 1.0f, 1.0f);  // 2 along the unit's x, 1 along y and z
  shield->SetMatrix(m);
  IEllipsoidShield* copy = shield->CreateCopy(ship);
  const D3DVECTOR c{10, 20, 30};
  // The unit's x (semi-axis 2 x 1.5) lies along world y once turned; its y (1 x 1.5)
  // along world -x.
  struct Case {
    D3DVECTOR a, b;
    bool hit;
    D3DVECTOR point;
  } cases[] = {
      {{c.x, c.y + 50, c.z}, c, true, {c.x, c.y + 3.0f, c.z}},
      {{c.x - 50, c.y, c.z}, c, true, {c.x - 1.5f, c.y, c.z}},
      {{c.x, c.y, c.z + 9}, c, true, {c.x, c.y, c.z + 1.5f}},
  };
  for (IEllipsoidShield* s : {static_cast<IEllipsoidShield*>(shield), copy})
    for (const Case& k : cases) {
      D3DVECTOR p{};
      EXPECT_EQ(s->Intersect(k.a, k.b, p), k.hit);
      EXPECT_NEAR(p.x, k.point.x, 1e-3f);
      EXPECT_NEAR(p.y, k.point.y, 1e-3f);
      EXPECT_NEAR(p.z, k.point.z, 1e-3f);
    }
  // A line past the shield misses; the point given back still lies on that line (it is
  // mapped back from the sphere's space, not left there).
  D3DVECTOR p{};
  EXPECT_FALSE(shield->Intersect({c.x - 5, c.y - 50, c.z}, {c.x - 5, c.y + 50, c.z}, p));
  EXPECT_NEAR(p.x, c.x - 5, 1e-3f);
  EXPECT_NEAR(p.z, c.z, 1e-3f);
  EXPECT_NEAR(p.y, c.y, 1e-3f);
  // A flat shield has no inverse: no hit, no fault.
  D3DMATRIX flat;
  D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
  shield->SetMatrix(flat);
  EXPECT_FALSE(shield->Intersect({c.x, c.y + 50, c.z}, c, p));
  copy->GetSelf()->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ShipPartsTest, AGeneratedShipsShieldTakesItsShapeFromTheModelAndMatchesTheEllipsoid) {
  const std::vector<D3DVERTEX> triangle{{-1, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 0}, {0, 0.5f, 0, 0, 0, -1, 0, 0}};
  modeltest::ObjectSpec hull{"hull", triangle, {{"plain_red", false, {0, 1, 2}}}, {}, {}, {}, {}, {}};
  hull.boxMin = {-1, -0.5f, -0.25f};
  hull.boxMax = {1, 0.5f, 0.25f};
  modeltest::ObjectSpec shieldObject{"shield", triangle, {{"plain_red", false, {0, 1, 2}}}, {}, {}, {}, {}, {}};
  shieldObject.rows._11 = 3;
  shieldObject.rows._22 = 2;
  shieldObject.rows._33 = 1;
  // The ship is scaled 1.5 and turned a quarter about z: its x runs along world y, its y
  // along world -x. Semi-axes in world x, y, z.
  struct Case {
    const char* what;
    std::vector<modeltest::ObjectSpec> model;
    D3DVECTOR axes;
  };
  const Case cases[] = {
      // The "shield" object's matrix (3, 2, 1), then the ship's turn and scale.
      {"shield object", {hull, shieldObject}, {2 * 1.5f, 3 * 1.5f, 1 * 1.5f}},
      // The box of the first render object (2, 1, 0.5) times the scale at set-up, then
      // the ship's turn and scale.
      {"box", {hull}, {1 * 1.5f * 1.5f, 2 * 1.5f * 1.5f, 0.5f * 1.5f * 1.5f}},
  };
  const D3DVECTOR c{10, 20, 30};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CMTreeClass* tree = Model(k.model);
    auto* ship = Make<TBaseRenderUnit>(nullptr);
    D3DMATRIX local, turn;
    D3DXMatrixScaling(&local, 1.5f, 1.5f, 1.5f);
    D3DXMatrixRotationZ(&turn, kPi / 2);
    D3DXMatrixMultiply(&local, &local, &turn);
    local._41 = c.x;
    local._42 = c.y;
    local._43 = c.z;
    ship->SetLocalMatrix(local);
    ship->AddRenderObject(tree->CreateRO("hull", false, 0));
    ship->SmartTransform(nullptr);
    ship->Render();
    auto* ops = dynamic_cast<GameOpsClass*>(ship->GetGameOps());
    IEllipsoidShield* shield = ops->GetEllipsoidShield();
    shield->SetFromCM(tree, "");
    auto* other = Make<TBaseRenderUnit>(nullptr);
    other->SetLocalMatrix(local);
    other->AddRenderObject(tree->CreateRO("hull", false, 0));
    other->SmartTransform(nullptr);
    other->Render();
    IEllipsoidShield* copy = shield->CreateCopy(other);
    const D3DVECTOR directions[] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, -2, 3}, {-2, 1, -1}};
    for (IEllipsoidShield* s : {shield, copy})
      for (D3DVECTOR d : directions) {
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = {d.x / len, d.y / len, d.z / len};
        // The entry point of the line from outside toward the centre lies on the surface.
        const float t =
            1 / std::sqrt(d.x * d.x / (k.axes.x * k.axes.x) + d.y * d.y / (k.axes.y * k.axes.y) +
                          d.z * d.z / (k.axes.z * k.axes.z));
        D3DVECTOR p{};
        EXPECT_TRUE(s->Intersect({c.x + 50 * d.x, c.y + 50 * d.y, c.z + 50 * d.z}, c, p));
        EXPECT_NEAR(p.x, c.x + t * d.x, 2e-3f) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(p.y, c.y + t * d.y, 2e-3f) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(p.z, c.z + t * d.z, 2e-3f) << d.x << " " << d.y << " " << d.z;
      }
    // Just past the ellipsoid's widest point in world x, parallel to y: a miss.
    D3DVECTOR p{};
    EXPECT_FALSE(shield->Intersect({c.x + k.axes.x * 1.01f, c.y - 50, c.z}, {c.x + k.axes.x * 1.01f, c.y + 50, c.z}, p));
    EXPECT_TRUE(shield->Intersect({c.x + k.axes.x * 0.99f, c.y - 50, c.z}, {c.x + k.axes.x * 0.99f, c.y + 50, c.z}, p));
    copy->GetSelf()->Free();
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// ---------------------------------------------------------------- turrets

TEST_F(ShipPartsTest, ATurretTurnsTheShortWayThroughHalfATurn) {
  TurretClass* turret = MakeTurret();
  ASSERT_NE(turret->Burel(), nullptr);
  turret->SetSpeeds(DegToRad(50), DegToRad(50));
  // 170 degrees to -170 degrees: 20 degrees through 180, not 340 back.
  turret->SetAngles(DegToRad(170), 0);
  turret->SetTargetAngles(DegToRad(-170), 0);
  float turned = 0;
  float last = turret->Yaw();
  for (int i = 0; i < 30; ++i) {
    turret->TransformTurret();  // 50 degrees a second, 20 ms a step: 1 degree
    float d = turret->Yaw() - last;
    if (d < -kPi) d += 2 * kPi;
    if (d > kPi) d -= 2 * kPi;
    turned += d;
    last = turret->Yaw();
  }
  EXPECT_NEAR(Deg(turned), 20.0f, 0.05f);
  EXPECT_NEAR(Deg(turret->Yaw()), -170.0f, 0.05f);
}

TEST_F(ShipPartsTest, TurretLimitsIncludeTheirEndsAndAStraightBehindTargetIsOutside) {
  TurretClass* turret = MakeTurret();
  // The data's limits: -150..150 degrees of yaw, 0..80 of pitch; 90 and 60 a second.
  EXPECT_NEAR(turret->RightLimit(), 150 / 57.3f, 1e-6f);
  EXPECT_NEAR(turret->LeftLimit(), -150 / 57.3f, 1e-6f);
  EXPECT_NEAR(turret->UpLimit(), 80 / 57.3f, 1e-6f);
  // The barrel mount's height above the turret's origin (the model's "cannon" centre).
  const float h = turret->Burel()->GetInitialMatrix()._43;
  TurretSphericalCoord c;
  turret->GetObjSphericalCoord({10, 10, h}, nullptr, c);
  EXPECT_NEAR(Deg(c.yaw), 45.0f * 57.3f / 57.29578f, 0.01f);
  // A target at exactly the right limit is inside.
  turret->SetLimits(c.yaw, c.yaw, -1, 1);
  EXPECT_TRUE(turret->InLimits({10, 10, h}));
  EXPECT_FALSE(turret->InLimits({10, 10.01f, h}));
  // With the default limits (180 / 57.3, a little under pi), a target just off straight
  // behind is out.
  turret->SetLimits(DegToRad(-180), DegToRad(180), DegToRad(0), DegToRad(90));
  EXPECT_FALSE(turret->InLimits({-100, 0.001f, h}));
  EXPECT_TRUE(turret->InLimits({-100, 10, h}));
  // A point on the z axis has no heading: yaw 0.
  turret->GetObjSphericalCoord({0, 0, 50}, nullptr, c);
  EXPECT_EQ(c.yaw, 0.0f);
  EXPECT_TRUE(sink.boxes.empty());
}

struct CallRecord {
  int calls = 0;
};
void OnTarget(TIdentified*, void* data) { ++static_cast<CallRecord*>(data)->calls; }

TEST_F(ShipPartsTest, ATurretCallsOncePerTargetHoldsWhilePausedAndReturnsWhenItsTargetGoes) {
  TurretClass* turret = MakeTurret();
  const float h = turret->Burel()->GetInitialMatrix()._43;
  auto* owner = Make<TBaseRenderUnit>(nullptr);
  auto* target = Make<TBaseRenderUnit>(nullptr);
  target->SetPosition({0, 30, h + 5});
  target->SmartTransform(nullptr);
  CallRecord record;
  turret->SetTarget(target, {&OnTarget, owner, &record});
  ASSERT_TRUE(turret->HasTarget());
  // Paused: the turret stands.
  g_paused = true;
  for (int i = 0; i < 10; ++i) turret->Tick(20);
  EXPECT_EQ(turret->Yaw(), 0.0f);
  g_paused = false;
  for (int i = 0; i < 200; ++i) turret->Tick(20);
  EXPECT_NEAR(turret->Yaw(), turret->TargetYaw(), 0.01f);
  EXPECT_NEAR(turret->Yaw(), kPi / 2, 0.01f);
  EXPECT_NEAR(-turret->Pitch(), turret->TargetPitch(), 0.01f);
  EXPECT_GT(turret->TargetPitch(), 0.0f) << "the target stands above the barrel";
  EXPECT_EQ(record.calls, 1) << "once, not every tick on target";
  // A new SetTarget arms the call again.
  turret->SetTarget(target, {&OnTarget, owner, &record});
  for (int i = 0; i < 5; ++i) turret->Tick(20);
  EXPECT_EQ(record.calls, 2);
  // The target goes: back to rest.
  roots.erase(std::find(roots.begin(), roots.end(), target));
  target->DiscardBRU();
  target->Free();
  EXPECT_FALSE(turret->HasTarget());
  for (int i = 0; i < 300; ++i) turret->Tick(20);
  EXPECT_NEAR(turret->Yaw(), 0.0f, 0.002f);
  EXPECT_FALSE(turret->Returning());
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ShipPartsTest, ATurretNeverCallsAnOwnerThatHasEndedNorATargetOutOfLimits) {
  TurretClass* turret = MakeTurret();
  const float h = turret->Burel()->GetInitialMatrix()._43;
  auto* target = Make<TBaseRenderUnit>(nullptr);
  CallRecord record;
  // Below the barrel's lowest pitch: out of limits, the turret stays reset.
  target->SetPosition({20, 0, h - 10});
  target->SmartTransform(nullptr);
  turret->SetTarget(target, {&OnTarget, target, &record});
  EXPECT_FALSE(turret->HasTarget());
  for (int i = 0; i < 50; ++i) turret->Tick(20);
  EXPECT_EQ(record.calls, 0);
  EXPECT_EQ(turret->Yaw(), 0.0f);
  // In limits, but the owner of the call ends before the turret is on target.
  auto* owner = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  target->SetPosition({0, 20, h + 1});
  target->SmartTransform(nullptr);
  turret->SetTarget(target, {&OnTarget, owner, &record});
  owner->DiscardBRU();
  owner->Free();
  for (int i = 0; i < 200; ++i) turret->Tick(20);
  EXPECT_TRUE(turret->Fired());
  EXPECT_EQ(record.calls, 0);
}

TEST_F(ShipPartsTest, MuzzleHelpersFollowTheMountsScaleUpToTheFirstGapAndDoNotCompound) {
  // The turret model has "weapon", "weapon1" and "weapon3" and no "weapon_out" helpers:
  // the missing "weapon_out1" ends the numbered ones, so "weapon3" keeps its place.
  auto* slot = Make<TurretSlotClass>(nullptr);
  D3DMATRIX scale;
  D3DXMatrixScaling(&scale, 2.0f, 3.0f, 4.0f);
  slot->SetLocalMatrix(scale);
  auto* cannon = TBaseRenderUnit::CreateUnit<CannonClass>(nullptr);
  cannon->LoadFromFile("test_turret", "");
  slot->Attach(cannon);
  auto offset = [&](const char* name) {
    TBaseRenderUnit* helper = nullptr;
    EXPECT_TRUE(cannon->GetHelper(name, helper)) << name;
    return helper ? helper->GetLocalMatrix() : D3DMATRIX{};
  };
  EXPECT_FLOAT_EQ(offset("weapon")._41, 6.0f);
  EXPECT_FLOAT_EQ(offset("weapon")._43, 3.2f);
  EXPECT_FLOAT_EQ(offset("weapon1")._42, 0.6f);
  EXPECT_FLOAT_EQ(offset("weapon3")._41, 3.0f) << "past the first gap";
  // Attached again: scaled from the model's offsets, not from the scaled ones.
  cannon->Detach();
  slot->Attach(cannon);
  EXPECT_FLOAT_EQ(offset("weapon")._41, 6.0f);
  EXPECT_EQ(cannon->FindRenderObject("cannon") != nullptr || cannon->RenderObjects(), true);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ShipPartsTest, AnUnknownGunModelAndAMissingBarrelNameThemselves) {
  auto* turret = Make<TurretClass>(nullptr);
  turret->LoadFromFile("no_such_gun");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("no_such_gun"), std::string::npos) << sink.boxes[0].text;
  // The id is read as a quoted key: Lua text in it reads nothing and runs nothing.
  LuaMachine->RunCommand("hacked = nil");
  auto* cannon = Make<CannonClass>(nullptr);
  cannon->LoadFromFile("x\"] hacked = 1 --", "");
  EXPECT_EQ(script_GetVar("hacked"), "");
  EXPECT_EQ(sink.boxes.size(), 2u);
  // Attached without a barrel.
  auto* slot = Make<TurretSlotClass>(nullptr);
  slot->Attach(TBaseRenderUnit::CreateUnit<TurretClass>(nullptr));
  ASSERT_EQ(sink.boxes.size(), 3u);
  EXPECT_EQ(sink.boxes[2].text, "TurretClass.OnAttach: not FindChildBRU(burel)");
}

TEST_F(ShipPartsTest, ThePartClassesAreRegisteredInOrderAndMadeByName) {
  const TClassRef* cannon = ClassManager().FindClassSoft("CannonClass");
  const TClassRef* turret = ClassManager().FindClassSoft("TurretClass");
  const TClassRef* wing = ClassManager().FindClassSoft("WingClass");
  ASSERT_TRUE(cannon && turret && wing);
  EXPECT_LT(cannon, turret);
  EXPECT_LT(turret, wing);
  TEngineObject* made = turret->Create();
  auto* unit = dynamic_cast<TurretClass*>(made);
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->_Is(BRU_TURRET));
  EXPECT_TRUE(unit->_Is(BRU_PART));
  unit->DiscardBRU();
  unit->Free();
}

// ---------------------------------------------------------------- wings

TEST_F(ShipPartsTest, AWingLendsItsJetsAndLampsToTheShipWhileAttached) {
  auto* loose = Make<TBaseRenderUnit>(nullptr);
  auto* alone = TBaseRenderUnit::CreateUnit<WingClass>(nullptr);
  EXPECT_EQ(alone->LoadFromMesh("test_wing", "wing"), 0);
  loose->Attach(alone);
  ASSERT_NE(alone->Nozzles(), nullptr) << "its own jets and lamps";
  EXPECT_EQ(alone->Nozzles()->GetLamps()->size(), 1u);
  BaseAIUnitClass* physics = nullptr;
  EXPECT_FALSE(alone->GetBPU(physics)) << "no ship above it";

  auto* ship = Make<ShipClass>(nullptr);
  void* found = nullptr;
  ASSERT_EQ(ship->QueryInterface(IID_INozzlesInit, &found), S_OK);
  auto* shipNozzles = static_cast<INozzlesInit*>(found);
  auto* wing = TBaseRenderUnit::CreateUnit<WingClass>(nullptr);
  wing->LoadFromMesh("test_wing", "wing");
  ship->Attach(wing);
  ASSERT_NE(wing->Nozzles(), nullptr);
  const auto lamps = *wing->Nozzles()->GetLamps();
  ASSERT_EQ(lamps.size(), 1u);
  EXPECT_EQ(*shipNozzles->GetLamps(), lamps) << "the ship drives the wing's lamps";
  wing->Detach();
  EXPECT_TRUE(shipNozzles->GetLamps()->empty());
  EXPECT_TRUE(lamps[0]->_Is(BRU_KILLED));
  EXPECT_EQ(wing->Nozzles(), nullptr);
  // A second detach finds nothing to take back.
  wing->OnDetach();
  EXPECT_TRUE(shipNozzles->GetLamps()->empty());
  // Torn down with its ship: the wing lets its controller go, nothing is fatal.
  ship->Attach(wing);
  EXPECT_EQ(shipNozzles->GetLamps()->size(), 1u);
  EXPECT_TRUE(sink.boxes.empty());
  roots.erase(std::find(roots.begin(), roots.end(), ship));
  if (ship->DiscardBRU()) ship->Release();
  EODestroyManager().Process();
  EXPECT_TRUE(sink.boxes.empty());
}

// ---------------------------------------------------------------- cursor

TEST_F(ShipPartsTest, TheCursorStandsFarAheadOfTheCameraAndCannotBeRemoved) {
  TBaseRenderUnit* cursor = nullptr;
  ASSERT_EQ(TEngine->GetCursor(cursor), 0);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetName(), "cursor");
  EXPECT_FALSE(cursor->_Is(BRU_OPAQUE) || cursor->_Is(BRU_BLENDED));
  EXPECT_EQ(cursor->RenderObjects(), nullptr);
  TGameCamera* saved = GameCamera;
  TGameCamera holder;
  CameraClass turned;
  holder.camera = &turned;
  GameCamera = &holder;
  turned.SetPosAndTarget({100, 200, 300}, {100 + 3, 200, 300 + 4});
  turned.SetUp({0, 1, 0});
  TEngine->SmartTransform(nullptr);
  D3DVECTOR dir;
  turned.GetDir(dir);
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  const D3DVECTOR p = cursor->GetPosition();
  EXPECT_NEAR(p.x, 100 + kCursorDistance * dir.x / len, 2.0f);
  EXPECT_NEAR(p.y, 200 + kCursorDistance * dir.y / len, 2.0f);
  EXPECT_NEAR(p.z, 300 + kCursorDistance * dir.z / len, 2.0f);
  EXPECT_NEAR(p.x, 100 + kCursorDistance * 0.6f, 4.0f);
  // Killed and cleaned up (with a killed unit before and after it): back under the
  // engine, once.
  auto* before = Make<TBaseRenderUnit>(TEngine);
  cursor->Kill();
  auto* after = Make<TBaseRenderUnit>(TEngine);
  before->Kill();
  after->Kill();
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  TEngine->PackChildLists();
  ASSERT_EQ(TEngine->ChildCount(), 1);
  EXPECT_EQ((*TEngine->Children())[0], cursor);
  EXPECT_FALSE(cursor->_Is(BRU_KILLED));
  // Torn down directly it keeps its place.
  EXPECT_FALSE(cursor->DiscardBRU());
  EXPECT_EQ(TEngine->ChildCount(), 1);
  GameCamera = saved;
  holder.camera = nullptr;  // the holder owns a camera it made, not this one
  EODestroyManager().Process();
}

// ---------------------------------------------------------------- animated objects

TEST_F(ShipPartsTest, AnAnimatedObjectRunsItsClockOnceInALoopOrToItsEnd) {
  auto* holder = Make<TBaseRenderUnit>(nullptr);
  auto make = [&](const char* mesh) {
    auto* a = Make<AnimatedObjClass>(holder);
    a->Load(mesh, "flash", 0);
    return a;
  };
  AnimatedObjClass* a = make("test_anim");
  // The ".cma" track: 31 keys, frames 0..300 at 30 a second.
  EXPECT_FLOAT_EQ(a->GetDuration(), 10.0f);
  struct Case {
    uint64_t state;
    float start, step;
    bool playing, killed;
    float time;
  } cases[] = {
      {ANIM_LOOP, 9.5f, 1000, true, false, 0.0f},
      {ANIM_KILLATEND, 9.5f, 1000, false, true, 1.0f},
      {0, 9.5f, 1000, false, false, 1.0f},
      {0, 2.0f, 500, true, false, 2.5f},
  };
  for (const Case& c : cases) {
    AnimatedObjClass* u = make("test_anim");
    u->SetState(c.state);
    u->Play(c.start);
    u->Tick(c.step);
    EXPECT_EQ(u->TestState(ANIM_PLAYING), c.playing) << c.state;
    EXPECT_EQ(u->_Is(BRU_KILLED), c.killed) << c.state;
    EXPECT_FLOAT_EQ(u->GetTime(), c.time) << c.state;
    EXPECT_FLOAT_EQ(u->GetPhase(), c.time / 10.0f) << c.state;
  }
  // 2.5 s of 10: key 7.5 of 30 rounds to 8 (halves to even); 1.5 s: 4.5 to 4.
  AnimatedObjClass* f = make("test_anim");
  f->Play(1.5f);
  f->Tick(0);
  EXPECT_EQ(f->GetFrame(), 4);
  f->Play(2.5f);
  f->Tick(0);
  EXPECT_EQ(f->GetFrame(), 8);
  // Paused: the clock stands.
  g_paused = true;
  f->Tick(1000);
  EXPECT_FLOAT_EQ(f->GetTime(), 2.5f);
  EXPECT_TRUE(f->TestState(ANIM_PAUSED));
  g_paused = false;
  // Without a companion the object's own track drives it; a model without top-level
  // animations gives no length, and then phase and frame 0.
  AnimatedObjClass* plain = make("test_anim_plain");
  EXPECT_NE(plain->GetKeyAnimation(), nullptr);
  EXPECT_EQ(plain->GetDuration(), 0.0f);
  plain->Play(0.5f);
  plain->Tick(100);
  EXPECT_EQ(plain->GetPhase(), 0.0f);
  EXPECT_EQ(plain->GetFrame(), 0);
  // Intensity: 0 makes the drawn colours black and clear, 1 white.
  for (float x : {0.0f, 1.0f}) {
    a->SetIntensity(x);
    const D3DMATERIAL9& m = a->DrawMaterial();
    for (const D3DCOLORVALUE& v : {m.Diffuse, m.Ambient, m.Specular, m.Emissive}) {
      EXPECT_EQ(v.r, x);
      EXPECT_EQ(v.a, x);
    }
  }
  EXPECT_TRUE(sink.boxes.empty());
  // A missing object names itself.
  make("test_anim")->Load("test_anim", "nothing", 0);
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes.back().text, "not cmtree.GetGeomobject(_GOName,pgeomobj): nothing");
}

TEST_F(ShipPartsTest, AMeshMissingItsObjectNamesFileAndObject) {
  auto* mesh = Make<MeshClass>(nullptr);
  const std::string file = std::string(VANTREL_DEMO_DATA) + "/Models/test_turret";
  EXPECT_TRUE(mesh->AddROFromCM(file, "cannon"));
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_FALSE(mesh->AddROFromCM(file, "nozzle"));
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes.back().text, "MeshClass.AddROFromCM: ro not found. " + file + ", nozzle");
}

// ---------------------------------------------------------------- cylinders

TEST_F(ShipPartsTest, AStationsRingIsBuiltPlacedAndTurnedAndHoldsWhilePaused) {
  g_environment->Settings().EmissiveColour = {0.25f, 0.5f, 0.75f, 1.0f};
  auto* station = Make<ShipClass>(nullptr);
  LuaMachine->RunCommand("mesh.demo_starbase.cylinders.still = { mesh = 'demo_starbase_ring', name = 'still', "
                         "type = 'w', frequency = 1, onship_object = 'mast' }");
  station->LoadFromMesh("demo_starbase", "station", nullptr);
  auto* ring = dynamic_cast<TCylinder*>(station->FindChild("demo_starbase_ring"));
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(ring->_Is(BRU_CYLINDER) && ring->_Is(BRU_PART));
  TRenderObject* ro = nullptr;
  ASSERT_TRUE(ring->LODList()->GetRO(0, ro));
  const D3DCOLORVALUE e = ro->GetMaterial(0)->GetD3DMaterialAddress()->Emissive;
  EXPECT_FLOAT_EQ(e.g, 0.5f) << "lit by the environment's emission";
  auto* rotator = dynamic_cast<RotatorClass*>(ring->Rotator());
  ASSERT_NE(rotator, nullptr);
  EXPECT_EQ(rotator->Axes(), 4) << "type z";
  ring->Tick(1000);
  const float turned = rotator->AngleZ();
  EXPECT_NE(turned, 0.0f);
  g_paused = true;
  ring->Tick(1000);
  EXPECT_EQ(rotator->AngleZ(), turned) << "paused: the ring stands";
  g_paused = false;
  // Type "w" names no axis: that one never turns.
  int cylinders = 0;
  for (TBaseRenderUnit* child : *station->Children())
    if (auto* c = dynamic_cast<TCylinder*>(child)) {
      ++cylinders;
      if (c != ring) {
        EXPECT_EQ(c->Rotator(), nullptr);
      }
    }
  EXPECT_EQ(cylinders, 2);
  EXPECT_TRUE(sink.boxes.empty());
  // Outside a planet system the build stops with the environment's text.
  RE_SetEnvironmentQuery(nullptr);
  EXPECT_EQ(station->SetRingCM("demo_starbase_ring"), nullptr);
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes.back().text, "ShipClass.SetRingCM: RE_GetEnvironmentSet(pEnvSet)");
  RE_SetEnvironmentQuery(&AnswerEnvironment);
}


// ---------------------------------------------------------------- pixels

// The frame's clear colour (0.05, 0.1, 0.15): what no unit drew over.
constexpr D3DCOLOR kBackground = 0x0D1A26;
bool Drawn(D3DCOLOR p) { return !rendertest::NearRgb(p, kBackground, 3); }
int CountDrawn(const std::vector<D3DCOLOR>& pixels) {
  return int(std::count_if(pixels.begin(), pixels.end(), Drawn));
}

TEST_F(ShipPartsTest, PixelsTheStationsRingTurnsAroundAStillHull) {
  auto* station = Make<ShipClass>(TEngine);
  station->LoadFromMesh("demo_starbase", "station", nullptr);
  auto* ring = dynamic_cast<TCylinder*>(station->FindChild("demo_starbase_ring"));
  ASSERT_NE(ring, nullptr);
  // Down the ring's axis: the square ring (160 across) stands out around the hull (80).
  Look({0, 0, -400}, {0, 0, 0});
  DrawScene();  // the first draw places the bounding spheres
  const std::vector<D3DCOLOR> before = DrawScene();
  ring->Tick(5000);  // 0.02 turns a second: 36 degrees
  const std::vector<D3DCOLOR> after = DrawScene();
  ASSERT_GT(CountDrawn(before), 0);
  const D3DXVECTOR2 centre = Project({0, 0, 0});
  const D3DXVECTOR2 hullCorner = Project({40, 40, -40});
  const float hullReach = std::hypot(hullCorner.x - centre.x, hullCorner.y - centre.y);
  int changed = 0, changedOnHull = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      if (rendertest::NearRgb(rendertest::PixelAt(before, x, y), rendertest::PixelAt(after, x, y), 3)) continue;
      ++changed;
      if (std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y) < hullReach * 0.7f) ++changedOnHull;
    }
  EXPECT_GT(changed, 8) << "the ring's corners moved";
  EXPECT_EQ(changedOnHull, 0) << "the hull stands still";
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ShipPartsTest, PixelsAnAimedBarrelPointsToTheTargetsSide) {
  auto* turret = Make<TurretClass>(TEngine);
  turret->LoadFromFile("test_turret");
  const float h = turret->Burel()->GetInitialMatrix()._43;
  auto* target = Make<TBaseRenderUnit>(nullptr);
  // Looking down the yaw axis from above.
  Look({0, 0, 12}, {0, 0, 0});
  auto aimAt = [&](float y) {
    target->SetPosition({0, y, h + 1});
    target->SmartTransform(nullptr);
    turret->SetTarget(target, {});
    for (int i = 0; i < 200; ++i) turret->Tick(20);
    DrawScene();
    return DrawScene();
  };
  const std::vector<D3DCOLOR> up = aimAt(30), down = aimAt(-30);
  const D3DXVECTOR2 centre = Project({0, 0, h});
  const D3DXVECTOR2 upSide = Project({0, 3, h});
  // The pixels of each aim the other lacks are its barrel: they lie toward its target.
  for (bool towardUp : {true, false}) {
    const std::vector<D3DCOLOR>& mine = towardUp ? up : down;
    const std::vector<D3DCOLOR>& other = towardUp ? down : up;
    float sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (Drawn(rendertest::PixelAt(mine, x, y)) && !Drawn(rendertest::PixelAt(other, x, y))) {
          sx += x + 0.5f;
          sy += y + 0.5f;
          ++n;
        }
    ASSERT_GT(n, 3) << towardUp;
    const float dx = sx / n - centre.x, dy = sy / n - centre.y;
    const float ux = upSide.x - centre.x, uy = upSide.y - centre.y;
    const float along = (dx * ux + dy * uy) / std::hypot(ux, uy);
    const float across = std::fabs(dx * uy - dy * ux) / std::hypot(ux, uy);
    EXPECT_GT(towardUp ? along : -along, 3.0f) << towardUp;
    EXPECT_LT(across, 2.0f) << towardUp;
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// ---------------------------------------------------------------- ship previews

// A preview view over part of the screen, as the interface's view list makes it.
// The view's camera lives here: the view's units go before it does (its ships leave the
// camera's lists as they are torn down).
struct PreviewView {
  CameraClass camera;
  int32_t viewport = -1;
  MultiroleBRUClass* root = nullptr;
  std::vector<TBaseRenderUnit*>* roots = nullptr;
  ~PreviewView() {
    if (!root || !roots) return;
    roots->erase(std::remove(roots->begin(), roots->end(), root), roots->end());
    if (root->DiscardBRU()) root->Free();
  }
};
void MakePreviewView(PreviewView& v, std::vector<TBaseRenderUnit*>& roots) {
  const D3DVIEWPORT9 rect{16, 12, 32, 24, 0.0f, 1.0f};
  v.camera.SetFOV(75);
  v.camera.SetViewportSize(32, 24);
  v.viewport = TEngine->Viewports().AddViewport(&rect, &v.camera);
  v.root = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(TEngine);
  MultiroleBRUClass::InitViewportScene(v.root, v.viewport, 0);
  roots.push_back(v.root);
  v.roots = &roots;
}

TEST_F(ShipPartsTest, APreviewTurnsAFifthOfATurnASecondAndASecondOneSharesTheScene) {
  PreviewView v;
  MakePreviewView(v, roots);
  TBaseRenderUnit* first = MultiroleBRUClass::AddShipPreview(v.root, "demo_fighter", "", v.viewport);
  ASSERT_NE(first, nullptr);
  TBaseRenderUnit* scene = v.root->FindChild("scene");
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(scene->GetLights(), nullptr);
  EXPECT_EQ(scene->GetLights()->GetCount(), 2);
  auto* rotator = dynamic_cast<RotatorClass*>(first->GetRotator());
  ASSERT_NE(rotator, nullptr);
  EXPECT_EQ(rotator->Axes(), 4);
  const float start = rotator->AngleZ();
  first->Tick(1000);
  float turned = std::fabs(rotator->AngleZ() - start);
  turned = std::fmod(turned, 2 * kPi);
  EXPECT_NEAR(turned * 180 / kPi, 72.0f, 0.5f);

  TBaseRenderUnit* second = MultiroleBRUClass::AddShipPreview(v.root, "demo_ship", "", v.viewport);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(v.root->FindChild("scene"), scene) << "reused";
  int scenes = 0;
  for (TBaseRenderUnit* c : *v.root->Children())
    if (c && c->GetName() == "scene") ++scenes;
  EXPECT_EQ(scenes, 1);
  EXPECT_EQ(scene->GetLights()->GetCount(), 4) << "two more lights";
  EXPECT_EQ(second->Parent(), scene);
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
