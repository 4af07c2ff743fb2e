#include "interface/DeskTop.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/Core.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "core/EngineError.h"
#include "core/VarList.h"
#include "interface/Console.h"
#include "interface/HudHooks.h"
#include "interface/IE_VideoNode.h"
#include "interface/InputDevices.h"
#include "interface/ICursor.h"
#include "interface/IE_KeyCodes.h"
#include "interface/IE_TextLayer.h"
#include "interface/iTools.h"
#include "interface/IE_ShipSteering.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/RE_D3DRoutine.h"
#include "scene/EngineClass.h"
#include "sound/SE_SoundEngine.h"

TDeskTop* DeskTop = nullptr;
IHudHooks* HudHooks = nullptr;

namespace {
// Red 0.05, green 0.1, blue 0.15, alpha 0.
constexpr D3DCOLOR kStandAloneClearColour = 0x000D1A27u;
}  // namespace

// ---------------------------------------------------------------- THashEngine

TSimpleNode* THashEngine::Find(const std::string& name) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->Name() == name) {
      std::swap(entries_[0], entries_[i]);
      return entries_[0];
    }
  }
  return nullptr;
}

void THashEngine::Add(TSimpleNode* node) {
  if (entries_.size() >= kLimit) entries_.pop_back();
  entries_.insert(entries_.begin(), node);
}

void THashEngine::Remove(TSimpleNode* node) { std::erase(entries_, node); }

// ---------------------------------------------------------------- TDeskTop

namespace {

struct ModifierKey {
  int code;
  uint8_t bit;
  const char* name;
};
constexpr ModifierKey kModifierKeys[] = {
    {29, kModLCtrl, "LCTRL"}, {42, kModLShift, "LSHIFT"}, {54, kModRShift, "RSHIFT"},
    {56, kModLAlt, "LALT"},   {157, kModRCtrl, "RCTRL"},  {184, kModRAlt, "RALT"},
};

const ModifierKey* FindModifier(int key) {
  for (const ModifierKey& m : kModifierKeys)
    if (m.code == key) return &m;
  return nullptr;
}

// The name of a key as scripts receive it over the C API: upper-cased, named from the
// hot-key table where the key-name rules give none (F5), and the backslash key as the
// one backslash that the name table's escaped form read as in a Lua literal.
std::string ScriptKeyName(int key) {
  std::string name = KeyCodeToName(key, false);
  if (name.empty()) name = HotKeyCodeToName(key);
  name = plat::Cp1251UpperStr(name);
  for (size_t at = 0; (at = name.find("\\\\", at)) != std::string::npos; ++at) name.erase(at, 1);
  return name;
}

bool ParseBool(const std::string& v, bool& out) {
  if (v == "1" || v == "0") {
    out = v == "1";
    return true;
  }
  return false;
}

int IeInt(const char* name, int fallback) {
  const TVarValue v = VarsIe().Get(name);
  float f = 0;
  return v.ToFloat(f) ? int(f) : fallback;
}

}  // namespace

TDeskTop::TDeskTop() {
  SetName("desktop");
  SetWidth(1024);
  SetHeight(768);
  // The frame's text layer needs the graphics device; it lives as long as the process.
  if (!TextLayer && d3dd) TextLayer = new TTextLayer(1);
  overlayText_.reserve(64);
}

// Nodes that end after the desktop must not reach it.
TDeskTop::~TDeskTop() {
  if (DeskTop == this) DeskTop = nullptr;
}

void TDeskTop::Upload() {
  // The in-flight display binds its controls first; the cursor then takes its layer.
  if (HudHooks) HudHooks->Upload();
  ICursor().Init();
  // The in-flight screen's map; it binds its picture itself.
  uint8_t flag = 0;
  auto* map = dynamic_cast<IDeskTopUpload*>(GetChild(flag, "Map", false));
  if (map) map->Upload();
  else InterfaceError("TDeskTop.Upload fault: Map interface control not found", 2);
  if (iTools) {
    iTools->maxlag = IeInt("maxlag", 1000);
    iTools->ReadVersion();
  }
  showFps = IeInt("fps", 0) != 0;
}

void TDeskTop::TickAll(int frameMs) {
  // The tree gets at most 100 ms, so a long stall does not jump the interface.
  TickTree(std::min(frameMs, 100));
  // The steering averages over the whole frame, however long it was.
  if (!paused && (interfaceMode == 1 || interfaceMode == 9) && ShipSteering) ShipSteering->AverageMouse(float(frameMs));
  Console().Tick(float(std::min(frameMs, 100)));
  // The in-flight display reads the game's state only while the game runs and is shown
  // (or hidden on purpose); paused, it keeps its last state while the tree still ticks.
  if (HudHooks && !paused && (interfaceMode == 1 || interfaceMode == 9)) HudHooks->FrameTick(frameMs);
}

void TDeskTop::Tick(int dt) {
  if (doubleClickCountdown > 0) {
    doubleClickCountdown -= dt;
    if (doubleClickCountdown <= 0) {
      doubleClickCountdown = 0;
      doubleClick = false;
    }
  }
  if (strobeRunning && strobeCountdown > 0) {
    strobeCountdown -= dt;
    if (strobeCountdown <= 0) {
      strobeCountdown = 0;
      SetPause(true);
    }
  }
}

void TDeskTop::SetPause(bool on) {
  if (bool(paused) == on) return;
  paused = on ? 1 : 0;
}

void TDeskTop::SetStrobo(bool on) {
  if (strobe == on) return;
  strobe = on;
  if (on) {
    strobeRunning = true;
    strobeCountdown = 1000;
    SetPause(false);
    ++strobeSteps;
  } else {
    strobeRunning = false;
    SetPause(false);
    strobeSteps = 0;
  }
}

void TDeskTop::SetRotateMode(bool on) {
  if (rotateMode == on) return;
  rotateMode = on;
  rotateTravel = 0;
  if (!on) {
    mouseLook = false;
    CameraLink().MouseButtons(false, false);
  }
}

bool TDeskTop::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "OBJPOINTER") {
    InterfaceError("TDesktop.SetProperty fault. The desktop cannot be bound to an object: OBJPOINTER " + value, 1);
    return true;
  }
  bool b = false;
  auto fault = [&] {
    EngineError("TDeskTop.SetProperty: property - " + keyword + ", value - " + value, "m");
    return false;
  };
  if (keyword == "ONINTERCEPTHOTKEY") {
    onInterceptHotKey_ = value;
  } else if (keyword == "ONUPDATELOADINGBAR") {
    onUpdateLoadingBar_ = value;
  } else if (keyword == "INTERCEPTHOTKEY" || keyword == "PAUSE" || keyword == "STROBO" || keyword == "FPS" ||
             keyword == "INVERSION") {
    if (!ParseBool(value, b)) return fault();
    if (keyword == "INTERCEPTHOTKEY") intercept = b;
    else if (keyword == "PAUSE") SetPause(b);
    else if (keyword == "STROBO") SetStrobo(b);
    else if (keyword == "FPS") showFps = b;
    else if (InputDevices) InputDevices->invert = b ? 1 : 0;
  } else if (keyword == "JOYSTICK") {
    return fault();  // read only
  } else {
    return TMegaButton::SetProperty(keyword, value);
  }
  return true;
}

bool TDeskTop::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "JOYSTICK") {
    value = InputDevices && InputDevices->joystick.present ? "1" : "0";
    return true;
  }
  return TMegaButton::GetProperty(keyword, value);
}

void TDeskTop::DrawOverlays() {
  if (!TextLayer) return;
  char buf[64];
  if (showFps) {
    TextLayer->SetFont(0xFFFFFFFF, 20);
    std::snprintf(buf, sizeof buf, "FPS= %d", iTools ? iTools->fps : 0);
    overlayText_.assign(buf);
    TextLayer->AddLine(2, 2, 0, 0, overlayText_);
    TextLayer->SetFont(0xFFFFFFFF, 15);
    overlayText_.assign("Ver= ");
    if (iTools) overlayText_ += iTools->GetVersion();
    TextLayer->AddLine(900, 2, 0, 0, overlayText_);
    if (showSoundData && SoundEngine) {
      TextLayer->SetFont(0x8FFFFFFF, 15);
      TextLayer->AddLine(2, 30, 0, 0, SoundEngine->GetStatus());
      soundLog_ = SoundEngine->GetLog(int32_t(TSoundEngine::kMaxLogLines));
      // One line of the list a row; the list separates its lines with "#R".
      size_t from = 0;
      for (int i = 0; from < soundLog_.size(); ++i) {
        size_t end = soundLog_.find("#R", from);
        if (end == std::string::npos) end = soundLog_.size();
        overlayText_.assign(soundLog_, from, end - from);
        TextLayer->AddLine(2, 50 + 15 * i, 0, 0, overlayText_);
        from = end + 2;
      }
    }
  }
  if (strobe) {
    TextLayer->SetFont(0xFFFFFFFF, 20);
    std::snprintf(buf, sizeof buf, "Sec: %d", strobeSteps);
    overlayText_.assign(buf);
    TextLayer->AddLine(2, 50, 0, 0, overlayText_);
  }
}

void TDeskTop::Paint() {
  if (!painting || !Visible()) return;
  // A script run while the tree is drawn may ask for a paint: drawing the tree inside
  // itself would empty the text layer of the paint in progress and could recurse for ever.
  if (inPaint) return;
  const bool frame = (standAloneFrame || repaintRequest) && TEngine;
  if (frame && TEngine->SceneBegun()) {
    // A frame is being drawn (a script run from the main loop's drawing asked for one):
    // a frame of its own now would clear what that frame drew, present half of it and end
    // its scene under it. The frame in progress shows the interface when it presents.
    repaintRequest = false;
    return;
  }
  struct PaintScope {
    TDeskTop* desk;
    bool frame;
    ~PaintScope() {
      desk->inPaint = false;
      desk->repaintRequest = false;
      // A fault in the middle of a frame of our own: its scene must not stay open, or
      // every later frame of ours would take itself for one inside another frame.
      if (frame && TEngine && TEngine->SceneBegun()) TEngine->EndScene();
    }
  } scope{this, frame};
  inPaint = true;
  if (frame) {
    TEngine->ClearTarget(kStandAloneClearColour);
    TEngine->ClearZBuffer(1.0f);
    TEngine->BeginScene();
  }
  if (interfaceMode != 9) {
    if (TextLayer) TextLayer->Clear();
    DrawTree();
    if (!standAloneFrame) DrawOverlays();
    if (TextLayer) TextLayer->Flush();  // text over the panels, under the cursor
    DrawCursorLayer();
  }
  if (frame) {
    TEngine->EndScene();
    TEngine->Present();
  }
}

void TDeskTop::Repaint() {
  repaintRequest = true;
  Paint();
}

void TDeskTop::UpdateLoadingBar() {
  if (interfaceMode != 2 && interfaceMode != 5) return;
  if (!onUpdateLoadingBar_.empty() && iTools) iTools->RunLuaCommand(onUpdateLoadingBar_);
  Repaint();
}

void TDeskTop::Cinemux(const std::string& clip, const std::string& script) {
  const char* step = "TDeskTop.Cinemux: (0)";
  try {
    if (IeInt("cinemux", 1) == 0) {
      if (iTools) iTools->RunLuaCommand(script);
      return;
    }
    step = "TDeskTop.Cinemux: (4)";
    uint8_t flag = 0;
    auto* player = dynamic_cast<TVideoNode*>(GetChild(flag, "VideoPlayer", true));
    if (!player) throw EngineFault("no video node VideoPlayer");
    // A viewport node loops by default and a looping view never ends: the node loops
    // exactly when the script asks for it.
    const bool loop = script == "LOOP";
    player->SetPropertyText("LOOP", loop ? "1" : "0");
    player->PlayClip("");
    step = "TDeskTop.Cinemux: (1)";
    player->SetCallback(loop ? script : "iSubtitles.Stop() " + script);
    step = "TDeskTop.Cinemux: (2)";
    player->PlayClip(clip);
    step = "TDeskTop.Cinemux: (3)";
    if (InputGameLink && InputGameLink->IniInt("showSubtitles") == 1) CallScript("iSubtitles.Start", {clip});
    if (iTools) iTools->capOn = false;
  } catch (const std::exception&) {
    EngineError(std::string(step) + clip + ", " + script, "mhl");
  }
}

void TDeskTop::StopVideo() {
  uint8_t flag = 0;
  if (auto* player = dynamic_cast<TVideoNode*>(GetChild(flag, "VideoPlayer", true))) player->PlayClip("");
  if (InputGameLink && InputGameLink->IniInt("showSubtitles") == 1) CallScript("iSubtitles.Stop");
  if (iTools) iTools->capOn = true;
}

void TDeskTop::KeyEvent(int key, bool pressed) {
  const ModifierKey* mod = FindModifier(key);
  if (pressed) {
    // Print Screen: the next present saves the frame.
    if (key == 183 && TEngine) TEngine->RequestScreenshot();
    // Every press goes to the scripts' cheat-code parser by name, as a Lua string.
    CallScript("iGame.ParseCheatCode", {ScriptKeyName(key)});
    if (mod) {
      modifiers |= mod->bit;
      SetScriptGlobal("KeyButton", mod->name);
    }
    if (modifiers & (kModLShift | kModRShift)) modifiers |= kModAnyShift;
    if (!intercept) DispatchKey(key, 0);
  } else {
    if (intercept) {
      // The combination a key-binding screen asked for: modifiers in a fixed order, then
      // the key, handed to the script function as a string.
      static constexpr struct { uint8_t bit; const char* text; } kOrder[] = {
          {kModLCtrl, "LCTRL+"}, {kModRCtrl, "RCTRL+"}, {kModLShift, "LSHIFT+"},
          {kModRShift, "RSHIFT+"}, {kModLAlt, "LALT+"}, {kModRAlt, "RALT+"}};
      std::string combo;
      for (const auto& o : kOrder)
        if (modifiers & o.bit) combo += o.text;
      combo += ScriptKeyName(key);
      if (!combo.empty() && combo.back() == '+') combo.pop_back();
      if (!combo.empty()) {
        if (iTools) iTools->RunControlScript(Name(), "");
        CallScript(onInterceptHotKey_, {combo});
        intercept = false;
      }
    } else {
      DispatchKey(key, 1);
    }
    if (mod) {
      modifiers &= uint8_t(~mod->bit);
      SetScriptGlobal("KeyButton", "space");
    }
  }
  if (!(modifiers & (kModLShift | kModRShift))) modifiers &= uint8_t(~kModAnyShift);
}

void TDeskTop::MouseButtonEvent(int button, bool pressed) {
  if (pressed && button == 0) {
    doubleClick = doubleClickCountdown > 0;
    doubleClickCountdown = 250;
  }
  DispatchMouseButton(ICursor().GetX(), ICursor().GetY(), pressed ? 0 : 1, button);
}

void TDeskTop::MouseMoveEvent(int dx, int dy) {
  float f = 1.5f;
  if (interfaceMode == 1) {
    // In flight the mouse steers the ship.
    if (ShipSteering) ShipSteering->AddMouseDelta(dx, dy);
    const float rx = float(ICursor().GetX() - 511), ry = float(ICursor().GetY() - 383);
    const float r = std::sqrt(rx * rx + ry * ry);
    f = r <= 99 ? 1.5f : r > 299 ? 3.0f : 1.5f + (r - 100) * 1.5f / 200;
  }
  const float mx = float(dx) * f * ScreenScaleX, my = float(dy) * f * ScreenScaleY;
  ICursor().MoveBy(mx, my);
  if (interfaceMode == 1) {
    // In flight the markers follow the mouse while the cursor stands at the centre.
    CursorSequencer().Update(ICursor().StoredX(), ICursor().StoredY());
    ICursor().Select(1);
  }
  // Moving the mouse in flight pushes the rocket-lock pointer back.
  if (interfaceMode == 1 && HudHooks) HudHooks->ResetPull();
  if (rotateMode) {
    // The cockpit view looks where the ship is steered.
    if (ShipSteering)
      if (CockpitLookHook look = GetCockpitLookHook())
        look(ShipSteering->GetSteerX() * 0.3f, ShipSteering->GetSteerY() * 0.3f);
    if (rotateTravel < 21) {
      rotateTravel += int(std::nearbyint(std::sqrt(mx * mx + my * my)));
    } else {
      // Mouse look takes over: the cursor goes and the camera turns with the mouse.
      ICursor().Hide();
      mouseLook = true;
      CameraLink().MouseButtons(false, true);
      return;
    }
  }
  DispatchMouseMove(ICursor().GetX(), ICursor().GetY());
}

void TDeskTop::MouseWheelEvent(int delta) {
  DispatchMouseWheel(delta);
  if (modifiers & kModLAlt) CameraLink().Zoom(float((delta / 120) * 1000));
}

TSimpleNode* TDeskTop::GetChild(uint8_t& outFlag, const std::string& name, bool report) {
  if (TSimpleNode* hit = cache_.Find(name)) return hit;
  int failed = 0;
  TSimpleNode* node = ChildByName(name, false, failed);
  if (!node) {
    if (report) {
      if (iTools) iTools->dumpFilter = dfAll;
      InterfaceError("TDesktop.GetChild fault: control not found. See file \"[DesktopTree]_All_For_Debug\"... ", 1);
      outFlag = 2;
    }
    return nullptr;
  }
  cache_.Add(node);
  return node;
}

void TDeskTop::WriteTree(const std::string& flag) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::string text = "-- Desktop controls list. WriteFlag = " + flag + "\n";
  int counter = 0;
  SaveToScript(text, 0, counter);
  text += "-- Controls counter = " + std::to_string(counter) + "\n";
  const std::string path = LogsFolder + "/DesktopTree_" + flag + "_" + stamp + ".txt";
  std::string error;
  plat::CreateDirectories(LogsFolder);
  // The dump is read by a person: UTF-8, like every log.
  if (!plat::WriteFileAtomic(path, plat::Cp1251ToUtf8(text), &error))
    if (FastLogClass* log = EngineLogOrNull()) log->Add("TDeskTop.WriteTree: " + error);
}
