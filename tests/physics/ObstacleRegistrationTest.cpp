// A new ship registers as a dynamic obstacle of the other computer-flown ships of the
// engine, and takes them as its own, through the list of live controllers instead of a
// walk of the scene. What it registers must be what the walk registers: the same lists in
// the same order, with the same links, for fleets of every kind of ship, fleets that
// lose ships and gain new ones, and units the walk would not meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/NPCTestSupport.h"
#include "physics/PFObjectsManager.h"
#include "scene/SceneTestSupport.h"

namespace {

using phystest::BindPhysics;
using phystest::FlightParams;
using phystest::NPC;
using phystest::SphereUnit;

// One thing that happens to a fleet, in order.
struct Step {
  // Move: the unit is taken into a tree of its own, out of the engine's.
  enum What { Add, Free, NewEngine, OldEngine, Move } what = Add;
  int32_t kind = PH_KIND_SMALL;
  bool findWay = true;
  // Where a new unit goes: under the current engine, under a root of its own, or left out
  // of every tree.
  enum Where { Engine, OwnRoot, Nowhere } where = Engine;
  // Without the ship flag: not one of the units the walk looks at.
  bool shipLike = true;
  // The index (in adding order) of the unit to free or move.
  int index = 0;
};

Step Ship(int32_t kind = PH_KIND_SMALL, bool findWay = true) { return {Step::Add, kind, findWay}; }
Step FreeShip(int index) { return {Step::Free, 0, true, Step::Engine, true, index}; }
Step MoveOut(int index) { return {Step::Move, 0, true, Step::Engine, true, index}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Case> Cases() {
  std::vector<Case> out;
  out.push_back({"every kind",
                 {Ship(), Ship(PH_KIND_BARGA), Ship(PH_KIND_CONTAINER), Ship(PH_KIND_PLAYER), Ship(PH_KIND_BIG),
                  Ship(PH_KIND_SMALL, false), Ship(PH_KIND_BARGA, false), Ship(PH_KIND_MISSILE), Ship(),
                  Ship(PH_KIND_CONTAINER), Ship(PH_KIND_PLAYER, false), Ship()}});
  {
    // Ships freed between placements, the newest among them, and enough freed that the
    // live list packs its holes while ships are still placed after.
    Case c{"freed and replaced", {}};
    for (int i = 0; i < 10; ++i) c.steps.push_back(Ship(i % 4 == 3 ? PH_KIND_BARGA : PH_KIND_SMALL));
    for (int i : {1, 3, 9}) c.steps.push_back(FreeShip(i));
    c.steps.push_back(Ship());
    c.steps.push_back(Ship(PH_KIND_CONTAINER));
    for (int i : {0, 2, 4, 5, 6, 10}) c.steps.push_back(FreeShip(i));
    for (int i = 0; i < 4; ++i) c.steps.push_back(Ship(i == 2 ? PH_KIND_PLAYER : PH_KIND_SMALL));
    c.steps.push_back(FreeShip(13));
    c.steps.push_back(Ship());
    out.push_back(c);
  }
  {
    // Units the engine's walk does not meet: in a tree of their own, in no tree, not
    // ship-like, or under another engine that was current when they were placed.
    Case c{"outside the engine", {Ship(), Ship()}};
    Step own = Ship();
    own.where = Step::OwnRoot;
    Step nowhere = Ship();
    nowhere.where = Step::Nowhere;
    Step plain = Ship();
    plain.shipLike = false;
    c.steps.insert(c.steps.end(), {own, nowhere, plain, Ship()});
    c.steps.push_back({Step::NewEngine});
    c.steps.insert(c.steps.end(), {Ship(), Ship(PH_KIND_BARGA), Ship()});
    c.steps.push_back({Step::OldEngine});
    c.steps.insert(c.steps.end(), {Ship(), FreeShip(1), Ship()});
    // Once the units outside are gone, the engine's own list answers again.
    c.steps.insert(c.steps.end(), {FreeShip(2), FreeShip(3), Ship(), Ship(PH_KIND_CONTAINER), FreeShip(0), Ship()});
    // A ship taken out of the engine's tree is no longer met by the walk.
    c.steps.insert(c.steps.end(), {MoveOut(13), Ship(), Ship(PH_KIND_BARGA)});
    out.push_back(c);
  }
  return out;
}

class ObstacleRegistrationTest : public scenetest::SceneTest {
 protected:
  void TearDown() override {
    TPFObjectsManager::SetUseGrid(true);
    SceneTest::TearDown();
  }

  struct Placed {
    TBaseRenderUnit* unit = nullptr;
    BaseAIUnitClass* bpu = nullptr;
    // Ends with the tree it was moved into, at the end of the test.
    bool moved = false;
  };

  void FreeUnit(Placed& p) {
    if (!p.unit) return;
    if (p.unit->GetRoot() == TEngine && p.unit->Parent()) {
      p.unit->Kill();
      TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
      TEngine->PackChildLists();
    } else {
      std::erase(roots, p.unit);
      // Its physics unit ends with it.
      p.unit->TBaseRenderUnit::DiscardBRU();
      p.unit->Free();
    }
    EODestroyManager().Process();
    p = Placed{};
  }

  // Every live unit's lists and links after the steps, as text.
  std::string Run(const Case& c, bool grid) {
    TPFObjectsManager::SetUseGrid(grid);
    std::vector<Placed> placed;
    TEngineClass* home = TEngine;
    TEngineClass* other = nullptr;
    int made = 0;
    for (const Step& s : c.steps) {
      switch (s.what) {
        case Step::Add: {
          TBaseRenderUnit* parent = s.where == Step::Engine ? TEngine : nullptr;
          auto* unit = Make<SphereUnit>(parent, "u" + std::to_string(made++));
          if (s.where == Step::OwnRoot) unit->SetFlags(BRU_ROOT);
          if (s.shipLike) unit->SetFlags(BRU_SHIP);
          TShipPhysicParams p = FlightParams(s.kind);
          p.UseInFindWay = s.findWay ? 1 : 0;
          placed.push_back({unit, BindPhysics(unit, p)});
          break;
        }
        case Step::Free: FreeUnit(placed[size_t(s.index)]); break;
        case Step::NewEngine:
          other = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
          TEngine = other;
          break;
        case Step::OldEngine: TEngine = home; break;
        case Step::Move: {
          Placed& p = placed[size_t(s.index)];
          Make<TBaseRenderUnit>(nullptr, "dock")->TakeChild(p.unit, nullptr);
          TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
          TEngine->PackChildLists();
          EODestroyManager().Process();
          p.moved = true;
          break;
        }
      }
    }
    std::string text;
    for (const Placed& p : placed) {
      if (!p.unit) continue;
      TPFObjectsManager* m = NPC(p.bpu)->Obstacles();
      text += p.unit->GetName() + ":";
      for (int i = 0; i < m->DynamicCount(); ++i) text += " " + m->GetDynamic(i)->GetName();
      int links = 0;
      for (IEngineObject* s : m->Subscribers()) links += s ? 1 : 0;
      text += " links " + std::to_string(links) + "\n";
    }
    // Freed in reverse so that a unit outside every tree goes before the roots.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
      if (it->moved) continue;
      TEngineClass* saved = TEngine;
      if (it->unit && other && it->unit->GetRoot() == other) TEngine = other;
      FreeUnit(*it);
      TEngine = saved;
    }
    if (other) {
      TEngine = other;
      other->Free();
      EODestroyManager().Process();
    }
    TEngine = home;
    return text;
  }
};

TEST_F(ObstacleRegistrationTest, LiveControllersRegisterWhatTheWalkRegisters) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string walk = Run(c, false);
    const std::string live = Run(c, true);
    // The fleets do register each other.
    EXPECT_NE(walk.find(": u"), std::string::npos) << walk;
    EXPECT_EQ(walk, live);
    EXPECT_TRUE(sink.boxes.empty());
  }
}

}  // namespace
