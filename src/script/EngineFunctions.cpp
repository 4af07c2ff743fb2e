/*
 * Binds the engine to Lua through one table that pairs global names with C functions. A static
 * registrar object hands RegisterEngineFunctions to the Lua machine; that function walks the table
 * and gives retired names a shared closure that reports a fixed message. The globals written here
 * drive the interface, the camera, the player's targets, the ship model cache, the render switch
 * and the ini variables. They read arguments as text, and faults thrown as ScriptFault are caught
 * by GuardedGlobal or a local try block before control returns to Lua. Engine objects reached
 * through global pointers may be null, and the callers test for that.
 */
#include "script/EngineFunctions.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/VarList.h"
#include "core/CoreHelpers.h"
#include "core/StringFiles.h"
#include "core/ObjectIds.h"
#include "game/ObjectGlobals.h"
#include "game/BitmapList.h"
#include "game/PlanetSystem.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "mission/Player.h"
#include "interface/Console.h"
#include "interface/DeskTop.h"
#include "interface/IE_ViewPortList.h"
#include "interface/iTools.h"
#include "physics/CameraClass.h"
#include "physics/GameCamera.h"
#include "platform/win/text.h"
#include "scene/BRUCacheMan.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"
#include "script/PhysicsGlobals.h"
#include "script/EffectGlobals.h"
#include "script/PhysicsParamGlobals.h"
#include "script/InterfaceToolGlobals.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFileGlobals.h"
#include "mission/GameDialog.h"
#include "script/DialogGlobals.h"
#include "script/SoundGlobals.h"
#include "script/SystemGlobals.h"

namespace {

// --- retired globals: each only reports its fixed message and stops the program ---

struct TRetiredGlobal {
  // Ties the record to its entry in kEngineFunctions by equal spelling. When one is renamed the
  // other must follow, or the global is no longer registered.
  const char* name;
  const char* message;  // UTF-8 here; reported as engine text
  // A call with another count gets the count report from CheckArgCount and does not reach the
  // message. Since the test is for 0 or more, 0 would demand a call without arguments.
  int exactCount;       // checked first when not -1
  bool echo;            // the camera family's call echo comes first
  bool onlyWithArgument;
};

// Lua keeps bare pointers to these records as upvalues, so the array must live as long as the
// program; it cannot become a local or a container that moves its elements.
constexpr TRetiredGlobal kRetired[] = {
    {"engine_CreateScene", "engine_CreateScene: no longer supported", -1, false, false},
    {"engine_GetHelpersList", "engine_GetHelpersList: no longer supported", -1, false, false},
    {"engine_InitPlayerShip", "engine_InitPlayerShip", -1, false, false},
    {"engine_StopNavigation", " engine_StopNavigation не хера не работает... ", -1, false, false},
    {"engine_UpdateShipPositionOnMap", " engine_UpdateShipPositionOnMap отключена - за неуплату...", -1, false, false},
    {"engine_RecalcPosition", "engine_RecalcPosition - отключена за неуплату !!!", -1, false, false},
    {"engine_SetSelectable", "engine_SetSelectable", -1, false, false},
    {"engine_SetRelation", "engine_SetRelation fault", -1, false, false},
    {"engine_GetScope", " GetScope not supported !", -1, false, false},
    {"engine_Add3DSrc", "engine_Add3DSrc", -1, false, false},
    {"engine_Del3DSrc", "engine_Del3DSrc", -1, false, false},
    {"engine_Play3DSrc", "engine_Play3DSrc fault", -1, false, false},
    {"engine_Stop3DSrc", "engine_Stop3DSrc fault", -1, false, false},
    {"engine_PrintPredicates", "function engine_PrintPredicates not supported", -1, false, false},
    {"engine_CreateVEffect", "engine_CreateVEffect: no more supported", -1, false, false},
    {"engine_AddSlot", "engine_AddSlot: NO MORE SUPPORTED", -1, false, false},
    {"engine_AddTurretToSlot", "engine_AddTurretToSlot: NO MORE SUPPORTED", -1, false, false},
    {"engine_AddGunToSlot", "engine_AddGunToSlot: NO MORE SUPPORTED", -1, false, false},
    {"engine_SetCameraParams", "TGameCamera.SetCameraParams: не поддерживается", -1, true, false},
    {"engine_SetCameraCommand", "TGameCamera.SetCameraCommand : не поддерживается", 12, false, false},
    {"engine_SetCameraLUAOperateMode", "TGameCamera.SetCameraLUAOperateMode : не поддерживается", 1, false, true},
    {"engine_DelObj", "engine_DelObj ne rabotaet", -1, false, false},
};

// One function serves all retired names; the record in upvalue 1 tells which one was called, so it
// must be registered as a closure with that upvalue. The checks run in a fixed order: echo, count,
// argument, message. For engine_SetCameraLUAOperateMode a call without arguments gets the count
// report, one with empty text passes silently, and one with "1" gets the message.
int RetiredGlobal(lua_State* L) {
  const auto* g = static_cast<const TRetiredGlobal*>(lua_touserdata(L, lua_upvalueindex(1)));
  try {
    if (g->echo) EchoCall(L, "Camera command: ");
    if (g->exactCount >= 0 && !CheckArgCount(L, g->name, g->exactCount)) return 0;
    if (g->onlyWithArgument && ArgText(L, 1).empty()) return 0;
    EngineError(W1251(g->message), "mhl");
  } catch (...) {
    // Nothing C++ crosses into Lua; the report above is all a retired global does.
  }
  return 0;
}

// --- globals without effect ---

// Reads the type of each argument and nothing else.
int LooksAtArguments(lua_State* L) {
  // lua_type leaves the values as they are, whereas lua_tolstring would turn a number on the stack
  // into a string.
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) (void)lua_type(L, i);
  return 0;
}

// Stays registered although it does nothing: calling an undefined global is an error in Lua and
// would stop the script.
int engine_ChangeInterface(lua_State*) { return 0; }

int engine_RegistryTexture(lua_State* L) {
  (void)ArgText(L, 1);
  // One number is returned whatever the argument, so a script that stores or compares the result
  // gets 0 and not nil.
  lua_pushnumber(L, 0);
  return 1;
}

int engine_SetStatus(lua_State* L) {
  const int count = lua_gettop(L);
  if (count != 5) {
    EngineError("engine_SetStatus fault - wrong param count: " + std::to_string(count) + ". ( 5 need )", "mhl");
    return 0;
  }
  GuardedGlobal("engine_SetStatus fault - wrong param value, check script.", "mhl", [&] {
    // The converted values are dropped; converting is the whole check, and text that fails it ends
    // in the guard's message about a wrong value. Argument 1 is not looked at.
    for (int i = 2; i <= 5; ++i) (void)TextToInt(ArgText(L, i));
  });
  return 0;
}

// The joined text is dropped and no object is removed, which is why the table lists this global
// under "no effect".
int engine_DeleteEnvObj(lua_State* L) {
  std::string joined;
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) joined += ArgText(L, i);
  return 0;
}

// --- interface commands ---

// The last interface command: a blank before each argument; it serves the fault message.
std::string g_lastInterfaceCommand;

// One interface command, one word per argument exactly as the script gave it.
int engine_Desktop(lua_State* L) {
  // The whole body is inside the try, the building of strings included, because a C++ exception
  // must not travel through Lua's C frames.
  try {
    g_lastInterfaceCommand.clear();
    // Local: a command may run event scripts that send further commands.
    std::vector<std::string> words;
    const int n = lua_gettop(L);
    words.reserve(size_t(n));
    for (int i = 1; i <= n; ++i) {
      words.push_back(ArgText(L, i));
      // The blank comes before the word, so "wnd" and "show" give " wnd show", and the message
      // below can put the text straight after its equals sign.
      g_lastInterfaceCommand += ' ';
      g_lastInterfaceCommand += words.back();
    }
    uint8_t failed = 0;
    // Thrown so that a missing interface takes the same way out as an exception from the command
    // itself: the fixed message in the handler.
    if (!iTools) throw ScriptFault("no interface");
    iTools->RunScript(words, failed);
    // This covers a command that ran and set the flag, and names its text. An exception skips this
    // line and is reported below without the text.
    if (failed) EngineError("engine_Desktop fault: script = " + g_lastInterfaceCommand, "m");
  } catch (...) {
    // Reporting may itself throw, and a throw from inside a handler would leave the function. The
    // inner try swallows it, so the script simply goes on.
    try {
      EngineError("engine_Desktop fault. fucking lua...", "mhl");
    } catch (...) {
    }
  }
  return 0;
}

// (view name, object word, class word): a hidden view made ahead of use.
int engine_RegistryModel(lua_State* L) {
  const std::string name = ArgText(L, 1), objectWord = ArgText(L, 2), classWord = ArgText(L, 3);
  GuardedGlobal("engine_RegistryModel fault", "mhl", [&] {
    // Without a viewport list the call does nothing and reports nothing; preparing a view ahead is
    // no condition for the script to go on.
    if (ViewPortList) ViewPortList->PreloadMesh(name, objectWord, classWord);
  });
  return 0;
}

// Makes the effect templates of the "fx" table.
int engine_ReloadFx(lua_State*) {
  // Arguments are ignored: it works on the whole template set, not on one named effect.
  LoadFXTemplates();
  return 0;
}

// --- the ship model cache ---

// (mesh id, class): builds the ship once so its model, render objects and sphere tree
// are loaded before the game makes ships of it. Only ships are cached.
int engine_AddMeshToCache(lua_State* L) {
  // Read ahead of the count check so that the report can name the mesh whose class is missing.
  const std::string mesh = ArgText(L, 1);
  if (ArgCount(L) < 2) {
    EngineError("engine_AddMeshToCache(): " + mesh + ", object class is missing", "mhl");
    return 0;
  }
  const std::string cls = ArgText(L, 2);
  // The comparison is exact, so "shipclass" is refused just like an unknown class.
  if (cls != "ShipClass") {
    EngineError("engine_AddMeshToCache(): " + mesh + ", unknown class name: " + cls, "mhl");
    return 0;
  }
  // The cache only saves time later; without a render engine there is nothing to warm.
  GuardedGlobal("engine_AddMeshToCache(): AV", "mhl", [&] {
    if (BRUCacheMan) BRUCacheMan->AddMeshToCache(mesh);
  });
  return 0;
}

int engine_clearCache(lua_State*) {
  GuardedGlobal("engine_clearCache(): AV", "mhl", [] {
    // With no cache manager there is nothing to clear, and the call passes quietly, as
    // engine_AddMeshToCache does.
    if (BRUCacheMan) BRUCacheMan->Clear();
  });
  return 0;
}

// --- the game camera ---

D3DVECTOR ArgVector(lua_State* L, int first) {
  // Reads three arguments in a row, counted from 1 as in Lua: first = 1 takes arguments 1, 2 and 3
  // as x, y and z. An empty text stands for 0, so a script can leave out a component. Keep calls
  // inside GuardedGlobal, as both present ones are, because text that is no number is left to
  // TextToFloat.
  D3DVECTOR v{};
  float* parts[3] = {&v.x, &v.y, &v.z};
  for (int i = 0; i < 3; ++i) {
    const std::string t = ArgText(L, first + i);
    *parts[i] = t.empty() ? 0.0f : float(TextToFloat(t));
  }
  return v;
}

// The single-value form of the rule in ArgVector: empty text is 0, other text goes through
// TextToFloat. It too is called from inside a guard.
float ArgFloatOrZero(lua_State* L, int index) {
  const std::string t = ArgText(L, index);
  return t.empty() ? 0.0f : float(TextToFloat(t));
}

int engine_SetCameraAlign(lua_State* L) {
  if (!CheckArgCount(L, "engine_SetCameraAlign", 4)) return 0;
  GuardedGlobal("engine_SetCameraAlign fault", "mhl", [&] {
    // The texts go to the camera unparsed, so there an empty one can still be told from "0". The
    // fourth argument is counted but not read.
    const std::string texts[3] = {ArgText(L, 1), ArgText(L, 2), ArgText(L, 3)};
    if (GameCamera) GameCamera->SetCameraAlign(texts);
  });
  return 0;
}

int engine_SetCameraZoom(lua_State* L) {
  if (!CheckArgCount(L, "engine_SetCameraZOOM", 1)) return 0;
  GuardedGlobal("engine_SetCameraZoom fault", "mhl", [&] {
    // An empty argument is not refused; it sets the zoom to 0.
    if (GameCamera) GameCamera->SetZoom(ArgFloatOrZero(L, 1));
  });
  return 0;
}

// Counterpart of engine_CameraResetFreeLookMode. Neither takes arguments, and a call that passes
// any is reported and leaves the mode as it was.
int engine_CameraSetFreeLookMode(lua_State* L) {
  if (!CheckArgCount(L, "engine_CameraSetFreeLookMode", 0)) return 0;
  if (GameCamera) GameCamera->SetFreeLookMode();
  return 0;
}

int engine_CameraResetFreeLookMode(lua_State* L) {
  if (!CheckArgCount(L, "engine_CameraResetFreeLookMode", 0)) return 0;
  if (GameCamera) GameCamera->ResetFreeLookMode();
  return 0;
}

int engine_CameraSetFreeLookModeVelocity(lua_State* L) {
  if (!CheckArgCount(L, "engine_CameraSetFreeLookModeVelocity", 3)) return 0;
  GuardedGlobal("engine_CameraSetFreeLookModeVelocity fault", "mhl", [&] {
    // Parsed ahead of the camera test, so the arguments go through the same conversion whether or
    // not a game camera exists.
    const D3DVECTOR v = ArgVector(L, 1);
    if (GameCamera) GameCamera->SetFreeLookModeVelocity(v);
  });
  return 0;
}

int engine_CameraSetFreeLookModeRotVelocity(lua_State* L) {
  if (!CheckArgCount(L, "engine_CameraSetFreeLookModeRotVelocity", 1)) return 0;
  GuardedGlobal("engine_CameraSetFreeLookModeRotVelocity fault", "mhl", [&] {
    const float degrees = ArgFloatOrZero(L, 1);
    // Scripts speak degrees and the camera gets radians: 180 is passed on as about 3.1416.
    if (GameCamera) GameCamera->SetFreeLookModeRotVelocity(DegToRad(degrees));
  });
  return 0;
}

// Also engine_CameraSetOri.
int engine_CameraSetPos(lua_State* L) {
  // The name in the count report is fixed, so a wrong call made through engine_CameraSetOri is
  // also reported as engine_CameraSetPos.
  if (!CheckArgCount(L, "engine_CameraSetPos", 3)) return 0;
  GuardedGlobal("engine_CameraSetPos fault", "mhl", [&] {
    const D3DVECTOR v = ArgVector(L, 1);
    if (GameCamera) GameCamera->SetPos(v);
  });
  return 0;
}

// Also engine_CameraGetOri: three whole numbers as text, halves to the even neighbour.
int engine_CameraGetPos(lua_State* L) {
  // Zeroed because the camera may be missing: the script then gets "0" three times. If the guard
  // reports a fault, nothing is pushed and the script gets nil instead, so the two cases can be
  // told apart.
  D3DVECTOR p{};
  if (!GuardedGlobal("engine_CameraGetPos error: AV", "mhl", [&] {
        if (GameCamera) GameCamera->GetPos(p);
      }))
    return 0;
  char text[3][32];
  const float parts[3] = {p.x, p.y, p.z};
  // nearbyint follows the current rounding mode, by default to the nearest with halves to even:
  // 2.5 gives "2" and 3.5 gives "4". The value is whole by then, so "%.0f" has nothing left to
  // round.
  for (int i = 0; i < 3; ++i) std::snprintf(text[i], sizeof text[i], "%.0f", double(std::nearbyint(parts[i])));
  // A small negative such as -0.4 rounds to negative zero, which prints as "-0". It is replaced so
  // that scripts comparing the text with "0" get a match.
  for (const char* t : text) lua_pushstring(L, std::strcmp(t, "-0") == 0 ? "0" : t);
  return 3;
}

int engine_CameraSetFOV(lua_State* L) {
  if (!CheckArgCount(L, "engine_CameraSetFOV", 1)) return 0;
  GuardedGlobal("engine_CameraSetFOV: AV", "mhl", [&] {
    // Empty text is refused here, unlike in the vector and zoom calls, where it stands for 0; a
    // field of view of 0 would show nothing.
    if (ArgText(L, 1).empty()) {
      EngineError("engine_CameraSetFOV: _fov = 0", "mhl");
      return;
    }
    // Handed on in the unit the script used; no conversion from degrees takes place here, in
    // contrast to the free look rotation.
    const float fov = float(TextToFloat(ArgText(L, 1)));
    if (GameCamera) GameCamera->SetFOV(fov);
  });
  return 0;
}

int engine_CameraSetHelperFromName(lua_State* L) {
  if (!CheckArgCount(L, "engine_CameraSetHelperFromName", 1)) return 0;
  GuardedGlobal("engine_CameraSetHelperFromName: AV", "mhl", [&] {
    const std::string name = ArgText(L, 1);
    if (name.empty()) {
      EngineError("engine_CameraSetHelperFromName: helpername = '", "mhl");
      return;
    }
    // The camera of the main viewport comes first. The game camera's own one is the fallback when
    // there is no engine or that viewport has no camera; with neither, the name is dropped without
    // a report.
    CameraClass* camera = TEngine ? TEngine->Viewports().GetCamera(TEngine->MainViewport()) : nullptr;
    if (!camera && GameCamera) camera = GameCamera->GetCamera();
    if (camera) camera->SetHelperName(name);
  });
  return 0;
}

// Reads obj[name].hex by raw table access: no script code runs and the name is never
// spliced into Lua text. The stack is as it was afterwards.
bool ObjHexText(lua_State* L, const char* name, size_t length, char* out, size_t capacity) {
  // Each value pushed is popped on the same nesting level: the "obj" global at the end, its entry
  // inside the first test, the hex value inside the second. A new early return would have to pop
  // what its level has pushed, or the stack would grow.
  bool found = false;
  lua_getglobal(L, "obj");
  if (lua_istable(L, -1)) {
    // Pushed with its length, so a name with a zero byte inside is looked up whole. lua_rawget
    // then replaces this key with the value found, which is why one pop is enough for both.
    lua_pushlstring(L, name, length);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushliteral(L, "hex");
      lua_rawget(L, -2);
      size_t n = 0;
      // lua_tolstring rewrites a number as a string in its stack slot. Here that slot holds a
      // copy, so the field in the script's table keeps its type.
      const char* text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tolstring(L, -1, &n) : nullptr;
      // The strict comparison leaves room for the closing zero: a buffer of 64 takes up to 63
      // characters. Empty or longer text counts as not found and is not cut short, since a
      // shortened identifier could name another object.
      if (text && n > 0 && n < capacity) {
        // Copied before the pops, because Lua guarantees the pointer just as long as the string is
        // still in use on its side.
        std::memcpy(out, text, n);
        out[n] = 0;
        found = true;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

int engine_CameraOnObj(lua_State* L) {
  size_t length = 0;
  // An argument that is neither string nor number becomes the empty name with length 0, and the
  // lookup decides from there.
  const char* name = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tolstring(L, 1, &length) : "";
  char hex[64];
  // Done ahead of the guard, while just plain pointers and buffers exist in this function: a Lua
  // error that jumps out from here skips no destructor.
  const bool found = ObjHexText(L, name ? name : "", length, hex, sizeof hex);
  GuardedGlobal("engine_CameraOnObj exeption error", "mhl", [&] {
    // Has to come before ResolveId: hex is filled in just when found is true and holds undefined
    // bytes otherwise.
    if (!found) throw ScriptFault("obj[\"" + std::string(name ? name : "", length) + "\"].hex is not set");
    TBaseRenderUnit* unit = ResolveId<TBaseRenderUnit>(hex, "engine_CameraOnObj");
    // An identifier that resolves to no unit leaves the camera on what it was following.
    if (unit && GameCamera) GameCamera->OnObject(unit);
  });
  return 0;
}

// --- the player ---

int engine_UpdatePlayerShip(lua_State*) {
  Console().AddLine("PlayerShip updated");
  GuardedGlobal("engine_UpdatePlayerShip fault", "mhl", [&] {
    // Both are needed below: the list to find the ship by name, the player to receive it.
    if (!PlayerObj || !GameObjectsList) throw ScriptFault("no player or no \"obj\" list");
    // The ship comes from the script variable, not from an argument, so a script has to set
    // player.ship before it calls this global.
    const std::string name = script_GetVar("player.ship");
    // A missing name is reported by the lookup itself.
    TBaseGameObject* ship = GameObjectsList->Get(name);
    // On an unknown name the player keeps the former ship and the camera is not moved.
    if (!ship) return;
    PlayerObj->setShip(ship);
    // Asks the player for the ship again instead of using the local one, so the camera follows
    // what the player really holds after setShip. The cast gives null for an object that is no
    // scene object, and the camera then stays where it is.
    auto* bound = dynamic_cast<TBaseGameSceneObject*>(PlayerObj->getPShip());
    if (GameCamera && bound && bound->GetBRU()) GameCamera->OnObject(bound->GetBRU());
  });
  return 0;
}

int engine_UpdateSelectedShip(lua_State* L) {
  GuardedGlobal("engine_UpdateSelectedShip fault", "mhl", [&] {
    if (!PlayerObj) throw ScriptFault("no player");
    const int32_t id = TextToInt(ArgText(L, 1));
    // 0 is a valid request and clears the target without a lookup. Another identifier must resolve
    // to a game object.
    TBaseGameObject* object = id == 0 ? nullptr : ResolveId<TBaseGameObject>(uint32_t(id), "engine_UpdateSelectedShip");
    // Without this test a failed lookup would look like the request for 0 and clear the player's
    // present target.
    if (id != 0 && !object) return;
    PlayerObj->setFlyTarget(object);
  });
  return 0;
}

int engine_SetCursorObj(lua_State* L) {
  GuardedGlobal("engine_SetCursorObj fault", "mhl", [&] {
    if (!PlayerObj) throw ScriptFault("no player");
    // Read as Lua reads a number (numeric text included), cut towards zero.
    const double n = std::trunc(lua_isnumber(L, 1) ? double(lua_tonumber(L, 1)) : 0.0);
    // Checked before the cast, since converting a double outside the range of uint32_t is
    // undefined. Written as a negation so that NaN, for which both comparisons are false, is
    // refused too. 12.9 has become 12 by now; a value that is no number has become 0.
    if (!(n >= 0 && n <= double(UINT32_MAX))) throw ScriptFault("not an identifier: " + ArgText(L, 1));
    const uint32_t id = uint32_t(n);
    TBaseGameObject* object = id == 0 ? nullptr : ResolveId<TBaseGameObject>(id, "engine_SetCursorObj");
    // As in engine_UpdateSelectedShip: 0 clears the target, while an identifier that does not
    // resolve leaves it alone.
    if (id != 0 && !object) return;
    PlayerObj->setCursorTarget(object);
  });
  return 0;
}

// Every global scripts may call, with the area of the engine it belongs to. A null
// function is a retired global, which reports its fixed message; the names "set" and "run" share engine_Desktop's function, "engine_CameraSetOri" that of
// "engine_CameraSetPos" and "engine_CameraGetOri" that of "engine_CameraGetPos".
constexpr TEngineFunction kEngineFunctions[] = {
    // retired and no-effect globals
    {"engine_CreateScene", nullptr, "retired"},
    {"engine_GetHelpersList", nullptr, "retired"},
    {"engine_InitPlayerShip", nullptr, "retired"},
    {"engine_StopNavigation", nullptr, "retired"},
    {"engine_UpdateShipPositionOnMap", nullptr, "retired"},
    {"engine_RecalcPosition", nullptr, "retired"},
    {"engine_SetSelectable", nullptr, "retired"},
    {"engine_SetRelation", nullptr, "retired"},
    {"engine_GetScope", nullptr, "retired"},
    {"engine_Add3DSrc", nullptr, "retired"},
    {"engine_Del3DSrc", nullptr, "retired"},
    {"engine_Play3DSrc", nullptr, "retired"},
    {"engine_Stop3DSrc", nullptr, "retired"},
    {"engine_PrintPredicates", nullptr, "retired"},
    {"engine_Print", LooksAtArguments, "no effect"},
    {"engine_PrintC", LooksAtArguments, "no effect"},
    {"engine_PrintPhysis", LooksAtArguments, "no effect"},
    {"engine_ChangeInterface", engine_ChangeInterface, "no effect"},
    {"engine_RegistryTexture", engine_RegistryTexture, "no effect"},
    {"engine_SetStatus", engine_SetStatus, "no effect"},
    // script files and folders
    {"engine_Include", engine_Include, "script files"},
    {"engine_IncludeDir", engine_IncludeDir, "script files"},
    {"engine_IncludeTree", engine_IncludeTree, "script files"},
    {"engine_GetSPTS", engine_GetSPTS, "script files"},
    {"engine_DoString", engine_DoString, "script files"},
    {"engine_CopySaveDir", engine_CopySaveDir, "script files"},
    {"engine_DeleteSaveDir", engine_DeleteSaveDir, "script files"},
    // system
    {"engine_PrintLog", engine_PrintLog, "system"},
    {"engine_PrintFastLog", engine_PrintFastLog, "system"},
    {"engine_GetTickCount", engine_GetTickCount, "system"},
    {"engine_Error", engine_Error, "system"},
    // interface and dialogs
    {"engine_Desktop", engine_Desktop, "interface"},
    {"set", engine_Desktop, "interface"},
    {"run", engine_Desktop, "interface"},
    {"get_hex", get_hex, "interface"},
    {"get_visible", get_visible, "interface"},
    {"setfast_visible", setfast_visible, "interface"},
    {"setfast_text", setfast_text, "interface"},
    {"getfast_text", getfast_text, "interface"},
    {"getfast_visible", getfast_visible, "interface"},
    {"FirstTimeInit", FirstTimeInit, "interface"},
    {"engine_LoadDialog", engine_LoadDialog, "dialogs"},
    {"engine_GetDialog", engine_GetDialog, "dialogs"},
    {"engine_RegistryModel", engine_RegistryModel, "interface"},
    {"engine_BitMapList", engine_BitMapList, "interface"},
    // player, camera and render
    {"engine_UpdatePlayerShip", engine_UpdatePlayerShip, "player"},
    {"engine_UpdateSelectedShip", engine_UpdateSelectedShip, "player"},
    {"engine_SetCursorObj", engine_SetCursorObj, "player"},
    {"engine_CameraOnObj", engine_CameraOnObj, "camera"},
    {"engine_GetObjSpeed", engine_GetObjSpeed, "player"},
    {"engine_EnableRender", engine_EnableRender, "render"},
    {"engine_Tesk1", engine_Tesk1, "render"},
    {"engine_Tesk2", engine_Tesk2, "render"},
    {"engine_ReloadFx", engine_ReloadFx, "render"},
    // attack score
    {"engine_AttackActuality", engine_AttackActuality, "AI"},
    // sound
    {"engine_Sound", engine_Sound, "sound"},
    {"engine_PlaySound", engine_PlaySound, "sound"},
    {"engine_SoundLength", engine_SoundLength, "sound"},
    {"engine_LoadSound", SoundGlobalWithoutEffect, "sound"},
    {"engine_UnloadSound", SoundGlobalWithoutEffect, "sound"},
    {"engine_UnloadAllSounds", SoundGlobalWithoutEffect, "sound"},
    {"engine_StopSound", SoundGlobalWithoutEffect, "sound"},
    {"engine_SetSoundPan", SoundGlobalWithoutEffect, "sound"},
    // render, camera and effects
    {"engine_CreateVEffect", nullptr, "retired"},
    {"engine_ModifyVEffect", engine_ModifyVEffect, "effects"},
    {"engine_SetCameraParams", nullptr, "retired"},
    {"engine_PreCacheCM", engine_PreCacheCM, "render"},
    {"engine_IsHelper", engine_IsHelper, "render"},
    {"engine_onObjForsage", engine_onObjForsage, "effects"},
    {"engine_offObjForsage", engine_offObjForsage, "effects"},
    {"engine_AddSlot", nullptr, "retired"},
    {"engine_AddTurretToSlot", nullptr, "retired"},
    {"engine_AddGunToSlot", nullptr, "retired"},
    {"engine_SetTurretParams", engine_SetTurretParams, "render"},
    {"engine_SetCameraCommand", nullptr, "retired"},
    {"engine_SetCameraLUAOperateMode", nullptr, "retired"},
    {"engine_SetCameraAlign", engine_SetCameraAlign, "camera"},
    {"engine_SetCameraZoom", engine_SetCameraZoom, "camera"},
    {"engine_CameraSetFreeLookMode", engine_CameraSetFreeLookMode, "camera"},
    {"engine_CameraResetFreeLookMode", engine_CameraResetFreeLookMode, "camera"},
    {"engine_CameraSetFreeLookModeVelocity", engine_CameraSetFreeLookModeVelocity, "camera"},
    {"engine_CameraSetFreeLookModeRotVelocity", engine_CameraSetFreeLookModeRotVelocity, "camera"},
    {"engine_CameraSetPos", engine_CameraSetPos, "camera"},
    {"engine_CameraGetPos", engine_CameraGetPos, "camera"},
    {"engine_CameraSetOri", engine_CameraSetPos, "camera"},
    {"engine_CameraGetOri", engine_CameraGetPos, "camera"},
    {"engine_CameraSetFOV", engine_CameraSetFOV, "camera"},
    {"engine_CameraSetHelperFromName", engine_CameraSetHelperFromName, "camera"},
    {"engine_clearCache", engine_clearCache, "render"},
    {"engine_AddMeshToCache", engine_AddMeshToCache, "render"},
    // physics
    {"engine_PhRange", engine_PhRange, "physics"},
    {"engine_PhDotRange", engine_PhDotRange, "physics"},
    {"engine_PhDotRangeHex", engine_PhDotRangeHex, "physics"},
    {"engine_PhCommand", engine_PhCommand, "physics"},
    {"engine_PhSetObjParam", engine_PhSetObjParam, "physics"},
    {"engine_PhGunGetting", engine_PhGunGetting, "physics"},
    {"engine_GetStringPhParams", engine_GetStringPhParams, "physics"},
    // service dispatcher
    {"engine_Serv", engine_Serv, "services"},
    // object tree
    {"engine_AddVar", engine_AddVar, "objects"},
    {"engine_AddCashedVar", engine_AddCashedVar, "objects"},
    {"engine_SpawnVar", engine_SpawnVar, "objects"},
    {"engine_DelVar", engine_DelVar, "objects"},
    {"engine_IsVar", engine_IsVar, "objects"},
    {"engine_SetVar", engine_SetVar, "objects"},
    {"engine_GetVar", engine_GetVar, "objects"},
    {"engine_GetHex", engine_GetHex, "objects"},
    {"engine_GetPath", engine_GetPath, "objects"},
    {"engine_GetId", engine_GetId, "objects"},
    {"engine_GetTable", engine_GetTable, "objects"},
    {"engine_Execute", engine_Execute, "objects"},
    {"engine_SetParent", engine_SetParent, "objects"},
    {"engine_UpdateToScript", engine_UpdateToScript, "objects"},
    {"engine_UpdateToEngine", engine_UpdateToEngine, "objects"},
    {"engine_SaveToFile", engine_SaveToFile, "objects"},
    {"engine_LoadFromFile", engine_LoadFromFile, "objects"},
    // world
    {"engine_ChangeObjMesh", engine_ChangeObjMesh, "world"},
    {"engine_DelObj", nullptr, "retired"},
    {"engine_AddEnvObj", engine_AddEnvObj, "world"},
    {"engine_DeleteEnvObj", engine_DeleteEnvObj, "no effect"},
    {"engine_CreatePlanetSystem", engine_CreatePlanetSystem, "world"},
    {"engine_LoadLocation", engine_LoadLocation, "world"},
    {"engine_GetUniversalHelperHex", engine_GetUniversalHelperHex, "world"},
    {"engine_AddEncounterHelper", engine_AddEncounterHelper, "world"},
    {"engine_DelGlobalHelper", engine_DelGlobalHelper, "world"},
    {"engine_GetHelperRange", engine_GetHelperRange, "world"},
    {"engine_AssignLocationToUHelper", engine_AssignLocationToUHelper, "world"},
    {"engine_AssignLocationToBru", engine_AssignLocationToBru, "world"},
    {"engine_GetObjRadius", engine_GetObjRadius, "world"},
    {"engine_GetLocationsBSphereList", engine_GetLocationsBSphereList, "world"},
    {"engine_GetPlanetSystemHelpersList", engine_GetPlanetSystemHelpersList, "world"},
    {"engine_GetLocationHelpersList", engine_GetLocationHelpersList, "world"},
    {"engine_ReloadTexture", engine_ReloadTexture, "world"},
    {"engine_ReloadEnvironment", engine_ReloadEnvironment, "world"},
    {"engine_Dump", engine_Dump, "world"},
    // interface tools
    {"engine_GetLineWidth", engine_GetLineWidth, "interface tools"},
    {"engine_GetDirContent", engine_GetDirContent, "interface tools"},
    {"engine_CreateDir", engine_CreateDir, "interface tools"},
    {"engine_RemoveDir", engine_RemoveDir, "interface tools"},
    {"engine_GetIniParam", engine_GetIniParam, "interface tools"},
    {"engine_SetIniParam", engine_SetIniParam, "interface tools"},
    {"engine_GetFov", engine_GetFov, "interface tools"},
    {"engine_SetFov", engine_SetFov, "interface tools"},
    {"engine_GetGeneralVolume", engine_GetGeneralVolume, "interface tools"},
    {"engine_SetGeneralVolume", engine_SetGeneralVolume, "interface tools"},
    {"engine_AnsiStr2HexString", engine_AnsiStr2HexString, "interface tools"},
    {"engine_HexStr2AnsiString", engine_HexStr2AnsiString, "interface tools"},
    {"engine_UpperCase", engine_UpperCase, "interface tools"},
    {"engine_GetTime", engine_GetTime, "interface tools"},
    // string files
    // string files: the Lua machine registers these two itself, before every other group
    {"engine_ParseRefFile", engine_ParseRefFile, "core"},
    {"engine_ParseRefFiles", engine_ParseRefFiles, "core"},
    // not one of the classic globals: the one file writer of the scripts' saveData
    {"engine_WriteTextFile", engine_WriteTextFile, "objects"},
};

// Compares the text, not the pointers, since the two tables hold separate literals. The result
// points into kRetired and stays valid for the whole run; null means that no record has this name.
const TRetiredGlobal* FindRetired(const char* name) {
  for (const TRetiredGlobal& r : kRetired)
    if (std::string_view(r.name) == name) return &r;
  return nullptr;
}

// The constructor runs during static initialisation, so including the file in the program is
// enough to announce its globals. Both tables are constexpr and thus ready by then, whatever the
// order in which other files are initialised.
struct Registrar {
  Registrar() { AddLuaRegistrar(RegisterEngineFunctions); }
} g_registrar;

}  // namespace

// Hands out the static table itself, which the caller must not free. Retired entries are part of
// it and of the count, so fn has to be tested for null before it is called.
const TEngineFunction* EngineFunctionTable(size_t& count) {
  count = sizeof kEngineFunctions / sizeof kEngineFunctions[0];
  return kEngineFunctions;
}

void RegisterEngineFunctions(lua_State* L) {
  // An entry with neither a function nor a record in kRetired is passed over without a report, and
  // its name stays undefined in Lua. A new retired name therefore needs a line in both tables.
  for (const TEngineFunction& f : kEngineFunctions) {
    if (f.fn) {
      RegisterLuaFunction(L, f.name, f.fn);
    } else if (const TRetiredGlobal* r = FindRetired(f.name)) {
      // The cast is there because Lua takes a plain void pointer; RetiredGlobal reads it back as
      // const and does not write to it.
      lua_pushlightuserdata(L, const_cast<TRetiredGlobal*>(r));
      // Takes the record off the stack as the single upvalue and leaves the closure, which
      // lua_setglobal then removes: the stack ends as it began.
      lua_pushcclosure(L, RetiredGlobal, 1);
      lua_setglobal(L, f.name);
    }
  }
}

// --- render switch and ini variables ---

int engine_EnableRender(lua_State* L) {
  // "0" switches the 3D scene off; any other text, empty included, back on.
  const bool off = ArgText(L, 1) == "0";
  // The wish is not remembered: without a desktop the call has no effect, and a desktop made later
  // starts with its own setting.
  if (DeskTop) DeskTop->sceneOff = off;
  return 0;
}

// Frame capture on and off; the render engine reports unusable capture settings itself.
int engine_Tesk1(lua_State*) {
  GuardedGlobal("function engine_Tesk1", "mhl", [] {
    // Counterpart of engine_Tesk2, which ends the capture. Without a render engine both pass
    // quietly.
    if (TEngine) TEngine->StartCapture();
  });
  return 0;
}

int engine_Tesk2(lua_State*) {
  GuardedGlobal("function engine_Tesk2", "mhl", [] {
    if (TEngine) TEngine->StopCapture();
  });
  return 0;
}

int engine_GetIniParam(lua_State* L) {
  // This is also the answer when something goes wrong: a wrong count, an unknown name or a value
  // that is no number gives the script 0, so it can calculate with the result without testing for
  // nil.
  double value = 0;
  if (!CheckArgCount(L, "engine_GetIniParam", 1)) {
    lua_pushnumber(L, value);
    return 1;
  }
  GuardedGlobal("function engine_GetIniParam", "mhl", [&] {
    const std::string name = ArgText(L, 1);
    // The throw is caught by the guard around it, and the function still goes on to push its 0.
    if (!VarsIni().Exists(name)) throw ScriptFault("no ini variable \"" + name + "\"");
    TVarValue v = VarsIni().Get(name);
    float f = 0;
    // An integer is taken directly because a float holds whole numbers exactly just up to
    // 16777216; 16777217 would come back changed. Other values go through float and are rounded,
    // halves to the even neighbour by default: 2.5 gives 2.
    if (const int32_t* i = std::get_if<int32_t>(&v.Raw())) value = *i;
    else if (v.ToFloat(f)) value = std::nearbyint(f);
  });
  lua_pushnumber(L, value);
  return 1;
}

// Writes back what engine_GetIniParam reads, but returns nothing to the script, neither on success
// nor after a report.
int engine_SetIniParam(lua_State* L) {
  if (!CheckArgCount(L, "engine_SetIniParam", 2)) return 0;
  GuardedGlobal("function engine_SetIniParam", "mhl", [&] {
    const std::string name = ArgText(L, 1);
    // Existing variables can be changed but none created, so a misspelt name is reported instead
    // of adding an entry.
    if (!VarsIni().Exists(name)) throw ScriptFault("no ini variable \"" + name + "\"");
    // Stored as an integer whatever type the variable had before: "3.5" is rounded to 4 and saved
    // as 4, and the fraction is lost.
    VarsIni().Put(name, TVarValue(int32_t(std::nearbyint(TextToFloat(ArgText(L, 2))))));
  });
  return 0;
}
