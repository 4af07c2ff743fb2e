// Shield flashes on the demo ship's shield with their glows, beams from a shooter to its
// target with their hit bursts, and portals that open, hold, close and cut away what lies
// behind them; built from the generated demo models on the shared test device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameEvents.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/clock.h"
#include "render/ModelTestSupport.h"
#include "render/RE_BufferParams.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "render/ResourceTestSupport.h"
#include "scene/AnimatedObjClass.h"
#include "scene/BRUMan.h"
#include "scene/Cannon.h"
#include "scene/CursorClass.h"
#include "scene/DynamicPosition.h"
#include "scene/EllipsoidShield.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/FXBullet.h"
#include "scene/FXBurst.h"
#include "scene/FXGlow.h"
#include "scene/FXLaser.h"
#include "scene/FXPortal.h"
#include "scene/FXShield.h"
#include "scene/FXSpawn.h"
#include "scene/GameOps.h"
#include "scene/Helpers.h"
#include "scene/LampClass.h"
#include "scene/MeshClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/SceneTestSupport.h"
#include "scene/ShipClass.h"
#include "scene/TurretClass.h"
#include "scene/UpdaterManager.h"
#include "support/RecordingSink.h"

namespace {

using Unit = TBaseRenderUnit;

// The environment query is a plain function pointer and cannot capture the fixture, so the unit it
// hands out is kept in a global. SetUp fills it and TearDown sets it to null.
TEnvironmentClass* g_environment = nullptr;
// Writes the pointer even when it is null; the return value tells the caller whether there is an
// environment.
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}
// Read by the pause object's callback each time it is asked, so a test can pause and resume
// between two ticks.
bool g_paused = false;
// The answer given for the "poorfx" setting; empty stands for not set. A test that changes it must
// load the templates again for it to take effect.
std::string g_poorFx;

constexpr float kPi = 3.14159265f;

// The effects of this suite: a flash on the demo flash model with a glow, and a beam that
// bursts twice where it hits.
constexpr const char* kEffects = R"(
fx = {}
fx.fx_simple_lamp = { type = "particle", id = "fx_simple_lamp", texture = "", sounds = {} }
fx.spark = { type = "particle", id = "spark", sounds = {} }
fx.boom = { type = "burst", id = "boom", numParticles = "4", vmax = "20", vmin = "10", MaxSize = "3",
            MinSize = "1", MaxLifeTime = "0.5", MinLifeTime = "0.25", particleID = "spark", color = "FFFF8000",
            friction = "0", sounds = {} }
fx.flash = { type = "shield", id = "flash", mesh = "demo_shield_flash", gloweffect = "glow",
             intensity_keys = { { percents = "0", intensity = "0" }, { percents = "50", intensity = "1" },
                                { percents = "100", intensity = "0" } }, sounds = {} }
fx.glow = { type = "glow", id = "glow", size = "4", color = "FFFF8040", sounds = {} }
fx.beam = { type = "laser", id = "beam", lifetime = "2", color = "FF00FF00", thickness = "10",
            bursts = { { id = "boom", size = "1" }, { id = "boom", size = "2.5" } }, sounds = {} }
)";

// Stands in for a collision event and records what happens to it. GetEventObj returns the object
// itself, so a test can compare the data handed to one event with the other event. The data
// pointer is stored without being owned.
class FakeEvent : public TEngineObject, public IGameCollisionEvent {
 public:
  void Event() override { ++fired; }
  void SetEventData(TEngineObject* obj) override { data = obj; }
  TEngineObject* GetEventObj() override { return this; }
  int fired = 0;
  TEngineObject* data = nullptr;
};

// Sets up an engine, an environment, Lua tables and a manual clock around the model test device.
// Units made under the engine are killed through its child list in TearDown; units without a
// parent must be in `roots`, or nothing here releases them.
class FlashesBeamsPortalsTest : public modeltest::ModelTest {
 protected:
  // The pause object, clock and updater manager are in place before the first unit is created.
  // Effect templates are not loaded here: a test that needs them calls Load itself, and the portal
  // tests do without.
  void SetUp() override {
    ModelTest::SetUp();
    // The global pause object is set aside, not freed; TearDown frees the replacement and puts
    // this one back.
    savedPause_ = RenderPause;
    RenderPause = new RenderPauseClass([] { return g_paused; });
    g_paused = false;
    g_poorFx.clear();
    plat::SetClock(&clock);
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(64, 48);
    Look({0, 0, -200}, {0, 0, 0});
    // The same 64 by 48 as the camera's viewport. The pixel tests rely on it when they turn
    // projected points into pixels with the half sizes 32 and 24.
    const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    g_environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(nullptr);
    // No model is loaded for this environment, so its sky key is given by hand. It must match the
    // mesh.Sky entry added further down, which switches the fog off.
    g_environment->Settings().SkyLuaName = "Sky";
    RE_SetEnvironmentQuery(&AnswerEnvironment);
    LuaMachine->RunCommand(scenetest::kScriptHelpers);
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/world.lua") + ")");
    // World.lua names its own model folders; each entry that has a path is pointed at the
    // generated demo models instead.
    LuaMachine->RunCommand("for _, e in pairs(mesh) do if e.path then e.path = " +
                           LuaQuote(std::string(VANTREL_DEMO_DATA) + "/Models") + " end end");
    LuaMachine->RunCommand("mesh.Sky = { LocalSkyFog = { fogEnable = '0' } }");
    // The ships here need no jets.
    LuaMachine->RunCommand("mesh.demo_ship.nozzles = nil");
    LuaMachine->RunCommand(kEffects);
    // The generated pictures of beams and glows.
    for (const char* name : {"laser.bmp", "glow.bmp"})
      data->Copy(std::string(VANTREL_STAGED_DATA) + "/Textures/fx/" + name, std::string("Textures/fx/") + name);
    // Lua's pairs has no fixed order, so the keys are sorted to make an index mean the same entry
    // on each call. Indices arrive counted from zero and are raised by one: in a list of two,
    // index 1 reads the second key. A missing entry or list counts as zero, and a missing value
    // comes back as nil.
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
    InstallMeshAccess();
  }
  // The builders' view of the mesh table: entries read from the Lua tables by name.
  static void InstallMeshAccess() {
    MeshEntryAccess access;
    // An id is the name's place in Names() plus one, which leaves 0 free to mean "no such entry".
    // The Lua table is asked first, so an unknown name never gets an id. Names() is static and
    // only grows, so an id keeps its meaning from one test to the next.
    access.findEntry = [](const std::string& name) -> uint32_t {
      if (script_GetVar("mesh[" + LuaQuote(name) + "].name").empty()) return 0;
      for (size_t i = 0; i < Names().size(); ++i)
        if (Names()[i] == name) return uint32_t(i + 1);
      Names().push_back(name);
      return uint32_t(Names().size());
    };
    // Turns the id back into a name with id - 1 and reads the field through Lua. The range check
    // makes 0 and ids not yet given out yield an empty string instead of indexing outside the
    // list.
    access.readParam = [](uint32_t id, const std::string& key) {
      return id && id <= Names().size() ? script_GetVar("mesh[" + LuaQuote(Names()[id - 1]) + "]." + key)
                                        : std::string();
    };
    // The count travels as text; an empty answer is taken as 0, because std::stoi would throw on
    // it.
    access.listCount = [](uint32_t id, const std::string& list) {
      if (!id || id > Names().size()) return 0;
      const std::string n = script_GetVar("test_listcount(" + LuaQuote(Names()[id - 1]) + ", " + LuaQuote(list) + ")");
      return n.empty() ? 0 : std::stoi(n);
    };
    // The index is passed on counted from zero, since the Lua helper adds the one. Both branches
    // return std::string, which the lambda needs to deduce its return type.
    access.readListParam = [](uint32_t id, const std::string& list, int index, const std::string& key) {
      if (!id || id > Names().size()) return std::string();
      return script_GetVar("test_listparam(" + LuaQuote(Names()[id - 1]) + ", " + LuaQuote(list) + ", " +
                           std::to_string(index) + ", " + LuaQuote(key) + ")");
    };
    access.iniParam = [](const std::string& name) { return name == "poorfx" ? g_poorFx : std::string(); };
    SetMeshEntryAccess(access);
  }
  static std::vector<std::string>& Names() {
    static std::vector<std::string> names;
    return names;
  }
  // The order matters: units go before the templates, the templates before the engine, and the
  // trees after the units that draw from them. The clock is a member of this fixture, so the
  // platform must let go of it before the fixture is destroyed.
  void TearDown() override {
    // The qualified call runs the base class's Kill and bypasses overrides, so the units are
    // marked without any effect-specific ending. EndFrame then takes them out of the tree.
    if (const auto* children = TEngine->Children())
      for (Unit* u : *children)
        if (u) u->TBaseRenderUnit::Kill();
    EndFrame();
    // Units without a parent are in no child list, so they are released one by one, and Free is
    // called only where DiscardBRU returns true.
    for (Unit* u : roots)
      if (u->DiscardBRU()) u->Free();
    EODestroyManager().Process();
    scenetest::FreeEffectTemplates();
    TEngine->Free();
    TEngine = nullptr;
    g_environment->DiscardBRU();
    g_environment->Free();
    g_environment = nullptr;
    RE_SetEnvironmentQuery(nullptr);
    FXLaserClass::FreeSharedBeam();
    FreeBRUMan();
    FreeUpdaterManager();
    // Run a second time so that anything queued while the engine, the environment and the managers
    // were freed is dealt with before the trees are cleared.
    EODestroyManager().Process();
    CMTreeManager.Clear();
    RenderPause->Free();
    RenderPause = savedPause_;
    SetMeshEntryAccess(MeshEntryAccess{});
    plat::SetClock(nullptr);
    ModelTest::TearDown();
  }

  // A failing ASSERT leaves this helper only: the failure is recorded, but the calling test goes
  // on.
  void Load() {
    LoadFXTemplates();
    ASSERT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  }
  static Unit* Templ(const std::string& id) { return TBaseRenderUnit::FindFXTemplate(id, nullptr); }
  // The items are read by position: the first is left empty here, the second is the template's id,
  // and the units' ids follow. A flash takes the ship and the spawner; a beam takes shooter and
  // target with an empty item after each.
  static Unit* Spawn(std::vector<std::string> items) { return FXSpawn(new std::vector<std::string>(std::move(items))); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }
  // What the frame end does: killed units leave the tree and are released.
  void EndFrame() {
    // The lists are cleaned and packed before the queue is processed, so that they no longer hold
    // a unit when it is destroyed. This handles the engine's lists; tests whose units hang under a
    // ship make the same calls on the ship.
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    EODestroyManager().Process();
  }
  template <class T>
  T* Make(Unit* parent) {
    // A unit with a parent is released through the tree, one without is noted in `roots` for
    // TearDown. Tests that call CreateUnit directly have to add to `roots` themselves.
    T* u = TBaseRenderUnit::CreateUnit<T>(parent);
    u->SetViewportID(TEngine->MainViewport());
    if (parent)
      parent->AddChild(u);
    else
      roots.push_back(u);
    return u;
  }
  // The demo ship (its hull an ellipsoid of semi-axes 1, 0.5, 3 about its origin), under
  // the engine, placed by `local`.
  ShipClass* DemoShip(const std::string& name, const D3DMATRIX& local) {
    auto* ship = Make<ShipClass>(TEngine);
    ship->LoadFromMesh("demo_ship", name, nullptr);
    ship->SetLocalMatrix(local);
    // Drawn there, then a new frame: the bounding sphere follows where the unit was
    // drawn, at most once a frame.
    ship->SmartTransform(nullptr);
    ship->Render();
    RenderFrameCounter().NextFrame();
    ship->SmartTransform(nullptr);
    ship->Render();
    return ship;
  }
  static D3DMATRIX At(const D3DVECTOR& p) {
    D3DMATRIX m;
    D3DXMatrixTranslation(&m, p.x, p.y, p.z);
    return m;
  }
  // Position, target and up vector are all set before the matrices are computed from them, so a
  // test should turn the camera through this method and not through the setters alone.
  void Look(const D3DVECTOR& from, const D3DVECTOR& at) {
    camera.SetPosAndTarget(from, at);
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  // Transforms are brought up to date before drawing, and the eight device lights are switched off
  // so that one picture's lights cannot colour the next.
  std::vector<D3DCOLOR> DrawScene() {
    TEngine->SmartTransform(nullptr);
    for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    return rendertest::ReadPixels();
  }
  // A killed helper can stay in its container until the lists are cleaned, so it is left out of
  // the count. A unit without a container has none.
  static int LiveHelpers(Unit* u, const std::string& name) {
    int n = 0;
    if (HelpersContainerClass* c = u->GetHelpersContainer())
      if (const auto* children = c->Children())
        for (Unit* h : *children)
          if (auto* helper = dynamic_cast<HelperClass*>(h))
            if (helper->GetHelperName() == name && !helper->_Is(BRU_KILLED)) ++n;
    return n;
  }
  template <class T>
  static std::vector<T*> ChildrenOf(Unit* u) {
    // An empty slot in the child list gives a null cast and is skipped, as are killed units. The
    // result is a separate vector in child order, so a caller can kill the units while walking it.
    std::vector<T*> out;
    if (const auto* children = u->Children())
      for (Unit* c : *children)
        if (auto* t = dynamic_cast<T*>(c); t && !c->_Is(BRU_KILLED)) out.push_back(t);
    return out;
  }

  RecordingSink sink;
  CameraClass camera;
  // Time stands still until a test calls AdvanceMs, which makes the interval between two flashes
  // exact.
  plat::ManualClock clock;
  std::vector<Unit*> roots;

 private:
  RenderPauseClass* savedPause_ = nullptr;
};

// ---------------------------------------------------------------- shield flash

TEST(ShieldIntensityTest, KeysAreInterpolatedByPhaseAndKeysAtOnePlaceStepToTheLater) {
  const std::vector<ShieldIntensityKey> ramp{{0, 0}, {50, 1}, {100, 0}};
  const std::vector<ShieldIntensityKey> step{{0, 0}, {0, 1}, {100, 0}};
  struct Case {
    const std::vector<ShieldIntensityKey>* keys;
    float phase;
    float intensity;
  };
  // Phase 0.25 is 25 percent, half way between the keys at 0 and 50, so the ramp gives 0.5. For
  // the step the pair from (0, 1) to (100, 0) applies, which gives 1 - 0.25 = 0.75.
  const Case cases[] = {
      {&ramp, 0.25f, 0.5f}, {&ramp, 0.5f, 1.0f}, {&ramp, 0.75f, 0.5f}, {&ramp, 1.0f, 0.0f},
      // The first pair spanning 0 is (0, 0), (0, 1): a step to the later key's intensity.
      {&step, 0.0f, 1.0f}, {&step, 0.25f, 0.75f},
  };
  for (const Case& c : cases) {
    // Starts as false here and as true in the last check, so in both cases the function has to
    // write the flag itself.
    bool found = false;
    const float value = ShieldIntensityAt(*c.keys, c.phase, found);
    EXPECT_TRUE(found) << c.phase;
    // Two keys at the same place are zero percent apart; dividing by that distance would give an
    // infinity or a NaN.
    EXPECT_TRUE(std::isfinite(value)) << c.phase;
    EXPECT_FLOAT_EQ(value, c.intensity) << c.phase;
  }
  bool found = true;
  ShieldIntensityAt(ramp, 1.5f, found);
  EXPECT_FALSE(found) << "past the last key";
}

TEST_F(FlashesBeamsPortalsTest, AFlashIsPlacedOnTheTurnedScaledShieldWhereTheLineEntersIt) {
  Load();
  // Scaled 1.5 and turned a quarter about z, at c; the shield (3, 2, 1) along the ship's
  // own axes lies (2, 3, 1) x 1.5 along the world's.
  D3DMATRIX local, turn;
  // Scale first, then turn. The translation is written into the fourth row afterwards, so it is
  // neither scaled nor turned.
  D3DXMatrixScaling(&local, 1.5f, 1.5f, 1.5f);
  D3DXMatrixRotationZ(&turn, kPi / 2);
  D3DXMatrixMultiply(&local, &local, &turn);
  const D3DVECTOR c{10, 20, 30};
  local._41 = c.x;
  local._42 = c.y;
  local._43 = c.z;
  ShipClass* ship = DemoShip("ship", local);
  auto* shield = dynamic_cast<EllipsoidShieldClass*>(ship->GetGameOps()->GetEllipsoidShield());
  ASSERT_NE(shield, nullptr);
  D3DMATRIX s;
  D3DXMatrixScaling(&s, 3, 2, 1);
  shield->SetMatrix(s);
  // The quarter turn swaps the ship's x and y axes, so the world semi-axes are 3, 4.5 and 1.5.
  const D3DVECTOR axes{2 * 1.5f, 3 * 1.5f, 1 * 1.5f};
  // The template itself is used: the method is given the ship and the line, so no copy has to be
  // spawned.
  auto* flash = static_cast<FXShieldClass*>(Templ("flash"));
  const D3DVECTOR directions[] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -2, 3}, {-2, 1, -1}};
  for (D3DVECTOR d : directions) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / len, d.y / len, d.z / len};
    // The distance from the centre to the ellipsoid's surface along the unit direction d. Along x
    // it is 3, along y 4.5 and along z 1.5; a slanting direction gives a value in between.
    const float t = 1 / std::sqrt(d.x * d.x / (axes.x * axes.x) + d.y * d.y / (axes.y * axes.y) +
                                  d.z * d.z / (axes.z * axes.z));
    // The line starts 50 units out, well beyond the longest semi-axis of 4.5, and ends at the
    // centre, so it enters the shield exactly once, at distance t.
    flash->CalcMatrixFromCrossLine(ship, {c.x + 50 * d.x, c.y + 50 * d.y, c.z + 50 * d.z}, c);
    // The flash hangs under the ship: its x axis's tip lies on the shield at the entry.
    D3DMATRIX world;
    // Matrices act on row vectors here, so the flash's own matrix comes first and the ship's
    // second.
    D3DXMatrixMultiply(&world, &flash->GetLocalMatrix(), &local);
    D3DVECTOR tip;
    const D3DVECTOR x{1, 0, 0};
    D3DXVec3TransformCoord(&tip, &x, &world);
    EXPECT_NEAR(tip.x, c.x + t * d.x, 2e-3f) << d.x << " " << d.y << " " << d.z;
    EXPECT_NEAR(tip.y, c.y + t * d.y, 2e-3f) << d.x << " " << d.y << " " << d.z;
    EXPECT_NEAR(tip.z, c.z + t * d.z, 2e-3f) << d.x << " " << d.y << " " << d.z;
  }
  // The text after << is evaluated only when the check fails, so Texts()[0] is not read from an
  // empty list.
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, AShipShowsOneNewFlashAQuarterSecondWithItsGlowAtTheFlash) {
  Load();
  ShipClass* ship = DemoShip("ship", At({0, 0, 0}));
  // A bullet that came along -x and now stands in the hull.
  auto* shot = TBaseRenderUnit::CreateUnit<FXBulletClass>(nullptr);
  roots.push_back(shot);
  shot->Particle()->Position = {0.5f, 0, 0};
  shot->Particle()->Velocity = {-100, 0, 0};
  // The ids are looked up again on each call, so each call is a separate request for the same
  // flash on the same ship by the same bullet.
  const auto flash = [&] { return Spawn({"", ObjIdText(Templ("flash")), ObjIdText(ship), ObjIdText(shot)}); };
  auto* first = dynamic_cast<FXShieldClass*>(flash());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Parent(), ship);
  EXPECT_EQ(first->GetName(), ObjToHex(first));
  EXPECT_EQ(ChildrenOf<AnimatedObjClass>(first).size(), 2u) << "fx1 and fx2";
  EXPECT_EQ(FXShieldClass::LiveCount(), 1) << "the template does not count";
  // The three requests come at 0, 100 and 300 ms. The third is only 200 ms after the refused one,
  // so a refusal must not restart the quarter-second wait; it runs from the last flash that was
  // shown.
  clock.AdvanceMs(100);
  Unit* second = flash();
  ASSERT_NE(second, nullptr);
  // A refused flash still comes back as a unit, already killed and invisible, so a caller cannot
  // take a non-null result as success.
  EXPECT_TRUE(second->_Is(BRU_KILLED)) << "0.1 s after the last";
  EXPECT_FALSE(second->_Is(BRU_VISIBLE));
  clock.AdvanceMs(200);
  Unit* third = flash();
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(third->_Is(BRU_KILLED)) << "0.3 s after the last";

  // The glow sits at the flash's helper, scaled by the shield's size, and takes its
  // brightness from the flash.
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(first->GetHelper("glow_helper", helper));
  // The glows hang under the engine, not under the flash, and find their flash through the helper
  // and the colour source.
  const std::vector<FXGlowClass*> glows = ChildrenOf<FXGlowClass>(TEngine);
  ASSERT_EQ(glows.size(), 2u) << "one for each shown flash";
  FXGlowClass* glow = glows[0];
  // The cast gives the address of the flash's interface part, which need not be the address of the
  // object itself.
  EXPECT_EQ(glow->ColorSource(), static_cast<IColorInterface*>(first));
  D3DMATRIX shieldMatrix;
  ship->GetGameOps()->GetEllipsoidShield()->GetMatrix(shieldMatrix);
  // The length of each matrix row is the shield's semi-axis in that direction. The glow's scale is
  // the root of their summed squares: semi-axes 3, 2 and 1 would give the root of 14, about 3.74.
  const float sx = std::hypot(shieldMatrix._11, shieldMatrix._12, shieldMatrix._13);
  const float sy = std::hypot(shieldMatrix._21, shieldMatrix._22, shieldMatrix._23);
  const float sz = std::hypot(shieldMatrix._31, shieldMatrix._32, shieldMatrix._33);
  EXPECT_NEAR(glow->GetLocalMatrix()._11, std::sqrt(sx * sx + sy * sy + sz * sz), 1e-4f);
  // The flash fades by its keys with its parts' clock: half way up at a quarter.
  auto* part = ChildrenOf<AnimatedObjClass>(first)[0];
  const float duration = part->GetDuration();
  ASSERT_GT(duration, 0.0f);
  // MakeTicks takes milliseconds and the duration is in seconds, so duration * 250 is a quarter of
  // the animation. Tick(0) then lets the flash read its parts' phase without adding time; at 25
  // percent the keys 0 and 50 give an intensity of 0.5.
  first->MakeTicks(duration * 250);
  first->Tick(0);
  EXPECT_NEAR(part->GetPhase(), 0.25f, 1e-3f);
  EXPECT_NEAR(first->GetIntensity(), 0.5f, 1e-3f);
  EXPECT_NEAR(part->DrawMaterial().Diffuse.r, 0.5f, 1e-3f);
  EXPECT_NEAR(part->DrawMaterial().Emissive.g, 0.5f, 1e-3f);
  // The helper's world position has to be current before SetRenderStates, which moves the glow
  // there and passes the flash's intensity to its lamp.
  TEngine->SmartTransform(nullptr);
  glow->SetRenderStates();
  const D3DVECTOR at = helper->GetPosition();
  EXPECT_NEAR(glow->GetLocalMatrix()._41, at.x, 1e-3f);
  EXPECT_NEAR(glow->GetLocalMatrix()._42, at.y, 1e-3f);
  EXPECT_NEAR(glow->GetLocalMatrix()._43, at.z, 1e-3f);
  EXPECT_GT(std::hypot(at.x, at.y, at.z), 1.0f) << "out on the shield, off the ship's centre";
  EXPECT_NEAR(glow->Lamp()->GetValue(), 0.5f, 1e-3f);
  // The flash plays once: its parts end, then the flash, its helper and its glow.
  for (int i = 0; i < 4 && !first->_Is(BRU_KILLED); ++i) {
    // Half a duration per round, starting from phase 0.25: the first round reaches 0.75 and the
    // second passes the end. The lists are cleaned in each round so that ended parts leave the
    // flash; the limit of four stops a flash that does not end.
    first->MakeTicks(duration * 500);
    first->Tick(0);
    ship->CleanAndRemoveZeroElementsFromChildsBRUList();
    ship->PackChildLists();
    first->CleanAndRemoveZeroElementsFromChildsBRUList();
    first->PackChildLists();
  }
  EXPECT_TRUE(first->_Is(BRU_KILLED));
  ship->CleanAndRemoveZeroElementsFromChildsBRUList();
  ship->PackChildLists();
  // The flash is already marked as killed, but its glow is checked only after the queue has run,
  // when flash and helper have really been released.
  EODestroyManager().Process();
  EXPECT_TRUE(glow->_Is(BRU_KILLED)) << "its helper went with the flash";
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, AGlowKeepsItsLastBrightnessWhenItsFlashGoesFirstAndShowsNothingWithPoorEffects) {
  Load();
  ShipClass* ship = DemoShip("ship", At({0, 0, 0}));
  auto* shot = TBaseRenderUnit::CreateUnit<FXBulletClass>(nullptr);
  roots.push_back(shot);
  shot->Particle()->Position = {0.5f, 0, 0};
  shot->Particle()->Velocity = {-100, 0, 0};
  auto* flash = dynamic_cast<FXShieldClass*>(Spawn({"", ObjIdText(Templ("flash")), ObjIdText(ship), ObjIdText(shot)}));
  ASSERT_NE(flash, nullptr);
  // Half the duration brings the phase to 50 percent, the key with intensity 1.
  flash->MakeTicks(ChildrenOf<AnimatedObjClass>(flash)[0]->GetDuration() * 500);
  flash->Tick(0);
  ASSERT_NEAR(flash->GetIntensity(), 1.0f, 1e-3f);
  // A glow that follows the ship itself, lit by the flash.
  FXDescrStruct record;
  // The glow follows the ship and takes just its brightness from the flash. That is what lets it
  // outlive the flash, unlike a glow that sits on the flash's own helper.
  record.GlowTargetBRU = ship;
  record.GlowColorSource = static_cast<IColorInterface*>(flash);
  auto* glow = static_cast<FXGlowClass*>(TEngine->SpawnCopy(Templ("glow"), &record));
  // This call copies the flash's intensity to the lamp, so it must come before the flash is
  // killed; the value is what the glow keeps.
  glow->SetRenderStates();
  EXPECT_NEAR(glow->Lamp()->GetValue(), 1.0f, 1e-3f);
  flash->Kill();
  // The flash is the ship's child, so it is the ship's lists that are cleaned before the flash is
  // destroyed. The glow must have dropped its pointer by then.
  ship->CleanAndRemoveZeroElementsFromChildsBRUList();
  ship->PackChildLists();
  EODestroyManager().Process();
  EXPECT_EQ(glow->ColorSource(), nullptr);
  EXPECT_FALSE(glow->_Is(BRU_KILLED));
  glow->SetRenderStates();
  EXPECT_NEAR(glow->Lamp()->GetValue(), 1.0f, 1e-3f) << "lit at the last intensity";

  // Poor effects: the template's lamp is killed at once and a copy follows nothing.
  g_poorFx = "1";
  Load();
  // The newest template is taken from the end of the list, because a search by id could find the
  // one loaded before the setting changed. The name check makes sure that it is the glow.
  auto* poor = static_cast<FXGlowClass*>(FXTemplates->back());
  ASSERT_EQ(poor->GetName(), "glow");
  EXPECT_TRUE(poor->Lamp()->_Is(BRU_KILLED));
  auto* dark = static_cast<FXGlowClass*>(TEngine->SpawnCopy(poor, &record));
  EXPECT_EQ(dark->Source(), nullptr);
  EXPECT_EQ(dark->ColorSource(), nullptr);
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, BadShipsAndSpawnersAreRefusedNamingThem) {
  Load();
  ShipClass* ship = DemoShip("ship", At({0, 0, 0}));
  Unit* plain = Make<Unit>(TEngine);
  plain->SetName("plain");
  // This cannon never fires, so the engine has no beam for it, and a flash spawned by a cannon
  // needs that beam's line.
  auto* cannon = Make<CannonClass>(TEngine);
  auto* flash = static_cast<FXShieldClass*>(Templ("flash"));
  struct Case {
    const char* what;
    Unit* ship;
    IEngineObject* spawner;
    std::string text;
  };
  const Case cases[] = {
      {"not a ship", plain, plain, "FXShieldClass.SetFromDescStruct: not pdesc.ShieldBRU.IsClassType(TShipClass): plain"},
      {"an unknown spawner", ship, plain, "FXShieldClass.SetFromDescStruct: Undefined type of ShieldBRUSpawner: plain"},
      {"a cannon without its beam", ship, cannon,
       "FXShieldClass.SetFromDescStruct: not TEngine.GetLaserByFromBRU(pdesc.ShieldBRUSpawner,laser)"},
  };
  for (const Case& c : cases) {
    sink.boxes.clear();
    // A full second between the cases keeps the quarter-second limit from refusing a flash before
    // it reaches the check under test.
    clock.AdvanceMs(1000);
    FXDescrStruct record;
    record.ShieldBRU = c.ship;
    record.ShieldBRUSpawner = c.spawner;
    Unit* copy = c.ship->SpawnCopy(flash, &record);
    ASSERT_EQ(sink.boxes.size(), 1u) << c.what;
    EXPECT_EQ(sink.boxes[0].text, c.text) << c.what;
    // A refused copy is killed rather than returned as null, and each case raises exactly one box.
    EXPECT_TRUE(copy->_Is(BRU_KILLED)) << c.what;
  }
  sink.boxes.clear();
  // The first call has no unit and the second has one that is no ship. The second message names
  // the unit's class, where the cases above name the unit itself.
  flash->CalcMatrixFromCrossLine(nullptr, {}, {});
  flash->CalcMatrixFromCrossLine(plain, {}, {});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"FXShieldClass.CalcMatrixFromCrossLine: _bruCrossed=nil",
                                               "FXShieldClass.CalcMatrixFromCrossLine: not "
                                               "_bruCrossed.IsClassType(ShipClass): TBaseRenderUnit"}));
  // Only the intensity is there to read.
  sink.boxes.clear();
  // Called through the interface, as a glow would do. Each of the four calls reports its own name
  // and does nothing else that is checked here.
  IColorInterface* colour = flash;
  colour->GetColor();
  colour->GetColorDWORD();
  colour->SetColor({});
  colour->SetIntensity(1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"FXShieldClass.GetColor", "FXShieldClass.GetColorDWORD",
                                               "FXShieldClass.SetColor", "FXShieldClass.SetIntensity"}));
}

// ---------------------------------------------------------------- beams

TEST(BeamTest, TheColourFadesByAlphaAndLifeWithHalvesToEven) {
  struct Case {
    D3DCOLOR colour;
    float remaining, lifetime;
    D3DCOLOR expected;
  };
  // Expected colours are opaque even when the input's alpha is not, as alpha goes into the other
  // channels. The last two cases settle the rounding together: rounding halves up would give 3 and
  // 4, rounding them down 2 and 3, and rounding to even gives 2 and 4.
  const Case cases[] = {
      {0xFF00FF00, 1, 2, 0xFF008000},  // 127.5 -> 128
      {0xFF00FF00, 2, 2, 0xFF00FF00},
      {0x80FFFFFF, 2, 2, 0xFF808080},  // alpha 128 halves the colour: 128.5 -> 128
      {0xFF0A0A0A, 0.25f, 1, 0xFF020202},  // 2.5 -> 2
      {0xFF0E0E0E, 0.25f, 1, 0xFF040404},  // 3.5 -> 4
  };
  for (const Case& c : cases)
    EXPECT_EQ(FXLaserClass::FadedColour(c.colour, c.remaining, c.lifetime), c.expected) << std::hex << c.colour;
}

TEST(BeamTest, TheRibbonIsThicknessWideAcrossTheScreenLineAndNothingWhereTheEndsMeet) {
  VertexPosColorTex2 v[6];
  // From (0, 0) to (30, 40): the line's direction (0.6, 0.8), the offset (4, -3) for 10.
  ASSERT_TRUE(FXLaserClass::BuildRibbon({0, 0, 10}, {30, 40, 20}, 10, 0xFF112233, v));
  // Two triangles that share the edge between corners 0 and 2, so those corners appear twice. Each
  // corner is an end plus or minus the offset, such as (30 - 4, 40 + 3) = (26, 43), and keeps the
  // depth of its end. In the texture u runs along the beam and v across it.
  const float expected[6][3] = {{4, -3, 10}, {-4, 3, 10}, {26, 43, 20}, {26, 43, 20}, {34, 37, 20}, {4, -3, 10}};
  const float uv[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[i].x, expected[i][0], 1e-5f) << i;
    EXPECT_NEAR(v[i].y, expected[i][1], 1e-5f) << i;
    EXPECT_NEAR(v[i].z, expected[i][2], 1e-5f) << i;
    EXPECT_EQ(v[i].diffuse, 0xFF112233u) << i;
    EXPECT_EQ(v[i].u1, uv[i][0]) << i;
    EXPECT_EQ(v[i].v1, uv[i][1]) << i;
  }
  // Seen end-on: the ends meet on the screen.
  EXPECT_FALSE(FXLaserClass::BuildRibbon({5, 5, 10}, {5, 5, 90}, 10, 0xFF112233, v));
}

TEST_F(FlashesBeamsPortalsTest, ABeamFadesOverItsLifeUnlessPausedAndThenGoes) {
  Load();
  ShipClass* shooter = DemoShip("shooter", At({0, 0, 0}));
  ShipClass* target = DemoShip("target", At({0, 0, 100}));
  auto* beam = dynamic_cast<FXLaserClass*>(
      Spawn({"", ObjIdText(Templ("beam")), ObjIdText(shooter), "", ObjIdText(target), ""}));
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->Parent(), TEngine);
  EXPECT_EQ(beam->GetName(), ObjToHex(beam));
  EXPECT_EQ(beam->Lifetime(), 2.0f);
  EXPECT_EQ(beam->Thickness(), 10.0f);
  // One of two seconds has gone, so green becomes 255 * 0.5 = 127.5, rounded to 128, which is
  // 0x80.
  beam->Tick(1000);
  EXPECT_EQ(beam->CurrentColour(), 0xFF008000u);
  g_paused = true;
  beam->Tick(1000);
  EXPECT_EQ(beam->CurrentColour(), 0xFF008000u) << "held while paused";
  g_paused = false;
  // One millisecond more than the second that is left, so the life is clearly over and the check
  // does not depend on what happens at exactly zero.
  beam->Tick(1001);
  EXPECT_TRUE(beam->_Is(BRU_KILLED));
  EXPECT_EQ(beam->CurrentColour(), 0u);
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, ABeamBurstsWhereItHitsFiresItsEventOnceAndItsHelpersGoWithTheBursts) {
  Load();
  ShipClass* shooter = DemoShip("shooter", At({0, 0, 0}));
  // The target stands 1.5 times larger on the beam's line: the hit point lies in its own
  // space without that scale.
  D3DMATRIX big;
  D3DXMatrixScaling(&big, 1.5f, 1.5f, 1.5f);
  big._43 = 100;
  ShipClass* target = DemoShip("target", big);
  // A drawing brings the world matrices and bounding spheres to the ships' places, which the hit
  // test depends on.
  DrawScene();
  // The events are created and freed by the test; the units are only lent the pointers.
  auto* own = new FakeEvent;
  auto* theirs = new FakeEvent;
  target->SetCollisionEvent(theirs);
  // The beam's event is given before the hit test: the copy is spawned step by step.
  Unit* templ = Templ("beam");
  auto* beam = dynamic_cast<FXLaserClass*>(templ->CreateCopy(templ->GetClass(), TEngine));
  ASSERT_NE(beam, nullptr);
  beam->SetCollisionEvent(own);
  FXDescrStruct record;
  record.LaserObjFromBRU = shooter;
  record.LaserObjToBRU = target;
  // This call does the hit test, starts the bursts and fires the event, so the beam's own event
  // has to be set before it.
  beam->SetFromDescStruct(&record);
  TEngine->AddChild(beam);
  EXPECT_EQ(beam->GetFromBRU(), shooter);
  EXPECT_EQ(LiveHelpers(target, "coll"), 2) << "one for each burst";
  EXPECT_EQ(LiveHelpers(shooter, "coll"), 0) << "the ray starts inside its own ship";
  EXPECT_EQ(ChildrenOf<FXBurstClass>(TEngine).size(), 2u);
  // On the near end of the hull (its spheres reach 3 x 1.5 before its centre), given
  // without the ship's scale: the world distance from the centre, not a third of it less.
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(target->GetHelper("coll", helper));
  // The hull's end lies 3 * 1.5 = 4.5 from the centre in the world. With the scale divided out the
  // helper would stand near -3, which the bound of -3.2 rules out.
  EXPECT_LT(helper->GetLocalMatrix()._43, -3.2f);
  EXPECT_GT(helper->GetLocalMatrix()._43, -4.6f);
  EXPECT_NEAR(helper->GetLocalMatrix()._41, 0, 1e-3f);
  // One event fires in total, whichever of the two it is. The beam's event was handed the target's
  // event as its data.
  EXPECT_EQ(own->fired + theirs->fired, 1);
  EXPECT_EQ(own->data, theirs);
  for (FXBurstClass* burst : ChildrenOf<FXBurstClass>(TEngine)) burst->Kill();
  EndFrame();
  EXPECT_EQ(LiveHelpers(target, "coll"), 0);
  // Both units let go of their events before these are freed, so neither keeps a pointer to a
  // released object when TearDown kills it.
  beam->SetCollisionEvent(nullptr);
  target->SetCollisionEvent(nullptr);
  own->Free();
  theirs->Free();
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, ABeamStartsAtShipsCannonsAndTurretBarrelsAndEndsAtThoseCursorsAndHelpers) {
  Load();
  ShipClass* ship = DemoShip("ship", At({0, 0, 0}));
  auto* cannon = Make<CannonClass>(TEngine);
  auto* turret = Make<TurretClass>(TEngine);
  // The barrel and the loose mesh have the same class; the parent decides between them. A mesh
  // counts as a beam's end when it hangs under a turret and is refused under the engine.
  auto* barrel = Make<MeshClass>(turret);
  auto* looseMesh = Make<MeshClass>(TEngine);
  // The engine's own cursor: a cursor cannot be taken from the engine.
  TBaseRenderUnit* cursor = nullptr;
  // GetCursor returns 0 when it has delivered the cursor, unlike the methods around it that return
  // true.
  ASSERT_EQ(TEngine->GetCursor(cursor), 0);
  ASSERT_TRUE(cursor->IsClassType(&TBaseRenderUnit::CreateOfClass<CursorClass>));
  Unit* helper = ship->AddHelper("spot", {0, 0, 5});
  Unit* plain = Make<Unit>(TEngine);
  const std::string fromBad = "FXLaserClass.SetFromDescStruct FROM, not ship not turret - bad";
  const std::string toBad = "FXLaserClass.SetFromDescStruct TO, not ship not turret - bad";
  struct Case {
    const char* what;
    Unit* from;
    Unit* to;
    std::string text;  // empty: taken
  };
  // A cursor or a helper may be the target but not the shooter, so both appear once on each side
  // with different results. A case has one bad end at most, which makes the first message
  // unambiguous.
  const Case cases[] = {
      {"ship to ship", ship, ship, ""},
      {"cannon to cannon", cannon, cannon, ""},
      {"barrel to barrel", barrel, barrel, ""},
      {"ship to cursor", ship, cursor, ""},
      {"ship to helper", ship, helper, ""},
      {"cursor from", cursor, ship, fromBad},
      {"helper from", helper, ship, fromBad},
      {"mesh off a turret from", looseMesh, ship, fromBad},
      {"plain from", plain, ship, fromBad},
      {"plain to", ship, plain, toBad},
      {"mesh off a turret to", ship, looseMesh, toBad},
      {"no target", ship, nullptr, "FXLaserClass.SetFromDescStruct: LaserObjToBRU = nil: invalid params"},
  };
  for (const Case& c : cases) {
    sink.boxes.clear();
    FXDescrStruct record;
    record.LaserObjFromBRU = c.from;
    record.LaserObjToBRU = c.to;
    // The record is passed straight to the engine rather than through FXSpawn, whose own check of
    // the attacker would refuse some of these units before the beam saw them.
    auto* beam = static_cast<FXLaserClass*>(TEngine->SpawnCopy(Templ("beam"), &record));
    if (c.text.empty()) {
      EXPECT_TRUE(sink.boxes.empty()) << c.what << ": " << Texts()[0];
      EXPECT_EQ(beam->GetFromBRU(), c.from) << c.what;
      TBaseRenderUnit* to = nullptr;
      ASSERT_NE(beam->ToPosition(), nullptr) << c.what;
      beam->ToPosition()->GetTarget(to);
      EXPECT_EQ(to, c.to) << c.what;
    } else {
      ASSERT_FALSE(sink.boxes.empty()) << c.what;
      EXPECT_EQ(sink.boxes[0].text, c.text) << c.what;
    }
    // Each beam is ended before the next case, so beams from the same shooter do not pile up.
    beam->Kill();
  }
  // The text list asks for a ship, turret or wing as the attacker.
  sink.boxes.clear();
  EXPECT_EQ(Spawn({"", ObjIdText(Templ("beam")), ObjIdText(plain), "", ObjIdText(ship), ""}), nullptr);
  // The turret is a permitted kind of attacker, but it hangs under the engine and has no ship
  // above it, hence a different message from the plain unit's.
  EXPECT_EQ(Spawn({"", ObjIdText(Templ("beam")), ObjIdText(turret), "", ObjIdText(ship), ""}), nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"FXSpawn: unknown attaker obj type",
                                               "FXSpawn: not fgo.GetParentShip(TObject(bru))"}));
}

TEST_F(FlashesBeamsPortalsTest, TheEngineFindsTheFirstBeamOfAShooter) {
  Load();
  ShipClass* a = DemoShip("a", At({0, 0, 0}));
  ShipClass* b = DemoShip("b", At({0, 0, 100}));
  TBaseRenderUnit* found = nullptr;
  EXPECT_FALSE(TEngine->GetLaserByFromBRU(a, found));
  EXPECT_EQ(found, nullptr);
  const auto beam = [&](Unit* from, Unit* to) {
    return Spawn({"", ObjIdText(Templ("beam")), ObjIdText(from), "", ObjIdText(to), ""});
  };
  // The beam from b is spawned first and a second one from a last. The search for a must therefore
  // pass over another shooter's beam and then stop at the earlier of its own two.
  Unit* fromB = beam(b, a);
  Unit* first = beam(a, b);
  beam(a, b);
  EXPECT_TRUE(TEngine->GetLaserByFromBRU(a, found));
  EXPECT_EQ(found, first);
  EXPECT_TRUE(TEngine->GetLaserByFromBRU(b, found));
  EXPECT_EQ(found, fromB);
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
  EXPECT_FALSE(TEngine->GetLaserByFromBRU(nullptr, found));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"TEngineClass.GetLaserByFromBRU: _bruFrom=nil"}));
  // A flash spawned by a cannon takes the line of the cannon's beam.
  sink.boxes.clear();
  auto* cannon = Make<CannonClass>(TEngine);
  cannon->SetPosition({0, 0, -20});
  // The cannon was just moved, so its world position is brought up to date before the beam starts
  // from it.
  TEngine->SmartTransform(nullptr);
  FXDescrStruct fired;
  fired.LaserObjFromBRU = cannon;
  fired.LaserObjToBRU = b;
  Unit* shot = TEngine->SpawnCopy(Templ("beam"), &fired);
  ASSERT_TRUE(TEngine->GetLaserByFromBRU(cannon, found));
  EXPECT_EQ(found, shot);
  FXDescrStruct record;
  record.ShieldBRU = b;
  // The flash looks up the beam by its shooter, so the beam must already be under the engine. It
  // comes from z = -20 towards the ship at z = 100, which puts the hit at a z below 100.
  record.ShieldBRUSpawner = cannon;
  auto* flash = static_cast<FXShieldClass*>(b->SpawnCopy(Templ("flash"), &record));
  EXPECT_FALSE(flash->_Is(BRU_KILLED));
  EXPECT_LT(flash->HitPoint().z, 100.0f) << "on the side that faces the cannon";
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

// ---------------------------------------------------------------- portals

TEST_F(FlashesBeamsPortalsTest, APortalOpensHoldsUntilAskedToCloseThenClosesAndGivesBackItsChildren) {
  auto* templ = TBaseRenderUnit::CreateUnit<FXPortalClass>(nullptr);
  roots.push_back(templ);
  // Opening ends at 3 s, the hold lasts until 7 s and closing ends at 10 s. The values are set on
  // the template, and the copy is expected to carry them.
  templ->SetTimes(3, 7, 10);
  Unit* traveller = Make<Unit>(TEngine);
  FXDescrStruct record;
  // With an identity matrix the second row is (0, 1, 0), so the plane's normal must come out as
  // (0, -1, 0).
  D3DXMatrixIdentity(&record.PortalMatrix);
  record.PortalPosition = {5, 0, 0};
  auto* portal = static_cast<FXPortalClass*>(TEngine->SpawnCopy(templ, &record));
  EXPECT_EQ(portal->EndTime(), 10.0f) << "a copy keeps its times";
  EXPECT_EQ(portal->OpenTime(), 3.0f);
  EXPECT_EQ(portal->HoldTime(), 7.0f);
  EXPECT_NEAR(portal->PlaneNormal().y, -1.0f, 1e-6f) << "minus the matrix's second row";
  portal->TakeChild(traveller, TEngine);
  EXPECT_EQ(traveller->Parent(), portal);
  EXPECT_TRUE(portal->TestState(PORTAL_OPENING));
  // 31 ticks of 100 ms make 3.1 s. Thirty would land on the boundary, where rounding in the summed
  // floats could leave the portal still opening.
  for (int i = 0; i < 31; ++i) portal->Tick(100);
  EXPECT_TRUE(portal->TestState(PORTAL_HOLDING));
  // The hold repeats between 3 s and 7 s for as long as nobody asks.
  float low = 100, high = 0;
  // Another 20 s, enough for several passes through the 4 s hold, so the lowest and highest times
  // seen cover the repeats.
  for (int i = 0; i < 200; ++i) {
    portal->Tick(100);
    low = std::min(low, portal->Time());
    high = std::max(high, portal->Time());
  }
  EXPECT_TRUE(portal->TestState(PORTAL_HOLDING));
  EXPECT_GE(low, 3.0f - 1e-4f);
  EXPECT_LE(high, 7.0f + 1e-4f);
  EXPECT_NEAR(portal->Progress(), portal->Time() / 10, 1e-6f);
  portal->SetState(PORTAL_CLOSEREQUESTED);
  int ticks = 0;
  // Closing runs from 7 s to 10 s, which is 30 ticks; whatever part of the hold is still to run
  // comes on top. The limit of 200 ends the loop if the portal never closes.
  while (!portal->_Is(BRU_KILLED) && ticks < 200) {
    portal->Tick(100);
    ++ticks;
  }
  EXPECT_TRUE(portal->_Is(BRU_KILLED));
  EXPECT_GE(ticks, 30) << "three seconds of closing at the least";
  EXPECT_TRUE(portal->TestState(PORTAL_CLOSED));
  // The mask tests the three states at once, so none of them may be left set beside the closed
  // one.
  EXPECT_FALSE(portal->TestState(PORTAL_OPENING | PORTAL_HOLDING | PORTAL_CLOSING));
  EXPECT_EQ(portal->Time(), 10.0f);
  EXPECT_EQ(traveller->Parent(), TEngine) << "given back before the portal goes";
  // A closed portal stands still.
  portal->Tick(100);
  EXPECT_EQ(portal->Time(), 10.0f);
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

// ---------------------------------------------------------------- pixels

// The frame's clear colour (0.05, 0.1, 0.15): what no unit drew over.
constexpr D3DCOLOR kBackground = 0x0D1A26;
// A tolerance of 3 per channel absorbs rounding: 0.05 * 255 = 12.75 becomes 13, or 0x0D, and
// another rounding would give 12.
bool Drawn(D3DCOLOR p) { return !rendertest::NearRgb(p, kBackground, 3); }

// A red square of side 2 s in the xy plane about the origin, both faces.
modeltest::ObjectSpec Square(const std::string& name, float side) {
  // The corners lie half a side from the origin on each axis, so a side of 40 reaches from -20 to
  // 20.
  const float h = side / 2;
  const std::vector<D3DVERTEX> v{{-h, -h, 0, 0, 0, -1, 0, 0}, {h, -h, 0, 0, 0, -1, 1, 0},
                                 {h, h, 0, 0, 0, -1, 1, 1}, {-h, h, 0, 0, 0, -1, 0, 1}};
  // The last six indices repeat the two triangles with the opposite winding, so back-face culling
  // cannot hide the square from either side.
  modeltest::ObjectSpec spec{name, v, {{"plain_red", false, {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}}}, {}, {}, {}, {}, {}};
  spec.boxMin = {-h, -h, 0};
  spec.boxMax = {h, h, 0};
  return spec;
}

TEST_F(FlashesBeamsPortalsTest, PixelsAPortalCutsAwayWhatLiesBehindItsPlaneButNotItsOwnParts) {
  CMTreeClass* tree = Model({Square("square", 40)});
  auto* portal = Make<FXPortalClass>(TEngine);
  // The plane z = 0, facing the camera's side (-z).
  portal->SetPlane({0, 0, 0}, {0, 0, -1});
  const auto place = [&](bool part, const D3DVECTOR& at) {
    // An ordinary child is opaque and subject to the clip plane. A part of the portal is blended
    // and carries BRU2_NOCLIPPLANES, which exempts it.
    MultiroleBRUClass* unit = portal->CreateSubObject(portal, "square", tree, 0);
    if (part) {
      unit->ClearFlags(BRU_OPAQUE);
      unit->SetFlags(BRU_BLENDED);
      unit->SetFlags2(BRU2_NOCLIPPLANES);
    } else {
      unit->ClearFlags(BRU_BLENDED);
      unit->SetFlags(BRU_OPAQUE);
    }
    unit->SetPosition(at);
    unit->SetVisible(true);
    portal->AddChild(unit);
    return unit;
  };
  // The normal points to -z, so z = -20 is kept and z = 20 is cut. The part also stands at z = 20
  // and would vanish without its flag. The three differ in x and y so that each can be sampled at
  // its own pixel.
  const D3DVECTOR front{-40, -25, -20}, behind{40, -25, 20}, part{0, 30, 20};
  place(false, front);
  place(false, behind);
  place(true, part);
  // The camera stands off the axis: the plane is the world's, whatever the view.
  for (const D3DVECTOR eye : {D3DVECTOR{60, 30, -200}, D3DVECTOR{-90, -20, -160}}) {
    SCOPED_TRACE(eye.x);
    Look(eye, {0, 0, 0});
    const auto at = [&](const std::vector<D3DCOLOR>& pixels, const D3DVECTOR& p) {
      // Projects the point with view times projection and maps -1..1 to pixels: x = 0 gives column
      // 32 and y = 0 gives row 24. The y axis is turned over because rows count downwards.
      D3DMATRIX vp;
      D3DXMatrixMultiply(&vp, &camera.GetViewMatrix(), &camera.GetProjMatrix());
      D3DVECTOR q;
      D3DXVec3TransformCoord(&q, &p, &vp);
      return rendertest::PixelAt(pixels, int((q.x + 1) * 32), int((1 - q.y) * 24));
    };
    portal->SetState(PORTAL_CLIPPLANE);
    DrawScene();
    const std::vector<D3DCOLOR> clipped = DrawScene();
    EXPECT_TRUE(Drawn(at(clipped, front))) << "in front of the plane";
    EXPECT_FALSE(Drawn(at(clipped, behind))) << "behind the plane";
    EXPECT_TRUE(Drawn(at(clipped, part))) << "the portal's own part";
    // Without its clip plane the portal cuts nothing.
    portal->ClearState(PORTAL_CLIPPLANE);
    const std::vector<D3DCOLOR> open = DrawScene();
    EXPECT_TRUE(Drawn(at(open, behind)));
  }
  // Starts at 1, so the 0 checked below must have come from the device.
  DWORD enabled = 1;
  d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
  EXPECT_EQ(enabled, 0u) << "switched off after the portal's subtree";
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, PixelsABeamLinksItsEndsAndFades) {
  Load();
  Look({0, 0, -300}, {0, 0, 0});
  // A ship with no spheres to hit, and its helper the beam ends at.
  auto* a = Make<ShipClass>(TEngine);
  a->SetPosition({-60, 0, 0});
  // The helper lies 120 along x from the ship at -60, so the beam runs from -60 to 60, centred in
  // the view.
  Unit* end = a->AddHelper("end", {120, 0, 0});
  // Ship and helper need current world positions before the beam takes its ends from them.
  TEngine->SmartTransform(nullptr);
  FXDescrStruct record;
  record.LaserObjFromBRU = a;
  record.LaserObjToBRU = end;
  auto* beam = static_cast<FXLaserClass*>(TEngine->SpawnCopy(Templ("beam"), &record));
  // Looks at the green channel alone, since the beam's colour is pure green.
  const auto brightest = [](const std::vector<D3DCOLOR>& pixels, int row) {
    int best = 0;
    for (int x = 0; x < 64; ++x) best = std::max(best, int((rendertest::PixelAt(pixels, x, row) >> 8) & 0xFF));
    return best;
  };
  const auto drawnInRow = [](const std::vector<D3DCOLOR>& pixels, int row) {
    int n = 0;
    for (int x = 0; x < 64; ++x) n += Drawn(rendertest::PixelAt(pixels, x, row)) ? 1 : 0;
    return n;
  };
  beam->Tick(0);
  const std::vector<D3DCOLOR> full = DrawScene();
  // 1.5 of the 2 seconds pass, which leaves a quarter of the life and so a quarter of the colour.
  // The check asks for less than half, which leaves room for the blending with the background.
  beam->Tick(1500);
  const std::vector<D3DCOLOR> faded = DrawScene();
  // 120 of the 346 units the view is wide: some 22 pixels.
  EXPECT_GT(std::max(drawnInRow(full, 23), drawnInRow(full, 24)), 16) << "across the middle, end to end";
  EXPECT_LT(std::max(drawnInRow(full, 23), drawnInRow(full, 24)), 26) << "from end to end only";
  EXPECT_EQ(drawnInRow(full, 5), 0) << "a thin line";
  const int bright = std::max(brightest(full, 23), brightest(full, 24));
  EXPECT_GT(bright, 120);
  EXPECT_LT(std::max(brightest(faded, 23), brightest(faded, 24)), bright * 0.5) << "a quarter of its life left";
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(FlashesBeamsPortalsTest, PixelsAFlashAndItsGlowShineAsBrightAsTheKeysSay) {
  Load();
  ShipClass* ship = DemoShip("ship", At({0, 0, 0}));
  // The bullet flew towards -x and so entered the shield on its +x side; the camera stands on that
  // side to see the flash.
  Look({12, 0, -12}, {2, 0, 0});
  auto* shot = TBaseRenderUnit::CreateUnit<FXBulletClass>(nullptr);
  roots.push_back(shot);
  shot->Particle()->Position = {0.5f, 0, 0};
  shot->Particle()->Velocity = {-100, 0, 0};
  auto* flash = dynamic_cast<FXShieldClass*>(Spawn({"", ObjIdText(Templ("flash")), ObjIdText(ship), ObjIdText(shot)}));
  ASSERT_NE(flash, nullptr);
  const float duration = ChildrenOf<AnimatedObjClass>(flash)[0]->GetDuration();
  const auto brightness = [](D3DCOLOR p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
  // The glow's sprite takes the value its lamp was given at the last drawing: each
  // picture is the second of two.
  const auto picture = [&](float phaseMs, float intensity) {
    // MakeTicks adds to the time already passed: 500 brings the phase to 0.5, and 375 more to
    // 0.875. There the intensity is (100 - 87.5) / 50 = 0.25.
    flash->MakeTicks(phaseMs);
    flash->Tick(0);
    EXPECT_NEAR(flash->GetIntensity(), intensity, 1e-3f);
    DrawScene();
    return DrawScene();
  };
  // Phase one half: the brightest key; phase seven eighths: a quarter as bright.
  const std::vector<D3DCOLOR> bright = picture(duration * 500, 1.0f);
  const std::vector<D3DCOLOR> dim = picture(duration * 375, 0.25f);
  int brighter = 0, darker = 0;
  for (size_t i = 0; i < bright.size(); ++i) {
    // The difference is summed over three channels, and changes of up to 12 are ignored as noise.
    // Counting both directions shows that fading dims some pixels and brightens none.
    const int d = brightness(bright[i]) - brightness(dim[i]);
    if (d > 12) ++brighter;
    if (d < -12) ++darker;
  }
  EXPECT_GT(brighter, 4) << "the flash and its glow at full intensity";
  EXPECT_EQ(darker, 0) << "nothing grows brighter as the flash fades";
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

}  // namespace
