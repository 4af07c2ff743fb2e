// Effects started by text lists and configurators: bursts and smoke, bullets, sounds,
// spheres, hit marks and mesh effects, with the helpers they leave on other units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameEvents.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_ObjManagers.h"
#include "scene/BRUMan.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/CollDetector.h"
#include "scene/DynamicPosition.h"
#include "scene/FXBullet.h"
#include "scene/FXBurst.h"
#include "scene/FXConfigurator.h"
#include "scene/FXDefect.h"
#include "scene/FXMesh.h"
#include "scene/FXParticle.h"
#include "scene/FXSound.h"
#include "scene/FXSphere.h"
#include "scene/FXSpawn.h"
#include "scene/Helpers.h"
#include "scene/MeshGeometry.h"
#include "scene/TurretClass.h"
#include "scene/UHelpers.h"
#include "SceneTestSupport.h"

namespace {

using scenetest::PlaceAndDraw;
using scenetest::SceneTest;
using Unit = TBaseRenderUnit;

// Every effect kind of this suite, with a particle for the emitters.
constexpr const char* kEffects = R"(
fx = {}
fx.spark = { type = "particle", id = "spark", sounds = {} }
fx.boom = { type = "burst", id = "boom", numParticles = "4", vmax = "20", vmin = "10", MaxSize = "3",
            MinSize = "1", MaxLifeTime = "0.5", MinLifeTime = "0.25", particleID = "spark", color = "FFFF8000",
            friction = "0", sounds = {} }
fx.flash = { type = "burst", id = "flash", numParticles = "2", vmax = "1", vmin = "1", MaxSize = "1",
             MinSize = "1", MaxLifeTime = "1", MinLifeTime = "1", particleID = "spark", color = "FFFFFFFF",
             friction = "0", notattached = "1", sounds = {} }
fx.empty = { type = "burst", id = "empty", numParticles = "0", vmax = "1", vmin = "1", MaxSize = "1",
             MinSize = "1", MaxLifeTime = "1", MinLifeTime = "1", particleID = "spark", color = "FFFFFFFF",
             friction = "0", sounds = {} }
fx.trail = { type = "smoke_alpha", id = "trail", vmax = "1", vmin = "0", MaxSize = "1", MinSize = "1",
             MaxLifeTime = "1", MinLifeTime = "1", particleID = "spark", color = "80FFFFFF", friction = "0",
             frequency = "20", sounds = {} }
fx.dense = { type = "smoke_blend", id = "dense", vmax = "1", vmin = "0", MaxSize = "1", MinSize = "1",
             MaxLifeTime = "1", MinLifeTime = "1", particleID = "spark", color = "80FFFFFF", friction = "0",
             frequency = "100", sounds = {} }
fx.shot = { type = "bullet", id = "shot", velocity = "1000", lifetime = "2", len = "100",
            rnd_length_from = "0.5", rnd_length_to = "1.5", color = "40FF0000", startsize = "4",
            bursts = { { id = "boom", size = "1" }, { id = "boom", size = "2" }, { id = "flash", size = "3" } },
            sounds = {} }
fx.bubble = { type = "sphere", id = "bubble", r = "10", color = "808080", opacity = "0.5", sounds = {} }
fx.mark = { type = "defect", id = "mark", texture = "", LifeTime = "2", SpawnTime = "0.5", size = "4",
            color = "FFFF0000", color2 = "00FF0000", sounds = {} }
fx.hum = { type = "sound", id = "hum", name = "hum.wav", loop = "1", priority = "x", sounds = {} }
)";

// Fixture for effects that are spawned and stepped without a frame being drawn. It adds a Lua
// machine holding the effect table to the scene of SceneTest, and the sink inherited from there
// collects message boxes, so an empty `sink.boxes` means nothing was reported. Tests load the
// templates themselves rather than in SetUp, because some must change the "poorfx" setting or the
// Lua table first.
class SpawnedEffectsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // A fixed seed for each test, so that random draws from this generator repeat from run to run.
    // Several tests compare draws: particle lives, sort keys, tail lengths.
    SeedMathRandom(7);
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    LuaMachine->RunCommand(scenetest::kScriptHelpers);
    LuaMachine->RunCommand(kEffects);
    // Starts each test with an empty "poorfx" answer. The string behind it is a function static
    // that outlives a test, so a "1" set by one test would otherwise still be there for the next.
    SetPoorFx("");
  }
  // The Kill call below is qualified with the base class on purpose: smoke overrides Kill so that
  // it merely stops emitting, and a virtual call would leave it alive while particles remain. The
  // base version flags it at once, and the EndFrame that follows can remove it.
  void TearDown() override {
    SetMeshEntryAccess(MeshEntryAccess());
    // The hit test installs a lambda that returns the address of a vector local to its body. That
    // vector is gone by now, so the source is cleared before units are killed and swept.
    CollDetectorClass::SetWorldUnitsSource(nullptr);
    CollDetectorClass::SetUseGrid(true);
    // Effects registered with the updater leave before it ends.
    if (const auto* children = TEngine->Children())
      for (Unit* u : *children)
        if (u) u->TBaseRenderUnit::Kill();
    EndFrame();
    scenetest::FreeEffectTemplates();
    SceneTest::TearDown();
    FXBulletClass::FreeSharedStreak();
    FreeBRUMan();
    EODestroyManager().Process();
    // The Lua machine goes last, after the units and templates have been released, and the global
    // is nulled so that it does not dangle until the next SetUp makes a new one.
    delete LuaMachine;
    LuaMachine = nullptr;
  }
  static void SetPoorFx(const std::string& value) {
    // The lambda captures nothing and reads this static whenever it is asked, so it never refers
    // to the caller's `value`. Names other than "poorfx" get an empty string, and the remaining
    // members of the access keep their defaults.
    static std::string g_value;
    g_value = value;
    MeshEntryAccess access;
    access.iniParam = [](const std::string& name) { return name == "poorfx" ? g_value : std::string(); };
    SetMeshEntryAccess(access);
  }
  void Load() {
    LoadFXTemplates();
    // The index into `boxes` is evaluated only when the assertion fails, which means there is at
    // least one box. A fatal failure here returns from Load alone; the calling test carries on
    // with the failure recorded.
    ASSERT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  }
  static Unit* Templ(const std::string& id) { return TBaseRenderUnit::FindFXTemplate(id, nullptr); }
  // Object ids in text form are how the spawn lists refer to both templates and units.
  static std::string Id(const TIdentified* obj) { return ObjIdText(obj); }
  // The list FXSpawn is handed: it takes it.
  static Unit* Spawn(std::vector<std::string> items) {
    return FXSpawn(new std::vector<std::string>(std::move(items)));
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }
  // What the frame end does: killed units leave the tree and are released.
  void EndFrame() {
    // Kill only flags a unit, which stays among its parent's children until this sweep. Tests
    // therefore call EndFrame before they expect a parent to notice that its particles are gone,
    // or a helper to have followed its effect. The lists are cleaned before the destroy queue
    // runs, so that no list still points at a unit being released.
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    EODestroyManager().Process();
  }
  // Helpers of `u` by helper name, alive ones only.
  static int LiveHelpers(Unit* u, const std::string& name) {
    // Gives 0 when the unit has no helper container or the container has no list. The dynamic_cast
    // drops empty slots as well as children of other classes, and the flag check drops helpers
    // that are killed but not yet swept out by EndFrame.
    int n = 0;
    if (HelpersContainerClass* c = u->GetHelpersContainer())
      if (const auto* children = c->Children())
        for (Unit* h : *children)
          if (auto* helper = dynamic_cast<HelperClass*>(h))
            if (helper->GetHelperName() == name && !helper->_Is(BRU_KILLED)) ++n;
    return n;
  }
  static D3DVECTOR World(const Unit* u) {
    // With Direct3D's row vectors the translation sits in the fourth row. The value is as old as
    // the last transform of the unit, so a test that moves something has to refresh it before
    // reading it here.
    const D3DMATRIX& w = u->GetWorldMatrix();
    return {w._41, w._42, w._43};
  }
  // A unit with a physics unit moving at `velocity`.
  Unit* Body(Unit* parent, const std::string& name, const D3DVECTOR& at, const D3DVECTOR& velocity) {
    Unit* u = Make(parent, name);
    u->SetPosition(at);
    auto* bpu = new BaseAIUnitClass();
    TShipPhysicParams params;
    params.Kind = 2;
    bpu->SetPhysicParams(params);
    bpu->SetVelocity(velocity);
    // The link is set in both directions, the physics unit to its owner and the unit to its
    // physics.
    bpu->SetOwnerBRU(u);
    u->SetBPU(bpu);
    // Works out the world matrix from the position just set, so the unit stands at `at` without
    // waiting for a frame. A null parent matrix means the position is already in world space.
    u->SmartTransform(parent ? &parent->GetWorldMatrix() : nullptr);
    return u;
  }
};

// ---------------------------------------------------------------- FXSpawn

TEST_F(SpawnedEffectsTest, FXSpawnPlacesEachClassUnderItsParentWithItsName) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  PlaceAndDraw(ship, {5, 0, 0});
  ship->AddHelper("gun", {1, 0, 0});

  // List layout: item 0 is empty, item 1 the template id, item 2 the unit id, and the rest depends
  // on the class. Bursts and smoke take a helper name; a sphere takes radius, hexadecimal colour
  // and opacity.
  Unit* burst = Spawn({"", Id(Templ("boom")), Id(ship), "gun"});
  ASSERT_NE(burst, nullptr);
  EXPECT_EQ(burst->Parent(), TEngine);
  EXPECT_EQ(burst->GetName(), ObjToHex(burst));
  // The ship stands at x = 5 and its helper 1 further along, so the burst starts at 5 + 1 = 6. It
  // hangs under the root, not under the ship, so its place has to come from the helper's world
  // position.
  EXPECT_NEAR(World(burst).x, 6, 1e-4f) << "at the named helper";

  // A gun's muzzle list stops after the unit: the helper reads as empty.
  Unit* smoke = Spawn({"", Id(Templ("trail")), Id(ship)});
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->Parent(), TEngine);
  EXPECT_EQ(smoke->GetName(), "smoke_" + ObjToHex(smoke));

  Unit* sphere = Spawn({"", Id(Templ("bubble")), Id(ship), "25", "FF0000", "0.75"});
  ASSERT_NE(sphere, nullptr);
  // Unlike the burst and the smoke, a sphere becomes a child of the unit it surrounds.
  EXPECT_EQ(sphere->Parent(), ship);
  auto* s = static_cast<FXSphereClass*>(sphere);
  EXPECT_FLOAT_EQ(s->Radius(), 25);
  EXPECT_EQ(s->Color(), 0xFF0000u);
  EXPECT_FLOAT_EQ(s->Opacity(), 0.75f);

  // Classes with no text-list form (a particle, a bullet) spawn nothing.
  EXPECT_EQ(Spawn({"", Id(Templ("spark")), Id(ship)}), nullptr);
  EXPECT_EQ(Spawn({"", Id(Templ("shot")), Id(ship)}), nullptr);
  // No sound engine here: a sound spawns nothing.
  EXPECT_EQ(Spawn({"", Id(Templ("hum")), Id(ship)}), nullptr);
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(SpawnedEffectsTest, FXSpawnRefusesBadListsNamingWhatIsWrong) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  Unit* gone = Make(TEngine, "gone");
  // The id text is taken while the unit still exists; after Kill and EndFrame the same text refers
  // to an object that has been released.
  const std::string goneId = Id(gone);
  gone->Kill();
  EndFrame();
  struct Case {
    const char* what;
    std::vector<std::string> list;
    const char* message;
  };
  // The messages are matched as substrings, because ids in the real text differ from run to run;
  // the first case stops at "[x][" for that reason. A complete sphere list has six items, so the
  // cases with five and seven lie on either side of it.
  const Case cases[] = {
      {"item 0 not empty", {"x", Id(Templ("boom")), Id(ship)}, "FXSpawn: [x][" /* then item 1 */},
      {"template not a number", {"", "abc", Id(ship)}, "FXSpawn: template: abc"},
      {"template a live unit but no template", {"", Id(ship), Id(ship)}, "is no effect template"},
      {"stale unit", {"", Id(Templ("boom")), goneId}, "fxdesc.BurstTargetBRU"},
      {"wrong kind: a configurator is no unit", {"", Id(Templ("boom")), "999999"}, "fxdesc.BurstTargetBRU"},
      {"missing unit", {"", Id(Templ("boom"))}, "FXSpawn: FXBurstClass: item 2 (unit) missing"},
      {"five sphere items", {"", Id(Templ("bubble")), Id(ship), "1", "FF"}, "FXSpawn:  sphere: str.Count<>8"},
      {"seven sphere items", {"", Id(Templ("bubble")), Id(ship), "1", "FF", "1", "x"}, "str.Count<>8"},
      {"bad sphere radius", {"", Id(Templ("bubble")), Id(ship), "wide", "FF", "1"}, "FXSpawn:  sphere: SphereRadius"},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that `boxes[0]` is the first complaint about this list and not one
    // left from the case before.
    sink.boxes.clear();
    EXPECT_EQ(Spawn(c.list), nullptr) << c.what;
    ASSERT_FALSE(sink.boxes.empty()) << c.what;
    EXPECT_NE(sink.boxes[0].text.find(c.message), std::string::npos) << c.what << ": " << sink.boxes[0].text;
  }
  // Only the template's children remain: nothing was spawned.
  EXPECT_EQ(ship->ChildCount(), 0);
}

TEST_F(SpawnedEffectsTest, ASphereOnAUniversalHelperHangsFromARootHelperThatGoesWithIt) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  PlaceAndDraw(ship, {0, 0, 7});
  Unit* uh = ship->AddUHelper("u", {0, 0, 3}, 1.0f);
  // Transforms the tree before spawning so that the universal helper has a current world matrix to
  // place the sphere by.
  TEngine->SmartTransform(nullptr);
  Unit* sphere = Spawn({"", Id(Templ("bubble")), Id(uh), "2", "00FF00", "1"});
  ASSERT_NE(sphere, nullptr);
  // Normally the sphere's parent is the unit named in the list. Here a helper belonging to the
  // engine root stands in between, and the test checks that its lifetime is tied to the sphere:
  // one live "dbg_ve" while the sphere exists, none after it has been killed and swept.
  auto* helper = dynamic_cast<HelperClass*>(sphere->Parent());
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->GetHelperName(), "dbg_ve");
  EXPECT_EQ(helper->GetRoot(), TEngine);
  EXPECT_EQ(LiveHelpers(TEngine, "dbg_ve"), 1);
  // The universal helper's slot holds a placeholder, not the sphere.
  for (Unit* child : *uh->Children()) EXPECT_NE(child, sphere);
  sphere->Kill();
  EndFrame();
  EXPECT_EQ(LiveHelpers(TEngine, "dbg_ve"), 0) << "the helper dies with its sphere";
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SpawnedEffectsTest, SpawnAtDoesNothingWithPoorEffects) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  EXPECT_NE(FXBaseClass::SpawnAt(Templ("boom"), ship, 3), nullptr);
  // The templates were loaded with the setting off, so the null result shows that SpawnAt looks at
  // the setting when it is called and not just at load time.
  SetPoorFx("1");
  EXPECT_EQ(FXBaseClass::SpawnAt(Templ("boom"), ship, 3), nullptr);
}

// ---------------------------------------------------------------- configurators

TEST_F(SpawnedEffectsTest, ConfiguratorsPlaceTheirEffects) {
  Load();
  // A turret with a barrel fires from the barrel.
  auto* turret = Make<TurretClass>(TEngine, "turret");
  Unit* barrel = Make(turret, "burel");
  IFXConfigBullet* bullet = nullptr;
  FXConfigurator().CreateBulletConfig(bullet);
  IFXConfigBullet* filled = nullptr;
  // SetData is handed the turret, yet Shooter() must give the child "burel". The out parameter
  // returns the configurator itself, filled in.
  bullet->SetData(turret, "", filled, nullptr);
  EXPECT_EQ(filled, bullet);
  EXPECT_EQ(static_cast<FXConfigBulletClass*>(bullet->GetSelf())->Shooter(), barrel);
  // A configurator that is never passed to SpawnEffect2 has to be released by the code that
  // created it.
  bullet->Release();

  // Only the matching one of the two burst set-ups works.
  IFXConfigBurst* atHit = nullptr;
  IFXConfigBurst* atUnit = nullptr;
  FXConfigurator().CreateBurstConfig(atHit);
  FXConfigurator().CreateBurstDynamicPosConfig(atUnit);
  IFXConfigBurst* out = nullptr;
  // Both burst configurators share one interface, and each supports one of its two set-up methods.
  // The wrong one reports a message and returns, so the same object can still be used or released
  // afterwards.
  atHit->SetDataDynamicPos(turret, "", out);
  atUnit->SetDataCollise(turret, nullptr, out);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"FXConfigBurstClass.SetDataDynamicPos: not supported",
                                               "FXConfigBurstDynamicPosClass.SetDataCollise: not supported"}));
  sink.boxes.clear();
  atHit->Release();

  // Two initiator queries give two positions, both owned by the effect.
  atUnit->SetDataDynamicPos(turret, "", out);
  // The burst is made as a bare copy and given to the configurator by hand, so that the owner of
  // the positions can be checked without going through a full spawn.
  auto* burst = static_cast<FXBurstClass*>(Templ("boom")->CreateCopy(Templ("boom")->GetClass(), TEngine));
  atUnit->SetOwner(burst);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(atUnit->QueryInterface(IID_IFXInitiator, &a), S_OK);
  ASSERT_EQ(atUnit->QueryInterface(IID_IFXInitiator, &b), S_OK);
  // Each query must make a new object. Were one position shared, the two users would be tied to
  // the same one.
  EXPECT_NE(a, b);
  EXPECT_EQ(static_cast<DynamicPositionClass*>(static_cast<IDynamicTargetPosition*>(a))->Owner()->GetSelf(), burst);
  atUnit->Release();
  burst->Free();
  EODestroyManager().Process();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SpawnedEffectsTest, ABurstAtAHitFollowsTheShipUnlessNotAttached) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  D3DMATRIX scaled;
  // The scale of 2 makes a wrong conversion visible. The hit lies 4 from the ship along z; an
  // offset stored as 4 and then drawn through the scaled matrix would land at 8.
  D3DXMatrixScaling(&scaled, 2, 2, 2);
  ship->SetLocalMatrix(scaled);
  PlaceAndDraw(ship, {10, 0, 0});
  auto* info = new CollisionInformatorClass(TEngine, ship, {10, 0, 4}, {0, 0, 1});
  auto spawn = [&](const char* id) {
    IFXConfigBurst* config = nullptr;
    FXConfigurator().CreateBurstConfig(config);
    IFXConfigBurst* out = nullptr;
    config->SetDataCollise(ship, info, out);
    return static_cast<FXBurstClass*>(Templ(id)->SpawnEffect2(config));
  };
  FXBurstClass* follows = spawn("boom");
  FXBurstClass* stays = spawn("flash");
  ASSERT_NE(follows, nullptr);
  ASSERT_NE(stays, nullptr);
  // The "boom" burst gets a helper on the ship, while "flash", whose entry has notattached = "1",
  // gets one on the engine root. That is why the first moves with the ship and the second keeps
  // its place.
  EXPECT_EQ(LiveHelpers(ship, "attached"), 1);
  EXPECT_EQ(LiveHelpers(TEngine, "!attached"), 1);
  EXPECT_NEAR(World(follows).z, 4, 1e-4f);
  EXPECT_NEAR(World(stays).z, 4, 1e-4f);
  // The ship moves 20 along x.
  PlaceAndDraw(ship, {30, 0, 0});
  // The tree is transformed first, so that the helpers have their new world positions when the
  // bursts take their own from them. The follower goes from x = 10 to 30; the other stays at 10.
  TEngine->SmartTransform(nullptr);
  follows->UpdatePosition();
  stays->UpdatePosition();
  EXPECT_NEAR(World(follows).x, 30, 1e-4f);
  EXPECT_NEAR(World(follows).z, 4, 1e-4f) << "the scale of the ship does not move the point";
  EXPECT_NEAR(World(stays).x, 10, 1e-4f);
  // Both go, with their helpers.
  follows->Kill();
  stays->Kill();
  EndFrame();
  EXPECT_EQ(LiveHelpers(ship, "attached"), 0);
  EXPECT_EQ(LiveHelpers(TEngine, "!attached"), 0);
  // The collision record belongs to the test and is freed after both bursts and their helpers have
  // gone.
  info->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

// ---------------------------------------------------------------- bursts and smoke

TEST_F(SpawnedEffectsTest, BurstsSortBeforeSmokeAndDieWithTheirLastParticle) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  FXDescrStruct record;
  record.BurstTargetBRU = ship;
  auto* a = static_cast<FXBurstClass*>(TEngine->SpawnCopy(Templ("boom"), &record));
  auto* b = static_cast<FXBurstClass*>(TEngine->SpawnCopy(Templ("boom"), &record));
  // The fraction of the key differs between bursts, while its range keeps the kinds apart: a burst
  // lies in [1.01, 2) and smoke starts at 2.01, so a burst always sorts before smoke.
  EXPECT_NE(a->GetSortKey(), b->GetSortKey());
  for (auto* u : {a, b}) {
    EXPECT_GE(u->GetSortKey(), 1.01f);
    EXPECT_LT(u->GetSortKey(), 2.0f);
  }
  EXPECT_GE(Templ("trail")->GetSortKey(), 2.01f);
  // Each particle got its own draws.
  ASSERT_EQ(a->ChildCount(), 4);
  auto* p0 = static_cast<FXParticleClass*>((*a->Children())[0]);
  auto* p1 = static_cast<FXParticleClass*>((*a->Children())[1]);
  // Lives are drawn between 0.25 and 0.5 seconds; equal values here would mean that one draw had
  // been reused for several particles.
  EXPECT_NE(p0->LifeLeft(), p1->LifeLeft());
  EXPECT_EQ(p0->StartColor(), 0xFFFF8000u);
  a->Tick(20);
  EXPECT_FALSE(a->_Is(BRU_KILLED));
  for (Unit* p : *a->Children()) p->Kill();
  EndFrame();
  // The burst itself has no timer to wait for here: a tick with no children left is what flags it.
  // The second burst is not ticked and keeps its particles, so it must stay alive.
  a->Tick(20);
  EXPECT_TRUE(a->_Is(BRU_KILLED));
  EXPECT_FALSE(b->_Is(BRU_KILLED));
}

TEST_F(SpawnedEffectsTest, BurstsThatThrewNothingGoAtTheirNextTick) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  FXDescrStruct record;
  record.BurstTargetBRU = ship;
  // Two ways to end up with no particles: an entry that asks for none, and poor effects
  // suppressing the four that "boom" asks for. SpawnCopy still returns a unit in both cases, so
  // the burst has to clear itself away at its next tick.
  Unit* none = TEngine->SpawnCopy(Templ("empty"), &record);
  SetPoorFx("1");
  Unit* poor = TEngine->SpawnCopy(Templ("boom"), &record);
  EXPECT_EQ(poor->ChildCount(), 0);
  none->Tick(20);
  poor->Tick(20);
  EXPECT_TRUE(none->_Is(BRU_KILLED));
  EXPECT_TRUE(poor->_Is(BRU_KILLED));
}

TEST_F(SpawnedEffectsTest, SmokeEmitsAtMostOnceAStepAndRestartsAtItsPeriod) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  struct Case {
    const char* id;
    std::vector<int> emitted;  // children after each 20 ms step
  };
  // At frequency 20 the period is 50 ms. "trail" emits at the first step, then counts 20, 40, 60
  // and emits again at the fourth. The count restarts at zero instead of keeping the extra 10 ms,
  // which would have brought the third particle forward to the sixth step. At frequency 100 the
  // period is 10 ms, so two would be due in each 20 ms step, yet one is emitted.
  const Case cases[] = {{"trail", {1, 1, 1, 2, 2, 2, 3}}, {"dense", {1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    FXDescrStruct record;
    record.SmokeTargetBRU = ship;
    auto* smoke = static_cast<FXSmokeClass*>(TEngine->SpawnCopy(Templ(c.id), &record));
    ASSERT_NE(smoke, nullptr);
    EXPECT_TRUE(GetUpdaterManager()->HasClient(smoke));
    std::vector<int> counts;
    for (size_t i = 0; i < c.emitted.size(); ++i) {
      int32_t steps = 0;
      // Steps the updater's general list rather than the smoke itself, which also proves that the
      // smoke is driven through its registration there.
      static_cast<UpdaterManagerClass*>(GetUpdaterManager()->GetSelf())
          ->GetList(UpdaterManagerClass::kGeneral)
          ->Update(20, &steps);
      counts.push_back(smoke->ChildCount());
    }
    EXPECT_EQ(counts, c.emitted) << c.id;
    EXPECT_EQ(static_cast<FXParticleClass*>((*smoke->Children())[0])->GetMaterialType(),
              std::string(c.id) == "trail" ? 4 : 3);
    smoke->Kill();
    EXPECT_FALSE(smoke->_Is(BRU_KILLED)) << "killing only stops the emission";
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SpawnedEffectsTest, SmokeStopsWhenItsCarrierGoesAndLeavesOnceEmpty) {
  Load();
  Unit* ship = Make(TEngine, "ship");
  Unit* other = Make(TEngine, "other");
  FXDescrStruct record;
  record.SmokeTargetBRU = ship;
  auto* smoke = static_cast<FXSmokeClass*>(TEngine->SpawnCopy(Templ("dense"), &record));
  record.SmokeTargetBRU = other;
  auto* never = static_cast<FXSmokeClass*>(TEngine->SpawnCopy(Templ("dense"), &record));
  smoke->_Tick(20);
  ASSERT_EQ(smoke->ChildCount(), 1);
  ship->Kill();
  // The carrier must be really released, not just flagged, before checking that the smoke no
  // longer holds a pointer to it.
  EndFrame();
  EXPECT_EQ(smoke->Carrier(), nullptr);
  smoke->_Tick(20);
  EXPECT_EQ(smoke->ChildCount(), 1) << "no carrier, no emission";
  // Killed before it emitted: it goes at its next step.
  never->Kill();
  // For smoke, Kill stops the emission, and a later step flags the unit once it has no particles.
  // This one never emitted, so its first step is enough; the other has to wait until its particle
  // is gone.
  never->_Tick(20);
  EXPECT_TRUE(never->_Is(BRU_KILLED));
  smoke->Kill();
  smoke->_Tick(20);
  EXPECT_FALSE(smoke->_Is(BRU_KILLED)) << "its particle still lives";
  (*smoke->Children())[0]->Kill();
  EndFrame();
  smoke->_Tick(20);
  EXPECT_TRUE(smoke->_Is(BRU_KILLED));
}

// ---------------------------------------------------------------- bullets

class FakeEvent : public TEngineObject, public IGameCollisionEvent {
 public:
  // Acts as a recorder: it counts how often it was fired and keeps the last object it was handed,
  // so a test can tell a single hit from a repeated one.
  void Event() override { ++fired; }
  void SetEventData(TEngineObject* obj) override { data = obj; }
  TEngineObject* GetEventObj() override { return this; }
  int fired = 0;
  TEngineObject* data = nullptr;
};

TEST_F(SpawnedEffectsTest, ABulletFliesFromTheMuzzleAtShooterSpeedPlusItsOwnWithoutHoming) {
  Load();
  Unit* ship = Body(TEngine, "ship", {0, 0, 0}, {0, 0, 50});
  ship->SetFlags(BRU_SHIP);
  ship->AddHelper("gun", {2, 0, 0});
  Unit* target = Make(TEngine, "target");
  // The target is level with the gun at x = 2, so the shot goes straight along +z and a sideways
  // velocity would show up as a nonzero x.
  PlaceAndDraw(target, {2, 0, 300});
  TEngine->SmartTransform(nullptr);
  std::vector<float> tails;
  FXBulletClass* bullet = nullptr;
  // Forty shots sample the random tail length, which is 100 times a factor from 0.5 to 1.5. For
  // even draws, the chance that none falls in the lowest quarter, below 75, is 0.75 to the 40th,
  // about 1 in 100,000.
  for (int i = 0; i < 40; ++i) {
    IFXConfigBullet* config = nullptr;
    FXConfigurator().CreateBulletConfig(config);
    IFXConfigBullet* out = nullptr;
    config->SetData(ship, "gun", out, target);
    bullet = static_cast<FXBulletClass*>(Templ("shot")->SpawnEffect2(config));
    ASSERT_NE(bullet, nullptr);
    tails.push_back(bullet->TailLength());
  }
  for (float t : tails) {
    EXPECT_GE(t, 50.0f);
    EXPECT_LT(t, 150.0f);
  }
  EXPECT_LT(*std::min_element(tails.begin(), tails.end()), 75.0f);
  EXPECT_GT(*std::max_element(tails.begin(), tails.end()), 125.0f);
  KineticParticleClass* p = bullet->Particle();
  EXPECT_NEAR(p->Position.x, 2, 1e-4f);
  EXPECT_NEAR(p->Velocity.z, 1050, 1e-2f) << "shooter's 50 plus the bullet's 1000";
  EXPECT_NEAR(p->Velocity.x, 0, 1e-4f);
  EXPECT_EQ(p->StartColor, 0x40FF0000u);
  EXPECT_TRUE(GetUpdaterManager()->HasClient(bullet));
  // The target moves away sideways: the bullet keeps its line.
  PlaceAndDraw(target, {500, 0, 300});
  bullet->_Tick(100);
  EXPECT_NEAR(p->Position.x, 2, 1e-4f);
  EXPECT_NEAR(p->Position.z, 105, 1e-2f);
  // Red at alpha 0x40 fading to transparent black.
  EXPECT_EQ(p->Color, LerpColor(0x40FF0000u, 0, 0.0f));
  // Each step shows the colour of the life left when it began: 1.9 of 2 s.
  bullet->_Tick(1000);
  // The fade is taken before the step's time is subtracted. After the first 100 ms, 1.9 of 2 s are
  // left, a factor of 0.95: alpha 64 * 0.95 = 60.8, rounded to 61, and red 255 * 0.95 = 242, which
  // is F2.
  EXPECT_EQ((p->Color >> 24), 61u);
  EXPECT_EQ(p->Color & 0xFFFFFF, 0xF20000u);
  // Brings the flight to 2100 ms, past the lifetime of 2 s, so the bullet is flagged and its
  // colour cleared.
  bullet->_Tick(1000);
  EXPECT_TRUE(bullet->_Is(BRU_KILLED));
  EXPECT_EQ(p->Color, 0u);
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(SpawnedEffectsTest, AStreakIsNeverNarrowerThanTenUnits) {
  D3DMATRIX view;
  // With an identity view, world x and y are also the screen's axes, so the distance between
  // corners in x and y is the width as seen.
  D3DXMatrixIdentity(&view);
  D3DVECTOR c[4];
  // Seen end-on (flying along the view axis) and side-on with a size of 2.
  FXBulletClass::StreakCorners({0, 0, 100}, {0, 0, 1}, 50, 2, view, c);
  EXPECT_NEAR(std::hypot(c[0].x - c[1].x, c[0].y - c[1].y), 10, 1e-4f);
  FXBulletClass::StreakCorners({0, 0, 100}, {1, 0, 0}, 50, 2, view, c);
  EXPECT_NEAR(std::hypot(c[0].x - c[1].x, c[0].y - c[1].y), 10, 1e-4f);
  EXPECT_NEAR(c[3].x - c[0].x, 50, 1e-4f) << "as long as its tail";
  // Wide streaks keep their width.
  FXBulletClass::StreakCorners({0, 0, 100}, {1, 0, 0}, 50, 30, view, c);
  EXPECT_NEAR(std::hypot(c[0].x - c[1].x, c[0].y - c[1].y), 30, 1e-4f);
}

TEST_F(SpawnedEffectsTest, AHitBurstsAtTheHitFiresTheEventAndItsHelpersGoWithTheBursts) {
  Load();
  Unit* ship = Body(TEngine, "ship", {0, 0, 0}, {0, 0, 0});
  // A resting target of radius 3 at z = 100 with one sphere.
  // A small target drifting slowly (resting units are the prepared contacts' business).
  Unit* target = Body(TEngine, "target", {0, 0, 100}, {0, 0, 0.01f});
  // The test keeps ownership of this render object. It gives the target its extent and has to
  // outlive it, which is why it is freed at the very end, after the target has been swept.
  auto* box = new TRenderObject;
  box->boxMin = {-3, -3, -3};
  box->boxMax = {3, 3, 3};
  target->AddRenderObject(box);
  NextFrame();
  target->CalcBoundingSphere(nullptr, nullptr, nullptr);
  target->CreateBSphereContainer();
  BSphereClass* sphere = target->GetBSphereContainer()->AddSphere({0, 0, 0}, false, 3);
  sphere->SetMeshGeometry(new MeshGeometryClass(sphere, "m"));
  target->SetRadius(3);
  TEngine->SmartTransform(nullptr);
  // The world consists of the target alone. The lambda hands out the address of this vector, so it
  // must stay alive for as long as bullets are stepped.
  std::vector<TBaseRenderUnit*> world{target};
  CollDetectorClass::SetWorldUnitsSource([&world] { return &world; });
  CollDetectorClass::SetUseGrid(false);
  auto* own = new FakeEvent;
  auto* theirs = new FakeEvent;
  target->SetCollisionEvent(theirs);

  IFXConfigBullet* config = nullptr;
  FXConfigurator().CreateBulletConfig(config);
  IFXConfigBullet* out = nullptr;
  config->SetData(ship, "", out, target);
  auto* bullet = static_cast<FXBulletClass*>(Templ("shot")->SpawnEffect2(config));
  ASSERT_NE(bullet, nullptr);
  bullet->SetCollisionEvent(own);
  TEngine->Tick(20);
  // At about 1000 units a second a 20 ms step covers 20 units, and the target's near side is 97
  // away. Ten steps reach 200, so a miss ends the loop and fails the assertion below instead of
  // running on.
  for (int i = 0; i < 10 && !bullet->HitRecord(); ++i) bullet->_Tick(20);
  ASSERT_NE(bullet->HitRecord(), nullptr);
  EXPECT_EQ(bullet->HitRecord()->GetTargetUnit(), target);
  EXPECT_EQ(bullet->Particle()->Color, 0u);
  EXPECT_EQ(own->fired, 1);
  // The bullet's event is told what it hit by way of the target's own event object.
  EXPECT_EQ(own->data, theirs);
  // One helper for each of the three bursts in the "shot" entry. "flash" counts too, although
  // notattached would put its helper on the root in a burst set up directly at a hit.
  EXPECT_EQ(LiveHelpers(target, "coll"), 3);
  void* info = nullptr;
  EXPECT_EQ(bullet->QueryInterface(IID_IBRUCollisionInfo, &info), S_OK);
  // One hit only.
  bullet->_Tick(20);
  EXPECT_EQ(own->fired, 1);
  EXPECT_EQ(LiveHelpers(target, "coll"), 3);
  // The bursts die with their particles; their helpers with them.
  for (Unit* u : *TEngine->Children())
    if (auto* burst = dynamic_cast<FXBurstClass*>(u)) burst->Kill();
  EndFrame();
  EXPECT_EQ(LiveHelpers(target, "coll"), 0);
  // Both events belong to the test, so they are unhooked from the units before being freed;
  // otherwise the units would keep pointers to released objects.
  target->SetCollisionEvent(nullptr);
  bullet->SetCollisionEvent(nullptr);
  own->Free();
  theirs->Free();
  target->Kill();
  EndFrame();
  box->Free();
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(SpawnedEffectsTest, PoorEffectsDropHitBurstsAndExtrasButNotTheFirstHitEffect) {
  // Set before Load, since the bullet template decides while loading whether to keep its list of
  // hit bursts.
  SetPoorFx("1");
  Load();
  auto* shot = static_cast<FXBulletClass*>(Templ("shot"));
  EXPECT_TRUE(shot->HitBursts()->empty());
  Unit* ship = Make(TEngine, "ship");
  IFXConfigBullet* config = nullptr;
  FXConfigurator().CreateBulletConfig(config);
  IFXConfigBullet* out = nullptr;
  config->SetData(ship, "", out, ship);
  auto* bullet = static_cast<FXBulletClass*>(shot->SpawnEffect2(config));
  // Counted after the bullet was spawned, so any difference later comes from the hit effects
  // alone. "empty" suits this: it has no particles, but a spawned one still adds a child to the
  // root.
  const int before = TEngine->ChildCount();
  bullet->SetHitFXs(Templ("empty"), Templ("empty"), Templ("empty"));
  bullet->SetHitFX2(Templ("empty"));
  bullet->SetHitFX3(Templ("empty"));
  EXPECT_EQ(TEngine->ChildCount(), before);
  bullet->SetHitFX1(Templ("empty"));
  EXPECT_EQ(TEngine->ChildCount(), before + 1);
}

// ---------------------------------------------------------------- sounds, spheres, hit marks

TEST_F(SpawnedEffectsTest, SoundSpeedsAreSqueezedBelowAbout800) {
  struct Case {
    float speed, heard;
  };
  // The expected pairs fit 800 * (2 / pi) * atan(v / 300): 300 gives 400, 3000 gives about 749 and
  // a million just under 800. Low speeds are raised and high ones flatten out below the limit. The
  // tolerance is 2 percent of the expected value.
  for (const Case& c : {Case{300, 400}, Case{3000, 750}, Case{1e6f, 800}}) {
    const D3DVECTOR v = FXSoundClass::SqueezeVelocity({0, c.speed, 0});
    EXPECT_NEAR(v.y, c.heard, c.heard * 0.02f) << c.speed;
    EXPECT_LT(v.y, 801.0f);
  }
  // A zero vector has no direction to scale along. A division by its length would give NaN, which
  // fails this comparison because NaN equals nothing.
  const D3DVECTOR zero = FXSoundClass::SqueezeVelocity({0, 0, 0});
  EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
}

TEST_F(SpawnedEffectsTest, BadSoundIntegersFallBackToTheirDefaults) {
  Load();
  auto* hum = static_cast<FXSoundClass*>(Templ("hum"));
  EXPECT_TRUE(hum->Loop());
  // The entry has priority = "x", which is not a number and becomes 1 without a message. Both
  // ranges are absent from the entry and take their defaults as well.
  EXPECT_EQ(hum->Priority(), 1);
  EXPECT_EQ(hum->MinRange(), 100);
  EXPECT_EQ(hum->MaxRange(), 1000);
  EXPECT_EQ(hum->FileName(), "hum.wav");
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SpawnedEffectsTest, ASphereLightsItsMaterialFromColourAndOpacityAndScalesByItsRadius) {
  Load();
  auto* sphere = static_cast<FXSphereClass*>(Templ("bubble"));
  // Without a model only the scale is set.
  EXPECT_FLOAT_EQ(sphere->GetLocalMatrix()._11, 10);
  EXPECT_FLOAT_EQ(sphere->GetLocalMatrix()._33, 10);
  // Each channel is 0x80 = 128, and 128 * 0.5 = 64 = 0x40. Opacity goes into the colour channels
  // while alpha stays full.
  EXPECT_EQ(ScaleColor(sphere->Color(), sphere->Opacity()), 0xFF404040u) << "64/255, alpha 1";
}

TEST_F(SpawnedEffectsTest, AHitMarkLiesOnTheSurfaceAndFadesInThenOut) {
  Load();
  Unit* hull = Make(TEngine, "hull");
  PlaceAndDraw(hull, {0, 0, 50});
  auto* info = new CollisionInformatorClass(TEngine, hull, {0, 0, 45}, {0, 0, -1});
  IFXConfigDefect* config = nullptr;
  FXConfigurator().CreateDefectConfig(config);
  IFXConfigDefect* out = nullptr;
  config->SetData(hull, info, out, 2.0f);
  auto* mark = static_cast<FXDefectClass*>(Templ("mark")->SpawnEffect2(config));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->Parent(), hull);
  EXPECT_FLOAT_EQ(mark->GetSize(), 8) << "size times the configurator's factor";
  const D3DMATRIX& m = mark->GetMatrix();
  // The absolute value leaves open which way the axis points along the normal.
  EXPECT_NEAR(std::fabs(m._33), 1, 1e-4f) << "the third axis is the normal";
  // This is the world position of the hit, not the offset of -5 from the hull that the mark is
  // attached to.
  EXPECT_NEAR(m._43, 45, 1e-4f);
  // Rises from transparent to opaque red over 0.5 s, falls back over 2 s, then dies.
  std::vector<std::pair<float, uint32_t>> alphaAfter;
  float t = 0;
  // Each tick shows the colour for the age before it adds its time, so the ages seen are 0, 0,
  // 250, 500, 1000 and 2000 ms. Rising over 500 ms gives 0, 0, 128 and 255; falling over the next
  // 2000 ms gives 255 * 0.75 = 191 and 255 * 0.25 = 64.
  const float steps[] = {0, 250, 250, 500, 1000, 500};
  for (float dt : steps) {
    mark->Tick(dt);
    t += dt;
    alphaAfter.push_back({t, mark->GetColor() >> 24});
  }
  EXPECT_EQ(alphaAfter[0].second, 0u);
  EXPECT_EQ(alphaAfter[1].second, 0u) << "colour of the step's start: still transparent at 0";
  EXPECT_NEAR(double(alphaAfter[2].second), 128, 2);
  EXPECT_EQ(alphaAfter[3].second, 255u);
  EXPECT_NEAR(double(alphaAfter[4].second), 191, 2);
  EXPECT_NEAR(double(alphaAfter[5].second), 64, 2);
  // The age is now 2500 ms, exactly the rise plus the fall, and the mark is still alive; the
  // following tick ends it.
  EXPECT_FALSE(mark->_Is(BRU_KILLED));
  mark->Tick(100);
  EXPECT_TRUE(mark->_Is(BRU_KILLED));
  EXPECT_EQ(mark->GetColor() & 0xFFFFFFu, 0xFF0000u);
  info->Free();
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

TEST_F(SpawnedEffectsTest, ADirectedMeshAimsAtThePlayersShipOnlyWhenThereIsOne) {
  // Adds one more entry to the table SetUp has filled, so it has to run before the templates are
  // loaded.
  LuaMachine->RunCommand(
      R"(fx.beam = { type = "directed_mesh", id = "beam", LifeTime = "1", meshname = "none", sounds = {} })");
  LoadFXTemplates();
  // There is no mesh entry here: that is logged, and the effect still works.
  ASSERT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  EXPECT_EQ(Templ("beam")->ChildCount(), 0) << "no parts";
  Unit* ship = Make(TEngine, "ship");
  PlaceAndDraw(ship, {0, 0, 0});
  static Unit* g_player = nullptr;
  // The static's initialiser runs once per process, so a repeated run of the test would start with
  // the pointer of the previous one. The lambda needs a static because it captures nothing.
  g_player = nullptr;
  SetPlayerShipUnitSource([] { return g_player; });
  Unit* other = Make(TEngine, "other");
  // Item 4 names `other` as the destination. Without a player ship it is ignored and the mesh has
  // no aim at all.
  auto* none = static_cast<FXDirectedMeshClass*>(Spawn({"", Id(Templ("beam")), Id(ship), "", Id(other)}));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Destination(), nullptr) << "no player ship: no aim";
  g_player = Make(TEngine, "player");
  PlaceAndDraw(g_player, {0, 100, 0});
  auto* aimed = static_cast<FXDirectedMeshClass*>(Spawn({"", Id(Templ("beam")), Id(ship), "", Id(other)}));
  ASSERT_NE(aimed->Destination(), nullptr);
  TBaseRenderUnit* followed = nullptr;
  aimed->Destination()->GetTarget(followed);
  EXPECT_EQ(followed, g_player) << "the player's ship, whatever the list names";
  // The player is at y = 100 straight above the ship, so the direction is +y. The first matrix row
  // is the first axis, and its y part must be 1.
  EXPECT_NEAR(aimed->GetWorldMatrix()._12, 1, 1e-4f) << "its first axis points at the player";
  // Taken out before teardown releases the player unit that the source would still return.
  SetPlayerShipUnitSource(nullptr);
  // Ends with its life.
  aimed->Tick(1100);
  EXPECT_TRUE(aimed->_Is(BRU_KILLED));
  EXPECT_TRUE(sink.boxes.empty()) << Texts()[0];
}

}  // namespace
