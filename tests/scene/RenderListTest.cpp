// The frame's render list on trees built in memory (no device): which units the four
// pass walks put into the list and in what order the entries run; the pass bits that
// the render objects' techniques give; the rounding of viewport rectangles.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/RE_ResourceGlobals.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/Helpers.h"
#include "scene/UHelpers.h"
#include "scene/RenderList.h"
#include "support/RecordingSink.h"

namespace {

using Unit = TBaseRenderUnit;

std::vector<std::string>* g_log = nullptr;

// Notes every draw, state set and state restore it is given.
class NotingUnit : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<NotingUnit>; }
  void RenderSelf() override { g_log->push_back("draw " + GetName()); }
  void SetRenderStates() override { g_log->push_back("set " + GetName()); }
  void RestoreRenderStates() override { g_log->push_back("restore " + GetName()); }

 protected:
  friend class TBaseRenderUnit;
  NotingUnit() = default;
};

TEnvironmentClass* g_environment = nullptr;
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}

class RenderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    engine_ = Unit::CreateUnit<TEngineClass>(nullptr);
    TEngine = engine_;
    RE_SetEnvironmentQuery(&AnswerEnvironment);
  }
  void TearDown() override {
    RE_SetEnvironmentQuery(nullptr);
    g_environment = nullptr;
    engine_->DiscardBRU();
    engine_->Free();
    EXPECT_EQ(TEngine, nullptr);
    EODestroyManager().Process();
    g_log = nullptr;
  }
  NotingUnit* Make(Unit* parent, const std::string& name, uint64_t flags, int16_t layer = BRU_LAYER_WORLD) {
    auto* unit = Unit::CreateUnit<NotingUnit>(parent);
    unit->SetName(name);
    unit->SetFlags(flags);
    unit->SetLayer(layer);
    parent->AddChild(unit);
    return unit;
  }
  void MakeEnvironment() {
    g_environment = Unit::CreateUnit<TEnvironmentClass>(engine_);
    g_environment->SetName("Environment");
    engine_->AddChild(g_environment);
  }
  std::vector<std::string> Frame() {
    log_.clear();
    engine_->Render();
    EXPECT_EQ(engine_->GetRenderListOfEngine()->Count(), 0u);
    return log_;
  }

  RecordingSink sink_;
  std::vector<std::string> log_;
  TEngineClass* engine_ = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(RenderListTest, EachUnitIsDrawnInThePassItsBitNamesBracketingItsDrawnChildren) {
  MakeEnvironment();
  NotingUnit* ship = Make(engine_, "ship", BRU_OPAQUE);
  Make(ship, "hull", BRU_OPAQUE);
  Make(ship, "glow", BRU_BLENDED);
  NotingUnit* both = Make(engine_, "both", BRU_OPAQUE | BRU_BLENDED);
  Make(both, "under both", BRU_OPAQUE);
  NotingUnit* neither = Make(engine_, "neither", 0);
  Make(neither, "under neither", BRU_BLENDED);
  NotingUnit* sky = Make(engine_, "sky", BRU_OPAQUE, BRU_LAYER_ENVIRONMENT);
  Make(sky, "world part of sky", BRU_OPAQUE);
  NotingUnit* dead = Make(engine_, "dead", BRU_OPAQUE);
  Make(dead, "under dead", BRU_OPAQUE);
  dead->Kill();
  Make(engine_, "view", BRU_OPAQUE, BRU_LAYER_VIEWPORTSCENES);

  // Environment layer opaque, then blended, then the world, opaque then blended. Both
  // bits or none: the unit is left out, its children are not; a killed unit's children
  // are drawn until the frame-end cleanup; a unit of another layer is left out and its
  // children drawn in theirs.
  EXPECT_EQ(Frame(), (Log{"draw sky", "restore sky",  // layer 1, pass 2
                          "draw ship", "draw hull", "restore hull", "restore ship", "draw under both",
                          "restore under both", "draw world part of sky", "restore world part of sky",
                          "draw under dead", "restore under dead",  // layer 0, pass 2
                          "draw glow", "restore glow", "draw under neither", "restore under neither"}));
}

// Helper containers hold points, not drawables: even with a pass bit (a walk that sets
// flags over a whole subtree gives them one) they add no entries, while what hangs under
// their helpers is still walked.
TEST_F(RenderListTest, HelperContainersPutOnlyTheirHelpersSubtreesIntoTheList) {
  MakeEnvironment();
  NotingUnit* ship = Make(engine_, "ship", BRU_OPAQUE);
  Make(ship->AddHelper("muzzle", {1, 0, 0}), "flash", BRU_OPAQUE);
  Make(ship->AddUHelper("dock", {0, 1, 0}, 0), "beacon", BRU_OPAQUE);
  int containers = 0;
  for (Unit* child : *ship->Children())
    if (dynamic_cast<HelperContainerBase*>(child)) {
      child->SetFlags(BRU_OPAQUE);
      ++containers;
    }
  ASSERT_EQ(containers, 2);
  engine_->Render();  // the environment is found at the start of a scene draw
  engine_->RenderInList(BRU_LAYER_WORLD, BRU_PASS_OPAQUE);
  RenderListClass* list = engine_->GetRenderListOfEngine();
  std::vector<std::string> entries;
  for (size_t i = 0; i < list->Count(); ++i)
    entries.push_back(list->EntryAt(i)->Unit()->GetName() + (list->EntryAt(i)->Code() == RL_DRAW ? " draw" : " restore"));
  list->ExecuteAndClear();
  EXPECT_EQ(entries, (Log{"ship draw", "flash draw", "flash restore", "beacon draw", "beacon restore",
                          "ship restore"}));
}

TEST_F(RenderListTest, TheEnvironmentSetsItsStatesBeforeItsSubtreeInTheOpaquePass) {
  MakeEnvironment();
  Make(g_environment, "star", BRU_OPAQUE, BRU_LAYER_ENVIRONMENT);
  engine_->RenderInList(BRU_LAYER_ENVIRONMENT, BRU_PASS_OPAQUE);
  // Without a scene draw there is no environment yet: only the set entry is there.
  RenderListClass* list = engine_->GetRenderListOfEngine();
  ASSERT_EQ(list->Count(), 1u);
  EXPECT_EQ(list->EntryAt(0)->Unit(), g_environment);
  EXPECT_EQ(list->EntryAt(0)->Code(), RL_SETSTATES);
  list->ExecuteAndClear();

  log_.clear();
  engine_->Render();
  EXPECT_EQ(log_, (Log{"draw star", "restore star"}));
  EXPECT_EQ(engine_->GetRenderListOfEngine()->Count(), 0u) << "no entry is kept after the frame";
}

TEST_F(RenderListTest, WithoutAnEnvironmentNothingOfAnyLayerIsDrawn) {
  Make(engine_, "ship", BRU_OPAQUE);
  Make(engine_, "sky", BRU_BLENDED, BRU_LAYER_ENVIRONMENT);
  EXPECT_TRUE(Frame().empty());
  EXPECT_FALSE(engine_->HasEnvironment());
  MakeEnvironment();
  EXPECT_EQ(Frame(), (Log{"draw sky", "restore sky", "draw ship", "restore ship"}));
  EXPECT_TRUE(engine_->HasEnvironment());
}

TEST_F(RenderListTest, TheListGrowsPastItsFirstCapacityAndKeepsNoEntryBetweenFrames) {
  MakeEnvironment();
  // Two entries per drawn unit: 3500 units need 7000 entries of a list made for 6000.
  for (int i = 0; i < 3500; ++i) Make(engine_, "u", BRU_OPAQUE);
  EXPECT_EQ(Frame().size(), 7000u);
  const size_t grown = engine_->GetRenderListOfEngine()->Capacity();
  EXPECT_GE(grown, 7000u);
  // The next frame of the same tree fits in what the list holds already.
  EXPECT_EQ(Frame().size(), 7000u);
  EXPECT_EQ(engine_->GetRenderListOfEngine()->Capacity(), grown);
}

// A tree scripts made larger than one pass may draw: the units past the bound are left
// out whole (no restore without its draw), and the list takes entries again once emptied.
TEST(RenderListBoundTest, DrawsPastTheBoundAreRefusedWithTheirRestores) {
  RenderListClass list;
  for (int frame = 0; frame < 2; ++frame) {
    for (size_t i = 0; i < RenderListClass::kMaxDraws; ++i) ASSERT_TRUE(list.Add(nullptr, RL_DRAW));
    EXPECT_FALSE(list.Add(nullptr, RL_DRAW));
    EXPECT_TRUE(list.Add(nullptr, RL_RESTORESTATES));
    EXPECT_TRUE(list.Add(nullptr, RL_SETSTATES));
    EXPECT_EQ(list.Count(), RenderListClass::kMaxDraws + 2);
    list.Clear();
  }
}

TEST_F(RenderListTest, TheFrameEndRemovesKilledChildrenAndKeepsTheOrder) {
  // With 3D drawing switched off the frame only sets the viewport; killed units go all
  // the same.
  for (const bool drawing : {true, false}) {
    SCOPED_TRACE(drawing ? "3D on" : "3D off");
    Make(engine_, "a", BRU_OPAQUE);
    Unit* b = Make(engine_, "b", BRU_OPAQUE);
    Make(b, "b's child", BRU_OPAQUE);
    b->Kill();
    Make(engine_, "c", BRU_OPAQUE);
    // No device: the walk and the clean-up still run.
    if (drawing)
      engine_->RenderScene();
    else
      engine_->SetViewportOnly();
    std::vector<std::string> names;
    for (Unit* child : *engine_->Children()) names.push_back(child->GetName());
    // The engine's own cursor comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"cursor", "a", "c"}));
    for (Unit* child : *engine_->Children()) child->Kill();
    engine_->RenderScene();
    // Only the cursor, which cannot be removed, stays.
    ASSERT_EQ(engine_->Children()->size(), 1u);
    EXPECT_EQ((*engine_->Children())[0]->GetName(), "cursor");
    EODestroyManager().Process();
  }
}

TEST_F(RenderListTest, TheEngineIsTheRootAndNeverDrawn) {
  EXPECT_TRUE(engine_->_Is(BRU_ROOT));
  EXPECT_EQ(engine_->GetName(), "3DEngine");
  Unit* child = Make(engine_, "child", BRU_OPAQUE);
  EXPECT_EQ(child->GetRoot(), engine_);
  for (int32_t pass : {BRU_PASS_BLENDED, BRU_PASS_OPAQUE}) EXPECT_TRUE(engine_->IsHiddenInPass(pass));
  EXPECT_EQ(child->GetViewportID(), engine_->MainViewport());
  engine_->Tick(20);
  engine_->Tick(15);
  EXPECT_FLOAT_EQ(engine_->FrameTime(), 15);
  EXPECT_FLOAT_EQ(engine_->TotalTime(), 35);
  EXPECT_EQ(Unit::GetRenderList(), engine_->GetRenderListOfEngine());
  EXPECT_EQ(engine_->GetRenderListOfEngine()->Capacity(), RenderListClass::kCapacity);
}

// Render objects with the given techniques, one material each.
class BlendStatusTest : public RenderListTest {
 protected:
  void SetUp() override {
    RenderListTest::SetUp();
    RE_CreateResourceGlobals(nullptr);
  }
  void TearDown() override {
    for (TRenderObject* o : objects_) o->Free();
    RenderListTest::TearDown();
  }
  TRenderObject* Object(std::vector<int32_t> techniques) {
    auto* o = new TRenderObject;
    for (int32_t t : techniques) o->AddMaterial()->SetTechnique(t);
    objects_.push_back(o);
    return o;
  }
  std::vector<TRenderObject*> objects_;
};

TEST_F(BlendStatusTest, TheFirstMaterialsTechniqueChoosesThePass) {
  const std::vector<int32_t> blended = {50, 51, 60, 61, 62, 70, 80, 81, 82, 90, 100, 101, 102, 110, 111, 112};
  const std::vector<int32_t> opaque = {10, 20, 30, 31, 32, 40, 41, 42, 113, 114, 130, 131, 133};
  Unit* unit = Make(engine_, "unit", 0);
  for (int32_t t : blended) {
    unit->ClearFlags(~0ull);
    unit->SetFlags(BRU_OPAQUE);
    EXPECT_TRUE(unit->CheckBlendStatus(Object({t}), unit)) << t;
    EXPECT_TRUE(unit->_Is(BRU_BLENDED)) << t;
    EXPECT_FALSE(unit->_Is(BRU_OPAQUE)) << t;
  }
  for (int32_t t : opaque) {
    unit->ClearFlags(~0ull);
    unit->SetFlags(BRU_BLENDED);
    EXPECT_FALSE(unit->CheckBlendStatus(Object({t}), unit)) << t;
    EXPECT_TRUE(unit->_Is(BRU_OPAQUE)) << t;
    EXPECT_FALSE(unit->_Is(BRU_BLENDED)) << t;
  }
  // No material: nothing changes.
  unit->ClearFlags(~0ull);
  EXPECT_FALSE(unit->CheckBlendStatus(Object({}), unit));
  EXPECT_EQ(unit->Flags() & (BRU_OPAQUE | BRU_BLENDED), 0u);
}

TEST_F(BlendStatusTest, ABlendedObjectDrawsWithoutDepthWritesAndTheLastCallWins) {
  Unit* unit = Make(engine_, "unit", 0);
  TRenderObject* glass = Object({70, 10});
  auto* states = static_cast<RenderStateManagerClass*>(glass->GetRenderStates());
  states->AddBeginState(D3DRS_ZWRITEENABLE, 1);
  EXPECT_TRUE(unit->CheckBlendStatus(glass, unit));
  // The earlier begin entry goes; depth writes are off while it draws and on after.
  std::vector<std::pair<DWORD, DWORD>> begin, end;
  for (const auto& e : states->BeginStates())
    if (e.state == D3DRS_ZWRITEENABLE) begin.push_back({e.state, e.value});
  for (const auto& e : states->EndStates())
    if (e.state == D3DRS_ZWRITEENABLE) end.push_back({e.state, e.value});
  EXPECT_EQ(begin, (std::vector<std::pair<DWORD, DWORD>>{{D3DRS_ZWRITEENABLE, 0}}));
  EXPECT_EQ(end, (std::vector<std::pair<DWORD, DWORD>>{{D3DRS_ZWRITEENABLE, 0xFFFFFFFFu}}));
  EXPECT_TRUE(unit->_Is(BRU_BLENDED));

  EXPECT_FALSE(unit->CheckBlendStatus(Object({10}), unit));
  EXPECT_TRUE(unit->_Is(BRU_OPAQUE));
  EXPECT_FALSE(unit->_Is(BRU_BLENDED));
}

TEST(ViewportRectTest, InterfaceUnitsScaleToTheDisplayAndRound) {
  struct Case {
    float sx, sy;
    float l, t, w, h;
    DWORD x, y, width, height;
  };
  const Case cases[] = {
      {800 / 1024.0f, 600 / 768.0f, 0, 0, 1024, 768, 0, 0, 800, 600},      // the whole screen
      {1920 / 1024.0f, 1080 / 768.0f, 0, 0, 1024, 768, 0, 0, 1920, 1080},  // at any size
      {1366 / 1024.0f, 1.0f, 0, 0, 1024, 768, 0, 0, 1366, 768},
      {800 / 1024.0f, 600 / 768.0f, 10, 10, 100, 50, 8, 8, 78, 39},        // 7.8, 7.8, 78.1, 39.1
      {0.5f, 0.5f, 3, 5, 7, 9, 2, 3, 4, 5},                                // halves go up
  };
  const float savedX = ScreenScaleX, savedY = ScreenScaleY;
  for (const Case& c : cases) {
    ScreenScaleX = c.sx;
    ScreenScaleY = c.sy;
    TViewportClass viewports;
    int32_t i = viewports.AddViewport(nullptr, nullptr);
    EXPECT_FLOAT_EQ(viewports.GetViewportRecord(i)->MaxZ, 1.0f);
    EXPECT_EQ(viewports.GetViewportRecord(i)->Width, 0u);
    viewports.SetViewportRect(i, c.l, c.t, c.w, c.h);
    const D3DVIEWPORT9& r = *viewports.GetViewportRecord(i);
    EXPECT_EQ(r.X, c.x);
    EXPECT_EQ(r.Y, c.y);
    EXPECT_EQ(r.Width, c.width);
    EXPECT_EQ(r.Height, c.height);
    EXPECT_FLOAT_EQ(r.MinZ, 0.0f);
    EXPECT_FLOAT_EQ(r.MaxZ, 1.0f);
  }
  ScreenScaleX = savedX;
  ScreenScaleY = savedY;
}

// Interface layouts come from scripts: what lies off the 1024 x 768 screen is cut off,
// and a rectangle of no size keeps one pixel, so the device never refuses the record.
TEST(ViewportRectTest, RectanglesOffTheScreenOrOfNoSizeAreFittedToIt) {
  struct Case {
    float l, t, w, h;
    DWORD x, y, width, height;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {-10, -20, 100, 50, 0, 0, 90, 30},         // over the top left corner
      {1000, 700, 100, 100, 1000, 700, 24, 68},  // over the bottom right corner
      {2000, 900, 10, 10, 1023, 767, 1, 1},      // wholly off the screen
      {-500, -500, 10, 10, 0, 0, 1, 1},
      {5, 5, 0, 0, 5, 5, 1, 1},                  // no size
      {5, 5, -30, -30, 5, 5, 1, 1},
      {0, 0, 5000, 5000, 0, 0, 1024, 768},
      {nan, nan, nan, nan, 0, 0, 1, 1},
  };
  const float savedX = ScreenScaleX, savedY = ScreenScaleY;
  ScreenScaleX = ScreenScaleY = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.l) + " " + std::to_string(c.t) + " " + std::to_string(c.w) + " " +
                 std::to_string(c.h));
    TViewportClass viewports;
    const int32_t i = viewports.AddViewport(nullptr, nullptr);
    viewports.SetViewportRect(i, c.l, c.t, c.w, c.h);
    const D3DVIEWPORT9& r = *viewports.GetViewportRecord(i);
    EXPECT_EQ(r.X, c.x);
    EXPECT_EQ(r.Y, c.y);
    EXPECT_EQ(r.Width, c.width);
    EXPECT_EQ(r.Height, c.height);
  }
  ScreenScaleX = savedX;
  ScreenScaleY = savedY;
}

}  // namespace
