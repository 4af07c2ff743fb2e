// Movement orders that scripts give by object path reach the NPC controllers of ships
// placed in a real world on the demo content.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/Conversions.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "game/Env.h"
#include "game/DemoWorldFixture.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhVector.h"
#include "physics/PlayerPhysicComponent.h"
#include "physics/RollComponent.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RenderTestSupport.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

// Sends movement orders as Lua text, through engine_PhCommand and the PHYSICS service of
// engine_Serv, and reads the outcome back from the physics objects of ships in the demo world.
// SetUp places two ships and one object without physics, then moves the leader away from the
// origin. A test runs a command, and the helpers fetch the NPC controller, its move point or its
// speed limit for comparison. Reports and stop events gather in sink_ across steps, so a list has
// to be cleared before a step that counts or searches it.
class PhCommandTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    lead_ = Ship("lead", "demo_ship");
    wing_ = Ship("wing", "demo_ship");
    Ship("bare", "");
    // Physics units are looked up only after a frame has run. "bare" gets none, which the bpu=nil
    // case of the bad orders relies on.
    Frame(10);
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use the physics
    // of both ships without a null check.
    ASSERT_NE(Physics("lead"), nullptr);
    ASSERT_NE(Physics("wing"), nullptr);
    // The leader stands apart, so that a point taken from it is told from the origin.
    Physics("lead")->SetPosition({300, -40, 25});
    // SetPosition acts on the physics unit, while the order test reads the leader's place from its
    // render unit and asserts x = 300 there. The matrix update and the engine's transform pass
    // come before that reading.
    Physics("lead")->UpdateBRUMatrix();
    TEngine->SmartTransform(nullptr);
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  // Takes the name without "obj.". A null from the soft lookup passes through the cast, so it
  // comes out as nullptr, and so does an object whose Ph() value is no BaseAIUnitClass.
  static BaseAIUnitClass* Physics(const std::string& name) {
    auto* o = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj." + name));
    return o ? dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()) : nullptr;
  }
  static TNPCPhysicComponent* NPC(const std::string& name) {
    TNPCPhysicComponent* npc = nullptr;
    Physics(name)->GetNPCControllerInterface(npc);
    return npc;
  }
  static float SpeedLimit(const std::string& name) {
    TShipPhysicParams p;
    Physics(name)->GetPhysicParams(p);
    return p.Velocity;
  }
  // Starts from nullptr, so a move point that yields no unit reads as no target. The point cases
  // use that to tell a fixed place from an object to approach.
  static TBaseRenderUnit* TargetOf(TNPCPhysicComponent* npc) {
    TBaseRenderUnit* target = nullptr;
    npc->MovePoint()->GetTargetBRU(target);
    return target;
  }
  static D3DVECTOR PointOf(TNPCPhysicComponent* npc) {
    D3DVECTOR p;
    npc->MovePoint()->GetPoint(p);
    return p;
  }
  // Gives the ObjIdText form, which is decimal; the hexadecimal form is written "$" plus IntToHex8
  // where a case needs it. The identity is the render unit's, not the game object's, and teleport
  // refuses the latter.
  std::string Hex(const std::string& name) { return ObjIdText(Physics(name)->GetOwnerBRU()); }

  TGameObject* lead_ = nullptr;
  TGameObject* wing_ = nullptr;
};

// Whole state words, compared for equality. The second adds the bit that the seventh argument "1"
// of followToObj brings, so a follow that matches speed by mistake fails against the first.
constexpr uint64_t kFollowing = PH_STATE_DOFOLLOWTOOBJECT;
constexpr uint64_t kMatching = PH_STATE_DOFOLLOWTOOBJECT | PH_STATE_FOLLOWUSERUNDOWN;

TEST_F(PhCommandTest, OrdersReachTheControllerWithTheValuesTheirWordsGive) {
  // The follower's hull: a main sphere of radius 40.
  BoundingSphereStruct* sphere = Physics("wing")->GetOwnerBRU()->GetMainSphere();
  // Both radii are set, so the hull counts as 40 whichever is read, and the follow distances can
  // be written out: an ordered 100 gives 100 + 40 = 140, and an ordered 0 gives 40.
  sphere->Radius = sphere->WorldRadius = 40.0f;
  TBaseRenderUnit* leadUnit = Physics("lead")->GetOwnerBRU();
  const D3DVECTOR leadAt = leadUnit->GetPosition();
  ASSERT_FLOAT_EQ(leadAt.x, 300.0f);

  // Selects what is compared besides the state word. kPoint and kTarget go with the same state,
  // PH_STATE_DOMOVETOPOINT, so the move point's target has to tell them apart.
  enum Check { kNothing, kPoint, kFollow, kTarget };
  struct Case {
    std::string call;
    Check check;
    uint64_t states;  // after the order (each case starts braking: D0STOP)
    D3DVECTOR point{};    // kPoint
    float distance = 0;  // kFollow
  };
  // Each call is pasted between the brackets of engine_PhCommand: object path, order word, a text,
  // then the order's own arguments. Numbers may come as text, so '3e2' is 300. Unknown words and a
  // target called 'nobody' leave the ship braking and produce no report, unlike the malformed
  // arguments tested further down.
  const Case cases[] = {
      // The word is compared as it is written.
      {"'obj.wing', 'GoToPoint', '', 100, 200, 300", kNothing, PH_STATE_D0STOP},
      {"'obj.wing', 'gotopoint', '', 100, 200, 300", kNothing, PH_STATE_D0STOP},
      {"'obj.wing', 'fly', '', 100, 200, 300", kNothing, PH_STATE_D0STOP},
      {"'obj.wing', 'goToPoint', 'task 7', 100, '-200.5', '3e2'", kPoint, PH_STATE_DOMOVETOPOINT, {100, -200.5f, 300}},
      {"'obj.wing', 'goToHelperHex', '', '" + Hex("lead") + "'", kPoint, PH_STATE_DOMOVETOPOINT, leadAt},
      {"'obj.wing', 'goToHelperHex', '', '$" + IntToHex8(int32_t(leadUnit->ObjectId())) + "'", kPoint,
       PH_STATE_DOMOVETOPOINT, leadAt},
      {"'obj.wing', 'approachToObj', '', 'lead'", kTarget, PH_STATE_DOMOVETOPOINT},
      {"'obj.wing', 'approachToObj', '', 'nobody'", kNothing, PH_STATE_D0STOP},
      // A follow order without a distance follows at 300, without speed matching.
      {"'obj.wing', 'maneur', '', 'follow', 'lead'", kFollow, kFollowing, {}, 300},
      {"'obj.wing', 'maneur', '', 'follow', 'lead', 120", kFollow, kFollowing, {}, 120},
      {"'obj.wing', 'maneur', '', 'Follow', 'lead'", kNothing, PH_STATE_D0STOP},
      {"'obj.wing', 'maneur', '', 'break', 'lead'", kNothing, PH_STATE_D0STOP},
      {"'obj.wing', 'maneur', '', 'follow', 'nobody'", kNothing, PH_STATE_D0STOP},
      // The formation follow keeps its distance from the follower's hull; "1" matches speed.
      {"'obj.wing', 'followToObj', '', 'lead', 100, 'x', '1'", kFollow, kMatching, {}, 140},
      {"'obj.wing', 'followToObj', '', 'lead', '100', '', '0'", kFollow, kFollowing, {}, 140},
      {"'obj.wing', 'followToObj', '', 'lead', 0", kFollow, kFollowing, {}, 40},
  };
  TNPCPhysicComponent* npc = NPC("wing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Puts the controller back to PH_STATE_D0STOP. Without it an ignored order such as 'fly' would
    // still show the state left by the case before.
    npc->DoStop();
    LuaMachine->RunCommand("engine_PhCommand(" + c.call + ")");
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
    EXPECT_EQ(npc->States(), c.states);
    switch (c.check) {
      case kNothing:
        break;
      case kPoint: {
        const D3DVECTOR p = PointOf(npc);
        EXPECT_FLOAT_EQ(p.x, c.point.x);
        EXPECT_FLOAT_EQ(p.y, c.point.y);
        EXPECT_FLOAT_EQ(p.z, c.point.z);
        // goToHelperHex takes over the leader's place as coordinates, so no unit may be attached
        // to the move point; approachToObj attaches it.
        EXPECT_EQ(TargetOf(npc), nullptr);
        break;
      }
      case kFollow:
        EXPECT_FLOAT_EQ(npc->FollowDistance(), c.distance);
        EXPECT_EQ(TargetOf(npc), leadUnit);
        break;
      case kTarget:
        EXPECT_EQ(TargetOf(npc), leadUnit);
        break;
    }
  }
}

TEST_F(PhCommandTest, StopSetsTheSpeedAndKeepsTheOrder) {
  struct Case {
    const char* speed;  // Lua text of the fourth argument; nullptr: none given
    float limit;
  };
  // No argument and an empty one both mean 0. A number may come as text, and 500 is held at the
  // ship's maximum of 120.
  const Case cases[] = {{nullptr, 0}, {"''", 0}, {"55", 55}, {"'12.5'", 12.5f}, {"500", 120}};
  TNPCPhysicComponent* npc = NPC("wing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed ? c.speed : "none");
    LuaMachine->RunCommand("engine_PhCommand('obj.wing', 'goToPoint', '', 0, 1000, 0)");
    Physics("wing")->SetSpeed(120);
    // For a null speed the comma is left out too, so the call ends after the third argument; "''"
    // still passes a fourth one.
    LuaMachine->RunCommand(std::string("engine_PhCommand('obj.wing', 'stop', ''") +
                           (c.speed ? std::string(", ") + c.speed : std::string()) + ")");
    EXPECT_TRUE(sink_.boxes.empty());
    EXPECT_FLOAT_EQ(SpeedLimit("wing"), c.limit) << "capped at MaxVelocity";
    EXPECT_EQ(npc->States(), PH_STATE_DOMOVETOPOINT) << "the order flies on";
  }
}

TEST_F(PhCommandTest, TeleportPutsTheShipOnTheUnitItNames) {
  LuaMachine->RunCommand("engine_PhCommand('obj.wing', 'teleport', '', " + Hex("lead") + ")");
  EXPECT_TRUE(sink_.boxes.empty());
  D3DVECTOR p;
  Physics("wing")->GetPosition(p);
  EXPECT_FLOAT_EQ(p.x, 300.0f);
  EXPECT_FLOAT_EQ(p.y, -40.0f);
  EXPECT_FLOAT_EQ(p.z, 25.0f);
  // The wing has had no order and no DoStop in this test, so 0 shows that the teleport sets no
  // state of its own.
  EXPECT_EQ(NPC("wing")->States(), 0u);
}

TEST_F(PhCommandTest, APointOrderTurnsThePlayersShipWhileTheUserFliesIt) {
  Ship("playership1", "demo_ship");
  Frame(10);
  // The new variable is left at its initial value for the first order, which must count as not
  // flown by hand.
  LuaMachine->RunCommand("engine_AddVar('player', 'selfShipControl', 'TGameObjectIntParam')");
  BaseAIUnitClass* bpu = Physics("playership1");
  ASSERT_NE(bpu, nullptr);
  TPlayerCollisionPhysicComponent* player = nullptr;
  ASSERT_TRUE(bpu->GetPlayerControllerInterface(player));
  void* found = nullptr;
  ASSERT_EQ(player->QueryInterface(IID_IPlayerPhysicController, &found), S_OK);
  auto* controller = static_cast<IPlayerPhysicController*>(found);
  TNPCPhysicComponent* npc = NPC("playership1");
  // Values that no check expects, so a yaw of 0 below must have been written by GetRotateInput.
  float yaw = 9, pitch = 9;

  // Not flown by hand: the ship flies to the point.
  LuaMachine->RunCommand("engine_PhCommand('obj.playership1', 'goToPoint', '', 0.5, -0.25, 7)");
  EXPECT_EQ(npc->States(), PH_STATE_DOMOVETOPOINT);
  EXPECT_FLOAT_EQ(PointOf(npc).z, 7.0f);
  controller->GetRotateInput(yaw, pitch);
  EXPECT_EQ(yaw, 0.0f);

  // Flown by hand: x and y are the turn input and the order stays; z is not needed.
  npc->DoStop();
  // The order word and the ship stay the same, so this variable alone switches goToPoint from a
  // flight target to turn input.
  LuaMachine->RunCommand("engine_SetVar('player.selfShipControl', 1)");
  LuaMachine->RunCommand("engine_PhCommand('obj.playership1', 'goToPoint', '', 0.5, -0.25)");
  controller->GetRotateInput(yaw, pitch);
  EXPECT_FLOAT_EQ(yaw, 0.5f);
  EXPECT_FLOAT_EQ(pitch, -0.25f);
  EXPECT_EQ(npc->States(), PH_STATE_D0STOP);
  // Other ships fly to their points as ever; the helper order never turns the player.
  LuaMachine->RunCommand("engine_PhCommand('obj.wing', 'goToPoint', '', 1, 2, 3)");
  EXPECT_EQ(NPC("wing")->States(), PH_STATE_DOMOVETOPOINT);
  LuaMachine->RunCommand("engine_PhCommand('obj.playership1', 'goToHelperHex', '', " + Hex("lead") + ")");
  EXPECT_EQ(npc->States(), PH_STATE_DOMOVETOPOINT);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(PhCommandTest, BadOrdersStopTheGameNamingWhatAndWhere) {
  struct Case {
    std::string call;
    std::string message;  // the whole text; empty: only that one report came
  };
  // The argument numbers in the reports count from 1 and include the path and the order word: in
  // goToPoint x is 4 and z is 6. The sa[1] text instead counts from 0 after the third argument, so
  // sa[0] is 'lead' and sa[1] the absent distance. A comma is no decimal point, so '1,5' is
  // refused.
  const Case cases[] = {
      {"", "engine_PhCommand: id=\"\""},
      {"'', 'stop'", "engine_PhCommand: id=\"\""},
      {"'obj.bare', 'stop'", "PhCommand: bpu=nil, id=obj.bare"},
      {"'obj', 'stop'", "PhCommand: bpu=nil, id=obj"},
      // The object tree names a path that leads nowhere.
      {"'obj.nobody', 'stop'", ""},
      {"'obj.wing', 'followToObj', '', 'lead'", "phCommand: \"followToObj\" sa[1]=\"\""},
      {"'obj.wing', 'followToObj', '', 'lead', 'far'",
       "engine_PhCommand: followToObj: argument 5 (distance) is not a number: \"far\", id=obj.wing"},
      {"'obj.wing', 'goToPoint', '', 'left', 0, 0",
       "engine_PhCommand: goToPoint: argument 4 (x) is not a number: \"left\", id=obj.wing"},
      {"'obj.wing', 'goToPoint', '', 1, 2",
       "engine_PhCommand: goToPoint: argument 6 (z) is not a number: \"\", id=obj.wing"},
      {"'obj.wing', 'goToPoint', '', '1,5', 2, 3",
       "engine_PhCommand: goToPoint: argument 4 (x) is not a number: \"1,5\", id=obj.wing"},
      {"'obj.wing', 'maneur', '', 'follow', 'lead', 'near'",
       "engine_PhCommand: maneur follow: argument 6 (distance) is not a number: \"near\", id=obj.wing"},
      {"'obj.wing', 'stop', '', 'slow'",
       "engine_PhCommand: stop: argument 4 (speed) is not a number: \"slow\", id=obj.wing"},
      {"'obj.wing', 'goToHelperHex', '', '99999999'", "phCommand: AV v:=puhelper.WPos: 99999999"},
      {"'obj.wing', 'teleport', '', 99999999", "phCommand: AV TeskAIU.AITeleportToPoint( uhelper.GetCurMatrix): 99999999"},
      // The identity of a game object is no render unit.
      {"'obj.wing', 'teleport', '', '" + ObjIdText(lead_) + "'",
       "phCommand: AV TeskAIU.AITeleportToPoint( uhelper.GetCurMatrix): " + ObjIdText(lead_)},
  };
  TNPCPhysicComponent* npc = NPC("wing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    npc->DoStop();
    sink_.boxes.clear();
    // Events are cleared along with the reports; a "shutdown" left from the case before would
    // satisfy the search below.
    sink_.events.clear();
    LuaMachine->RunCommand("engine_PhCommand(" + c.call + ")");
    ASSERT_EQ(sink_.boxes.size(), 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(sink_.boxes[0].text, c.message);
    }
    EXPECT_NE(std::find(sink_.events.begin(), sink_.events.end(), "shutdown"), sink_.events.end())
        << "the game stops";
    EXPECT_EQ(npc->States(), PH_STATE_D0STOP) << "no order given";
  }
  // Identifier texts that are no number are reported naming the order's context.
  const std::pair<std::string, std::string> contexts[] = {
      {"'obj.wing', 'goToHelperHex', '', 'lead'", "puhelper - goToHelperHex for obj.wing"},
      {"'obj.wing', 'goToHelperHex'", "puhelper - goToHelperHex for obj.wing"},
      {"'obj.wing', 'teleport', '', 'x1'", "puhelper - teleportobj.wing"},
  };
  for (const auto& [call, context] : contexts) {
    SCOPED_TRACE(call);
    sink_.boxes.clear();
    LuaMachine->RunCommand("engine_PhCommand(" + call + ")");
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_NE(sink_.boxes[0].text.find(context), std::string::npos) << sink_.boxes[0].text;
    EXPECT_EQ(npc->States(), PH_STATE_D0STOP);
  }
  // None of it raised a Lua error: the script went on.
  EXPECT_EQ(Lua("select('#', engine_PhCommand('obj.wing', 'noSuchOrder'))"), "0");
}

// The demo's start scripts fly its fleet through these orders.
TEST_F(PhCommandTest, TheDemoLeaderFliesItsWaypointsWithThreeWingmenInFormation) {
  LuaMachine->RunCommand("demo_scene_Create()");
  // Before the world has placed the fleet no order goes out.
  LuaMachine->RunCommand("demo_flight_Tick(100)");
  EXPECT_TRUE(sink_.boxes.empty());
  Frame(10);
  for (const char* name : {"demo_starbase", "demo_container", "demo_leader", "demo_wing_1", "demo_wing_2",
                           "demo_wing_3"})
    ASSERT_NE(Physics(name), nullptr) << name;
  // The first tick after gives every order.
  TNPCPhysicComponent* leader = NPC("demo_leader");
  EXPECT_EQ(leader->States(), 0u);
  LuaMachine->RunCommand("demo_flight_Tick(100)");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  EXPECT_EQ(leader->States(), PH_STATE_DOMOVETOPOINT);
  EXPECT_FLOAT_EQ(PointOf(leader).x, 800.0f);
  EXPECT_FLOAT_EQ(PointOf(leader).z, 60.0f);
  EXPECT_FLOAT_EQ(SpeedLimit("demo_leader"), 110.0f) << "cruising below the wingmen's top speed";
  TShipPhysicParams p;
  Physics("demo_wing_1")->GetPhysicParams(p);
  EXPECT_GT(p.MaxVelocity, 110.0f);
  for (const char* name : {"demo_wing_1", "demo_wing_2", "demo_wing_3"}) {
    SCOPED_TRACE(name);
    TNPCPhysicComponent* wing = NPC(name);
    EXPECT_EQ(wing->States(), kMatching);
    EXPECT_EQ(TargetOf(wing), Physics("demo_leader")->GetOwnerBRU());
    // The formation rule of the order test with the model's own hull: the ordered 100 plus the
    // wingman's sphere radius.
    EXPECT_FLOAT_EQ(wing->FollowDistance(), 100.0f + Physics(name)->GetOwnerBRU()->GetMainSphere()->WorldRadius);
  }

  // The station is an obstacle to steer around, with the spheres of its model; the
  // container drifts and spins.
  Physics("demo_starbase")->GetPhysicParams(p);
  EXPECT_EQ(p.Kind, PH_KIND_BIG);
  EXPECT_EQ(p.UseInFindWay, 1);
  const auto* spheres = Physics("demo_starbase")->GetOwnerBRU()->GetBoundingSpheres();
  ASSERT_NE(spheres, nullptr);
  EXPECT_EQ(spheres->size(), 2u);
  Physics("demo_container")->GetPhysicParams(p);
  EXPECT_EQ(p.Kind, PH_KIND_CONTAINER);
  EXPECT_TRUE(NPC("demo_container")->HasState(PH_STATE_CONTAINERMOVE));
  EXPECT_NEAR(Physics("demo_container")->GetSpeed(), 6.0f, 0.01f);

  // The leader reaching the first point's trigger (its range effect's "onAllInRange" code)
  // orders the second point.
  EXPECT_EQ(Lua("engine_IsVar('obj.demo_wp_1')"), "1");
  // The event's code is read as text and then run by hand below, so the ship need not fly into the
  // trigger's range.
  EXPECT_EQ(Lua("engine_GetVar('obj.demo_leader.effects.demo_reach_1.events.onAllInRange')"), "demo_flight_Reached()");
  EXPECT_FLOAT_EQ(PointOf(leader).x, 800.0f);
  LuaMachine->RunCommand("demo_flight_Reached()");
  EXPECT_FLOAT_EQ(PointOf(leader).x, 1100.0f);
  EXPECT_FLOAT_EQ(PointOf(leader).y, 500.0f);
  EXPECT_FLOAT_EQ(SpeedLimit("demo_leader"), 110.0f) << "a point order keeps the speed";
  // Round the loop and back to its first point.
  LuaMachine->RunCommand("for i = 1, 3 do demo_flight_Reached() end");
  // One step was taken above and three more here; the four together bring the route back to x =
  // 800.
  EXPECT_FLOAT_EQ(PointOf(leader).x, 800.0f);
  EXPECT_EQ(leader->States(), PH_STATE_DOMOVETOPOINT);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace

TEST_F(PhCommandTest, FlightKeysReachThePlayersShipAndDoNothingWithoutOne) {
  // In the menu: no player ship, the keys change nothing and report nothing.
  for (const char* word : {"strafeleft", "turnright", "rotateleft", "stoprotate"})
    LuaMachine->RunCommand(std::string("engine_Serv('PHYSICS', 'SHIP', '") + word + "')");
  EXPECT_TRUE(sink_.boxes.empty());

  Ship("flown", "demo_ship");
  Frame(10);
  PlayerObj->Ship()->setValue(FindGameObjectSoft("obj.flown"));
  BaseAIUnitClass* bpu = Physics("flown");
  bpu->SetPlayerControl();
  TPlayerCollisionPhysicComponent* flight = nullptr;
  ASSERT_TRUE(bpu->GetPlayerControllerInterface(flight));
  struct Case {
    const char* call;
    float strafe;
    bool turning;
  };
  // The cases build on one another: strafe is 1 to the left, -1 to the right and 0 on stop, and
  // turnright still reads 1 because it leaves the strafe of the row before in place. Letter case
  // does not matter, and both command names steer the same component.
  const Case cases[] = {
      {"'SHIP', 'StrafeLeft'", 1, false},
      {"'SHIP', 'straferight'", -1, false},
      {"'COCKPITCAMERA', 'strafestop'", 0, false},
      {"'COCKPITCAMERA', 'strafeleft'", 1, false},
      {"'SHIP', 'turnright'", 1, true},
  };
  for (const Case& k : cases) {
    LuaMachine->RunCommand(std::string("engine_Serv('PHYSICS', ") + k.call + ")");
    EXPECT_EQ(flight->Strafe(), k.strafe) << k.call;
    EXPECT_EQ(flight->Turning(), k.turning) << k.call;
  }
  LuaMachine->RunCommand("engine_Serv('PHYSICS', 'SHIP', 'rotateleft')");
  for (int i = 0; i < 3; ++i) bpu->Tick(30);
  EXPECT_GT(bpu->GetRollComponent()->GetRollInput(), 0.0f);
  EXPECT_TRUE(sink_.boxes.empty());

  LuaMachine->RunCommand("engine_Serv('PHYSICS', 'SHIP', 'loop')");
  LuaMachine->RunCommand("engine_Serv('PHYSICS', 'WARP', 'on')");
  // 'loop' is an unknown method of a known command, 'WARP' an unknown command; the two get
  // different reports. The words are echoed in upper case, and ParamCount counts service and
  // command as well.
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_EQ(sink_.boxes[0].text,
            "engine_Serv fault - incorrect method (LOOP); Service: PHYSICS, Command: SHIP, ParamCount= 3; "
            "Params: \"LOOP\";");
  EXPECT_EQ(sink_.boxes[1].text.rfind("engine_Serv fault - incorrect command (WARP)", 0), 0u) << sink_.boxes[1].text;
}
