// The world's physics step starts reading the ships that come next in its list before each
// ship's step. A step may run callbacks that free other ships at once: the ships read ahead
// must be the ones alive at that moment, never ones remembered from before a step (the
// address sanitizer build reports any read of a freed ship).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "game/Env.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCController.h"
#include "physics/NPCPhysicComponent.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

// Deletes the objects when the command it waits on is done, and has their units (and with
// them their physics units) freed there and then.
class FreeOnDone : public TEngineObject, public IPhCommandEvent {
 public:
  void OnCommandDone() override {
    ++done;
    for (TGameObject* o : victims) o->Delete();
    victims.clear();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
  }
  std::vector<TGameObject*> victims;
  int done = 0;

 protected:
  ~FreeOnDone() override = default;
};

class StepLookAheadTest : public DemoWorldTest {
 protected:
  static BaseAIUnitClass* Physics(TGameObject* o) {
    return o ? dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()) : nullptr;
  }
};

TEST_F(StepLookAheadTest, AStepThatFreesTheShipsAfterItLeavesTheStepToGoOnWithTheRest) {
  // Which of the five ships (in list order) the first one's callback frees: the next one,
  // the next three (all that are read ahead), and every other one.
  const std::vector<std::vector<int>> cases = {{1}, {1, 2, 3}, {2, 4}, {1, 2, 3, 4}};
  int round = 0;
  for (const std::vector<int>& freed : cases) {
    SCOPED_TRACE(testing::PrintToString(freed));
    std::vector<TGameObject*> ships;
    for (int i = 0; i < 5; ++i)
      ships.push_back(Ship("s" + std::to_string(round) + "_" + std::to_string(i), "demo_ship"));
    ++round;
    Frame(10);
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    for (TGameObject* o : ships) ASSERT_NE(Physics(o), nullptr);

    auto* event = new FreeOnDone;
    for (int i : freed) event->victims.push_back(ships[size_t(i)]);
    // A point a step away from the first ship: its command is done in its first step.
    BaseAIUnitClass* first = Physics(ships[0]);
    D3DVECTOR at;
    first->GetPosition(at);
    at.x += 1.0f;
    TNPCPhysicComponent* npc = nullptr;
    ASSERT_TRUE(first->GetNPCControllerInterface(npc));
    npc->MoveToPoint(at, nullptr, event);
    // The ships left standing are stepped: given a speed, each moves.
    std::vector<float> before(ships.size());
    for (size_t i = 1; i < ships.size(); ++i) {
      Physics(ships[i])->SetVelocity({0, 100, 0});
      before[i] = ships[i]->GetBRU()->GetLocalMatrix()._42;
    }

    Env().TickPhys(30);
    EXPECT_EQ(event->done, 1);
    for (size_t i = 1; i < ships.size(); ++i) {
      const bool gone = std::find(freed.begin(), freed.end(), int(i)) != freed.end();
      if (gone) {
        EXPECT_TRUE(ships[i]->IsDeleted()) << i;
        EXPECT_EQ(Physics(ships[i]), nullptr) << i;
      } else {
        ASSERT_NE(ships[i]->GetBRU(), nullptr) << i;
        EXPECT_NEAR(ships[i]->GetBRU()->GetLocalMatrix()._42, before[i] + 3.0f, 1e-2f) << i;
      }
    }
    EXPECT_TRUE(sink_.boxes.empty());
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    // The ships left go before the next round, then the event the first one holds.
    for (TGameObject* o : ships)
      if (!o->IsDeleted()) o->Delete();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    event->Free();
  }
}

}  // namespace
