// Scene objects that scripts make under "obj" get their bodies when "onCreated" fires,
// and the world's physics step moves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DemoWorldFixture.h"
#include "core/Paths.h"
#include "game/Env.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "physics/BaseAIUnit.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RenderTestSupport.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

class WorldPlacementTest : public DemoWorldTest {
 protected:
  // Null when the link holds nothing or something that is not a BaseAIUnitClass, since a
  // dynamic_cast of null gives null. The object and its Ph() are dereferenced unchecked, so both
  // must exist.
  static BaseAIUnitClass* Physics(TGameObject* o) { return dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()); }
};

TEST_F(WorldPlacementTest, CreatedShipsGetBodiesAndThePhysicsStepMovesThem) {
  TGameObject* a = Ship("a", "demo_ship");
  TGameObject* b = Ship("b", "demo_ship");
  // With an empty model name the object gets no render unit, and that must not raise a box either.
  TGameObject* bare = Ship("bare", "");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A string parameter sits under "obj" beside the ships, so the frame has to get past a child
  // that is not a scene object.
  LuaMachine->RunCommand("engine_AddVar('obj', 'note', 'TGameObjectStringParam')");
  Frame(10);
  // Any box is a failure shown with its text, so a placement that went wrong explains the null
  // units checked next.
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;

  TBaseRenderUnit* unitA = a->GetBRU();
  TBaseRenderUnit* unitB = b->GetBRU();
  ASSERT_NE(unitA, nullptr);
  ASSERT_NE(unitB, nullptr);
  EXPECT_EQ(bare->GetBRU(), nullptr) << "no model, no render unit";
  // Units are numbered by one counter: successive numbers after the mesh name.
  const std::string nameA = unitA->GetName(), nameB = unitB->GetName();
  ASSERT_EQ(nameA.rfind("demo_ship", 0), 0u);
  // "demo_ship" is nine characters long, so substr(9) leaves the number. The two are compared with
  // each other because the counter's starting value is not fixed here.
  EXPECT_EQ(std::stoi(nameB.substr(9)), std::stoi(nameA.substr(9)) + 1);
  BaseAIUnitClass* bpu = Physics(a);
  ASSERT_NE(bpu, nullptr);
  EXPECT_EQ(bpu->GetOwnerBRU(), unitA);
  // The tie is checked from both ends: the physics unit names its render unit, and the render unit
  // hands back the same physics unit.
  BaseAIUnitClass* bound = nullptr;
  EXPECT_TRUE(unitA->GetBPU(bound));
  EXPECT_EQ(bound, bpu);
  TShipPhysicParams p;
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.MaxVelocity, 120.0f) << "from the demo entry's physic_params";
  EXPECT_FLOAT_EQ(p.RotateMass, 0.25f);
  EXPECT_GT(unitA->GetRadius(), 0.0f);

  // The entry's tuning table drives the unit's versatility and engine power.
  auto* mm = dynamic_cast<TGameMinMaxPhysicParams*>(FindGameObjectSoft("mesh.demo_ship.minmax_ph_param"));
  ASSERT_NE(mm, nullptr);
  const TMinMaxPhysicPairs pairs = mm->Pairs();
  EXPECT_FLOAT_EQ(pairs.maxVelocity.max, 150.0f);
  EXPECT_FLOAT_EQ(pairs.accelerateTime.min, 3.0f);
  bpu->SetEnginePower(pairs, 100, 50);
  bpu->SetVersatility(pairs, 50);
  // p is a local record filled by the call, so it has to be read again after the setters. The roll
  // angle is 35 degrees turned into radians, 35 / 57.3, about 0.611.
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.MaxVelocity, 120.0f);
  EXPECT_FLOAT_EQ(p.AccelerateTime, 1.5f);
  EXPECT_FLOAT_EQ(p.MaxRollAngle, 35.0f / 57.3f);
  EXPECT_FLOAT_EQ(p.RollForceMultiply, 12.0f);

  // 100 units a second for 30 ms is 3 units. The height is read before the step from _42, the y
  // translation of the matrix, and b, given no velocity, has to stay where it was.
  bpu->SetVelocity({0, 100, 0});
  const float y = unitA->GetLocalMatrix()._42;
  Env().TickPhys(30);
  EXPECT_NEAR(unitA->GetLocalMatrix()._42, y + 3.0f, 1e-3f) << "stepped and synchronised";
  EXPECT_NEAR(unitB->GetLocalMatrix()._42, -260.0f, 1e-3f) << "b stands at the system's \"start\"";
  EXPECT_TRUE(sink_.boxes.empty());

  // Deleting the object kills its unit; the unit's end frees the physics unit and "ph"
  // forgets it, so the step passes the object by.
  a->Delete();
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  Env().TickPhys(30);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(WorldPlacementTest, AnUnreadableFlightTableStopsThePlacementNamingEntryAndKey) {
  // The table is spoiled before the ship is made, because the placement reads it when the frame
  // runs.
  LuaMachine->RunCommand("mesh.demo_ship.physic_params.ph_UseInFindWay = 'maybe'");
  TGameObject* a = Ship("a", "demo_ship");
  Frame(10);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("demo_ship"), std::string::npos) << sink_.boxes[0].text;
  EXPECT_NE(sink_.boxes[0].text.find("ph_UseInFindWay"), std::string::npos) << sink_.boxes[0].text;
  // The refused object stays without a physics unit. The step must pass it by and not report it
  // again, so the count of boxes is still one.
  EXPECT_EQ(Physics(a), nullptr);
  Env().TickPhys(30);
  EXPECT_EQ(sink_.boxes.size(), 1u);
}

TEST_F(WorldPlacementTest, EveryDemoModelHasACompleteFlightTable) {
  const char* keys[] = {"ph_StaticRotate90Time", "ph_StartMoveAngle",      "ph_MaxPitchAngle",
                        "ph_MaxVelocity",        "ph_AccelerateTime",      "ph_RotateDistance",
                        "ph_RotateForceMultiply", "ph_RotateFading",       "ph_MaxRotateVelocity",
                        "ph_RollForceMultiply",  "ph_RollFading",          "ph_MaxRollAngle",
                        "ph_Type",               "ph_UseInFindWay"};
  const char* pairs[] = {"rollForceMultiply", "rollFading", "rollAngle",     "rotateVelocity",
                         "rotateMass",        "maxVelocity", "accelerateTime"};
  for (const char* model : {"demo_ship", "demo_station", "demo_planet", "demo_pulse", "demo_fighter",
                            "demo_starbase", "demo_container"}) {
    SCOPED_TRACE(model);
    const std::string entry = std::string("mesh.") + model;
    // Lua's type() gives "nil" for an absent key, so the flight keys need only be present, while
    // both ends of each pair below must be numbers. That is 14 keys and 14 ends for each model.
    for (const char* key : keys)
      EXPECT_EQ(Lua("type(" + entry + ".physic_params." + key + ")") == "nil", false) << key;
    for (const char* pair : pairs)
      for (const char* end : {"min", "max"})
        EXPECT_EQ(Lua("type(" + entry + ".minmax_ph_param." + pair + "." + end + ")"), "number") << pair << end;
    // The engine reads each table without complaint.
    EXPECT_EQ(Lua("engine_IsVar('" + entry + "')"), "1");
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
