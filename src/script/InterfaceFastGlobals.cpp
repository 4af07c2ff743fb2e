// Interface nodes by path and by handle, and the loading screen's first frame.
//
// A handle is "$" and the 8 hexadecimal digits of the node's identifier. Scripts keep
// handles across frames while other scripts delete screens, so every call resolves the
// handle through the live-object table: a node that ended, or one released and waiting
// for the end of the frame, is refused with an interface error and no result.
#include <lua.hpp>

#include <cmath>
#include <string>

#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "interface/DeskTop.h"
#include "interface/IE_LabelNode.h"
#include "interface/iTools.h"
#include "script/ScriptArgs.h"
#include "script/SystemGlobals.h"

namespace {

// The node of the path, without the lookup's own report; nullptr when there is none.
TSimpleNode* NodeByPath(const std::string& path) {
  if (!DeskTop) return nullptr;
  uint8_t flag = 0;
  return DeskTop->GetChild(flag, path, false);
}

template <class T>
T* LiveNode(lua_State* L, const char* global, const char* kind) {
  std::string handle;
  ArgTextTo(L, 1, handle);
  uint32_t id = 0;
  T* node = ObjectIds::ParseId(handle, id) ? FindById<T>(id) : nullptr;
  if (node && !node->IsReleased()) return node;
  InterfaceError(std::string(global) + ": the handle \"" + handle + "\" names no live " + kind, 1);
  return nullptr;
}

void PushFlag(lua_State* L, bool on) { lua_pushnumber(L, on ? 1 : 0); }

}  // namespace

int get_hex(lua_State* L) {
  const std::string path = ArgText(L, 1);
  TSimpleNode* node = nullptr;
  GuardedGlobal("fucking engine_InterfaceGetHex fault...", "mhl", [&] {
    node = NodeByPath(path);
    if (!node) throw ScriptFault("no interface node \"" + path + "\"");
  });
  if (!node) return 0;
  const std::string handle = "$" + ObjToHex(node);
  lua_pushlstring(L, handle.data(), handle.size());
  return 1;
}

int get_visible(lua_State* L) {
  const std::string path = ArgText(L, 1);
  TSimpleNode* node = nullptr;
  GuardedGlobal("fucking engine_InterfaceGetVisible fault...", "mhl", [&] {
    node = NodeByPath(path);
    if (!node) throw ScriptFault("no interface node \"" + path + "\"");
  });
  if (!node) return 0;
  const auto* sensitive = dynamic_cast<const TSensNode*>(node);
  if (!sensitive) {
    InterfaceError("get_visible: the node \"" + path + "\" has no visible flag", 1);
    return 0;
  }
  PushFlag(L, sensitive->Visible());
  return 1;
}

int setfast_visible(lua_State* L) {
  GuardedGlobal("setfast_visible fault", "mhl", [&] {
    TSensNode* node = LiveNode<TSensNode>(L, "setfast_visible", "interface node");
    if (!node) return;
    // Read as Lua reads a number (numeric text included); halves go to the even
    // neighbour, so 0.5 hides and 1.5 hides too.
    const double n = lua_isnumber(L, 2) ? double(lua_tonumber(L, 2)) : 0.0;
    node->SetVisible(std::nearbyint(n) == 1.0);
  });
  return 0;
}

int setfast_text(lua_State* L) {
  GuardedGlobal("setfast_text fault", "mhl", [&] {
    TLabelNode* label = LiveNode<TLabelNode>(L, "setfast_text", "label");
    if (label) label->SetText(ArgText(L, 2));
  });
  return 0;
}

int getfast_text(lua_State* L) {
  TLabelNode* label = nullptr;
  GuardedGlobal("getfast_text fault", "mhl", [&] { label = LiveNode<TLabelNode>(L, "getfast_text", "label"); });
  if (!label) return 0;
  const std::string& text = label->GetText();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int getfast_visible(lua_State* L) {
  TSensNode* node = nullptr;
  GuardedGlobal("getfast_visible fault", "mhl",
                [&] { node = LiveNode<TSensNode>(L, "getfast_visible", "interface node"); });
  if (!node) return 0;
  PushFlag(L, node->Visible());
  return 1;
}

int FirstTimeInit(lua_State*) {
  // A frame of its own at once: the loading screen shows before the long work that
  // follows it in the same script. While painting is still off nothing would be drawn.
  if (!DeskTop || !DeskTop->painting) return 0;
  GuardedGlobal("FirstTimeInit fault", "mhl", [] { DeskTop->Repaint(); });
  return 0;
}
