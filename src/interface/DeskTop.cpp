#include "interface/DeskTop.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/Core.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "interface/Console.h"
#include "interface/ICursor.h"
#include "interface/IE_KeyCodes.h"
#include "interface/IE_TextLayer.h"
#include "interface/iTools.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/RE_D3DRoutine.h"
#include "scene/EngineClass.h"

TDeskTop* DeskTop = nullptr;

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

// The name of a key as the cheat-code parser receives it. The name table writes the
// backslash key as two backslashes, the escaped form a Lua string literal needed; handed
// over the C API, the name is what that literal read as.
std::string CheatCodeKeyName(int key) {
  std::string name = plat::Cp1251UpperStr(KeyCodeToName(key, false));
  for (size_t at = 0; (at = name.find("\\\\", at)) != std::string::npos; ++at) name.erase(at, 1);
  return name;
}

}  // namespace

TDeskTop::TDeskTop() {
  SetName("desktop");
  SetWidth(1024);
  SetHeight(768);
  // The frame's text layer needs the graphics device; it lives as long as the process.
  if (!TextLayer && d3dd) TextLayer = new TTextLayer(1);
}

// Nodes that end after the desktop must not reach it.
TDeskTop::~TDeskTop() {
  if (DeskTop == this) DeskTop = nullptr;
}

void TDeskTop::TickAll(int frameMs) {
  // The tree gets at most 100 ms, so a long stall does not jump the interface.
  TickTree(std::min(frameMs, 100));
  Console().Tick(float(std::min(frameMs, 100)));
}

void TDeskTop::Tick(int dt) {
  if (doubleClickCountdown > 0) {
    doubleClickCountdown -= dt;
    if (doubleClickCountdown <= 0) {
      doubleClickCountdown = 0;
      doubleClick = false;
    }
  }
}

bool TDeskTop::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "OBJPOINTER") {
    InterfaceError("TDesktop.SetProperty fault. The desktop cannot be bound to an object: OBJPOINTER " + value, 1);
    return true;
  }
  return TImageNode::SetProperty(keyword, value);
}

void TDeskTop::Paint() {
  if (!painting || !Visible()) return;
  const bool frame = (standAloneFrame || repaintRequest) && TEngine;
  if (frame) {
    TEngine->ClearTarget(kStandAloneClearColour);
    TEngine->ClearZBuffer(1.0f);
    TEngine->BeginScene();
  }
  if (interfaceMode != 9) {
    if (TextLayer) TextLayer->Clear();
    DrawTree();
    if (TextLayer) TextLayer->Flush();  // text over the panels, under the cursor
    DrawCursorLayer();
  }
  if (frame) {
    TEngine->EndScene();
    TEngine->Present();
    repaintRequest = false;
  }
}

void TDeskTop::KeyEvent(int key, bool pressed) {
  const ModifierKey* mod = FindModifier(key);
  if (pressed) {
    // Print Screen: the next present saves the frame.
    if (key == 183 && TEngine) TEngine->RequestScreenshot();
    // Every press goes to the scripts' cheat-code parser by name, as a Lua string.
    CallScript("iGame.ParseCheatCode", {CheatCodeKeyName(key)});
    if (mod) {
      modifiers |= mod->bit;
      SetScriptGlobal("KeyButton", mod->name);
    }
    if (modifiers & (kModLShift | kModRShift)) modifiers |= kModAnyShift;
    DispatchKey(key, 0);
  } else {
    DispatchKey(key, 1);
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
    const float rx = float(ICursor().GetX() - 511), ry = float(ICursor().GetY() - 383);
    const float r = std::sqrt(rx * rx + ry * ry);
    f = r <= 99 ? 1.5f : r > 299 ? 3.0f : 1.5f + (r - 100) * 1.5f / 200;
  }
  ICursor().MoveBy(float(dx) * f * ScreenScaleX, float(dy) * f * ScreenScaleY);
  DispatchMouseMove(ICursor().GetX(), ICursor().GetY());
}

void TDeskTop::MouseWheelEvent(int delta) { DispatchMouseWheel(delta); }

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
