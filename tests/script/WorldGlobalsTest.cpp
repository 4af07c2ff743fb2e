// Scripts measure distances, change flight parameters, test gun cones, switch the
// afterburner, ask for universal helpers and change running effects, on ships placed in a
// real world on the demo content.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/ObjectIds.h"
#include "game/DemoWorldFixture.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "mission/Player.h"
#include "game/PlanetSystem.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"
#include "scene/FXBurst.h"
#include "scene/FXLaser.h"
#include "scene/FXPortal.h"
#include "scene/TurretClass.h"
#include "scene/UpdaterManager.h"

namespace {

// Calls engine globals from Lua on live units and checks both what each call returns and what it
// reports. SetUp places two ships with physics, lead and wing, and keeps a third, bare, for the
// refusals; Place moves a ship so that the next call sees it there. Call is the usual path: it
// drops old reports, evaluates the Lua expression and packs results and new boxes into an Outcome.
// Units go to the scripts as identifiers in text, decimal or hex, or as object paths. The turret
// fixture further down starts the demo scripts instead and works on the turret they mount.
class WorldGlobalsTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    Ship("lead", "demo_ship");
    Ship("wing", "demo_ship");
    Ship("bare", "");
    Frame(10);
    // A fatal failure here keeps the test body from running and stops SetUp before Place would
    // dereference a null physics unit.
    ASSERT_NE(Physics("lead"), nullptr);
    ASSERT_NE(Physics("wing"), nullptr);
    Place("lead", {0, 0, 0});
    Place("wing", {0, 0, 100});
    TakeBoxes();
  }
  static BaseAIUnitClass* Physics(const std::string& name) {
    // Gives null at each step that can fail: no such object, no physics property, or physics of
    // another class. FindGameObjectSoft takes the full path, so the obj. prefix is added here.
    auto* o = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj." + name));
    return o && o->Ph() ? dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()) : nullptr;
  }
  // Does not check for null, so it is meant for ships that have physics, here lead, wing and
  // nothing else.
  static TBaseRenderUnit* Unit(const std::string& name) { return Physics(name)->GetOwnerBRU(); }
  // At that point, turned as the world's axes, at rest.
  static void Place(const std::string& name, D3DVECTOR at) {
    D3DMATRIX m;
    D3DXMatrixTranslation(&m, at.x, at.y, at.z);
    // The physics body is set first and then carried over to the render unit, after which the
    // engine's tree is transformed. That order lets a test measure from the new place at once,
    // without running a frame.
    Physics(name)->SetMatrix(m);
    Physics(name)->SetVelocityAll({0, 0, 0});
    Physics(name)->UpdateBRUMatrix();
    TEngine->SmartTransform(nullptr);
  }
  static std::string Id(const std::string& name) { return ObjIdText(Unit(name)); }
  // The frame's end: killed units and the empty places units left are discarded.
  static void EndFrame() {
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    EODestroyManager().Process();
  }
  std::string Eval(const std::string& expr) { return script_GetVar(expr); }
  // The texts of the reports since the last call.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const auto& b : sink_.boxes) texts.push_back(b.text);
    sink_.boxes.clear();
    // Events go with the boxes, so a shutdown recorded for one refused call does not linger into
    // the next.
    sink_.events.clear();
    return texts;
  }
  // One call: what it returned (its results joined by ",", "none" for none) and what it
  // reported.
  struct Outcome {
    std::string results;
    std::vector<std::string> boxes;
    // Lets a test compare a whole call in one go, for instance with {"none", {}} for a call that
    // returns and reports nothing.
    bool operator==(const Outcome&) const = default;
  };
  Outcome Call(const std::string& call) {
    // Drops whatever came before, so the boxes in the Outcome belong to this call alone.
    TakeBoxes();
    // The call stands as the only argument of a Lua function, so all its results arrive in the
    // varargs. Counting with select('#') keeps nil results: a call returning nil gives "nil", one
    // returning nothing gives "none". tostring is needed because table.concat refuses nil and
    // booleans.
    const std::string results = Eval("(function(...) if select('#', ...) == 0 then return 'none' end "
                                     "local t = {} for i = 1, select('#', ...) do t[i] = tostring(select(i, ...)) end "
                                     "return table.concat(t, ',') end)(" +
                                     call + ")");
    return {results, TakeBoxes()};
  }
  static std::vector<std::string> One(const std::string& text) { return {text}; }
};

using Boxes = std::vector<std::string>;

TEST_F(WorldGlobalsTest, DistancesBetweenUnitsRoundHalvesToEvenAndShortCallsWarnWithMinusOne) {
  const std::string lead = Id("lead");
  // The hex form of an identifier is a $ followed by eight hex digits.
  const std::string leadHex = "$" + IntToHex8(int32_t(Unit("lead")->ObjectId()));
  // 2.5 giving 2 and 3.5 giving 4 tell rounding to even from rounding up, which would make 2.5 a
  // 3. With the wing at -0.5 the distance is 0.5, which rounds to 0 and must not print a sign.
  struct Case {
    float z;            // where the wing stands
    const char* range;  // rounded
  } ranges[] = {{100, "100"}, {2.5f, "2"}, {3.5f, "4"}, {-0.5f, "0"}};
  for (const Case& c : ranges) {
    Place("wing", {0, 0, c.z});
    const std::string wing = Id("wing");
    for (const char* global : {"engine_PhRange", "engine_PhDotRangeHex"}) {
      SCOPED_TRACE(std::string(global) + " " + std::to_string(c.z));
      // Between them the two calls pass each unit once as a number and once as text, so both
      // argument places are tried with both kinds.
      EXPECT_EQ(Call(std::string(global) + "(" + lead + ", '" + wing + "')").results, c.range);
      EXPECT_EQ(Call(std::string(global) + "('" + leadHex + "', " + wing + ")").results, c.range) << "$ hex form";
    }
  }
  const std::string wing = Id("wing");
  // The two globals differ on a wrong count: engine_PhRange answers -1 without a box, while
  // engine_PhDotRangeHex reports n <> 2 and returns nothing, for one argument as for three. Empty,
  // malformed and stale identifiers are reported by both.
  struct Refusal {
    std::string call;
    std::string results;
    Boxes boxes;
  } refusals[] = {
      // Short calls warn on the console and go on.
      {"engine_PhRange()", "-1", {}},
      {"engine_PhRange(" + lead + ")", "-1", {}},
      {"engine_PhRange('', " + lead + ")", "none",
       One("function engine_PhRange(L: lua_State): Integer; cdecl; id1=, id2=" + lead)},
      {"engine_PhRange(" + lead + ", 999999)", "none",
       One("engine_PhRange: id2: identifier \"999999\" names no live TBaseRenderUnit")},
      {"engine_PhDotRangeHex(" + lead + ")", "none", One("engine_PhDotRangeHex: n <> 2")},
      {"engine_PhDotRangeHex(" + lead + ", " + wing + ", 1)", "none", One("engine_PhDotRangeHex: n <> 2")},
      {"engine_PhDotRangeHex('x', " + wing + ")", "none",
       One("Exception tesks2i: _str=x: engine_PhDotRangeHex: tesks2i 1")},
      {"engine_PhDotRangeHex(" + lead + ", '')", "none", One("tesks2i: _str=\"\": engine_PhDotRangeHex: tesks2i 2")},
  };
  for (const Refusal& r : refusals) {
    const Outcome o = Call(r.call);
    EXPECT_EQ(o.results, r.results) << r.call;
    EXPECT_EQ(o.boxes, r.boxes) << r.call;
  }
  // Neither the good calls nor the refused ones may leave values on the Lua stack.
  EXPECT_EQ(lua_gettop(LuaMachine->State()), 0);
}

TEST_F(WorldGlobalsTest, DistanceToANamedPointIsToThePlanetSystemsUniversalHelperUnrounded) {
  TBaseRenderUnit* start = nullptr;
  ASSERT_TRUE(GetPlanetSystem()->GetUHelper("start", start));
  const D3DVECTOR s = start->GetPosition();
  // Offsets of 3.25 and 4 give the square root of 26.5625, about 5.154. A rounded 5 would miss the
  // tolerance of 0.001.
  Place("wing", {s.x + 3.25f, s.y, s.z + 4.0f});
  // The helper was found above as start and is asked for here as START, so the lookup ignores
  // case.
  const Outcome known = Call("engine_PhDotRange('START', 'obj.wing')");
  EXPECT_TRUE(known.boxes.empty()) << known.boxes[0];
  EXPECT_NEAR(std::stod(known.results), std::sqrt(3.25 * 3.25 + 16.0), 1e-3);
  // The first argument names a helper and the second an object path, and each is refused with its
  // own message. The bare ship exists but has no AI unit to measure to.
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"engine_PhDotRange('nowhere', 'obj.wing')",
       "engine_PhDotRange: no universal helper \"nowhere\" in the planet system"},
      {"engine_PhDotRange('start', 'obj.bare')", "engine_PhDotRange: TeskAIU=nil, obj= obj.bare"},
  };
  for (const Case& c : cases) {
    const Outcome o = Call(c.call);
    EXPECT_EQ(o.results, "none") << c.call;
    EXPECT_EQ(o.boxes, One(c.message)) << c.call;
  }
  // A path naming nothing is the object tree's to report; no result follows.
  EXPECT_EQ(Call("engine_PhDotRange('start', 'obj.nobody')").results, "none");
}

TEST_F(WorldGlobalsTest, FlightParametersByKeyOrShortNameIgnoringCase) {
  BaseAIUnitClass* bpu = Physics("wing");
  TShipPhysicParams base;
  bpu->GetPhysicParams(base);
  // Pointers to members let one loop check any field. Angles are given in degrees and stored in
  // radians, divided by 57.3: 114.6 becomes 2 and 28.65 becomes 0.5. The exact factor 57.29578
  // would turn 57.3 into 1.00007, outside the tolerance of 0.00001. The start angle is stored as
  // its cosine, so 0 gives 1 and 90 gives about 0.
  struct Case {
    const char* key;
    const char* value;
    float TShipPhysicParams::*field;
    float expected;
    float TShipPhysicParams::*also = nullptr;  // a second field set alike
  } cases[] = {
      {"P1", "1234", &TShipPhysicParams::MaxVelocity, 1234, &TShipPhysicParams::Velocity},
      {"ph_maxvelocity", "'77'", &TShipPhysicParams::MaxVelocity, 77, &TShipPhysicParams::Velocity},
      {"PH_ACCELERATETIME", "2.5", &TShipPhysicParams::AccelerateTime, 2.5f},
      {"p2", "3", &TShipPhysicParams::AccelerateTime, 3},
      {"ph_MaxPitchAngle", "57.3", &TShipPhysicParams::MaxPitchAngle, 1},
      {"ph_StartMoveAngle", "0", &TShipPhysicParams::CosStartMoveAngle, 1},
      {"ph_StartMoveAngle", "90", &TShipPhysicParams::CosStartMoveAngle, std::cos(DegToRad(90))},
      {"p3", "4", &TShipPhysicParams::RotateForceMultiply, 4},
      {"ph_RotateFading", "5", &TShipPhysicParams::RotateFading, 5},
      {"P5", "114.6", &TShipPhysicParams::MaxRotateVelocity, 2},
      {"p6", "6", &TShipPhysicParams::RollForceMultiply, 6},
      {"P7", "7", &TShipPhysicParams::RollFading, 7},
      {"ph_MaxRollAngle", "28.65", &TShipPhysicParams::MaxRollAngle, 0.5f},
      // Text that is no number reads as 0.
      {"p4", "'lots'", &TShipPhysicParams::RotateFading, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    // Each case starts from the same parameters, so a change made by one cannot hide in the next.
    bpu->SetPhysicParams(base);
    const Outcome o = Call("engine_PhSetObjParam('obj.wing', '" + std::string(c.key) + "', " + c.value + ")");
    EXPECT_EQ(o.results, "none");
    EXPECT_TRUE(o.boxes.empty());
    TShipPhysicParams p;
    bpu->GetPhysicParams(p);
    EXPECT_NEAR(p.*c.field, c.expected, 1e-5f);
    if (c.also) {
      EXPECT_NEAR(p.*c.also, c.expected, 1e-5f);
    }
    // Nothing else moved.
    p.*c.field = base.*c.field;
    if (c.also) p.*c.also = base.*c.also;
    // With the expected fields put back, the whole structure must equal the base byte for byte,
    // which also covers fields the table never names.
    EXPECT_EQ(std::memcmp(&p, &base, sizeof p), 0);
  }
  // The refusals below compare with base, so the last case's change has to be undone first.
  bpu->SetPhysicParams(base);
  // An unknown key and a missing value pass in silence. An empty path, a ship without an AI unit
  // and an empty value are reported. In all five cases the parameters must stay as they were.
  struct Refusal {
    const char* call;
    Boxes boxes;
  } refusals[] = {
      {"engine_PhSetObjParam('obj.wing', 'p_unknown', 5)", {}},
      {"engine_PhSetObjParam('obj.wing', 'p1')", {}},
      {"engine_PhSetObjParam('', 'p1', 5)", One("engine_PhSetObjParam: id=\"\"")},
      {"engine_PhSetObjParam('obj.bare', 'p1', 5)", One("engine_PhSetObjParam: TeskAIU=nil, id=obj.bare")},
      {"engine_PhSetObjParam('obj.wing', 'p1', '')", One("engine_PhSetObjParam: p2=', id=obj.wing")},
  };
  for (const Refusal& r : refusals) {
    const Outcome o = Call(r.call);
    EXPECT_EQ(o.results, "none") << r.call;
    EXPECT_EQ(o.boxes, r.boxes) << r.call;
    TShipPhysicParams p;
    bpu->GetPhysicParams(p);
    EXPECT_EQ(std::memcmp(&p, &base, sizeof p), 0) << r.call;
  }
}

TEST_F(WorldGlobalsTest, AGunHitsWhatLiesWithinItsConeAroundTheAxisFromBaseToMuzzle) {
  // The gun of the lead points along +z; the target's mark sits on the wing's centre.
  Unit("lead")->AddHelper("gun_base", {0, 0, 0});
  // Five units along z from the base, so the axis runs towards +z for a lead standing unturned at
  // the origin.
  Unit("lead")->AddHelper("gun_muzzle", {0, 0, 5});
  Unit("wing")->AddHelper("mark", {0, 0, 0});
  // Left open on purpose: tests append the mark and the closing bracket, or only the bracket to
  // make a short call.
  const std::string call = "engine_PhGunGetting(" + Id("lead") + ", 'gun_base', 'gun_muzzle', 10, " + Id("wing");
  // With an angle of 10, a target 9 degrees off is hit and one 11 degrees off is not, so the angle
  // is measured from the axis to the side and is not the full width. At 180 the target lies
  // straight behind the gun.
  struct Case {
    float degreesOff;
    const char* result;
  } cases[] = {{0, "1"}, {9, "1"}, {11, "0"}, {90, "0"}, {180, "0"}};
  for (const Case& c : cases) {
    // Keeps the wing 200 units away and changes only its direction. At 9 degrees it stands at
    // about x 31.3, z 197.5.
    const float r = c.degreesOff * 3.14159265f / 180;
    Place("wing", {200 * std::sin(r), 0, 200 * std::cos(r)});
    const Outcome o = Call(call + ", 'mark')");
    EXPECT_EQ(o.results, c.result) << c.degreesOff;
    EXPECT_TRUE(o.boxes.empty()) << c.degreesOff;
  }
  // An angle given as text is no number: a cone of 0 takes nothing.
  Place("wing", {0, 0, 200});
  EXPECT_EQ(Call("engine_PhGunGetting(" + Id("lead") + ", 'gun_base', 'gun_muzzle', '10', " + Id("wing") + ", 'mark')")
                .results,
            "0");
  // The same place with the number 10 is a hit, so the 0 above came from the quoted angle alone.
  EXPECT_EQ(Call(call + ", 'mark')").results, "1");
  // Leaving out the mark gives -1 and no box, whereas a stale ship identifier is reported and
  // gives no result at all.
  const Outcome shortCall = Call(call + ")");
  EXPECT_EQ(shortCall.results, "-1");
  EXPECT_TRUE(shortCall.boxes.empty());
  const Outcome stale = Call("engine_PhGunGetting(999999, 'gun_base', 'gun_muzzle', 10, " + Id("wing") + ", 'mark')");
  EXPECT_EQ(stale.results, "none");
  EXPECT_EQ(stale.boxes, One("engine_PhGunGetting: ship: identifier \"999999\" names no live TBaseRenderUnit"));
}

TEST_F(WorldGlobalsTest, TheParametersTextOfAShipEndsTheProgramAsTheUnitCannotWriteIt) {
  // The calls get further one by one: no argument, an identifier of nothing, a live object that is
  // no ship, and a real ship. The last passes the lookup and ends in the unit's own message, which
  // is Windows-1251 text.
  struct Case {
    std::string call;
    std::string message;
  } cases[] = {
      {"engine_GetStringPhParams()", "engine_GetStringPhParams: str[0]='"},
      {"engine_GetStringPhParams(999999)", "engine_GetStringPhParams: not TEngine.FindShipBRU(bru)"},
      {"engine_GetStringPhParams(" + ObjIdText(GetPlanetSystem()) + ")",
       "engine_GetStringPhParams: not TEngine.FindShipBRU(bru)"},
      {"engine_GetStringPhParams(" + Id("wing") + ")", W1251("BaseAIUnitClass.SaveToString - не реализована")},
  };
  for (const Case& c : cases) {
    const Outcome o = Call(c.call);
    EXPECT_EQ(o.results, "none") << c.call;
    EXPECT_EQ(o.boxes, One(c.message)) << c.call;
  }
}

TEST_F(WorldGlobalsTest, TheAfterburnerGoesOnTowardsItsSpeedAndBackDownToTheShipsOwn) {
  BaseAIUnitClass* bpu = Physics("wing");
  ASSERT_FALSE(bpu->IsForsage());
  const std::string wing = Id("wing");
  // The speed may come as text, as long as it reads as a whole number.
  EXPECT_EQ(Call("engine_onObjForsage(" + wing + ", '5000')").boxes, Boxes{});
  EXPECT_TRUE(bpu->IsForsage());
  EXPECT_EQ(bpu->GetForsageVelocity(), 5000.0f);
  EXPECT_EQ(Call("engine_offObjForsage('$" + IntToHex8(int32_t(Unit("wing")->ObjectId())) + "')").boxes, Boxes{});
  // The afterburner need not end at the call, so the world is stepped until it does. The limit of
  // 200 steps keeps a unit that never slows down from hanging the test.
  for (int i = 0; i < 200 && bpu->IsForsage(); ++i) StepWorld(50);
  EXPECT_FALSE(bpu->IsForsage());
  TShipPhysicParams p;
  bpu->GetPhysicParams(p);
  // Back from 5000, the working speed must be the ship's own maximum again.
  EXPECT_EQ(p.Velocity, p.MaxVelocity);

  const std::string wrongOn = W1251("engine_onObjForsage() : не верное число параметров");
  const std::string wrongOff = W1251("engine_offObjForsage() : не верное число параметров");
  // The number of arguments must match exactly: one too many is refused like one too few. A bad
  // unit, be it stale, no ship or not a number, gives the lookup message, while a speed of 1.5
  // fails as text that is no whole number.
  struct Case {
    std::string call;
    Boxes boxes;
  } cases[] = {
      {"engine_onObjForsage(" + wing + ")", One(wrongOn)},
      {"engine_onObjForsage(" + wing + ", 1, 2)", One(wrongOn)},
      {"engine_offObjForsage()", One(wrongOff)},
      {"engine_offObjForsage(" + wing + ", 1)", One(wrongOff)},
      {"engine_onObjForsage(999999, 100)", One("engine_onObjForsage: TEngine.FindShipBRU( bru)")},
      {"engine_onObjForsage(" + ObjIdText(GetPlanetSystem()) + ", 100)",
       One("engine_onObjForsage: TEngine.FindShipBRU( bru)")},
      {"engine_offObjForsage('x')", One("engine_offObjForsage: TEngine.FindShipBRU( bru)")},
      {"engine_onObjForsage(" + wing + ", 1.5)", One("Exception tesks2i: _str=1.5: engine_onObjForsage: speed")},
  };
  for (const Case& c : cases) {
    const Outcome o = Call(c.call);
    EXPECT_EQ(o.results, "none") << c.call;
    EXPECT_EQ(o.boxes, c.boxes) << c.call;
  }
  // The refused calls that named the wing must not have switched it on.
  EXPECT_FALSE(bpu->IsForsage());
}

TEST_F(WorldGlobalsTest, HelpersOfThePlanetSystemOrOfOneOfItsLocations) {
  const std::string psys = ObjIdText(GetPlanetSystem());
  // The refusal shows the identifier as eight hex digits without the $ sign that scripts put in
  // front.
  const std::string wingHex = IntToHex8(int32_t(Unit("wing")->ObjectId()));
  // An unknown helper is an ordinary 0, not an error. The optional second argument must be the
  // planet system or a location in it; the wing is neither and is reported. No argument or three
  // give no result and no box.
  struct Case {
    std::string call;
    std::string results;
    Boxes boxes;
  } cases[] = {
      {"engine_IsHelper('start')", "1", {}},
      {"engine_IsHelper('START')", "1", {}},
      {"engine_IsHelper('nowhere')", "0", {}},
      {"engine_IsHelper('start', " + psys + ")", "1", {}},
      {"engine_IsHelper('nowhere', '$" + IntToHex8(int32_t(GetPlanetSystem()->ObjectId())) + "')", "0", {}},
      {"engine_IsHelper()", "none", {}},
      {"engine_IsHelper('start', " + psys + ", 1)", "none", {}},
      {"engine_IsHelper('start', " + Id("wing") + ")", "none",
       One("engine_IsHelper: not psys.FindInChildsOnly(loc), loc: " + wingHex)},
      {"engine_IsHelper('start', '')", "none", One("tesks2i: _str=\"\": engine_IsHelper: loc=...")},
  };
  for (const Case& c : cases) {
    const Outcome o = Call(c.call);
    EXPECT_EQ(o.results, c.results) << c.call;
    EXPECT_EQ(o.boxes, c.boxes) << c.call;
  }
}

TEST_F(WorldGlobalsTest, PortalsCloseAndTakeShipsWithPhysicsNamedByTheirHexIdentifier) {
  auto* portal = TBaseRenderUnit::CreateUnit<FXPortalClass>(TEngine);
  TEngine->AddChild(portal);
  // A portal hung under the lead: the lead cannot go into it.
  auto* inner = TBaseRenderUnit::CreateUnit<FXPortalClass>(Unit("lead"));
  Unit("lead")->AddChild(inner);
  auto* loose = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
  loose->SetStrID("loose");
  TEngine->AddChild(loose);
  const std::string hex = ObjToHex(portal);
  auto modify = [&](const std::string& effect, const std::string& rest) {
    return Call("engine_ModifyVEffect('" + effect + "', " + rest + ")");
  };
  // Written in decimal the identifier is another number.
  const Outcome decimal = modify(ObjIdText(portal), "'close'");
  EXPECT_EQ(decimal.boxes, One("engine_ModifyVEffect: " + ObjIdText(portal) + " not found"));
  EXPECT_FALSE(portal->TestState(PORTAL_CLOSEREQUESTED));

  // An action the portal has no answer to is accepted in silence, and above all does not ask it to
  // close.
  EXPECT_EQ(modify(hex, "'open'").boxes, Boxes{});
  EXPECT_EQ(portal->State() & PORTAL_CLOSEREQUESTED, 0u);
  // The ship's name is matched ignoring case. The wing moves under the portal, but its home parent
  // stays the engine's root, which is where it must return when the portal closes.
  EXPECT_EQ(modify(hex, "'addChild', 'WING'").boxes, Boxes{});
  EXPECT_EQ(Unit("wing")->Parent(), portal);
  EXPECT_EQ(Unit("wing")->GetHomeParent(), TEngine);
  // A unit without physics and a name that fits nothing get the same message. The lead's own
  // identifier is refused as not found, since a ship is no effect.
  struct Refusal {
    std::string effect, rest, message;
  } refusals[] = {
      {hex, "'addchild', 'loose'", "engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit)"},
      {hex, "'addchild', 'nobody'", "engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit)"},
      {ObjToHex(inner), "'addchild', 'lead'", "engine_ModifyVEffect: addchild \"lead\" holds the portal itself"},
      {"zz", "'close'", "Exception tesks2i: _str=$zz: engine_ModifyVEffect: read first parameter: zz"},
      {ObjToHex(Unit("lead")), "'KillEffect'", "engine_ModifyVEffect: " + ObjToHex(Unit("lead")) + " not found"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(modify(r.effect, r.rest).boxes, One(r.message)) << r.rest;
  // A refused addchild must leave both units where they hung.
  EXPECT_EQ(loose->Parent(), TEngine);
  EXPECT_EQ(Unit("lead")->Parent(), TEngine);

  EXPECT_EQ(modify(hex, "'CLOSE'").boxes, Boxes{});
  EXPECT_TRUE(portal->TestState(PORTAL_CLOSEREQUESTED));
  // The log keeps the action as the script wrote it, in capitals, although it is matched ignoring
  // case.
  EXPECT_TRUE(LogMentions("engine_ModifyVEffect: " + hex + ", CLOSE, "));
  // Closing gives the ship back where it came from.
  for (int i = 0; i < 400 && !portal->_Is(BRU_KILLED); ++i) portal->Tick(100);
  EXPECT_EQ(Unit("wing")->Parent(), TEngine);
  // The portal ended by itself, but these two would stay in the tree, so they are killed before
  // EndFrame discards what is dead.
  inner->Kill();
  loose->Kill();
  EndFrame();
}

TEST_F(WorldGlobalsTest, BeamsSpawnBurstsAtTheirEndsNamedByTheirOwnIdentifierAndOtherEffectsOnlyDie) {
  LoadFXTemplates();
  FXDescrStruct record;
  // The beam takes its two ends from the record, so it runs from the lead to the wing.
  record.LaserObjFromBRU = Unit("lead");
  record.LaserObjToBRU = Unit("wing");
  auto* beam = dynamic_cast<FXLaserClass*>(
      TEngine->SpawnCopy(TBaseRenderUnit::FindFXTemplate("fx_demo_laser", nullptr), &record));
  ASSERT_NE(beam, nullptr);
  TBaseRenderUnit* burstTemplate = TBaseRenderUnit::FindFXTemplate("fx_demo_hit", nullptr);
  const std::string beamHex = ObjToHex(beam), burstId = ObjIdText(burstTemplate);
  TakeBoxes();
  // Counts only live bursts made from this template and hanging directly under the engine. The
  // list follows the order of the children, and the checks below take its last entry as the
  // newest.
  auto spawned = [&] {
    std::vector<FXBurstClass*> list;
    for (TBaseRenderUnit* u : *TEngine->Children())
      if (auto* b = dynamic_cast<FXBurstClass*>(u); b && b->GetTemplate() == burstTemplate && !b->_Is(BRU_KILLED))
        list.push_back(b);
    return list;
  };
  const size_t before = spawned().size();
  // The end point and the target are the same end of the beam. AddMiddleFX is accepted without a
  // report but spawns nothing.
  struct Case {
    const char* action;
    IDynamicTargetPosition* source;  // nullptr: nothing spawned
  } cases[] = {
      {"AddStartPointFX", beam->FromPosition()},
      {"addendpointfx", beam->ToPosition()},
      {"ADDTARGETFX", beam->ToPosition()},
      {"AddMiddleFX", nullptr},
  };
  for (const Case& c : cases) {
    const size_t had = spawned().size();
    EXPECT_EQ(Call("engine_ModifyVEffect('" + beamHex + "', '" + c.action + "', " + burstId + ")").boxes, Boxes{})
        << c.action;
    const std::vector<FXBurstClass*> now = spawned();
    // Fatal on purpose: now.back() is undefined on an empty list.
    ASSERT_EQ(now.size(), had + (c.source ? 1 : 0)) << c.action;
    if (!c.source) continue;
    FXBurstClass* made = now.back();
    // The same object and not just the same place: the burst has to take its position from the
    // beam's own end.
    EXPECT_EQ(made->Source(), c.source) << c.action;
    // The name is the hex form engine_ModifyVEffect takes as its first argument.
    EXPECT_EQ(made->GetName(), ObjToHex(made)) << c.action;
  }
  // What is spawned must be a burst, so the beam's own identifier is refused, and so is text that
  // is no number. On an effect that is neither beam nor portal, explode is undefined.
  struct Refusal {
    std::string call, message;
  } refusals[] = {
      {"engine_ModifyVEffect('" + beamHex + "', 'AddStartPointFX', " + ObjIdText(beam) + ")",
       "engine_ModifyVEffect: str[3]<>\"burst\""},
      {"engine_ModifyVEffect('" + beamHex + "', 'AddStartPointFX', 'hit')",
       "Exception tesks2i: _str=hit: engine_ModifyVEffect: bru2:=tesks2i"},
      {"engine_ModifyVEffect('" + ObjToHex(spawned().back()) + "', 'explode')",
       "engine_ModifyVEffect: undefined bru.ClassType: FXBurstClass"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(Call(r.call).boxes, One(r.message)) << r.call;
  // Three of the four actions made a burst and the refusals made none.
  EXPECT_EQ(spawned().size(), before + 3);
  // Any other effect only dies.
  FXBurstClass* last = spawned().back();
  EXPECT_EQ(Call("engine_ModifyVEffect('" + ObjToHex(last) + "', 'killeffect')").boxes, Boxes{});
  EXPECT_TRUE(last->_Is(BRU_KILLED));
  // spawned() returns a list of its own, so killing its members does not disturb the loop.
  for (FXBurstClass* b : spawned()) b->Kill();
  beam->Kill();
  EndFrame();
}

TEST_F(WorldGlobalsTest, DebugDamageTakesATenthOfTheMaximumOffThePlayerShipAndStopsItsRegeneration) {
  // No player ship (the menu): the commands do nothing.
  for (const char* command : {"DECARMOR", "DECSHIELD", "DECDURABILITY"})
    EXPECT_EQ(Call(std::string("engine_Serv('DEBUG', '") + command + "')"), (Outcome{"none", {}})) << command;
  TGameObject* hero = Ship("hero", "demo_fighter");
  hero->SOClass()->setValue(2);
  Frame(10);
  // From here on the commands have a ship to work on.
  PlayerObj->setShip(hero);
  struct Case {
    const char* command;
    const char* param;
  } cases[] = {{"decarmor", "armor"}, {"DecShield", "shield"}, {"DECDURABILITY", "durability"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TGameObjectParams* params = hero->Params();
    for (const char* name : {"armor", "shield", "durability"}) {
      TGameObjectParam* p = params->Param(name);
      ASSERT_NE(p, nullptr) << name;
      // With a maximum of 250 and a current value of 200, a tenth of the maximum leaves 175. A
      // tenth of the current value would leave 180, so the two cannot be confused.
      p->Max()->setValue(250);
      p->Cur()->setValue(200);
      p->Speed()->setValue(3);
    }
    EXPECT_EQ(Call(std::string("engine_Serv('debug', '") + c.command + "')"), (Outcome{"none", {}}));
    // Only the parameter the command names may change: it drops to 175 and its speed to 0, while
    // the other two keep 200 and 3.
    for (const char* name : {"armor", "shield", "durability"}) {
      TGameObjectParam* p = params->Param(name);
      const bool hit = std::string(name) == c.param;
      EXPECT_FLOAT_EQ(p->Cur()->value(), hit ? 175.0f : 200.0f) << name;
      EXPECT_FLOAT_EQ(p->Speed()->value(), hit ? 0.0f : 3.0f) << name;
    }
  }
  // Near empty, the parameter stops at its floor.
  TGameObjectParam* armor = hero->Params()->Param("armor");
  armor->Cur()->setValue(10);
  Call("engine_Serv('DEBUG', 'DECARMOR')");
  // 10 less 25 would be -15, unless the parameter's lower bound is higher and stops it there.
  EXPECT_FLOAT_EQ(armor->Cur()->value(), std::max(-15.0f, armor->Cur()->Lower()));
  // The report shows the command in capitals even though it was written in small letters.
  EXPECT_EQ(Call("engine_Serv('DEBUG', 'decstamina')").boxes,
            One("engine_Serv fault - incorrect command (DECSTAMINA); Service: DEBUG, Command: DECSTAMINA, ParamCount= 2"));
  // The player outlives this test body's use of the ship, so the reference is taken back before
  // teardown.
  PlayerObj->setShip(nullptr);
}

// The demo starbase with its turret mounted.
class TurretGlobalsTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    LoadFXTemplates();
    // The scene and the player exist before the turret is armed; frames are run after each of the
    // two steps.
    LuaMachine->RunCommand("world_Init() demo_scene_Create() ai_Init() demo_player_Init() demo_raiders_Init()");
    Frame(10);
    LuaMachine->RunCommand("demo_turret_Arm()");
    Frame(20);
    std::vector<TBaseRenderUnit*> turrets;
    TEngine->CollectWithFlags(BRU_TURRET, turrets);
    // If there were several turrets the last would be kept. The assertion below stops the test
    // when there is none.
    for (TBaseRenderUnit* u : turrets)
      if (auto* t = dynamic_cast<TurretClass*>(u)) turret_ = t;
    ASSERT_NE(turret_, nullptr);
    // Reports from starting the demo are dropped, so the tests count only their own.
    sink_.boxes.clear();
  }
  void TearDown() override {
    // Shots still in flight are given back before the base fixture takes the world down.
    ReturnFlyingShots();
    DemoWorldTest::TearDown();
  }
  // The order is that of the script's arguments: turret speed, barrel speed, right, left, up,
  // down. Indexes in the tests below rely on it.
  std::vector<float> Values() const {
    return {turret_->TurretSpeed(), turret_->BarrelSpeed(), turret_->RightLimit(),
            turret_->LeftLimit(),   turret_->UpLimit(),     turret_->DownLimit()};
  }
  void Set(const std::vector<float>& v) {
    turret_->SetSpeeds(v[0], v[1]);
    // SetLimits wants left before right and down before up, the reverse of the order in Values,
    // hence the crossed indexes.
    turret_->SetLimits(v[3], v[2], v[5], v[4]);
  }
  TurretClass* turret_ = nullptr;
};

TEST_F(TurretGlobalsTest, LimitsInWholeDegreesInTheModelsKeyOrderAndEmptyKeepsTheTurretsOwn) {
  // Six different values in radians, so that a swapped or wrongly kept field shows up.
  const std::vector<float> start = {0.1f, 0.2f, 0.3f, -0.4f, 0.5f, -0.6f};
  const std::string id = ObjIdText(turret_);
  // The turret's identifier plus six values makes the seven elements the global insists on. An
  // empty string still counts as an element and means that the value stays.
  struct Case {
    std::string args;           // after the turret
    std::vector<float> degrees;  // NAN: the value it had
    std::string message;         // "" for none
  } cases[] = {
      {"30, 40, 90, -90, 45, -10", {30, 40, 90, -90, 45, -10}, ""},
      {"30, '', 90, -90, 45, -10", {30, NAN, 90, -90, 45, -10}, ""},
      {"'', '', '', '', '', ''", {NAN, NAN, NAN, NAN, NAN, NAN}, ""},
      {"'360', 0, 180, -180, '90', 0", {360, 0, 180, -180, 90, 0}, ""},
      // Whole degrees only; a bad value changes none of the others.
      {"30, 1.5, 90, -90, 45, -10", {NAN, NAN, NAN, NAN, NAN, NAN},
       "Exception tesks2i: _str=1.5: engine_SetTurretParams: BurrelRotV"},
      {"30, 40, 90, -90, 45, 'low'", {NAN, NAN, NAN, NAN, NAN, NAN},
       "Exception tesks2i: _str=low: engine_SetTurretParams: DownBurrelAngle"},
      {"30, 40, 90, -90, 45", {NAN, NAN, NAN, NAN, NAN, NAN}, "engine_SetTurretParams: NumElements<>7"},
      {"30, 40, 90, -90, 45, 1, 2", {NAN, NAN, NAN, NAN, NAN, NAN}, "engine_SetTurretParams: NumElements<>7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Set(start);
    sink_.boxes.clear();
    LuaMachine->RunCommand("engine_SetTurretParams(" + id + ", " + c.args + ")");
    if (c.message.empty()) {
      EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
    } else {
      ASSERT_EQ(sink_.boxes.size(), 1u);
      EXPECT_EQ(sink_.boxes[0].text, c.message);
    }
    const std::vector<float> now = Values();
    // NAN equals nothing, not even itself, so it is recognised with isnan. A given value is stored
    // divided by 57.3: 90 becomes about 1.5707.
    for (int i = 0; i < 6; ++i)
      EXPECT_FLOAT_EQ(now[size_t(i)], std::isnan(c.degrees[size_t(i)]) ? start[size_t(i)] : c.degrees[size_t(i)] / 57.3f)
          << i;
  }
  // Only a turret of the scene: a ship, a stale number and a turret taken out of the scene
  // are refused alike.
  const std::string notTurret = "engine_SetTurretParams : not TEngine.FindShipBRU( TBaseRenderUnit(turret))";
  // The turret hangs on the station, which gives a live unit that is not a turret.
  TBaseRenderUnit* station = turret_->Parent();
  for (const std::string& other : {ObjIdText(station), std::string("999999"), std::string("''")}) {
    sink_.boxes.clear();
    LuaMachine->RunCommand("engine_SetTurretParams(" + other + ", 1, 1, 1, 1, 1, 1)");
    ASSERT_EQ(sink_.boxes.size(), 1u) << other;
    EXPECT_EQ(sink_.boxes[0].text, notTurret) << other;
  }
  Set(start);
  // A live turret with a valid identifier but no parent, so only its absence from the scene can be
  // the reason for the refusal.
  auto* loose = TBaseRenderUnit::CreateUnit<TurretClass>(nullptr);
  sink_.boxes.clear();
  LuaMachine->RunCommand("engine_SetTurretParams(" + ObjIdText(loose) + ", 1, 1, 1, 1, 1, 1)");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, notTurret);
  // Never added to the scene, so it is not discarded with it; the result of DiscardBRU decides
  // whether it is freed here.
  if (loose->DiscardBRU()) loose->Free();
}

TEST_F(TurretGlobalsTest, TheDemoStationNarrowsItsTurretsArcOnceAndKeepsItsSpeeds) {
  // Taken before the script narrows the arc, because both speeds must afterwards still equal the
  // model's.
  const std::vector<float> model = Values();
  EXPECT_FLOAT_EQ(model[2], 170 / 57.3f) << "the model's own arc first";
  LuaMachine->RunCommand("demo_turret_Limit()");
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
  const std::vector<float> now = Values();
  // In the order of Values: the arc shrinks from 170 to 150 degrees on the right and to -150 on
  // the left, with 80 up and 0 down.
  const float expected[6] = {model[0], model[1], 150 / 57.3f, -150 / 57.3f, 80 / 57.3f, 0};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(now[size_t(i)], expected[i]) << i;
  // Once: limits the game changes later stay.
  turret_->SetLimits(-1, 1, 0, 1);
  // A second narrowing would set the right limit to 150 / 57.3, about 2.618, so the 1 set just
  // before shows that the script left it alone.
  LuaMachine->RunCommand("demo_turret_Limit()");
  EXPECT_FLOAT_EQ(turret_->RightLimit(), 1);
}

}  // namespace
