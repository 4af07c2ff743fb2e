// The world-matrix walk passes over subtrees it would leave as they are. Two copies of one
// tree go through the same changes: one is walked as the game walks it, the other after
// every unit's local matrix is written again, so that its walk computes everything. After
// each change every unit of both must hold the same world and billboard matrices and
// sphere radii, and every unit whose walk does more than the product must have been walked
// as often.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3dx/d3dxmath.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/Rotator.h"
#include "scene/SceneTestSupport.h"

namespace {

// A class with a walk of its own: it counts its walks and, when asked, walks its first
// child once more from another matrix (as a turret places its helpers tilted).
class OwnWalkUnit : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<OwnWalkUnit>; }
  void SmartTransform(const D3DMATRIX* parentWorld) override {
    ++walks;
    TBaseRenderUnit::SmartTransform(parentWorld);
    if (rewalkFirstChild) {
      rewalkFirstChild = false;
      D3DMATRIX tilted;
      D3DXMatrixRotationY(&tilted, 0.5f);
      (*Children())[0]->SmartTransform(&tilted);
    }
  }
  int walks = 0;
  bool rewalkFirstChild = false;
};

using scenetest::Scaled;

class SettledWalkTest : public scenetest::SceneTest {
 protected:
  void TearDown() override {
    scenetest::SceneTest::TearDown();
    for (TRenderObject* ro : ros_) ro->Free();
    EODestroyManager().Process();
  }

  struct Tree {
    TBaseRenderUnit *root, *ship, *part, *leaf, *station, *a, *b, *c, *board, *detached, *held;
    OwnWalkUnit *own, *deepOwn;
    BSphereClass *shipSphere, *stationSphere;
    TRenderObject* stationBox;
  };

  TRenderObject* Box(TBaseRenderUnit* u, float half) {
    auto* ro = new TRenderObject;
    ro->boxMin = {-half, -half, -half};
    ro->boxMax = {half, half, half};
    ros_.push_back(ro);
    u->AddRenderObject(ro);
    return ro;
  }

  // A root with a ship-like unit of its own walk (parts, helpers, spheres below it) and a
  // plain station whose deep chain holds another unit of its own walk, a billboard and a
  // unit whose children are detached.
  Tree Build(const std::string& prefix) {
    Tree t{};
    t.root = Make(nullptr, prefix + "root");
    t.ship = t.own = Make<OwnWalkUnit>(t.root, prefix + "ship");
    t.ship->SetLocalMatrix(Scaled(2, {5, 0, 20}));
    Box(t.ship, 2);
    t.part = Make(t.ship, prefix + "part");
    t.part->SetPosition({0, 1, 0});
    t.leaf = Make(t.part, prefix + "leaf");
    t.leaf->SetPosition({0, 0, 1});
    t.ship->AddHelper("nose", {0, 0, 3});
    t.ship->AddHelper("tail", {0, 0, -3});
    t.ship->CreateBSphereContainer();
    t.shipSphere = t.ship->GetBSphereContainer()->AddSphere({1, 0, 0}, false, 1.5f);
    t.station = Make(t.root, prefix + "station");
    t.station->SetLocalMatrix(Scaled(3, {-10, 0, 40}));
    t.stationBox = Box(t.station, 4);
    t.station->CreateBSphereContainer();
    t.stationSphere = t.station->GetBSphereContainer()->AddSphere({0, 2, 0}, false, 2);
    t.a = Make(t.station, prefix + "a");
    t.a->SetPosition({1, 0, 0});
    t.b = Make(t.a, prefix + "b");
    t.b->SetPosition({0, 2, 0});
    t.c = Make(t.b, prefix + "c");
    t.c->SetPosition({0, 0, 3});
    t.deepOwn = Make<OwnWalkUnit>(t.b, prefix + "deepOwn");
    t.board = Make(t.a, prefix + "board");
    t.board->SetPosition({2, 2, 2});
    t.detached = Make(t.station, prefix + "detached");
    t.detached->SetPosition({0, -3, 0});
    t.held = Make(t.detached, prefix + "held");
    t.held->SetPosition({4, 0, 0});
    return t;
  }

  static void TouchAll(TBaseRenderUnit* unit) {
    unit->SetLocalMatrix(D3DMATRIX(unit->GetLocalMatrix()));
    if (const auto* children = unit->Children())
      for (TBaseRenderUnit* child : *children)
        if (child) TouchAll(child);
  }

  // Unit by unit in tree order (names differ by their prefix and the numbers in them).
  static void Same(TBaseRenderUnit* walked, TBaseRenderUnit* full) {
    const std::string name = walked->GetName();
    EXPECT_EQ(std::memcmp(&walked->GetWorldMatrix(), &full->GetWorldMatrix(), sizeof(D3DMATRIX)), 0)
        << "world matrix of " << name;
    EXPECT_EQ(std::memcmp(&walked->GetBillboardMatrix(), &full->GetBillboardMatrix(), sizeof(D3DMATRIX)), 0)
        << "billboard matrix of " << name;
    if (auto* sphere = dynamic_cast<BSphereClass*>(walked)) {
      EXPECT_EQ(sphere->GetWorldRadius(), dynamic_cast<BSphereClass*>(full)->GetWorldRadius())
          << "world radius of " << name;
    }
    if (auto* own = dynamic_cast<OwnWalkUnit*>(walked)) {
      EXPECT_EQ(own->walks, dynamic_cast<OwnWalkUnit*>(full)->walks) << "walks of " << name;
    }
    const auto* wc = walked->Children();
    const auto* fc = full->Children();
    ASSERT_EQ(wc ? wc->size() : 0, fc ? fc->size() : 0) << "children of " << name;
    for (size_t i = 0; wc && i < wc->size(); ++i) {
      ASSERT_EQ((*wc)[i] == nullptr, (*fc)[i] == nullptr);
      if ((*wc)[i]) Same((*wc)[i], (*fc)[i]);
    }
  }

  std::vector<TRenderObject*> ros_;
};

TEST_F(SettledWalkTest, PassingOverSettledSubtreesGivesWhatTheFullWalkGives) {
  Tree walked = Build("w");
  Tree full = Build("f");
  struct Change {
    const char* name;
    std::function<void(Tree&)> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [](Tree&) {}},
      {"nothing again", [](Tree&) {}},
      {"the root moved", [](Tree& t) { t.root->SetPosition({0, 10, 0}); }},
      {"a deep leaf moved", [](Tree& t) { t.c->SetPosition({0, 0, 5}); }},
      {"a middle unit scaled", [](Tree& t) { t.a->SetLocalMatrix(Scaled(0.5f, {1, 0, 0})); }},
      {"the ship scaled (helpers unscaled)",
       [](Tree& t) { t.ship->SetLocalMatrix(Scaled(4, {5, 0, 20})); }},
      {"a helper moved", [](Tree& t) {
         TBaseRenderUnit* nose = nullptr;
         ASSERT_TRUE(t.ship->GetHelper("nose", nose));
         nose->SetPosition({0, 1, 4});
       }},
      {"a unit added under a settled one",
       [this](Tree& t) { Make(t.c, t.c->GetName().substr(0, 1) + "added")->SetPosition({1, 1, 1}); }},
      {"a unit attached under a settled one", [this](Tree& t) {
         TBaseRenderUnit* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
         u->SetName("attached");
         u->SetViewportID(viewport);
         u->SetLocalMatrix(Scaled(2, {0, 1, 0}));
         t.c->Attach(u);
       }},
      {"a part walked again from its ship's own walk, once", [](Tree& t) { t.own->rewalkFirstChild = true; }},
      {"a unit killed and packed away", [](Tree& t) {
         t.c->Kill();
         t.root->CleanAndRemoveZeroElementsFromChildsBRUList();
         t.root->PackChildLists();
         t.c = nullptr;
       }},
      {"a unit taken under another", [](Tree& t) { t.station->TakeChild(t.leaf, nullptr); }},
      {"a unit's parent pointer set elsewhere", [](Tree& t) { t.held->SetParent(t.a); }},
      {"a middle unit's world written over", [](Tree& t) { t.b->SetWorldPosition({7, 7, 7}); }},
      {"a sphere's radius set", [](Tree& t) { t.stationSphere->SetRadius(5); }},
      {"the station's box grew", [this](Tree& t) {
         t.stationBox->boxMax = {6, 6, 6};
         NextFrame();
         t.station->CalcBoundingSphere(nullptr, nullptr, nullptr);
       }},
      {"a settled unit given a rotator", [](Tree& t) {
         t.b->GetRotator()->SetAxes(ROTATOR_Y);
         t.b->GetRotator()->SetSpeedY(0.25f);
         t.b->GetRotator()->Tick(1000);
       }},
      {"a settled unit made a billboard", [](Tree& t) { t.board->SetFlags(BRU_BILLBOARD); }},
      {"the camera turned", [this](Tree&) { Look({0, 0, 0}, {1, 0, 1}); }},
      {"the billboard flag cleared", [](Tree& t) { t.board->ClearFlags(BRU_BILLBOARD); }},
      {"a settled unit's children detached",
       [](Tree& t) { t.detached->SetFlags2(BRU2_DETACHCHILDREN); }},
      {"the children attached again", [](Tree& t) { t.detached->ClearFlags2(BRU2_DETACHCHILDREN); }},
      {"the station moved", [](Tree& t) { t.station->SetPosition({-10, 5, 40}); }},
  };
  // The camera is shared: a change that moves it is made once.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply(walked);
    if (std::string(change.name) != "the camera turned") change.apply(full);
    NextFrame();
    for (int walk = 0; walk < 2; ++walk) {
      walked.root->SmartTransform(nullptr);
      TouchAll(full.root);
      full.root->SmartTransform(nullptr);
      Same(walked.root, full.root);
    }
    EXPECT_GT(walked.own->walks, 0);
    EXPECT_EQ(walked.deepOwn->walks, walked.own->walks) << "a unit of its own walk inside a settled subtree";
  }
}

}  // namespace
