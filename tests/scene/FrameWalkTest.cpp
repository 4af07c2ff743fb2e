// The frame builds its render list in one walk of the tree that serves all four (layer,
// pass) walks at once. For a table of small trees, the list it builds must be the very
// list the four walks build one after another: the same units, codes and order, the same
// calls of the units that walk in their own way (in the same order), and the same refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/RenderList.h"
#include "scene/SceneTestSupport.h"
#include "scene/ShipClass.h"

namespace {

using Unit = TBaseRenderUnit;

std::vector<std::string>* g_calls = nullptr;

// Walks in its own way, as effects that hand themselves to a renderer do: notes each
// pass it is offered in and puts a state entry of its own into the list there; its
// children are not walked.
class VisitingUnit : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<VisitingUnit>; }
  void RenderInList(int16_t layer, int32_t pass) override {
    if (layer != GetLayer() || IsHiddenInPass(pass)) return;
    g_calls->push_back(GetName() + " " + std::to_string(layer) + "/" + std::to_string(pass));
    GetRenderList()->Add(this, RL_SETSTATES);
  }
  void CollectFramePasses(FramePassLists& lists) override { AddVisitWhereShown(lists); }

 protected:
  friend class TBaseRenderUnit;
  VisitingUnit() = default;
};

// Walks as VisitingUnit does and, the first time it is offered a pass, adds a drawn unit
// at the end of the engine's children, as the first effect asking for a renderer makes
// the renderers.
class MakingUnit : public VisitingUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<MakingUnit>; }
  void RenderInList(int16_t layer, int32_t pass) override {
    VisitingUnit::RenderInList(layer, pass);
    if (made || layer != GetLayer() || IsHiddenInPass(pass)) return;
    made = CreateUnit<TBaseRenderUnit>(TEngine);
    made->SetName("made");
    made->SetFlags(BRU_BLENDED);
    TEngine->AddChild(made);
  }
  TBaseRenderUnit* made = nullptr;

 protected:
  friend class TBaseRenderUnit;
  MakingUnit() = default;
};

// Drawn in both passes of its layer while alive.
class BothPassesUnit : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<BothPassesUnit>; }
  bool IsHiddenInPass(int32_t) override { return !TEngine->HasEnvironment() || _Is(BRU_KILLED); }

 protected:
  friend class TBaseRenderUnit;
  BothPassesUnit() = default;
};

TEnvironmentClass* g_environment = nullptr;
bool AnswerEnvironment(Unit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}

class FrameWalkTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    g_calls = &calls_;
    g_environment = Make<TEnvironmentClass>(TEngine, "environment");
    RE_SetEnvironmentQuery(&AnswerEnvironment);
  }
  void TearDown() override {
    RE_SetEnvironmentQuery(nullptr);
    g_environment = nullptr;
    BSphereClass::ShowLowPolyFlag() = false;
    // The units under the engine (the environment, what a test left) go with it.
    for (Unit* child : *TEngine->Children())
      if (child) child->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    SceneTest::TearDown();
    for (TRenderObject* ro : boxes_) ro->Free();
    g_calls = nullptr;
  }

  template <class T = Unit>
  T* Add(Unit* parent, const std::string& name, uint64_t flags, int16_t layer = BRU_LAYER_WORLD) {
    T* u = Make<T>(parent, name);
    u->SetFlags(flags);
    u->SetLayer(layer);
    if (parent == g_environment) underEnvironment_.push_back(u);
    return u;
  }
  // A part of `ship` drawing one object with the given box.
  MultiroleBRUClass* Part(ShipClass* ship, const std::string& name, D3DVECTOR lo, D3DVECTOR hi) {
    MultiroleBRUClass* part = Make<MultiroleBRUClass>(ship, name);
    part->SetSubObjectFlags();
    part->SetFlags(BRU_OPAQUE);
    auto* ro = new TRenderObject;
    boxes_.push_back(ro);
    ro->boxMin = lo;
    ro->boxMax = hi;
    part->AddRenderObject(ro);
    return part;
  }

  // The list as text, emptied without running it; the calls made while it was built and
  // the faults reported are appended.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    RenderListClass* list = TEngine->GetRenderListOfEngine();
    for (size_t i = 0; i < list->Count(); ++i)
      out.push_back(list->EntryAt(i)->Unit()->GetName() + " " + std::to_string(list->EntryAt(i)->Code()));
    list->Clear();
    for (const std::string& call : calls_) out.push_back("call " + call);
    calls_.clear();
    for (const auto& box : sink.boxes) out.push_back("fault " + box.text);
    sink.boxes.clear();
    sink.events.clear();
    return out;
  }

  std::vector<std::string> calls_;
  std::vector<TRenderObject*> boxes_;
  std::vector<Unit*> underEnvironment_;
};

TEST_F(FrameWalkTest, TheOneWalkBuildsTheListTheFourPassWalksBuild) {
  struct Case {
    const char* name;
    std::function<void(Unit* root)> build;
    size_t atLeast;  // entries the list must hold: the case shows what it is meant to
  };
  const std::vector<Case> cases = {
      {"units of both layers and passes, of neither and of both, killed, of another layer",
       [&](Unit* root) {
         Unit* ship = Add(root, "ship", BRU_OPAQUE);
         Add(ship, "hull", BRU_OPAQUE);
         Add(ship, "glow", BRU_BLENDED);
         Unit* both = Add(root, "both bits", BRU_OPAQUE | BRU_BLENDED);
         Add(both, "under both bits", BRU_BLENDED);
         Unit* neither = Add(root, "neither", 0);
         Add(neither, "under neither", BRU_OPAQUE);
         Unit* sky = Add(root, "sky", BRU_BLENDED, BRU_LAYER_ENVIRONMENT);
         Add(sky, "world under sky", BRU_OPAQUE);
         Add(sky, "star", BRU_OPAQUE, BRU_LAYER_ENVIRONMENT);
         Unit* dead = Add(root, "dead", BRU_OPAQUE);
         Add(dead, "under dead", BRU_BLENDED, BRU_LAYER_ENVIRONMENT);
         dead->Kill();
         Unit* view = Add(root, "view", BRU_OPAQUE, BRU_LAYER_VIEWPORTSCENES);
         Add(view, "world under view", BRU_BLENDED);
       },
       18},
      {"the environment's own subtree, drawn and not",
       [&](Unit*) {
         g_environment->SetFlags(BRU_OPAQUE);
         Unit* sun = Add(g_environment, "sun", BRU_BLENDED, BRU_LAYER_ENVIRONMENT);
         Add(sun, "corona", BRU_OPAQUE, BRU_LAYER_ENVIRONMENT);
         Add(g_environment, "dust", BRU_BLENDED);
       },
       7},
      {"units drawn in both passes, with children",
       [&](Unit* root) {
         Unit* portal = Add<BothPassesUnit>(root, "portal", 0);
         Add(portal, "ring", BRU_BLENDED);
         Add<BothPassesUnit>(portal, "inner portal", 0, BRU_LAYER_ENVIRONMENT);
       },
       8},
      {"units walking in their own way, in every layer and pass, among drawn ones",
       [&](Unit* root) {
         Unit* ship = Add(root, "ship", BRU_OPAQUE);
         Add<VisitingUnit>(ship, "spark", BRU_BLENDED);
         Unit* lamp = Add<VisitingUnit>(ship, "lamp", BRU_OPAQUE, BRU_LAYER_ENVIRONMENT);
         Add(lamp, "not walked", BRU_OPAQUE);
         Add<VisitingUnit>(root, "hidden spark", 0);
         Add(root, "after", BRU_BLENDED);
         Add<VisitingUnit>(root, "twice", 0)->SetFlags(BRU_OPAQUE);
         Unit* portal = Add<BothPassesUnit>(root, "portal", 0);
         Add<VisitingUnit>(portal, "portal spark", BRU_BLENDED);
       },
       12},
      {"sphere containers with and without the low-poly display, and a sphere without it",
       [&](Unit* root) {
         Unit* shown = Add(root, "with spheres", BRU_OPAQUE);
         BSphereClass::ShowLowPolyFlag() = true;
         shown->CreateBSphereContainer();
         BSpheresContainerClass* container = shown->GetBSphereContainer();
         container->SetName("shown container");
         container->SetFlags(BRU_OPAQUE);
         Add<BSphereClass>(container, "shown sphere", BRU_OPAQUE);
         BSphereClass::ShowLowPolyFlag() = false;
         Add<BSphereClass>(container, "unshown sphere", BRU_OPAQUE);
         Unit* hidden = Add(root, "without spheres", BRU_BLENDED);
         hidden->CreateBSphereContainer();
         hidden->GetBSphereContainer()->SetFlags(BRU_OPAQUE);
         Add<BSphereClass>(hidden->GetBSphereContainer(), "under unshown container", BRU_OPAQUE);
       },
       10},
      {"parts of ships in and out of view, and their helpers",
       [&](Unit* root) {
         auto* behind = Add<ShipClass>(root, "ship behind", BRU_OPAQUE);
         Part(behind, "part behind", {-5, -5, -5}, {5, 5, 5});
         Part(behind, "part reaching into view", {-5, -5, -5}, {5, 5, 400});
         Add(Part(behind, "holder out of view", {-1, -1, -1}, {1, 1, 1}), "under holder", BRU_OPAQUE);
         Add(behind->AddHelper("muzzle", {1, 0, 0}), "flash", BRU_BLENDED);
         behind->SetRadius(10);
         behind->SetPosition({0, 0, -200});
         auto* ahead = Add<ShipClass>(root, "ship ahead", BRU_OPAQUE);
         Part(ahead, "part ahead", {-5, -5, -5}, {5, 5, 5});
         ahead->SetRadius(10);
         ahead->SetPosition({0, 0, 200});
         TEngine->SmartTransform(nullptr);
       },
       12},
  };
  for (const bool environment : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (environment ? "" : ", no environment"));
      RE_SetEnvironmentQuery(environment ? &AnswerEnvironment : nullptr);
      Unit* root = Add(TEngine, "root", 0);
      c.build(root);

      TEngine->BuildFrameList();
      const std::vector<std::string> one = Take();
      ASSERT_EQ(TEngine->HasEnvironment(), environment);
      for (const FramePass& p : kFramePasses) TEngine->RenderInList(p.layer, p.pass);
      const std::vector<std::string> four = Take();

      EXPECT_EQ(one, four);
      if (environment) {
        EXPECT_GE(one.size(), c.atLeast);
      }

      root->Kill();
      g_environment->ClearFlags(BRU_OPAQUE);
      for (Unit* u : underEnvironment_) u->Kill();
      underEnvironment_.clear();
      TEngine->SetViewportOnly();
      EODestroyManager().Process();
    }
  }
}

// A unit whose own walk adds to the tree: the list is the one the four walks make on the
// same tree (where the added unit is met in the pass it came in and the later ones).
TEST_F(FrameWalkTest, AUnitAddedByAnOwnWalkIsMetAsTheFourWalksMeetIt) {
  std::vector<std::string> lists[2];
  for (int fourWalks = 0; fourWalks < 2; ++fourWalks) {
    Unit* root = Add(TEngine, "root", 0);
    Add(root, "before", BRU_BLENDED);
    Add<VisitingUnit>(root, "spark", BRU_BLENDED);
    auto* maker = Add<MakingUnit>(root, "maker", BRU_BLENDED);
    Add(root, "after", BRU_OPAQUE);
    if (fourWalks) {
      TEngine->BuildFrameList();  // the environment is found at the start of a scene draw
      Take();
      maker->made->Kill();
      maker->made = nullptr;
      for (const FramePass& p : kFramePasses) TEngine->RenderInList(p.layer, p.pass);
    } else {
      TEngine->BuildFrameList();
    }
    lists[fourWalks] = Take();
    ASSERT_NE(maker->made, nullptr);
    root->Kill();
    maker->made->Kill();
    TEngine->SetViewportOnly();
    EODestroyManager().Process();
  }
  // The entries are the same; the own walks that ran before the tree changed run again
  // (the renderers' clients are handed over anew), so the calls end with the four walks'.
  std::vector<std::string> entries[2], calls[2];
  for (int i = 0; i < 2; ++i)
    for (const std::string& line : lists[i]) (line.rfind("call ", 0) == 0 ? calls[i] : entries[i]).push_back(line);
  EXPECT_EQ(entries[0], entries[1]);
  EXPECT_NE(std::find(entries[0].begin(), entries[0].end(), "made 1"), entries[0].end());
  ASSERT_GE(calls[0].size(), calls[1].size());
  EXPECT_EQ(std::vector<std::string>(calls[0].end() - ptrdiff_t(calls[1].size()), calls[0].end()), calls[1]);
  EXPECT_EQ(calls[1], (std::vector<std::string>{"call spark 0/1", "call maker 0/1"}));
}

// The frame runs the list it built: each entry once, in order, and none is kept.
TEST_F(FrameWalkTest, TheFrameRunsWhatItBuiltAndKeepsNothing) {
  Unit* root = Add(TEngine, "root", 0);
  Add(root, "a", BRU_OPAQUE);
  Add<VisitingUnit>(root, "spark", BRU_BLENDED);
  TEngine->BuildFrameList();
  const std::vector<std::string> built = Take();
  ASSERT_EQ(built, (std::vector<std::string>{"environment 8", "environment 1", "environment 2", "a 1", "a 2",
                                             "spark 8", "call spark 0/1"}));
  TEngine->Render();
  EXPECT_EQ(TEngine->GetRenderListOfEngine()->Count(), 0u);
  EXPECT_EQ(Take(), (std::vector<std::string>{"call spark 0/1"}));
}

}  // namespace
