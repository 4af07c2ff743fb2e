// engine_Serv: one global through which scripts operate the HUD, the manual controls,
// the cursor, the desktop and a few switches. It takes a service, a command and
// parameters as text and hands them to the service's handler.
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/EngineError.h"
#include "core/Timers.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "interface/DeskTop.h"
#include "interface/ICursor.h"
#include "interface/IE_SysColors.h"
#include "interface/iTools.h"
#include "mission/HUD_Map.h"
#include "mission/Hud.h"
#include "mission/HudIndicator.h"
#include "mission/HudLayer.h"
#include "mission/HudRadar.h"
#include "mission/Player.h"
#include "mission/ShipController.h"
#include "physics/BaseAIUnit.h"
#include "physics/GameCamera.h"
#include "scene/BaseRenderUnit.h"
#include "platform/win/text.h"
#include "script/EngineFunctions.h"
#include "script/ScriptArgs.h"

namespace {

constexpr int kSlots = 101;

// Slot 0 the service, slot 1 the command, then the parameters. Kept for the program's
// life so a call reuses their storage.
std::array<std::string, kSlots> g_args;
std::array<std::string, kSlots> g_results;
int g_paramCount = 0;

// A refusal of a handler: reported as the service fault.
struct ServFault {
  const char* message;
  const std::string* word;  // the offending word, when the message names one
};


std::string FaultText(const std::string& message) {
  std::string text = "engine_Serv fault - " + message + "; Service: " + g_args[0] + ", Command: " + g_args[1] +
                     ", ParamCount= " + std::to_string(g_paramCount);
  if (g_paramCount > 2) {
    text += "; Params: ";
    for (int i = 2; i < g_paramCount && i < kSlots; ++i) text += "\"" + g_args[size_t(i)] + "\";";
  }
  return text;
}

[[noreturn]] void IncorrectCommand() { throw ServFault{"incorrect command", &g_args[1]}; }

int ServGame() {
  const std::string& command = g_args[1];
  if (command == "QUIT") {
    // The orderly shutdown with a success status; without a core (a lone Lua machine)
    // the error routine's halt stands in for it.
    if (Core) Core->Shutdown(0);
    else ErrorSink().Shutdown();
  } else if (command == "SPEEDUP") {
    TimeFactor += 4;
  } else if (command == "SPEEDDOWN") {
    if (TimeFactor - 1 >= 4) TimeFactor -= 4;
  } else if (command == "TIMEWARPON") {
    if (iTools) iTools->capOn = true;
  } else if (command == "TIMEWARPOFF") {
    if (iTools) iTools->capOn = false;
  } else {
    IncorrectCommand();
  }
  return 0;
}

int ServDebug() {
  const std::string& command = g_args[1];
  if (command == "SHOW") return 0;
  if (command == "REFRESHTITS") {
    if (iTools) iTools->RefreshTextureStats();
    return 0;
  }
  if (command == "SHOWSOUNDDATA" || command == "HIDESOUNDDATA") {
    if (DeskTop) DeskTop->showSoundData = command == "SHOWSOUNDDATA";
    return 0;
  }
  // --- damage by hand: the player ship loses a tenth of the parameter and stops
  // regenerating it; without a ship (the menu) nothing happens ---
  static constexpr struct {
    const char* word;
    const char* param;
  } kDecrease[] = {{"DECARMOR", "armor"}, {"DECSHIELD", "shield"}, {"DECDURABILITY", "durability"}};
  for (const auto& d : kDecrease) {
    if (command != d.word) continue;
    TBaseGameObject* ship = PlayerObj ? PlayerObj->getPShip() : nullptr;
    TBaseGameObject* params = ship ? ship->findChild("param") : nullptr;
    if (auto* p = dynamic_cast<TGameObjectParam*>(params ? params->findChild(d.param) : nullptr)) {
      p->Speed()->setValue(0);
      p->Cur()->setValue(p->Cur()->value() - p->Max()->value() / 10);
    }
    return 0;
  }
  IncorrectCommand();
}

int ServCamera() {
  const std::string& command = g_args[1];
  if (command != "ROTATE" && command != "MODDINGROTATE") IncorrectCommand();
  g_args[2] = plat::Cp1251UpperStr(g_args[2]);
  if (g_args[2] != "ON" && g_args[2] != "OFF") throw ServFault{"incorrect subcommand", &g_args[2]};
  if (DeskTop) DeskTop->SetRotateMode(g_args[2] == "ON");
  return 0;
}

int ServDesktop() {
  const std::string& command = g_args[1];
  if (command == "CINEMUX") {
    if (DeskTop) DeskTop->Cinemux(g_args[2], g_args[3]);
  } else if (command == "STOPVIDEO") {
    if (DeskTop) DeskTop->StopVideo();
  } else if (command == "PRINTTREE") {
    static constexpr const char* kFlags[] = {"ALL", "MOUSEWELL", "KEYBUTTON", "MOUSEBUTTON", "MOUSEMOVE", "PAINT", "TICK"};
    g_args[2] = plat::Cp1251UpperStr(g_args[2]);
    int filter = -1;
    for (int i = 0; i < 7; ++i)
      if (g_args[2] == kFlags[i]) filter = i;
    if (filter < 0) throw ServFault{"incorrect WriteTree Flag", &g_args[2]};
    if (iTools) iTools->dumpFilter = filter;
    if (DeskTop) DeskTop->WriteTree(g_args[2]);
  } else if (command == "MODE") {
    static constexpr const char* kModes[] = {"IMGAME",  "IMSHELL",   "IMSHELLOVERCINEMA", "IMBLACK",        "IMLOADING",
                                             "IMCINEMA", "IMCUTSCENE", "IMSPACE",           "IMHIDEINTERFACE"};
    g_args[2] = plat::Cp1251UpperStr(g_args[2]);
    int mode = 0;
    for (int i = 0; i < 9; ++i)
      if (g_args[2] == kModes[i]) mode = i + 1;
    if (mode == 0) throw ServFault{"incorrect interface mode", &g_args[2]};
    if (DeskTop) DeskTop->SetMode(uint8_t(mode));
  } else if (command == "SETCOLOR") {
    // -1 names no colour either.
    const std::optional<int32_t> index = TryTextToInt(g_args[2]);
    if (!index || *index == -1) throw ServFault{"incorrect color index", &g_args[2]};
    SysColorTable().SetColorValue(*index, g_args[3]);
  } else {
    IncorrectCommand();
  }
  return 0;
}

int ServCursor() {
  const std::string& command = g_args[1];
  TICursor& cursor = ICursor();
  if (command == "INIT") {
    cursor.Init();
    CursorSequencer().Init();
  } else if (command == "SHOW") {
    cursor.Show();
  } else if (command == "HIDE") {
    cursor.Hide();
  } else if (command == "CHANGE") {
    cursor.Change(g_args[2]);
  } else if (command == "SETPOS") {
    cursor.SetX(TextToIntOr(g_args[2], 0));
    cursor.SetY(TextToIntOr(g_args[3], 0));
  } else {
    IncorrectCommand();
  }
  return 0;
}

int ServSequencer() {
  const std::string& command = g_args[1];
  if (command == "SHOW") CursorSequencer().Show();
  else if (command == "HIDE") CursorSequencer().Hide();
  else IncorrectCommand();
  return 0;
}

int ServDirective() {
  if (g_args[1] == "ISEXIST") {
    g_results[0] = "0";
    return 1;
  }
  IncorrectCommand();
}

// The player ship's physics unit; none in the menu or before a ship is placed, where a
// flight key then does nothing.
BaseAIUnitClass* PlayerShipPhysics() {
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu)) return nullptr;
  return bpu;
}

// The strafe words, shared by the ship and the cockpit camera; false for another word.
bool ShipStrafe(const std::string& word) {
  void (BaseAIUnitClass::*command)() = nullptr;
  if (word == "STRAFERIGHT") command = &BaseAIUnitClass::StrafeRight;
  else if (word == "STRAFELEFT") command = &BaseAIUnitClass::StrafeLeft;
  else if (word == "STRAFESTOP") command = &BaseAIUnitClass::StrafeStop;
  else return false;
  if (BaseAIUnitClass* bpu = PlayerShipPhysics()) (bpu->*command)();
  return true;
}

int ServPhysics() {
  const std::string& command = g_args[1];
  g_args[2] = plat::Cp1251UpperStr(g_args[2]);
  const std::string& word = g_args[2];
  if (command == "SHIP") {
    if (ShipStrafe(word)) return 0;
    BaseAIUnitClass* bpu = PlayerShipPhysics();
    if (word == "ROTATELEFT") {
      if (bpu) bpu->RollLeft(0);
    } else if (word == "ROTATERIGHT") {
      if (bpu) bpu->RollRight(0);
    } else if (word == "TURNRIGHT") {
      if (bpu) bpu->TurnRight();
    } else if (word == "TURNLEFT") {
      if (bpu) bpu->TurnLeft();
    } else if (word == "STOPROTATE") {
      if (bpu) bpu->StopRoll();
    } else {
      throw ServFault{"incorrect method", &g_args[2]};
    }
    return 0;
  }
  if (command == "COCKPITCAMERA") {
    if (ShipStrafe(word)) return 0;
    if (word == "ROTATELEFT") {
      if (GameCamera) GameCamera->CockpitRotateLeft(1);
    } else if (word == "ROTATERIGHT") {
      if (GameCamera) GameCamera->CockpitRotateRight(1);
    } else if (word == "ROTATEUP") {
      if (GameCamera) GameCamera->CockpitRotateUp(1);
    } else if (word == "ROTATEDOWN") {
      if (GameCamera) GameCamera->CockpitRotateDown(1);
    } else if (word == "ROTATERESET") {
      if (GameCamera) GameCamera->CockpitRotateReset();
    } else {
      throw ServFault{"incorrect method", &g_args[2]};
    }
    return 0;
  }
  IncorrectCommand();
}

// SHIP SPEED, FORCING and MODE: the ship controller's speeds and the player ship's
// regimes. The words are checked whether or not there is a ship; without one (a key in
// the menu) a valid word does nothing.
int ServShip() {
  const std::string& command = g_args[1];
  TShipController* controller = ShipControllerObj();
  const bool flying = PlayerObj && PlayerObj->getPShip();
  if (command == "SPEED") {
    g_args[2] = plat::Cp1251UpperStr(g_args[2]);
    const std::string& word = g_args[2];
    void (TShipController::*speed)() = nullptr;
    if (word == "UP") speed = &TShipController::SpeedUp;
    else if (word == "DOWN") speed = &TShipController::SpeedDown;
    else if (word == "MIN") speed = &TShipController::SetMinSpeed;
    else if (word == "MAX") speed = &TShipController::SetMaxSpeed;
    else if (word == "NORM") speed = &TShipController::SetNormSpeed;
    else if (word != "SET") throw ServFault{"incorrect parameter", &g_args[2]};
    if (speed) {
      if (controller && flying) (controller->*speed)();
    } else {
      const int32_t percent = TextToInt(g_args[3]);
      if (controller && flying) controller->SetSpeed(percent);
    }
    return 0;
  }
  if (command == "FORCING") {
    g_args[2] = plat::Cp1251UpperStr(g_args[2]);
    if (g_args[2] != "ON" && g_args[2] != "OFF") throw ServFault{"incorrect parameter", nullptr};
    if (flying) PlayerObj->setPShipRegimeForsage(g_args[2] == "ON" ? "TPlayerShipForsageRegime" : "TPlayerShipBaseRegime");
    return 0;
  }
  if (command == "MODE") {
    g_args[2] = plat::Cp1251UpperStr(g_args[2]);
    const std::string& word = g_args[2];
    struct TModeWord {
      const char* word;
      const char* regime;  // nullptr: the controller's turn
      bool second;         // the second slot
    };
    static constexpr TModeWord kModes[] = {
        {"TURN", nullptr, false},
        {"ATTACK", "TPlayerShipAttackRegime", false},
        {"DEFEND", "TPlayerShipDefenceRegime", false},
        {"NORMAL", "TPlayerShipBaseRegime", false},
        {"HEAT", "TPlayerShipHeatRegime", true},
        {"FREEZE", "TPlayerShipFreezeRegime", true},
        {"NOHEATNOFREEZE", "TPlayerShipStabilizationRegime", true},
    };
    const TModeWord* mode = nullptr;
    for (const TModeWord& m : kModes)
      if (word == m.word) mode = &m;
    if (!mode) throw ServFault{"incorrect param", &g_args[2]};
    if (!flying) return 0;
    if (!mode->regime) {
      if (controller) controller->TurnRegime();
    } else if (mode->second) {
      PlayerObj->setPShipRegime2(mode->regime);
    } else {
      PlayerObj->setPShipRegime(mode->regime);
    }
    return 0;
  }
  IncorrectCommand();
}

// TARGET's speed matching (the ship controller); -2 for a command this block does not
// answer.
int ServTargetMatch() {
  const std::string& command = g_args[1];
  // --- speed matching (the ship controller) ---
  if (command == "MATCHSPEED") {
    if (TShipController* controller = ShipControllerObj(); controller && PlayerObj && PlayerObj->getPShip())
      controller->ToggleMatchSpeed();
    return 0;
  }
  if (command == "MATCHTIME") {
    const int32_t ms = TextToInt(g_args[2]);
    if (TShipController* controller = ShipControllerObj()) controller->SetMatchTime(ms);
    return 0;
  }
  // --- end of speed matching ---
  return -2;
}

// MOUSE: the mouse steering's sensitivity and averaging period (reals; text that is no
// number gives 0).
int ServMouse() {
  const std::string& command = g_args[1];
  const double value = TryTextToFloat(g_args[2]).value_or(0.0);
  TShipController* controller = ShipControllerObj();
  if (command == "SETSENSPARAM") {
    if (controller) controller->SetSensParam(float(value));
  } else if (command == "SETTIMEPARAM") {
    // Truncated toward zero; a period beyond the integers is as long as one can be.
    const double ms = std::isfinite(value) ? std::clamp(std::trunc(value), -2147483647.0, 2147483647.0) : 0.0;
    if (controller) controller->SetTimeParam(int32_t(ms));
  } else {
    IncorrectCommand();
  }
  return 0;
}

// MAP ADD name pattern object x y: a marker of the object, or without one a fixed marker
// at (x, y) (bad text gives 0); MAP DEL name; MAP SET image dx dy degrees divisor: the
// map's picture, offset, turn and scale 1/divisor. A zero divisor is refused as a fault.
int ServMap() {
  const std::string& command = g_args[1];
  if (command == "ADD") {
    const int32_t x = TextToIntOr(g_args[5], 0), y = TextToIntOr(g_args[6], 0);
    if (TMap* map = DeskTopMap()) map->AddMapMarker(g_args[2], g_args[3], x, y, g_args[4]);
  } else if (command == "DEL") {
    if (TMap* map = DeskTopMap()) map->DeleteChild(g_args[2]);
  } else if (command == "SET") {
    const int32_t dx = TextToInt(g_args[3]), dy = TextToInt(g_args[4]), degrees = TextToInt(g_args[5]);
    const int32_t divisor = TextToInt(g_args[6]);
    if (divisor == 0) throw ScriptFault("zero scale divisor");
    if (TMap* map = DeskTopMap()) map->SetMap(g_args[2], dx, dy, double(degrees), 1.0f / float(divisor));
  } else {
    IncorrectCommand();
  }
  return 0;
}

// The marker layer the desktop bound, or nullptr (not built, or deleted by a script).
TAHLayer* MarkerLayer() {
  THudHooks* h = Hud();
  return h ? h->Layer() : nullptr;
}

// radar and indicator panel: begin
// The radar and the indicator panel the desktop bound, or nullptr.
TRadar* DeskTopRadar() {
  THudHooks* h = Hud();
  return h ? h->Instruments().Radar() : nullptr;
}

// RADAR ADD pattern id: a radar marker of the object from the pattern.
int ServRadar() {
  if (g_args[1] != "ADD") IncorrectCommand();
  // The radar turns the identifier into its object: without one nothing is read.
  if (TRadar* radar = DeskTopRadar()) radar->AddMarkerByHex(g_args[2], uint32_t(TextToInt(g_args[3])), "TRadarNode");
  return 0;
}

// INTERFACE RESETINDICATORS: every light of the indicator panel off.
int ServInterface() {
  if (g_args[1] != "RESETINDICATORS") IncorrectCommand();
  THudHooks* h = Hud();
  if (TIndicator* panel = h ? h->Instruments().Indicators() : nullptr) panel->TurnOffAll();
  return 0;
}
// radar and indicator panel: end

// HELPER ADD kind id: a marker of the object on the marker layer and, for the kinds the
// radar shows, a radar marker.
int ServHelper() {
  if (g_args[1] != "ADD") IncorrectCommand();
  g_args[2] = plat::Cp1251UpperStr(g_args[2]);
  const std::string& kind = g_args[2];
  using Adder = bool (TAHLayer::*)(uint32_t);
  using RadarAdder = TRadarNode* (TRadar::*)(const std::string&, uint32_t, const std::string&);
  static constexpr struct {
    const char* word;
    Adder add;
    RadarAdder radarAdd;  // nullptr: the kind has no radar marker
    const char* radarPattern;
  } kKinds[] = {
      {"ENEMY", &TAHLayer::AddEnemy, &TRadar::AddMarkerByHex, "RadarLabel_enemy"},
      {"ENEMYROCKET", &TAHLayer::AddEnemyRocket, nullptr, nullptr},
      {"FRIEND", &TAHLayer::AddFriend, &TRadar::AddMarkerByHex, "RadarLabel_friend"},
      {"NEUTRAL", &TAHLayer::AddNeutral, nullptr, nullptr},
      {"WAYPOINT", &TAHLayer::AddWaypoint, &TRadar::AddWaypointMarker, "RadarLabel_Waypoint"},
      {"WAYPOINTONSHIP", &TAHLayer::AddShipWaypoint, &TRadar::AddShipWaypointMarker, "RadarLabel_ShipWaypoint"},
      {"FRIENDMINE", &TAHLayer::AddFriendMine, nullptr, nullptr},
  };
  for (const auto& k : kKinds) {
    if (kind != k.word) continue;
    const uint32_t id = uint32_t(TextToInt(g_args[3]));
    if (TAHLayer* layer = MarkerLayer()) (layer->*k.add)(id);
    // Only a screen with a radar gets radar markers.
    if (k.radarAdd)
      if (TRadar* radar = DeskTopRadar()) (radar->*k.radarAdd)(k.radarPattern, id, "TRadarNode");
    return 0;
  }
  throw ServFault{"incorrect helper type", &g_args[2]};
}

// TARGET: the choices of the marker layer, SETID and GETID; -2 for a command this block
// does not answer.
int ServTargetChoice() {
  const std::string& command = g_args[1];
  if (command == "GETID") {
    TBaseGameObject* selected = PlayerObj ? PlayerObj->getSelected() : nullptr;
    g_results[0] = selected ? selected->Name() : std::string();
    return 1;
  }
  using Choice = void (TAHLayer::*)();
  static constexpr struct {
    const char* word;
    Choice choose;
  } kChoices[] = {
      {"NEXTENEMY", &TAHLayer::NextEnemy},         {"NEXTFRIEND", &TAHLayer::NextFriend},
      {"NEARENEMY", &TAHLayer::NearEnemy},         {"ATTACKINGENEMY", &TAHLayer::AttackingEnemy},
      {"NEARESTENEMY", &TAHLayer::NearestEnemy},   {"CENTRALENEMY", &TAHLayer::CentralEnemy},
      {"CENTRALOBJECT", &TAHLayer::CentralObject}, {"OMEGA", &TAHLayer::SelectOmega},
  };
  for (const auto& c : kChoices) {
    if (command != c.word) continue;
    if (TAHLayer* layer = MarkerLayer()) (layer->*c.choose)();
    return 0;
  }
  if (command == "SETID") {
    if (TAHLayer* layer = MarkerLayer()) layer->Select(g_args[2]);
    return 0;
  }
  return -2;
}

int ServTarget() {
  const int results = ServTargetChoice();
  if (results != -2) return results;
  const int matched = ServTargetMatch();
  if (matched != -2) return matched;
  IncorrectCommand();
}

// --- the weapons panel: GUNENGINE, GUNS, ROCKETS, USESLOT ---
// Without the display's hooks (a lone Lua machine) a valid command does nothing; the
// indices are integers, strictly converted.
TGunController* GunPanel() {
  THudHooks* h = Hud();
  return h ? &h->Guns() : nullptr;
}

int ServGunEngine() {
  const std::string& command = g_args[1];
  TGunController* guns = GunPanel();
  if (command == "UPDATE") {
    if (guns) guns->Update();
  } else if (command == "RESET") {
    if (guns) guns->ResetWeapons();
  } else {
    IncorrectCommand();
  }
  return 0;
}

int ServGuns() {
  const std::string& command = g_args[1];
  TGunController* guns = GunPanel();
  if (command == "SELECT" || command == "SWITCH") {
    const int32_t n = TextToInt(g_args[2]);
    if (guns) command == "SELECT" ? guns->SelectGun(n) : guns->SwitchGun(n);
  } else if (command == "SHOOTON") {
    if (guns) guns->StartShooting();
  } else if (command == "SHOOTOFF") {
    if (guns) guns->StopShooting();
  } else if (command == "REVOLVE") {
    if (guns) guns->NextGun();
  } else if (command == "PRESET") {
    const uint32_t item = uint32_t(TextToInt(g_args[2]));
    if (guns) guns->SelectGunByItem(item);
  } else {
    IncorrectCommand();
  }
  return 0;
}

int ServRockets() {
  const std::string& command = g_args[1];
  TGunController* guns = GunPanel();
  if (command == "SELECT" || command == "SWITCH") {
    const int32_t n = TextToInt(g_args[2]);
    if (guns) command == "SELECT" ? guns->SelectRocket(n) : guns->SwitchRocket(n);
  } else if (command == "REVOLVE") {
    if (guns) guns->NextRocket();
  } else if (command == "LAUNCH") {
    if (guns) guns->FireRocket();
  } else {
    IncorrectCommand();
  }
  return 0;
}

int ServUseSlot() {
  if (TGunController* guns = GunPanel()) guns->UseItem(0);
  return 0;
}
// --- end of the weapons panel ---
// --- game timers ---
// SET seconds, STOP and GET (whole seconds) on one of the two clocks the desktop bound; a
// screen without that clock does nothing and reads 0.
int ServClock(TGameTimer* timer) {
  const std::string& command = g_args[1];
  if (command == "SET") {
    const int32_t seconds = TextToInt(g_args[2]);
    if (timer) timer->Start(seconds);
    return 0;
  }
  if (command == "STOP") {
    if (timer) timer->Stop();
    return 0;
  }
  if (command == "GET") {
    g_results[0] = std::to_string(timer ? timer->GetSeconds() : 0);
    return 1;
  }
  IncorrectCommand();
}

int ServTimer() {
  THudHooks* h = Hud();
  return ServClock(h ? h->Timers().Countdown() : nullptr);
}

int ServMissionTimer() {
  THudHooks* h = Hud();
  return ServClock(h ? h->Timers().Mission() : nullptr);
}
// --- end of game timers ---

using Handler = int (*)();

struct TService {
  const char* word;
  Handler handler;
};

// In the order the words are compared.
constexpr TService kServices[] = {
    {"PHYSICS", ServPhysics},
    {"SHIP", ServShip},
    {"RADAR", ServRadar},
    {"HELPER", ServHelper},
    {"MAP", ServMap},
    {"DEBUG", ServDebug},
    {"TARGET", ServTarget},
    {"TIMER", ServTimer},
    {"MISSIONTIMER", ServMissionTimer},
    {"GAME", ServGame},
    {"CAMERA", ServCamera},
    {"CURSOR", ServCursor},
    {"SEQUENCER", ServSequencer},
    {"MOUSE", ServMouse},
    {"DESKTOP", ServDesktop},
    {"GUNENGINE", ServGunEngine},
    {"GUNS", ServGuns},
    {"ROCKETS", ServRockets},
    {"USESLOT", ServUseSlot},
    {"DIRECTIVE", ServDirective},
    {"INTERFACE", ServInterface},
};

// The result count of the matching handler.
int Dispatch() {
  for (const TService& s : kServices) {
    if (g_args[0] != s.word) continue;
    return s.handler();
  }
  throw ServFault{"incorrect service", nullptr};
}

}  // namespace

int engine_Serv(lua_State* L) {
  int results = 0;
  try {
    // Arguments past the slots are not read; the count still says how many came.
    g_paramCount = lua_gettop(L);
    for (int i = 0; i < kSlots; ++i) ArgTextTo(L, i + 1, g_args[size_t(i)]);
    g_args[0] = plat::Cp1251UpperStr(g_args[0]);
    g_args[1] = plat::Cp1251UpperStr(g_args[1]);
    results = Dispatch();
  } catch (const ServFault& f) {
    results = 0;
    try {
      EngineError(FaultText(f.word ? std::string(f.message) + " (" + *f.word + ")" : std::string(f.message)), "mhl");
    } catch (...) {
    }
  } catch (...) {
    results = 0;
    try {
      EngineError(FaultText("critical error"), "mhl");
    } catch (...) {
    }
  }
  for (int i = 0; i < results; ++i) lua_pushlstring(L, g_results[size_t(i)].data(), g_results[size_t(i)].size());
  return results;
}
