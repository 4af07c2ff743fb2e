/*
 * Carries out script commands on running effects, ships and turrets. An identifier or number
 * arrives as text and is turned into a live object or an integer; a step that fails there is
 * reported and ends the command. The effect command then branches on the real class of the object
 * found, because portals, lasers and other effects understand different actions. Work on the scene
 * runs inside GuardedGlobal, so a return in there leaves just the lambda, and the Lua function
 * still hands back its own result count.
 */
#include "script/EffectGlobals.h"

#include <lua.hpp>

#include <optional>
#include <string>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/ObjectIds.h"
#include "game/PlanetSystem.h"
#include "physics/BaseAIUnit.h"
#include "platform/win/text.h"
#include "render/CM_Tree.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"
#include "scene/FXBurst.h"
#include "scene/FXLaser.h"
#include "scene/FXPortal.h"
#include "scene/TurretClass.h"
#include "script/ScriptArgs.h"

namespace {

// An integer argument: reported with the context (and nothing returned) when the text is
// empty or no integer.
std::optional<int32_t> IntArg(const std::string& text, const std::string& context) {
  if (std::optional<int32_t> v = TryTextToInt(text)) return v;
  // Called for its report alone: the result is dropped, so the caller sees no value and has to
  // stop there.
  tesks2i(text, context);
  return std::nullopt;
}

// A ship unit of the scene with its physics unit; each missing step reported with its
// text. A number that names nothing live, or a unit of another kind, is no ship.
BaseAIUnitClass* ShipPhysics(const std::string& idText, const char* noShip, const char* noPhysics) {
  uint32_t id = 0;
  // FindById runs after a successful parse, so text that is no identifier ends as a null unit
  // instead of a lookup of 0.
  TBaseRenderUnit* unit = ObjectIds::ParseId(idText, id) ? FindById<TBaseRenderUnit>(id) : nullptr;
  if (!unit || !TEngine || !TEngine->FindShipBRU(unit) || !unit) {
    EngineError(noShip, "mhl");
    return nullptr;
  }
  BaseAIUnitClass* bpu = nullptr;
  // Both tests are needed: a call that succeeds but leaves bpu null counts as no physics, so
  // callers may use a non-null result without asking again.
  if (!unit->GetBPU(bpu) || !bpu) {
    EngineError(noPhysics, "mhl");
    return nullptr;
  }
  return bpu;
}

// A running effect: a portal, or any unit of the effect classes.
bool IsEffect(TBaseRenderUnit* unit) { return dynamic_cast<FXPortalClass*>(unit) || dynamic_cast<FXBaseClass*>(unit); }

void ModifyPortal(lua_State* L, FXPortalClass* portal, const std::string& action, const std::string& argument) {
  std::string line = "engine_ModifyVEffect: ";
  // All arguments go into the log, also those a portal does not use: "1A" and "close" give
  // "engine_ModifyVEffect: 1A, close, ".
  for (int i = 1, n = ArgCount(L); i <= n; ++i) line += ArgText(L, i) + ", ";
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  if (SameTextUpper(action, "close")) {
    portal->SetState(PORTAL_CLOSEREQUESTED);
  } else if (SameTextUpper(action, "addchild")) {
    // Here the argument is looked up by string identifier in the engine's tree; bpu merely proves
    // that the unit has physics and is not used further.
    TBaseRenderUnit* unit = TEngine ? TEngine->FindChildByStrID(argument) : nullptr;
    BaseAIUnitClass* bpu = nullptr;
    if (!unit || !unit->GetBPU(bpu) || !bpu) {
      EngineError("engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit)", "mhl");
      return;
    }
    // A unit that holds the portal would end up under itself: the tree would loop.
    if (unit->HasInTree(portal)) {
      EngineError("engine_ModifyVEffect: addchild \"" + argument + "\" holds the portal itself", "mhl");
      return;
    }
    // It goes back where it came from when the portal closes.
    portal->TakeChild(unit, unit->Parent());
  }
}

// Spawns a copy of an existing burst at one end of the beam. The identifier is read before the
// action, so a bad one is reported even when the action is unknown. No "$" is put in front of it
// here, unlike the effect's own identifier.
void ModifyLaser(FXLaserClass* laser, const std::string& action, const std::string& argument) {
  const std::optional<int32_t> id = IntArg(argument, "engine_ModifyVEffect: bru2:=tesks2i");
  if (!id) return;
  auto* burst = FindById<FXBurstClass>(uint32_t(*id));
  if (!burst) {
    EngineError("engine_ModifyVEffect: str[3]<>\"burst\"", "mhl");
    return;
  }
  FXDescrStruct record;
  if (SameTextUpper(action, "AddStartPointFX")) {
    record.BurstInitiator = laser->FromPosition();
  } else if (SameTextUpper(action, "AddEndPointFX") || SameTextUpper(action, "AddTargetFX")) {
    record.BurstInitiator = laser->ToPosition();
  } else {
    // An action other than the three above spawns nothing and is not reported.
    return;
  }
  if (!TEngine) return;
  if (TBaseRenderUnit* copy = TEngine->SpawnCopy(burst, &record)) copy->SetName(ObjToHex(copy));
}

}  // namespace

int engine_ModifyVEffect(lua_State* L) {
  const std::string idText = ArgText(L, 1), action = ArgText(L, 2), argument = ArgText(L, 3);
  GuardedGlobal("engine_ModifyVEffect: AV", "mhl", [&] {
    // The identifier comes as bare hexadecimal digits.
    const std::optional<int32_t> id = IntArg("$" + idText, "engine_ModifyVEffect: read first parameter: " + idText);
    if (!id) return;
    // The cast keeps the bit pattern, so an identifier above 7FFFFFFF that was read as a negative
    // number comes back whole: -1 becomes FFFFFFFF.
    TBaseRenderUnit* effect = FindById<TBaseRenderUnit>(uint32_t(*id));
    if (!effect || !IsEffect(effect)) {
      EngineError("engine_ModifyVEffect: " + idText + " not found", "mhl");
      return;
    }
    // The class is settled before the action, so "KillEffect" is acted on just for effects that
    // are neither portal nor laser.
    if (auto* portal = dynamic_cast<FXPortalClass*>(effect)) {
      ModifyPortal(L, portal, action, argument);
    } else if (auto* laser = dynamic_cast<FXLaserClass*>(effect)) {
      ModifyLaser(laser, action, argument);
    } else if (SameTextUpper(action, "KillEffect")) {
      effect->Kill();
    } else {
      EngineError("engine_ModifyVEffect: undefined bru.ClassType: " + effect->ClassName(), "mhl");
    }
  });
  return 0;
}

int engine_PreCacheCM(lua_State* L) {
  const std::string file = ArgText(L, 1);
  // A file that does not load is reported by the cache.
  GuardedGlobal("engine_PreCacheCM: AV", "mhl", [&] { (void)CMTreeManager.GetCMTree(file); });
  return 0;
}

int engine_IsHelper(lua_State* L) {
  const int count = ArgCount(L);
  // -1 means that no answer was reached: nothing is pushed and the script gets nil. 0 and 1 are
  // real answers.
  int found = -1;
  GuardedGlobal("engine_IsHelper: AV", "mhl", [&] {
    WEPlanetSystemClass* psys = GetPlanetSystem();
    if (!psys) {
      EngineError("engine_IsHelper: not env.GetPlanetSystem(psys), psys: 00000000", "mhl");
      return;
    }
    if (count != 1 && count != 2) return;
    TBaseRenderUnit* place = psys;
    if (count == 2) {
      const std::string locText = ArgText(L, 2);
      const std::optional<int32_t> loc = IntArg(locText, "engine_IsHelper: loc=..." + locText);
      if (!loc) return;
      place = FindById<TBaseRenderUnit>(uint32_t(*loc));
      // A live unit outside the current planet system is refused, so the helper search below stays
      // within that system.
      if (!place || !psys->FindInChilds(place)) {
        EngineError("engine_IsHelper: not psys.FindInChildsOnly(loc), loc: " + IntToHex8(*loc), "mhl");
        return;
      }
    }
    TBaseRenderUnit* helper = nullptr;
    found = place->GetUHelper(ArgText(L, 1), helper) && helper ? 1 : 0;
  });
  if (found < 0) return 0;
  lua_pushnumber(L, found);
  return 1;
}

int engine_onObjForsage(lua_State* L) {
  if (ArgCount(L) != 2) {
    EngineError(W1251("engine_onObjForsage() : не верное число параметров"), "mhl");
    return 0;
  }
  GuardedGlobal("engine_onObjForsage: AV", "mhl", [&] {
    BaseAIUnitClass* bpu = ShipPhysics(ArgText(L, 1), "engine_onObjForsage: TEngine.FindShipBRU( bru)",
                                       "engine_onObjForsage: bru.GetBPU( pointer(bpu)");
    if (!bpu) return;
    const std::optional<int32_t> speed = IntArg(ArgText(L, 2), "engine_onObjForsage: speed");
    if (speed) bpu->OnForsage(float(*speed));
  });
  return 0;
}

int engine_offObjForsage(lua_State* L) {
  if (ArgCount(L) != 1) {
    EngineError(W1251("engine_offObjForsage() : не верное число параметров"), "mhl");
    return 0;
  }
  GuardedGlobal("engine_offObjForsage: AV", "mhl", [&] {
    BaseAIUnitClass* bpu = ShipPhysics(ArgText(L, 1), "engine_offObjForsage: TEngine.FindShipBRU( bru)",
                                       "engine_offObjForsage: bru.GetBPU( pointer(bpu)");
    // Back down to the ship's own top speed.
    if (bpu) bpu->OffForsage(0.0f);
  });
  return 0;
}

int engine_SetTurretParams(lua_State* L) {
  if (!CheckArgCount(L, "engine_SetTurretParams", 7)) return 0;
  GuardedGlobal("engine_SetTurretParams: AV", "mhl", [&] {
    uint32_t id = 0;
    auto* turret = ObjectIds::ParseId(ArgText(L, 1), id) ? FindById<TurretClass>(id) : nullptr;
    if (!turret || !TEngine || !TEngine->HasInTree(turret)) {
      EngineError("engine_SetTurretParams : not TEngine.FindShipBRU( TBaseRenderUnit(turret))", "mhl");
      return;
    }
    // In the order of the model's keys; every value is read before any is stored, so a
    // bad one changes nothing.
    static constexpr const char* kKeys[6] = {"TurretRotV",     "BurrelRotV",    "RighTurretAngle",
                                             "LefTurretAngle", "UpBurrelAngle", "DownBurrelAngle"};
    // Starts from the turret's present values, in the order of kKeys, so a skipped argument is
    // written back unchanged. The getters must give radians, as the new values are converted to
    // them.
    float values[6] = {turret->TurretSpeed(), turret->BarrelSpeed(), turret->RightLimit(),
                       turret->LeftLimit(),   turret->UpLimit(),     turret->DownLimit()};
    for (int i = 0; i < 6; ++i) {
      // Argument 1 is the turret, so value i is argument i + 2: the last, i = 5, is argument 7.
      const std::string text = ArgText(L, i + 2);
      if (text.empty()) continue;
      const std::optional<int32_t> degrees = IntArg(text, std::string("engine_SetTurretParams: ") + kKeys[i]);
      if (!degrees) return;
      values[i] = DegToRad(float(*degrees));
    }
    turret->SetSpeeds(values[0], values[1]);
    // The limits are passed as left, right, down, up while the script gives right, left, up, down,
    // hence the swapped indexes.
    turret->SetLimits(values[3], values[2], values[5], values[4]);
  });
  return 0;
}
