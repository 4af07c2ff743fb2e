#include "interface/iTools.h"

#include <lua.hpp>

#include <cstdio>
#include <exception>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/VarList.h"
#include "interface/DeskTop.h"
#include "platform/win/text.h"

TiTools* iTools = nullptr;

void InterfaceError(const std::string& message, int level) {
  if (iTools)
    iTools->InterfaceError(message, level);
  else
    EngineError(message, level >= 2 ? "mh" : "m");
}

void TiTools::FrameTick(float& frameMs) {
  ++frames_;
  accumulated_ += frameMs;
  if (accumulated_ > 1000.0f) {
    fps = frames_;
    VarsIe().Put("fps", TVarValue(int32_t(fps)));
    frames_ = 0;
    accumulated_ = 0;
    lastLostMs = lostMs;
    lostMs = 0;
  }
  if (capOn) {
    float maxlag = 1000.0f;
    VarsIe().Get("maxlag").ToFloat(maxlag);
    if (frameMs > maxlag) {
      lostMs += int(frameMs - maxlag);
      frameMs = maxlag;
    }
  }
}

void TiTools::OnSoundError(const std::string& text) { EngineError(text, ""); }

bool TiTools::IsDoubleClick() const { return DeskTop && DeskTop->doubleClick; }
uint8_t TiTools::GetModifierKeys() const { return DeskTop ? DeskTop->modifiers : 0; }

void TiTools::RunLuaCommand(const std::string& text) {
  if (LuaMachine) LuaMachine->RunCommand(text);
}

namespace {

// Sets the global "slf" to the name, through the C API so no name can break the script.
void SetSlf(lua_State* L, const std::string& name) {
  lua_pushlstring(L, name.data(), name.size());
  lua_setglobal(L, "slf");
}

void LogLuaFailure(lua_State* L, const std::string& what) {
  const char* msg = lua_tostring(L, -1);
  const std::string line = "Lua error (" + what + "): " + (msg ? msg : "(no message)");
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  std::fprintf(stderr, "%s\n", plat::Cp1251ToUtf8(line).c_str());
}

// Pushes the value at a global path ("a.b.c"); false (nothing pushed) when a step is
// missing or not a table. Raw reads: no metamethod can raise outside a protected call.
bool PushGlobalPath(lua_State* L, const std::string& path) {
  size_t start = 0;
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  for (;;) {
    size_t dot = path.find('.', start);
    const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      return false;
    }
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

void TiTools::RunControlScript(const std::string& controlName, const std::string& text) {
  currentControl_ = controlName;
  if (!LuaMachine || !LuaMachine->State()) return;
  SetSlf(LuaMachine->State(), controlName);
  LuaMachine->RunCommand(text);
}

bool CallLuaFunction(const std::string& path, const std::string& arg) {
  if (!LuaMachine || !LuaMachine->State()) return false;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  if (!PushGlobalPath(L, path) || !lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  lua_pushlstring(L, arg.data(), arg.size());
  if (lua_pcall(L, 1, 0, 0) != 0) LogLuaFailure(L, path);
  lua_settop(L, top);
  return true;
}

void TiTools::InterfaceError(const std::string& message, int level) {
  dumpFilter = 0;
  if (DeskTop) DeskTop->WriteTree("ALL");
  EngineError(message, level >= 2 ? "mh" : "m");
}

void TiTools::RunScript(const std::vector<std::string>& w, uint8_t& outFlag) {
  outFlag = 0;
  if (w.empty()) return;
  try {
    if (!DeskTop) throw EngineFault("no desktop");
    TDeskTop& desk = *DeskTop;
    const size_t n = w.size();
    if (n == 1) {
      const size_t sep = w[0].find("::");
      if (sep != std::string::npos) {
        const std::string p = w[0].substr(0, sep), r = w[0].substr(sep + 2);
        if (plat::Cp1251UpperStr(p) == "INHERITED") {
          auto* control = dynamic_cast<TScriptNode*>(desk.GetChild(outFlag, currentControl_, true));
          if (!control) {
            InterfaceError("TDesktop.RunScript fault. 2", 1);
            return;
          }
          if (!control->Pattern()) throw EngineFault("the current control has no pattern");
          std::string text;
          if (control->Pattern()->GetPropertyText(r, text)) control->RunScript(text);
        } else {
          auto* node = dynamic_cast<TScriptNode*>(desk.GetChild(outFlag, p, true));
          if (!node) {
            InterfaceError("TDesktop.RunScript fault. 3", 1);
            return;
          }
          node->CallMethod(r);
        }
      } else {
        auto* control = dynamic_cast<TScriptNode*>(desk.GetChild(outFlag, currentControl_, true));
        if (!control) {
          InterfaceError("TDesktop.RunScript fault. 1", 1);
          return;
        }
        control->CallMethod(w[0]);
      }
      return;
    }
    if (n == 2 && w[0] != "delete") {
      const size_t sep = w[0].find("::");
      const std::string control = sep == std::string::npos ? currentControl_ : w[0].substr(0, sep);
      const std::string keyword = sep == std::string::npos ? w[0] : w[0].substr(sep + 2);
      TSimpleNode* node = desk.GetChild(outFlag, control, true);
      if (!node) {
        InterfaceError("TDesktop.RunScript fault. 4", 1);
        return;
      }
      node->SetPropertyText(keyword, w[1]);
      return;
    }
    if (w[0] == "delete") {
      TSimpleNode* node = desk.GetChild(outFlag, w[1], true);
      if (!node) {
        InterfaceError("TDesktop.RunScript fault. 5", 1);
        return;
      }
      // The desktop is the whole interface: releasing it would leave every screen and
      // the program's own references to it dangling.
      if (node == &desk) {
        InterfaceError("TDesktop.RunScript fault. The desktop cannot be deleted: " + w[1], 1);
        return;
      }
      node->Release();
      return;
    }
    if (w[0] == "update") {
      TSimpleNode* node = desk.GetChild(outFlag, w[1], true);
      if (!node) {
        InterfaceError("TDesktop.RunScript fault. 6", 1);
        return;
      }
      for (size_t i = 2; i < n; i += 2) {
        if (i + 1 >= n) throw EngineFault("a keyword without a value");
        node->SetPropertyText(w[i], w[i + 1]);
      }
      return;
    }
    if (w[0] == "insert") {
      if (n < 3) throw EngineFault("insert needs a name and a parent");
      TSimpleNode* parent = desk.GetChild(outFlag, w[2], true);
      if (!parent) {
        InterfaceError("TDesktop.RunScript fault. 7", 1);
        return;
      }
      int failed = 0;
      if (parent->ChildByName(w[1], false, failed)) return;
      TSimpleNode* node = TSimpleNode::NewNode(n > 4 ? w[4] : "TMegaButton");
      node->SetParent(parent);
      if (n > 3 && !w[3].empty()) {
        TSimpleNode* pattern = desk.GetChild(outFlag, w[3], true);
        if (!pattern) {
          node->SetParent(nullptr);
          node->Free();
          InterfaceError("TDesktop.RunScript fault. 8", 1);
          return;
        }
        pattern->AssignTo(node);
        node->SetPattern(pattern);
      }
      node->SetName(w[1]);
      parent->AddChild(node, false);
      return;
    }
    EngineError("TiTools.RunScript fault - incorrect command: " + w[0], "m");
  } catch (const std::exception&) {
    EngineError("TiTools.RunScript fault. Unknow error. Script: " + w[0], "m");
  }
}
