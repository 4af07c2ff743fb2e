// The counts units keep of tree changes let the grid of ship-like units and the frame-end
// cleanup skip their walks of the whole tree. A skipped walk must never miss a change:
// after each kind of change the grid holds exactly what a fresh walk finds, in its order,
// and a killed unit leaves at the next frame end however it was killed or came in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/RE_RenderObject.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/SceneTestSupport.h"
#include "scene/ShipClass.h"
#include "scene/UnitGrid.h"

namespace {

class TreeChangeCountsTest : public scenetest::SceneTest {
 protected:
  void TearDown() override {
    SceneTest::TearDown();
    for (TRenderObject* ro : boxes_) ro->Free();
    EODestroyManager().Process();
  }

  // Not yet in any list.
  TBaseRenderUnit* Loose(const std::string& name, uint64_t flags = 0) {
    TBaseRenderUnit* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
    u->SetName(name);
    u->SetFlags(flags);
    return u;
  }

  static std::string Names(const std::vector<TBaseRenderUnit*>& units) {
    std::string out;
    for (TBaseRenderUnit* u : units) out += u->GetName() + " ";
    return out;
  }
  static std::string FreshWalk() {
    std::vector<TBaseRenderUnit*> found;
    TEngine->ForEach(
        [](TBaseRenderUnit* u, void* data) {
          if (u->_Is(BRU_SHIPLIKE)) static_cast<std::vector<TBaseRenderUnit*>*>(data)->push_back(u);
          return true;
        },
        &found);
    return Names(found);
  }
  static std::string GridUnits() {
    TUnitGrid& grid = TUnitGrid::Get();
    // Rebuilt, as every step's first question rebuilds it.
    grid.MarkDirty();
    grid.RefreshShared();
    std::vector<TBaseRenderUnit*> units;
    for (size_t i = 0; i < grid.Count(); ++i) units.push_back(grid.At(uint32_t(i)).unit);
    return Names(units);
  }

  std::vector<TRenderObject*> boxes_;
};

TEST_F(TreeChangeCountsTest, TheGridHoldsWhatAFreshWalkFindsAfterEveryChange) {
  TBaseRenderUnit* a = Make(TEngine, "a");
  a->SetFlags(BRU_SHIP);
  TBaseRenderUnit* plain = Make(TEngine, "plain");
  TBaseRenderUnit* holder = nullptr;
  TBaseRenderUnit* b = nullptr;
  struct Change {
    const char* name;
    std::function<void()> apply;
    const char* walk;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}, "a "},
      {"a flagged unit added", [&] { TEngine->AddChild(b = Loose("b", BRU_SHIP)); }, "a b "},
      {"a subtree holding a wing added",
       [&] {
         holder = Loose("holder");
         holder->AddChild(Loose("wing", BRU_WING));
         TEngine->AddChild(holder);
       },
       "a b wing "},
      {"a ship sorted behind the others",
       [&] {
         a->SetSortKey(5.0f);
         TEngine->SortChildren();
       },
       "b wing a "},
      {"a plain unit sorted before them",
       [&] {
         plain->SetSortKey(0.5f);
         TEngine->SortChildren();
       },
       "b wing a "},
      {"a plain unit made a turret", [&] { plain->SetFlags(BRU_TURRET); }, "plain b wing a "},
      {"a ship's flag cleared", [&] { b->ClearFlags(BRU_SHIP); }, "plain wing a "},
      {"a subtree taken under a ship", [&] { a->TakeChild(holder, nullptr); }, "plain a wing "},
      {"a subtree removed", [&] { a->RemoveChild(holder); }, "plain a "},
      {"a ship killed and cleaned up",
       [&] {
         a->Kill();
         TEngine->SetViewportOnly();
         EODestroyManager().Process();
       },
       "plain "},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply();
    ASSERT_EQ(FreshWalk(), c.walk);
    EXPECT_EQ(GridUnits(), c.walk);
  }
  // The removed subtree is no one's child any more.
  holder->TBaseRenderUnit::DiscardBRU();
  holder->Free();
}

TEST_F(TreeChangeCountsTest, AKilledUnitLeavesAtTheNextFrameEndHoweverItWasKilled) {
  struct Case {
    const char* name;
    std::function<TBaseRenderUnit*(TBaseRenderUnit* parent)> kill;
  };
  const std::vector<Case> cases = {
      {"killed", [this](TBaseRenderUnit* p) {
         TBaseRenderUnit* u = Make(p, "u");
         u->Kill();
         return u;
       }},
      {"flagged killed", [this](TBaseRenderUnit* p) {
         TBaseRenderUnit* u = Make(p, "u");
         u->SetFlags(BRU_KILLED);
         return u;
       }},
      {"killed outside the tree, then added inside a subtree", [this](TBaseRenderUnit* p) {
         TBaseRenderUnit* holder = Loose("holder");
         TBaseRenderUnit* u = Loose("u");
         holder->AddChild(u);
         u->Kill();
         // A cleanup runs in between: the kill was counted while the unit was elsewhere.
         TEngine->SetViewportOnly();
         p->AddChild(holder);
         return u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBaseRenderUnit* parent = Make(TEngine, "parent");
    // A cleanup with nothing to do first.
    TEngine->SetViewportOnly();
    TEngine->SetViewportOnly();
    TBaseRenderUnit* killed = c.kill(parent);
    ASSERT_TRUE(TEngine->HasInTree(killed));
    TEngine->SetViewportOnly();
    EXPECT_FALSE(TEngine->HasInTree(killed));
    EXPECT_TRUE(TEngine->HasInTree(parent));
    parent->Kill();
    TEngine->SetViewportOnly();
    EODestroyManager().Process();
  }
}

TEST_F(TreeChangeCountsTest, APartOfAShipOutOfViewIsLeftOutOnlyWhenItCannotReachTheScreen) {
  // The camera looks along +z from the origin.
  struct Case {
    const char* name;
    D3DVECTOR ship;
    D3DVECTOR boxMin, boxMax;
    uint64_t roFlags;
    bool out;
  };
  const std::vector<Case> cases = {
      {"ship behind, part behind", {0, 0, -200}, {-5, -5, -5}, {5, 5, 5}, 0, true},
      {"ship beside, part beside", {400, 0, 100}, {-5, -5, -5}, {5, 5, 5}, 0, true},
      {"ship in view", {0, 0, 200}, {-5, -5, -5}, {5, 5, 5}, 0, false},
      {"ship in view, part lying beside the view", {0, 0, 200}, {400, -5, -5}, {410, 5, 5}, 0, false},
      {"ship in view, part lying behind the camera", {0, 0, 200}, {-5, -5, -500}, {5, 5, -400}, 0, false},
      {"ship behind, part reaching into view", {0, 0, -200}, {-5, -5, -5}, {5, 5, 400}, 0, false},
      {"ship beside, part reaching across the view", {400, 0, 100}, {-800, -5, -5}, {5, 5, 5}, 0, false},
      {"ship behind, part moved by a shader", {0, 0, -200}, {-5, -5, -5}, {5, 5, 5}, RO_VERTEXSHADER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShipClass* ship = Make<ShipClass>(nullptr, "ship");
    MultiroleBRUClass* part = Make<MultiroleBRUClass>(ship, "part");
    part->SetSubObjectFlags();
    auto* ro = new TRenderObject;
    boxes_.push_back(ro);
    ro->boxMin = c.boxMin;
    ro->boxMax = c.boxMax;
    ro->SetFlags(c.roFlags);
    part->AddRenderObject(ro);
    ship->SetRadius(10);
    ship->SetPosition(c.ship);
    ship->SmartTransform(nullptr);
    EXPECT_EQ(part->IsPartOutOfView(), c.out);
    // Only parts of ships: the same part of a plain unit is always drawn.
    TBaseRenderUnit* plain = Make(nullptr, "plain");
    plain->SetPosition(c.ship);
    MultiroleBRUClass* loose = Make<MultiroleBRUClass>(plain, "loose");
    loose->SetSubObjectFlags();
    loose->AddRenderObject(ro);
    plain->SmartTransform(nullptr);
    EXPECT_FALSE(loose->IsPartOutOfView());
  }
}

}  // namespace
