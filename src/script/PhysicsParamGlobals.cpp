/*
 * Measures distances between units, tests gun aim and changes the flight parameters of a ship's
 * physics unit for scripts. A global resolves its arguments either as identifiers of render units
 * or as a path in the object tree, then works inside GuardedGlobal, so an exception thrown there
 * ends as a report. The measuring globals start from -1 and push nothing when it is still there at
 * the end; a call to engine_PhRange or engine_PhGunGetting with too few arguments does push -1. No
 * state is kept between calls.
 */
#include "script/PhysicsParamGlobals.h"

#include <lua.hpp>

#include <cmath>
#include <optional>
#include <string>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "game/BaseGameObject.h"
#include "game/GameParams.h"
#include "game/PlanetSystem.h"
#include "game/SceneObjects.h"
#include "interface/Console.h"
#include "physics/BaseAIUnit.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "script/ScriptArgs.h"

namespace {

// The warning of a call with too few arguments: the script goes on with the result -1.
void TooFew(const char* global) { Console().AddLine(W1251("Achtung!!! Мало параметров для ") + global + "()"); }

// Gives nullptr for a null object, for one that is no scene object, for one without a physics slot
// and for one whose slot holds something other than a BaseAIUnitClass, so callers need a single
// test.
BaseAIUnitClass* PhysicsUnitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  if (!scene || !scene->Ph()) return nullptr;
  return dynamic_cast<BaseAIUnitClass*>(scene->Ph()->getValue());
}

// The physics unit of the object at the path; a path naming nothing is reported by the
// object tree, a missing unit with `noUnit` and the path.
BaseAIUnitClass* PhysicsAt(const std::string& path, const std::string& noUnit) {
  // The two failures are reported at different places, so a caller that gets nullptr just leaves
  // without a report of its own.
  TBaseGameObject* object = FindGameObject(path);
  if (!object) return nullptr;
  BaseAIUnitClass* bpu = PhysicsUnitOf(object);
  if (!bpu) EngineError(noUnit + path, "mhl");
  return bpu;
}

double Distance(const D3DVECTOR& a, const D3DVECTOR& b) {
  // Widened to double before subtracting, so the difference of two large, close coordinates is not
  // rounded to float. Differences of 3, 4 and 0 give 5.
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The live render unit of an identifier argument, else reported with the context.
TBaseRenderUnit* UnitOf(const std::string& text, const char* context) {
  return ResolveId<TBaseRenderUnit>(text, context);
}

// The key of a flight parameter, its short name ("" for none) and how the value is stored.
struct TParamKey {
  const char* name;
  // An empty short name is skipped in the lookup; otherwise an empty key from the script would
  // match such an entry.
  const char* shortName;
  // A plain function pointer is enough because the lambdas below capture nothing, and it lets the
  // table be constexpr.
  void (*store)(TShipPhysicParams& p, float value);
};

// Scripts give angles in degrees and the record keeps radians, except the start angle, which is
// kept as its cosine: 60 is stored as 0.5. The maximum velocity also overwrites the Velocity
// field. A new key needs only a new row here.
constexpr TParamKey kParamKeys[] = {
    {"ph_MaxVelocity", "p1", [](TShipPhysicParams& p, float v) { p.Velocity = p.MaxVelocity = v; }},
    {"ph_AccelerateTime", "p2", [](TShipPhysicParams& p, float v) { p.AccelerateTime = v; }},
    {"ph_MaxPitchAngle", "", [](TShipPhysicParams& p, float v) { p.MaxPitchAngle = DegToRad(v); }},
    {"ph_StartMoveAngle", "", [](TShipPhysicParams& p, float v) { p.CosStartMoveAngle = std::cos(DegToRad(v)); }},
    {"ph_RotateForceMultiply", "p3", [](TShipPhysicParams& p, float v) { p.RotateForceMultiply = v; }},
    {"ph_RotateFading", "p4", [](TShipPhysicParams& p, float v) { p.RotateFading = v; }},
    {"ph_MaxRotateVelocity", "p5", [](TShipPhysicParams& p, float v) { p.MaxRotateVelocity = DegToRad(v); }},
    {"ph_RollForceMultiply", "p6", [](TShipPhysicParams& p, float v) { p.RollForceMultiply = v; }},
    {"ph_RollFading", "p7", [](TShipPhysicParams& p, float v) { p.RollFading = v; }},
    {"ph_MaxRollAngle", "p8", [](TShipPhysicParams& p, float v) { p.MaxRollAngle = DegToRad(v); }},
};

// The gun's cone: the target point within `radians` of the axis from base to muzzle.
bool PhGunAimTest(TBaseRenderUnit* ship, const std::string& base, const std::string& muzzle, float radians,
                  TBaseRenderUnit* target, const std::string& targetHelper) {
  D3DVECTOR p1{}, p2{}, p3{};
  ship->GetWHelper(base, p1);
  ship->GetWHelper(muzzle, p2);
  // Without a helper name the aim is at the target's centre.
  if (targetHelper.empty()) p3 = target->GetCenter();
  else target->GetWHelper(targetHelper, p3);
  const double a[3] = {double(p2.x) - p1.x, double(p2.y) - p1.y, double(p2.z) - p1.z};
  const double b[3] = {double(p3.x) - p1.x, double(p3.y) - p1.y, double(p3.z) - p1.z};
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  // Two coinciding points give no direction, and dividing by a zero length would yield no usable
  // cosine; this counts as a miss.
  if (la == 0 || lb == 0) return false;
  // The dot product over both lengths is the cosine of the angle off the axis. Cosine falls as the
  // angle grows, so a larger value means closer to the axis. With a cone of 10 degrees the limit
  // is about 0.985: a target 5 degrees off gives 0.996 and is hit, one 20 degrees off gives 0.940
  // and is missed.
  return std::cos(double(radians)) < (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
}

}  // namespace

int engine_PhRange(lua_State* L) {
  // Arguments beyond the second are ignored here, while engine_PhDotRangeHex refuses them.
  if (ArgCount(L) < 2) {
    TooFew("engine_PhRange");
    lua_pushnumber(L, -1);
    return 1;
  }
  const std::string a = ArgText(L, 1), b = ArgText(L, 2);
  // A real distance is never negative, so -1 can stand for "not measured" until the body succeeds.
  double range = -1;
  if (!GuardedGlobal("engine_PhRange: AV", "mhl", [&] {
        if (a.empty() || b.empty()) {
          EngineError("function engine_PhRange(L: lua_State): Integer; cdecl; id1=" + a + ", id2=" + b, "mhl");
          return;
        }
        TBaseRenderUnit* ua = UnitOf(a, "engine_PhRange: id1");
        // The second identifier is resolved only after the first succeeded, so one call reports at
        // most one bad unit.
        TBaseRenderUnit* ub = ua ? UnitOf(b, "engine_PhRange: id2") : nullptr;
        // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5
        // becomes 4.
        if (ub) range = std::nearbyint(Distance(ua->GetPosition(), ub->GetPosition()));
      }) ||
      range < 0)
    return 0;
  lua_pushnumber(L, range);
  return 1;
}

int engine_PhDotRangeHex(lua_State* L) {
  if (ArgCount(L) != 2) {
    EngineError("engine_PhDotRangeHex: n <> 2", "mhl");
    return 0;
  }
  double range = -1;
  // The guard's result can be ignored: range is assigned last, so after a fault it is still -1 and
  // nothing is pushed.
  GuardedGlobal("engine_PhDotRangeHex: AV", "mhl", [&] {
    const std::string a = ArgText(L, 1), b = ArgText(L, 2);
    // Both texts are checked as integers before either is looked up, so a malformed second
    // identifier is reported even when the first names no live unit.
    if (!TryTextToInt(a)) return (void)tesks2i(a, "engine_PhDotRangeHex: tesks2i 1");
    if (!TryTextToInt(b)) return (void)tesks2i(b, "engine_PhDotRangeHex: tesks2i 2");
    TBaseRenderUnit* ua = UnitOf(a, "engine_PhDotRangeHex: tesks2i 1");
    TBaseRenderUnit* ub = ua ? UnitOf(b, "engine_PhDotRangeHex: tesks2i 2") : nullptr;
    if (ub) range = std::nearbyint(Distance(ua->GetPosition(), ub->GetPosition()));
  });
  if (range < 0) return 0;
  lua_pushnumber(L, range);
  return 1;
}

int engine_PhDotRange(lua_State* L) {
  // There is no count check: a missing argument reads as empty text and goes through the same
  // lookups as a wrong name.
  const std::string point = ArgText(L, 1), path = ArgText(L, 2);
  double range = -1;
  GuardedGlobal("engine_PhDotRange: AV", "mhl", [&] {
    // The physics unit is needed only to reach the render unit that owns it, whose position is
    // measured.
    BaseAIUnitClass* bpu = PhysicsAt(path, "engine_PhDotRange: TeskAIU=nil, obj= ");
    TBaseRenderUnit* unit = bpu ? bpu->GetOwnerBRU() : nullptr;
    if (!unit) return;
    // The named points of the world are the current planet system's universal helpers.
    WEPlanetSystemClass* psys = GetPlanetSystem();
    if (!psys) {
      EngineError("engine_PhDotRange: Env.GetPlanetSystem(psys)=false", "mhl");
      return;
    }
    TBaseRenderUnit* helper = nullptr;
    if (!psys->GetUHelper(point, helper) || !helper) {
      EngineError("engine_PhDotRange: no universal helper \"" + point + "\" in the planet system", "mhl");
      return;
    }
    range = Distance(unit->GetPosition(), helper->GetPosition());
  });
  if (range < 0) return 0;
  lua_pushnumber(L, range);
  return 1;
}

int engine_PhSetObjParam(lua_State* L) {
  if (ArgCount(L) < 3) {
    TooFew("engine_PhSetObjParam");
    return 0;
  }
  GuardedGlobal("engine_PhSetObjParam: AV", "mhl", [&] {
    const std::string path = ArgText(L, 1), key = ArgText(L, 2);
    if (path.empty()) {
      EngineError("engine_PhSetObjParam: id=\"\"", "mhl");
      return;
    }
    BaseAIUnitClass* bpu = PhysicsAt(path, "engine_PhSetObjParam: TeskAIU=nil, id=");
    if (!bpu) return;
    // Empty text here means a missing argument, nil, a boolean, a table or an empty string. What
    // passes is a number or some text, which lua_tonumber can then convert: "2.5" gives 2.5.
    if (ArgText(L, 3).empty()) {
      EngineError("engine_PhSetObjParam: p2=', id=" + path, "mhl");
      return;
    }
    // Numeric text counts as a number, as Lua reads it; anything else is 0.
    const float value = float(lua_tonumber(L, 3));
    // The whole record is read, one field is changed and the whole record is written back, so the
    // other parameters keep their values. A key that matches no row writes the record back as it
    // was read.
    TShipPhysicParams params;
    bpu->GetPhysicParams(params);
    for (const TParamKey& k : kParamKeys)
      if (SameTextUpper(key, k.name) || (*k.shortName && SameTextUpper(key, k.shortName))) k.store(params, value);
    bpu->SetPhysicParams(params);
  });
  return 0;
}

// All six arguments must be present, but the last may be empty text to aim at the target's centre.
int engine_PhGunGetting(lua_State* L) {
  if (ArgCount(L) < 6) {
    TooFew("engine_PhGunGetting");
    lua_pushnumber(L, -1);
    return 1;
  }
  // Becomes 0 or 1 once the test has run; a value still negative means that a unit was not
  // resolved or a fault was reported.
  int hit = -1;
  GuardedGlobal("engine_PhGunGetting: AV", "mhl", [&] {
    TBaseRenderUnit* ship = UnitOf(ArgText(L, 1), "engine_PhGunGetting: ship");
    TBaseRenderUnit* target = ship ? UnitOf(ArgText(L, 5), "engine_PhGunGetting: target") : nullptr;
    if (!target) return;
    // Degrees to radians with a rounded factor: 30 gives about 0.5236. ArgNumber takes real Lua
    // numbers only, so degrees passed as text count as 0.
    const float radians = float(ArgNumber(L, 4) / 57.3);
    hit = PhGunAimTest(ship, ArgText(L, 2), ArgText(L, 3), radians, target, ArgText(L, 6)) ? 1 : 0;
  });
  if (hit < 0) return 0;
  lua_pushnumber(L, hit);
  return 1;
}

int engine_GetStringPhParams(lua_State* L) {
  GuardedGlobal("engine_GetStringPhParams: fault", "mhl", [&] {
    if (!GetPlanetSystem()) {
      EngineError("engine_GetStringPhParams: Env.GetPlanetSystem(psys)=false", "mhl");
      return;
    }
    const std::string idText = ArgText(L, 1);
    if (idText.empty()) {
      EngineError("engine_GetStringPhParams: str[0]='", "mhl");
      return;
    }
    uint32_t id = 0;
    TBaseRenderUnit* unit = ObjectIds::ParseId(idText, id) ? FindById<TBaseRenderUnit>(id) : nullptr;
    // The order matters: the unit and the engine must exist before the engine is asked whether the
    // unit is one of its ships.
    if (!unit || !TEngine || !TEngine->FindShipBRU(unit) || !unit) {
      EngineError("engine_GetStringPhParams: not TEngine.FindShipBRU(bru)", "mhl");
      return;
    }
    BaseAIUnitClass* bpu = nullptr;
    if (!unit->GetBPU(bpu) || !bpu) {
      EngineError("engine_GetStringPhParams: not bru.GetBPU(bru)", "mhl");
      return;
    }
    // The unit cannot write its parameters as text: it says so and the program ends.
    bpu->SaveToString(nullptr);
  });
  return 0;
}
