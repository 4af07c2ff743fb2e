// Lamps and their pulse, engine jets and their ribbons, and the nozzles controller that
// makes both for a ship.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "physics/BaseAIUnit.h"
#include "scene/BRUMan.h"
#include "scene/DynamicPosition.h"
#include "scene/EnvironmentClass.h"
#include "scene/FXBase.h"
#include "scene/FXJet.h"
#include "scene/FXParticle.h"
#include "scene/LampClass.h"
#include "scene/Nozzles.h"
#include "scene/RenderOps.h"
#include "scene/SpritesRendererDR.h"
#include "SceneTestSupport.h"

namespace {

using scenetest::SceneTest;

// Drives lamps, jets and the nozzles controller through ticks and draws, with script templates and
// mesh entries made up by the tests. The fixture loads a small fx table, answers ini and nozzle
// questions from globals that a test may change at any time, and provides ships whose speed comes
// from a physics unit. Jets follow such a ship and derive the age of their points from its speed;
// lamps pass their value on to a glow particle; the controller reads the nozzle list and creates
// both. Teardown runs in a fixed order, because units, templates, pools and the script machine
// depend on one another.
constexpr float kPi = 3.141592653589793f;

using scenetest::kScriptHelpers;

// The ini switches and the "nozzles" lists of mesh entries, as the game's tree answers them.
std::map<std::string, std::string> g_ini;
// One map per nozzle, in list order. A key left out is answered with an empty string.
std::vector<std::map<std::string, std::string>> g_nozzles;
// Units draw only while an environment exists.
TBaseRenderUnit* g_environment = nullptr;
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}

// The lambdas capture nothing and read the globals on each call, so a test can change a switch or
// the nozzle list without installing the access again.
MeshEntryAccess TestAccess() {
  MeshEntryAccess a;
  a.iniParam = [](const std::string& name) {
    auto it = g_ini.find(name);
    return it == g_ini.end() ? std::string() : it->second;
  };
  // Only "ship" has an entry; 0 stands for no entry, so every other name finds nothing.
  a.findEntry = [](const std::string& name) -> uint32_t { return name == "ship" ? 1 : 0; };
  a.listCount = [](uint32_t, const std::string& list) { return list == "nozzles" ? int(g_nozzles.size()) : 0; };
  a.readListParam = [](uint32_t, const std::string& list, int i, const std::string& key) {
    // An unknown list or an index out of range is answered like a missing key, with an empty
    // string.
    if (list != "nozzles" || i < 0 || size_t(i) >= g_nozzles.size()) return std::string();
    auto it = g_nozzles[size_t(i)].find(key);
    return it == g_nozzles[size_t(i)].end() ? std::string() : it->second;
  };
  return a;
}

class JetsLampsTest : public SceneTest {
 protected:
  // The order matters: the access and the script machine must be in place before the templates are
  // loaded from the fx table, and the environment must exist before the engine's first frame.
  void SetUp() override {
    SceneTest::SetUp();
    // Assigned anew for each test, so a switch changed by one test does not reach the next.
    g_ini = {{"poorfx", "0"}, {"nozzlesEnable", "1"}};
    g_nozzles.clear();
    SetMeshEntryAccess(TestAccess());
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    LuaMachine->RunCommand(kScriptHelpers);
    // The four templates cover the cases needed: the lamp glow, a plain particle, a ribbon jet,
    // and a particle that a nozzle wrongly names as its jet.
    LuaMachine->RunCommand(R"(
      fx = {}
      fx.fx_simple_lamp = { type = "particle_alpha", id = "fx_simple_lamp", sounds = {} }
      fx.spark = { type = "particle", id = "spark", sounds = {} }
      fx.fx_demo_jet = { type = "nozzlejet", id = "fx_demo_jet", lifetime = 2, thickness = 10,
                         color = "80FF8040", sounds = {} }
      fx.not_a_jet = { type = "particle", id = "not_a_jet", sounds = {} }
    )");
    LoadFXTemplates();
    g_environment = Make(nullptr, "environment");
    RE_SetEnvironmentQuery(&AnswerEnvironment);
    TEngine->Render();  // the frame notes that the environment exists
  }
  void TearDown() override {
    // The query goes first, so nothing drawn or freed from here on can reach the environment unit
    // through it.
    RE_SetEnvironmentQuery(nullptr);
    g_environment = nullptr;
    // What the tests hung under the engine (ships, jets, the sprite renderers) goes the
    // way a frame's cleanup takes it.
    if (TEngine->Children())
      for (TBaseRenderUnit* child : *TEngine->Children())
        if (child) child->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    // The units under the engine are destroyed while the templates, the pools and the script
    // machine still exist.
    EODestroyManager().Process();
    scenetest::FreeEffectTemplates();
    SceneTest::TearDown();
    // The pools are released only after the base class has freed the test's units, and the queue
    // is processed once more for what that leaves behind.
    FreeBRUMan();
    EODestroyManager().Process();
    delete LuaMachine;
    LuaMachine = nullptr;
    // An empty access replaces the test's one, so nothing reads these globals after the test.
    SetMeshEntryAccess(MeshEntryAccess());
  }
  TLampClass* MakeLamp(TBaseRenderUnit* parent) {
    TLampClass* lamp = parent->AddLamp("l", {0, 0, 0}, 10.0f);
    lamp->SetViewportID(viewport);
    return lamp;
  }
  // A ship with a physics unit at `at` moving with `v`.
  TBaseRenderUnit* MakeShip(const D3DVECTOR& at, const D3DVECTOR& v, TBaseRenderUnit* parent = nullptr) {
    TBaseRenderUnit* ship = Make(parent, "ship");
    auto* physics = new BaseAIUnitClass();
    physics->SetOwnerBRU(ship);
    ship->SetBPU(physics);
    ship->SetVisible(true);
    Move(ship, at, v);
    return ship;
  }
  // The velocity is set before the ship is placed and drawn, so whatever looks at the ship then
  // sees speed and position that belong together.
  static void Move(TBaseRenderUnit* ship, const D3DVECTOR& at, const D3DVECTOR& v) {
    BaseAIUnitClass* physics = nullptr;
    if (ship->GetBPU(physics)) physics->SetVelocity(v);
    scenetest::PlaceAndDraw(ship, at);
  }
  // A jet under the engine root following the unit.
  FXJetClass* MakeJet(TBaseRenderUnit* follow, float life = 5.0f) {
    auto* jet = static_cast<FXJetClass*>(BRUMan().CreateJet(TEngine));
    TEngine->AddChild(jet);
    jet->SetViewportID(viewport);
    jet->SetLifeTime(life);
    jet->SetColor(0x80FFFFFF);
    FXDescrStruct d;
    d.JetBRU = follow;
    jet->SetFromDescStruct(&d);
    return jet;
  }
  // Counts the sprites waiting in the engine's depth-sorted renderer. The renderer may not exist
  // yet, which counts as none.
  size_t SpritesHanded() {
    auto* ops = static_cast<RenderOpsClass*>(TEngine->GetRenderOps()->GetSelf());
    size_t n = 0;
    if (ops->DepthSorted()) n += static_cast<SpritesRendererDRClass*>(ops->DepthSorted()->GetSelf())->ClientCount();
    return n;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }
};

// ---------------------------------------------------------------- lamps

TEST_F(JetsLampsTest, LampValuesFollowTheirMode) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  struct Case {
    const char* name;
    char mode;  // s sinus, b blink, f flicker, t static
    float frequency, phase, tickMs, value;
  };
  // Phase after the tick = phase + frequency × tick × 2π / 1000.
  const Case cases[] = {
      {"sinus at 0", 's', 1, 0, 0, 1.0f},
      {"sinus at pi", 's', 1, kPi, 0, 0.0f},
      {"sinus a quarter on", 's', 1, 0, 250, 0.5f},
      {"blink in the first half", 'b', 1, 0, 400, 0.0f},
      {"blink in the second half", 'b', 1, 0, 600, 1.0f},
      {"frequency 0 keeps its phase", 's', 0, kPi / 2, 1000, 0.5f},
      {"static keeps the value", 't', 1, 0, 400, 0.3f},
      {"flicker keeps the value", 'f', 1, 0, 400, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLampClass* lamp = MakeLamp(ship);
    // A value that neither sinus nor blink gives in these cases, so it shows whether the static
    // and flicker modes leave it alone.
    lamp->SetValue(0.3f);
    // Nothing is called for 's', because a new lamp is already in sinus mode.
    if (c.mode == 'b') lamp->SetBlink();
    if (c.mode == 't') lamp->SetStatic();
    if (c.mode == 'f') lamp->SetFlicker(0.5f);
    lamp->SetFrequency(c.frequency);
    lamp->SetPhase(c.phase);
    lamp->Tick(c.tickMs);
    EXPECT_NEAR(lamp->GetValue(), c.value, 1e-4f);
    // The glow shows the lamp colour scaled by the value.
    EXPECT_EQ(lamp->GetParticle()->GetColor(), ScaleColor(lamp->GetColor(), lamp->GetValue()));
  }
}

TEST_F(JetsLampsTest, PhaseWrapsIntoOneTurnAndPauseHoldsIt) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  TLampClass* lamp = MakeLamp(ship);
  lamp->SetPhase(-1.0f);
  lamp->Tick(1.0f);
  // The phase goes from -1 by a small step to just above -1, and one full turn is added, so it
  // ends slightly above 2π - 1.
  EXPECT_GT(lamp->GetPhase(), 2 * kPi - 1.0f);
  EXPECT_LE(lamp->GetPhase(), 2 * kPi);
  lamp->SetPhase(2 * kPi);
  // With frequency 0 the tick adds nothing, so only the wrapping rule acts on the phase. Exactly
  // 2π is still inside the range.
  lamp->SetFrequency(0);
  lamp->Tick(10.0f);
  EXPECT_EQ(lamp->GetPhase(), 2 * kPi) << "a full turn stays";
  scenetest::g_paused = true;
  lamp->SetFrequency(1);
  lamp->SetPhase(1.0f);
  lamp->SetValue(0.25f);
  // Unpaused, 100 ms at frequency 1 would move the phase by about 0.63 and compute a new value.
  // Under pause both must stay exactly equal.
  lamp->Tick(100.0f);
  EXPECT_EQ(lamp->GetPhase(), 1.0f);
  EXPECT_EQ(lamp->GetValue(), 0.25f);
  // The pause is a global switch, so it is put back before the test ends.
  scenetest::g_paused = false;
}

// Replaces the random source with one fixed number, so a flicker has a predictable size.
class FixedRandom : public IMathRandom {
 public:
  explicit FixedRandom(double r) : r_(r) {}
  double Real() override { return r_; }
  int32_t Whole(int32_t) override { return 0; }

 private:
  double r_;
};

TEST_F(JetsLampsTest, FlickerSizesStayWithinTheAmplitude) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  TLampClass* lamp = MakeLamp(ship);
  lamp->SetSize(20);
  lamp->SetFlicker(0.5f);
  for (double r : {0.0, 0.5, 0.999999}) {
    FixedRandom random(r);
    SetMathRandom(&random);
    lamp->Flicker();
    // The source is a local of the loop, so it is taken out again before it goes out of scope.
    SetMathRandom(nullptr);
    // The size is multiplied by 1 plus an offset between -0.5 and 0.5. With size 20, r = 0 gives
    // 10, r = 0.5 gives 20 and r just below 1 gives almost 30.
    EXPECT_NEAR(lamp->GetParticle()->GetSize(), 20 * (r * 1.0 - 0.5 + 1), 1e-3) << r;
    EXPECT_GE(lamp->GetParticle()->GetSize(), 10.0f);
    EXPECT_LT(lamp->GetParticle()->GetSize(), 30.0f);
    // The flicker changes the glow and not the lamp's own size; otherwise each flicker would start
    // from the last one and the size would drift.
    EXPECT_EQ(lamp->GetSize(), 20.0f);
  }
  // A full turn of a flickering lamp flickers once.
  FixedRandom high(0.999999);
  SetMathRandom(&high);
  lamp->SetPhase(0);
  lamp->SetFrequency(1);
  // 1000 ms at frequency 1 is exactly one turn from phase 0, and completing the turn triggers the
  // flicker.
  lamp->Tick(1000.0f);
  SetMathRandom(nullptr);
  EXPECT_NEAR(lamp->GetParticle()->GetSize(), 30.0f, 1e-3);
}

TEST_F(JetsLampsTest, LampsDrawOnlyWhenBrightAndInView) {
  TBaseRenderUnit* ship = Make(TEngine, "ship");  // sprites go to the engine's renderers
  struct Case {
    float value;
    D3DVECTOR at;
    bool drawn;
  };
  // A value of exactly 0.001 is still too faint and 0.0011 is enough. The other two lamps are
  // bright, but one is behind the viewer and one far to the side.
  const Case cases[] = {{0.001f, {0, 0, 50}, false},
                        {0.0011f, {0, 0, 50}, true},
                        {1.0f, {0, 0, -50}, false},
                        {1.0f, {500, 0, 50}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.at.x << "," << c.at.z);
    TLampClass* lamp = MakeLamp(ship);
    lamp->SetValue(c.value);
    // A faint glow rounds to black, which the sprite itself would skip: full white shows
    // the lamp's own threshold.
    lamp->GetParticle()->SetColor(0xFFFFFFFF);
    scenetest::PlaceAndDraw(lamp, c.at);
    lamp->RenderInList(0, BRU_PASS_OPAQUE);
    EXPECT_EQ(SpritesHanded(), 0u) << "never in the opaque pass";
    lamp->RenderInList(0, BRU_PASS_BLENDED);
    EXPECT_EQ(SpritesHanded(), c.drawn ? 1u : 0u);
    // The frame takes the waiting sprites, so the count starts at 0 again for the next case.
    TEngine->Render();
    // The lamp is killed so that it cannot hand over a sprite during later cases.
    lamp->Kill();
  }
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
}

TEST_F(JetsLampsTest, AFollowingLampStaysWhereItsUnitWasLastSeen) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  TBaseRenderUnit* beacon = Make(nullptr, "beacon");
  TLampClass* lamp = MakeLamp(ship);
  scenetest::PlaceAndDraw(lamp, {0, 0, 50});
  scenetest::PlaceAndDraw(beacon, {5, 0, 60});
  lamp->AttachTo(beacon);
  // A following lamp takes over its unit's position while it is drawn, so a draw is needed before
  // the position can be checked.
  lamp->RenderInList(0, BRU_PASS_BLENDED);
  EXPECT_EQ(lamp->GetPosition().x, 5.0f);
  EXPECT_EQ(lamp->GetPosition().z, 60.0f);
  // The test frees the beacon itself, so it must leave the roots first or the teardown would free
  // it again.
  roots.erase(std::find(roots.begin(), roots.end(), beacon));
  beacon->TBaseRenderUnit::DiscardBRU();
  beacon->Free();
  EODestroyManager().Process();
  // The lamp is moved away on purpose. Drawing puts it back to (5, 0, 60), which shows that it
  // remembers the last position and no longer needs the unit.
  lamp->SetWorldPosition({0, 0, 50});
  lamp->RenderInList(0, BRU_PASS_BLENDED);
  EXPECT_EQ(lamp->GetPosition().x, 5.0f);
  EXPECT_EQ(lamp->GetPosition().z, 60.0f);
  TEngine->Render();
}

TEST_F(JetsLampsTest, ACopiedLampGlowsWithItsOwnCopyOfTheGlow) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  TLampClass* lamp = MakeLamp(ship);
  lamp->SetColor(0xFF0000);
  lamp->SetDynamic(2);
  auto* copy = static_cast<TLampClass*>(lamp->CreateCopy(lamp->GetClass(), ship));
  // The copy was made for the ship but is not yet in its child list; adding it lets the ship's
  // teardown reach it.
  ship->AddChild(copy);
  ASSERT_NE(copy->GetParticle(), nullptr);
  EXPECT_NE(copy->GetParticle(), lamp->GetParticle());
  EXPECT_EQ(copy->GetParticle()->Parent(), copy);
  EXPECT_EQ(copy->GetColor(), 0xFF0000u);
  EXPECT_EQ(copy->GetDynamic(), 2.0f);
  // Kept to show that changing the copy's value does not recolour the original's glow, as a shared
  // particle would.
  const D3DCOLOR before = lamp->GetParticle()->GetColor();
  copy->SetValue(0.5f);
  EXPECT_EQ(copy->GetParticle()->GetColor(), ScaleColor(0xFF0000, 0.5f));
  EXPECT_EQ(lamp->GetParticle()->GetColor(), before) << "the original keeps its glow";
}

// ---------------------------------------------------------------- jets

TEST_F(JetsLampsTest, PointAgesComeFromTheSourceSpeed) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 10});
  FXJetClass* jet = MakeJet(ship, 5.0f);
  struct Case {
    D3DVECTOR velocity, point;
    float left;
  };
  // Age: the time the source needed from the point to where it is; a resting source
  // gives the whole life, so its points are gone at once.
  const Case cases[] = {{{0, 0, 10}, {0, 0, -20}, 3.0f},
                        {{0, 0, 10}, {0, 0, 0}, 5.0f},
                        {{0, 0, 40}, {0, 0, -20}, 4.5f},
                        {{0, 0, 0}, {0, 0, -20}, 0.0f}};
  for (const Case& c : cases) {
    Move(ship, {0, 0, 0}, c.velocity);
    ASSERT_TRUE(jet->AddPoint(c.point));
    EXPECT_NEAR(jet->Points().back().left, c.left, 1e-4f);
    EXPECT_EQ(jet->Points().back().total, 5.0f);
  }
  EXPECT_EQ(jet->Points()[0].colour, 0x00FFFFFFu) << "the first point is transparent";
  EXPECT_EQ(jet->Points()[1].colour, 0x80FFFFFFu);
  EXPECT_EQ(jet->SpawnedCount(), 4u);
  // Ageing fades by the life left and the jet's alpha, then drops the expired in order.
  jet->AgePoints(1000.0f);
  ASSERT_EQ(jet->Points().size(), 3u);
  // The colour is made from the life before this tick was taken off, so it uses 3 of 5 although 2
  // are left afterwards. It also starts from the jet's colour, so the point that was transparent
  // at first becomes visible.
  EXPECT_EQ(jet->Points()[0].colour, ScaleColor(0x80FFFFFF, (128 / 255.0f) * (3.0f / 5.0f)));
  EXPECT_NEAR(jet->Points()[0].left, 2.0f, 1e-4f);
  EXPECT_NEAR(jet->Points()[1].left, 4.0f, 1e-4f);
  EXPECT_NEAR(jet->Points()[2].left, 3.5f, 1e-4f);
  // The lives 2, 4 and 3.5 lose 3 seconds: the first drops below 0 and goes, the others keep 1 and
  // 0.5.
  jet->AgePoints(3000.0f);
  ASSERT_EQ(jet->Points().size(), 2u);
  EXPECT_NEAR(jet->Points()[0].left, 1.0f, 1e-4f);
  EXPECT_NEAR(jet->Points()[1].left, 0.5f, 1e-4f);
}

TEST_F(JetsLampsTest, ARibbonKeepsAtMostFiftyPoints) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 10});
  // The long life keeps points from expiring during the 60 short ticks, so only the cap limits
  // their number.
  FXJetClass* jet = MakeJet(ship, 100.0f);
  for (int i = 0; i < 60; ++i) {
    Move(ship, {0, 0, float(i)}, {0, 0, 10});
    jet->Tick(10.0f);
  }
  EXPECT_EQ(jet->Points().size(), FXJetClass::kMaxPoints);
  EXPECT_EQ(jet->SpawnedCount(), 50u);
  // The points lie at z = 0 to 49. A full ribbon refuses new points instead of pushing out the
  // oldest.
  EXPECT_EQ(jet->Points().back().position.z, 49.0f) << "the newest points are not made";
  // Nozzles switched off: jets do not tick at all.
  g_ini["nozzlesEnable"] = "0";
  jet->AgePoints(0);
  const float before = jet->Points()[0].left;
  // A tick of 1000 ms would take a whole second off the life, so an equal value means the jet did
  // not age at all.
  jet->Tick(1000.0f);
  EXPECT_EQ(jet->Points()[0].left, before);
  g_ini["nozzlesEnable"] = "1";
  scenetest::g_paused = true;
  jet->Tick(1000.0f);
  EXPECT_EQ(jet->Points()[0].left, before);
  scenetest::g_paused = false;
}

TEST_F(JetsLampsTest, PointsAlongThePathAndNoneAcrossAJump) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 10});
  FXJetClass* jet = MakeJet(ship, 100.0f);  // thickness 10: a point every 5 units
  // Points are laid along the path only while this flag is set; the test clears it further down.
  jet->SetFlags(BRU_JETEMIT);
  Move(ship, {0, 0, 12}, {0, 0, 10});
  jet->UpdateAlongPath(0);
  // Laying starts at z = 0 in steps of 5, so a path up to 12 gets points at 5 and 10. The
  // remaining 2 units stay for the next update, because the last spawn position stops at 10 and
  // not at the ship.
  ASSERT_EQ(jet->Points().size(), 2u);
  EXPECT_EQ(jet->Points()[0].position.z, 5.0f);
  EXPECT_EQ(jet->Points()[1].position.z, 10.0f);
  EXPECT_EQ(jet->LastSpawnPos().z, 10.0f);
  EXPECT_EQ(jet->SpawnSpacing(), 5.0f);
  Move(ship, {0, 0, 110}, {0, 0, 10});
  jet->UpdateAlongPath(0);
  EXPECT_EQ(jet->Points().size(), 2u) << "a jump of 100 or more lays none";
  // The start moves to the new place in spite of the jump. Otherwise the next short move would
  // again measure the whole gap.
  EXPECT_EQ(jet->LastSpawnPos().z, 110.0f);
  Move(ship, {0, 0, 112}, {0, 0, 10});
  jet->UpdateAlongPath(0);
  EXPECT_EQ(jet->Points().size(), 2u) << "less than the spacing";
  jet->ClearFlags(BRU_JETEMIT);
  Move(ship, {0, 0, 140}, {0, 0, 10});
  jet->UpdateAlongPath(0);
  EXPECT_EQ(jet->Points().size(), 2u) << "a jet that does not emit lays none";
  // A jet that is switched off still keeps up with its source, so switching it on again does not
  // fill the path flown in between.
  EXPECT_EQ(jet->LastSpawnPos().z, 140.0f);
  jet->SetFlags(BRU_JETEMIT);
  ship->SetVisible(false);
  // The distance from 140 to 160 would be enough for points, so their absence is due to the hidden
  // source.
  Move(ship, {0, 0, 160}, {0, 0, 10});
  jet->UpdateAlongPath(0);
  EXPECT_EQ(jet->Points().size(), 2u) << "a hidden source lays none";
}

TEST_F(JetsLampsTest, AParticleJetAtRestSpawnsOnlyBelowItsFullLife) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 0});
  FXJetClass* jet = MakeJet(ship, 2.0f);
  jet->SetParticleTemplate(TBaseRenderUnit::FindFXTemplate("spark", nullptr));
  // Picks the particles out of the jet's children. The list may be null, and a null slot falls
  // through because dynamic_cast gives null for it.
  auto particles = [&] {
    std::vector<FXParticleClass*> list;
    if (jet->Children())
      for (TBaseRenderUnit* c : *jet->Children())
        if (auto* p = dynamic_cast<FXParticleClass*>(c)) list.push_back(p);
    return list;
  };
  EXPECT_FALSE(jet->AddPoint({0, 0, 0}));
  EXPECT_TRUE(particles().empty()) << "at full life the age is the whole life";
  // Half power cuts the life of 2 to 1, and a point at the resting nozzle now gets a particle with
  // 1 second left.
  jet->SetPower(0.5f, 0.1f);
  jet->AddPoint({0, 0, 0});
  ASSERT_EQ(particles().size(), 1u);
  EXPECT_NEAR(particles()[0]->LifeLeft(), 1.0f, 1e-4f);
  EXPECT_EQ(particles()[0]->StartColor(), 0x80FFFFFFu);
  // With a particle template the jet spawns child units and the ribbon stays empty.
  EXPECT_TRUE(jet->Points().empty());
}

TEST_F(JetsLampsTest, AFinishedJetLivesWhileItsSourceDoes) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 10});
  FXJetClass* jet = MakeJet(ship, 100.0f);
  jet->SetFlags(BRU_JETEMIT | BRU_JETFINISH);
  // Drawing is where a finishing jet acts: it stops emitting at once, but ends only when both its
  // ribbon and its source are gone.
  jet->RenderSelf();
  EXPECT_FALSE(jet->_Is(BRU_JETEMIT));
  EXPECT_FALSE(jet->_Is(BRU_KILLED)) << "its source is still there";
  // The ship goes: the jet hears it, and with no ribbon left it ends.
  roots.erase(std::find(roots.begin(), roots.end(), ship));
  ship->TBaseRenderUnit::DiscardBRU();
  ship->Free();
  EODestroyManager().Process();
  EXPECT_EQ(jet->Source(), nullptr);
  EXPECT_TRUE(jet->_Is(BRU_JETFINISH));
  jet->RenderSelf();
  EXPECT_TRUE(jet->_Is(BRU_KILLED));
}

TEST_F(JetsLampsTest, ARecycledJetStartsEmpty) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 10});
  FXJetClass* jet = MakeJet(ship, 100.0f);
  jet->AddPoint({0, 0, -5});
  jet->AddPoint({0, 0, -1});
  TEngine->RemoveChild(jet);
  // False means that the jet went back to its pool, so the caller must not call Free on it.
  EXPECT_FALSE(jet->DiscardBRU()) << "pooled jets are not released";
  EXPECT_TRUE(jet->Points().empty());
  auto* again = static_cast<FXJetClass*>(BRUMan().CreateJet(TEngine));
  EXPECT_TRUE(again->Points().empty());
  // A jet from the pool must not keep the unit it followed before, which may be gone by the time
  // it is used again.
  EXPECT_EQ(again->Source(), nullptr);
  TEngine->AddChild(again);
}

TEST_F(JetsLampsTest, SegmentsDropShortStepsAndFillQuadsRightThenLeft) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 0});
  FXJetClass* jet = MakeJet(ship, 100.0f);
  // At speed 1 the age in seconds equals the distance, at most 40 of a life of 100, so no point is
  // lost to ageing.
  Move(ship, {0, 0, 0}, {0, 1, 0});
  // Oldest first; the step of 5 is shorter than 10 and is dropped.
  for (float y : {0.0f, 5.0f, 20.0f, 40.0f}) jet->AddPoint({0, y, 0});
  // With an identity view the viewer looks along z. A ribbon running along y then has its width
  // along x, which keeps the expected numbers simple.
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1;
  jet->BuildSegments(identity);
  const std::vector<JetSegment>& s = jet->Segments();
  ASSERT_EQ(s.size(), 3u);
  // The segments run from the newest point to the oldest, the reverse of the order in which the
  // points were added.
  const float ys[] = {40, 20, 0};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].position.y, ys[i]);
    EXPECT_NEAR(s[i].side.x, -1.0f, 1e-6f);
    EXPECT_NEAR(s[i].left.x, -10.0f, 1e-5f);
    EXPECT_NEAR(s[i].right.x, 10.0f, 1e-5f);
    EXPECT_EQ(s[i].halfWidth, 10.0f);
  }
  // Directions are smoothed: -17.5 is the mean of the steps -20 and -15, and -11.25 the mean of
  // -17.5 and the last step of -5.
  EXPECT_NEAR(s[1].direction.y, -17.5f, 1e-5f);
  EXPECT_NEAR(s[2].direction.y, -11.25f, 1e-5f);
  JetVertex v[8];
  // Three segments give two quads, one between each pair of neighbours. The corners go right, next
  // right, next left, left, so neighbouring quads share an edge.
  ASSERT_EQ(FXJetClass::FillRibbon(s, 300, v), 2);
  const float expect[8][2] = {{10, 40}, {10, 20}, {-10, 20}, {-10, 40}, {10, 20}, {10, 0}, {-10, 0}, {-10, 20}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(v[i].x, expect[i][0], 1e-5f) << i;
    EXPECT_NEAR(v[i].y, expect[i][1], 1e-5f) << i;
  }
  EXPECT_EQ(v[0].colour, s[0].colour);
  EXPECT_EQ(v[1].colour, s[1].colour);
  // The second argument is the room in quads, not vertices. The rest of the ribbon is left out
  // instead of written past the buffer.
  EXPECT_EQ(FXJetClass::FillRibbon(s, 1, v), 1) << "no more quads than the buffer holds";
  // One segment has no neighbour to make a quad with.
  EXPECT_EQ(FXJetClass::FillRibbon({s[0]}, 300, v), 0);
  // A step straight towards the viewer has no side and is dropped.
  TBaseRenderUnit* ship2 = MakeShip({0, 0, 0}, {0, 0, 1});
  FXJetClass* jet2 = MakeJet(ship2, 100.0f);
  jet2->AddPoint({0, 0, 0});
  jet2->AddPoint({0, 0, 30});
  jet2->BuildSegments(identity);
  EXPECT_TRUE(jet2->Segments().empty());
}

// ---------------------------------------------------------------- nozzles

TEST_F(JetsLampsTest, NozzlesMakeKeyedJetsAndLampsFromTheEntry) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 0}, TEngine);
  ship->AddHelper("n", {0, 0, -10});
  // The first nozzle relies on the template, the second brings its own colour, size and flicker
  // values, and the third names no effect and so gets a lamp without a jet.
  g_nozzles = {{{"helper_name", "n"}, {"fx_name", "fx_demo_jet"}},
               {{"helper_name", "n"}, {"fx_name", "fx_demo_jet"}, {"color", "80FF0000"}, {"size", "7"},
                {"percents", "40"}, {"frequency", "3"}},
               {{"helper_name", "n"}, {"fx_name", ""}, {"size", "6"}}};
  auto* nozzles = new NozzlesController(ship);
  nozzles->CreateNozzles("ship", nullptr);
  ASSERT_EQ(nozzles->GetJets()->size(), 2u);
  const NozzleJetRecord* second = (*nozzles->GetJets())[1];
  // Nozzles may share a helper, so the key is the helper's name with a number behind it; the name
  // alone would not tell the first two apart.
  EXPECT_EQ(second->Key, "n2");
  ASSERT_NE(second->Jet, nullptr);
  EXPECT_EQ(second->Jet->Parent(), TEngine) << "jets hang under the engine root";
  EXPECT_TRUE(second->Jet->_Is(BRU_JETEMIT));
  EXPECT_EQ(static_cast<FXJetClass*>(second->Jet)->GetThickness(), 10.0f);
  // The key is matched without regard to case. Only the jet with that key stops, and the first one
  // goes on emitting.
  nozzles->EnableJet("N2", false);
  EXPECT_FALSE(second->Jet->_Is(BRU_JETEMIT));
  EXPECT_FALSE(second->Enabled);
  EXPECT_TRUE((*nozzles->GetJets())[0]->Jet->_Is(BRU_JETEMIT));
  // Three lamps, one per nozzle; the coloured one takes its values from the entry.
  ASSERT_EQ(nozzles->GetLamps()->size(), 3u);
  TLampClass* coloured = (*nozzles->GetLamps())[1];
  EXPECT_EQ(coloured->GetColor(), 0x80FF0000u);
  // The base value comes from the colour's alpha: 0x80 is 128 of 255, about 0.5.
  EXPECT_NEAR(coloured->GetBaseValue(), 128 / 255.0f, 1e-6f);
  EXPECT_EQ(coloured->GetSize(), 7.0f);
  EXPECT_EQ(coloured->GetFrequency(), 3.0f);
  EXPECT_NEAR(coloured->GetAmplitude(), 0.4f, 1e-6f);
  EXPECT_TRUE(coloured->_Is(LAMP_FLICKER));
  // The size of 7 from the entry stays with the lamp, while the glow follows the jet: 1.5 × 10 =
  // 15.
  EXPECT_EQ(coloured->GetParticle()->GetSize(), 15.0f) << "a jet's glow is 1.5 times its thickness";
  EXPECT_EQ((*nozzles->GetLamps())[2]->GetParticle()->GetSize(), 6.0f) << "a lamp without a jet has its size";
  // rfind with position 0 matches only at the start of the name, so this tests the prefix and
  // leaves the rest open.
  EXPECT_EQ(coloured->GetName().rfind("ship.jetlamp_", 0), 0u);
  EXPECT_EQ((*nozzles->GetLamps())[0]->GetName(), "lamp for shipjet");
  // Power: lamps by the first factor, the jets' point life by the second.
  nozzles->SetJetsPower(0.5f, 0.25f, 0.1f);
  // The factor is applied to the base value: 128 / 255 × 0.5. The jet's life is the template's 2
  // seconds × 0.25 = 0.5.
  EXPECT_NEAR(coloured->GetValue(), 64 / 255.0f, 1e-6f);
  EXPECT_NEAR(static_cast<FXJetClass*>(second->Jet)->LifeTime(), 0.5f, 1e-6f);
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
  // An unknown key changes nothing and is reported with the ship's name and the key that was asked
  // for.
  nozzles->EnableJet("n9", true);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Undefined request (bruFX name=\"ship\", FXIndex=\"n9\")"}));
  nozzles->Release();
}

TEST_F(JetsLampsTest, NozzleFaultsAreReported) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 0});
  ship->AddHelper("n", {0, 0, -10});
  struct Case {
    std::map<std::string, std::string> nozzle;
    std::string text;
  };
  // The first nozzle names a helper the ship does not have; the second names an effect that exists
  // but is no jet.
  const Case cases[] = {
      {{{"helper_name", "x"}, {"fx_name", "fx_demo_jet"}}, "ShipClass.CreateNozzles: ship: GetHelper(x,fxdesc.JetBRU)"},
      {{{"helper_name", "n"}, {"fx_name", "not_a_jet"}}, "ShipClass.CreateNozzles: fxjet.ClassType<>FXJetClass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The sink is emptied for each case, so the first report belongs to the case being run.
    sink.boxes.clear();
    g_nozzles = {c.nozzle};
    auto* nozzles = new NozzlesController(ship);
    nozzles->CreateNozzles("ship", nullptr);
    ASSERT_FALSE(sink.boxes.empty());
    EXPECT_EQ(sink.boxes[0].text, c.text);
    EXPECT_TRUE(nozzles->GetJets()->empty());
    nozzles->Release();
  }
}

TEST_F(JetsLampsTest, PoorEffectsMakeNoLampsAndIgnorePower) {
  g_ini["poorfx"] = "1";
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 0});
  ship->AddHelper("n", {0, 0, -10});
  g_nozzles = {{{"helper_name", "n"}, {"fx_name", "fx_demo_jet"}}};
  auto* nozzles = new NozzlesController(ship);
  nozzles->CreateNozzles("ship", nullptr);
  EXPECT_TRUE(nozzles->GetLamps()->empty());
  ASSERT_EQ(nozzles->GetJets()->size(), 1u);
  auto* jet = static_cast<FXJetClass*>((*nozzles->GetJets())[0]->Jet);
  // The same call as with full effects, where the life would drop to 0.5. Here it stays at the
  // template's 2.
  nozzles->SetJetsPower(0.5f, 0.25f, 0.1f);
  EXPECT_EQ(jet->LifeTime(), 2.0f);
  nozzles->Release();
}

TEST_F(JetsLampsTest, BorrowedJetsAreReturnedNotFreedAndTheControllerGoesWithItsUnit) {
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {0, 0, 0});
  TBaseRenderUnit* wing = MakeShip({0, 0, 0}, {0, 0, 0});
  // Only the wing has the helper, so the wing's controller makes the jet and the lamp, and the
  // ship's controller merely lists them.
  wing->AddHelper("n", {0, 0, -10});
  g_nozzles = {{{"helper_name", "n"}, {"fx_name", "fx_demo_jet"}}};
  auto* wingNozzles = new NozzlesController(wing);
  wingNozzles->CreateNozzles("ship", nullptr);
  auto* shipNozzles = new NozzlesController(ship);
  shipNozzles->AddJets(wingNozzles->GetJets());
  shipNozzles->AddLamps(wingNozzles->GetLamps());
  // A null list is accepted and adds nothing, as the sizes checked next show.
  shipNozzles->AddJets(nullptr);
  ASSERT_EQ(shipNozzles->GetJets()->size(), 1u);
  ASSERT_EQ(shipNozzles->GetLamps()->size(), 1u);
  TLampClass* lamp = (*wingNozzles->GetLamps())[0];
  TBaseRenderUnit* jet = (*wingNozzles->GetJets())[0]->Jet;
  // The ship goes first: its controller frees only what it made (the sanitizer build
  // catches a record freed twice).
  roots.erase(std::find(roots.begin(), roots.end(), ship));
  ship->TBaseRenderUnit::DiscardBRU();
  ship->Free();
  // The ship's controller goes together with its unit, so shipNozzles must not be used after this
  // point.
  EODestroyManager().Process();
  ASSERT_EQ(wingNozzles->GetJets()->size(), 1u);
  EXPECT_EQ((*wingNozzles->GetJets())[0]->Jet, jet);
  // Detaching: the wing's jets finish, its lamps die, and ReleaseOnce releases once.
  auto* other = new NozzlesController(nullptr);
  other->AddJets(wingNozzles->GetJets());
  other->AddLamps(wingNozzles->GetLamps());
  // Removing a borrowed list does more than forget it: the jets are told to finish and the lamps
  // are killed. The wing's controller still holds their records and is released last.
  other->RemoveJets(wingNozzles->GetJets());
  other->RemoveLamps(wingNozzles->GetLamps());
  EXPECT_TRUE(other->GetJets()->empty());
  EXPECT_TRUE(other->GetLamps()->empty());
  EXPECT_TRUE(jet->_Is(BRU_JETFINISH));
  EXPECT_TRUE(lamp->_Is(BRU_KILLED));
  other->ReleaseOnce();
  // The second call comes before the destroy manager is processed, while the object still exists,
  // and must not release it again.
  other->ReleaseOnce();
  EODestroyManager().Process();
  wingNozzles->ReleaseOnce();
  EODestroyManager().Process();
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- bounds of data

TEST_F(JetsLampsTest, AHairThinParticleJetStaysWithinItsCapsAndThePoolWithinItsStep) {
  // A thickness of 0.001 without a floor would put the particles so close together that a short
  // flight needs a huge number of them.
  LuaMachine->RunCommand(R"(fx.thin_jet = { type = "nozzlejet", id = "thin_jet", lifetime = 2,
                                            thickness = 0.001, particles = { "spark" }, sounds = {} })");
  LoadFXTemplates();
  auto* templ = static_cast<FXJetClass*>(TBaseRenderUnit::FindFXTemplate("thin_jet", nullptr));
  ASSERT_NE(templ, nullptr);
  EXPECT_FLOAT_EQ(templ->GetThickness(), FXJetClass::kMinThickness) << "the thickness has a floor";
  TBaseRenderUnit* ship = MakeShip({0, 0, 0}, {300, 0, 0});
  FXDescrStruct d;
  d.JetBRU = ship;
  auto* jet = static_cast<FXJetClass*>(TEngine->SpawnCopy(templ, &d));
  ASSERT_NE(jet, nullptr);
  jet->SetViewportID(viewport);
  jet->SetFlags(BRU_JETEMIT);
  ObjManagerClass* pool = BRUMan().Particles()->Manager();
  // The pool is shared and may have grown already, so its growth is measured from the limit found
  // here.
  const int32_t limit = pool->GetLimit();
  int32_t before = jet->LiveParticles();
  // Three seconds at 300 units a second in 30 ms ticks: 9 units a tick, 360 puffs' worth.
  for (int tick = 1; tick <= 100; ++tick) {
    Move(ship, {9.0f * float(tick), 0, 0}, {300, 0, 0});
    jet->Tick(30);
    const int32_t live = jet->LiveParticles();
    // The difference is the net growth in one tick, since particles that end in the same tick are
    // taken off.
    ASSERT_LE(live - before, FXJetClass::kMaxLaidPerUpdate) << "tick " << tick;
    ASSERT_LE(live, FXJetClass::kMaxLiveParticles) << "tick " << tick;
    before = live;
  }
  EXPECT_EQ(before, FXJetClass::kMaxLiveParticles) << "the trail fills up to its cap";
  EXPECT_LE(pool->GetLimit(), limit + BRUManClass::kParticleStep);
  // The path is still laid whole: the last puff is where the nozzle is.
  EXPECT_NEAR(jet->LastSpawnPos().x, 900.0f, 0.5f);
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
}

TEST_F(JetsLampsTest, EffectsWithoutTheLampGlowAreReportedOnceNotOncePerLamp) {
  LuaMachine->RunCommand(R"(fx = { spark = { type = "particle", id = "spark", sounds = {} } })");
  // The templates loaded in SetUp still contain the lamp glow, so they are freed before the
  // smaller table is loaded.
  scenetest::FreeEffectTemplates();
  LoadFXTemplates();
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  // The lamps are made even without their glow; the missing template is reported and does not stop
  // them.
  for (int i = 0; i < 3; ++i) MakeLamp(ship);
  const std::vector<std::string> once = {
      "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"fx_simple_lamp\" (see \"data\\fx\\*.lua\")"};
  EXPECT_EQ(Texts(), once);
  // A reload that still lacks it says so again, once.
  LoadFXTemplates();
  for (int i = 0; i < 3; ++i) MakeLamp(ship);
  EXPECT_EQ(Texts().size(), 2u);
  sink.boxes.clear();
}

}  // namespace
