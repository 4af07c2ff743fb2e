#include "game/ObjectGlobals.h"

#include <lua.hpp>

#include <string>

#include "core/ClassManager.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/BaseGameObject.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "game/SpaceObjectPattern.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

namespace {

// A parent path where an empty text names the root.
TBaseGameObject* FindParent(const std::string& path) {
  if (path.empty()) {
    if (!GlobalObjects()) throw ScriptFault("the object tree does not exist");
    return GlobalObjects();
  }
  return FindGameObject(path);
}

// The class of a new child: the named one, else the parent's default child class, else
// the plain node. Only game-object classes may go into the tree: an interface node made
// there would be freed as a tree node later.
const TClassRef* ChildClass(lua_State* L, TBaseGameObject* parent) {
  const std::string className = ArgText(L, 3);
  const TClassRef* cls = nullptr;
  if (!className.empty())
    cls = ClassManager().FindClass(className);
  else if (parent->DefaultChildClass())
    cls = parent->DefaultChildClass();
  else
    cls = ClassManager().FindClass("TBaseGameObject");
  if (!cls) throw ScriptFault("no class " + className);
  if (!cls->HasNamedConstructor()) throw ScriptFault("class " + cls->Name() + " is no game-object class");
  return cls;
}

// The template of a new child under `parent` (nullptr for none). A template that is the
// parent or one of its ancestors would copy the new object into itself without end: it
// is refused before anything is made.
TBaseGameObject* TemplateFor(lua_State* L, TBaseGameObject* parent) {
  const std::string templatePath = ArgText(L, 4);
  if (templatePath.empty()) return nullptr;
  TBaseGameObject* tmpl = FindGameObject(templatePath);
  for (TBaseGameObject* p = parent; tmpl && p; p = p->Parent())
    if (p == tmpl)
      throw ScriptFault("the template " + templatePath + " contains the new object " + ArgText(L, 2) +
                        " (under " + parent->GetPath() + ")");
  return tmpl;
}

TBaseGameObject* MustFind(const std::string& path) {
  TBaseGameObject* obj = FindGameObject(path);
  if (!obj) throw ScriptFault("no object " + path);
  return obj;
}

// Names a long bracket cannot hold as they are ("]]" ends it early, a nested "[[" is an
// error in Lua 5.1, a final "]" joins the closing bracket, a leading line break is
// dropped) are quoted; every other name keeps the long-bracket form scripts know.
bool NeedsQuoting(const std::string& name) {
  return name.find("]]") != std::string::npos || name.find("[[") != std::string::npos ||
         (!name.empty() && (name.back() == ']' || name.front() == '\n' || name.front() == '\r'));
}

}  // namespace

std::string ChildNamesTable(const TBaseGameObject* obj) {
  std::string text = "{";
  int cursor = 0;
  obj->iterFirst(cursor);
  TBaseGameObject* child = nullptr;
  while (obj->iterNext(cursor, child)) {
    if (NeedsQuoting(child->Name()))
      text += LuaQuote(child->Name()) + ",";
    else
      text += "[[" + child->Name() + "]],";
  }
  return text + "}";
}

int engine_AddVar(lua_State* L) {
  GuardedGlobal("engine_AddVar error: AV", "mhl", [&] {
    TBaseGameObject* parent = FindParent(ArgText(L, 1));
    if (!parent) return;
    const TClassRef* cls = ChildClass(L, parent);
    TBaseGameObject* tmpl = TemplateFor(L, parent);
    TEngineObject* made = cls->Create(ArgText(L, 2), parent);
    if (!made) return;
    auto* obj = dynamic_cast<TBaseGameObject*>(made);
    if (!obj) {
      made->Free();
      throw ScriptFault("class " + cls->Name() + " is no game-object class");
    }
    if (tmpl) tmpl->copyTo(obj);
  });
  return 0;
}

int engine_AddCashedVar(lua_State* L) {
  GuardedGlobal("engine_AddCashedVar error: AV", "mhl", [&] {
    TBaseGameObject* parent = FindParent(ArgText(L, 1));
    if (!parent) return;
    const TClassRef* cls = ChildClass(L, parent);
    TBaseGameObject* tmpl = TemplateFor(L, parent);
    if (!ObjManagersManager()) throw ScriptFault("there are no pools");
    TBaseGameObject* obj = ObjManagersManager()->GetObject(cls);
    if (!obj) throw ScriptFault("the pool of " + cls->Name() + " gives no object");
    obj->reinit(ArgText(L, 2), parent);
    if (tmpl) tmpl->copyTo(obj);
  });
  return 0;
}

int engine_SpawnVar(lua_State* L) {
  GuardedGlobal("engine_SpawnVar error: AV", "mhl", [&] {
    const std::string patternPath = ArgText(L, 1);
    TBaseGameObject* patternObj = MustFind(patternPath);
    TBaseGameObject* parent = FindParent(ArgText(L, 2));
    if (!parent) return;
    auto* pattern = dynamic_cast<ISpaceObjectPattern*>(patternObj);
    if (!pattern) {
      EngineError("engine_SpawnVar error: " + patternPath + " is no space object pattern", "mhl");
      return;
    }
    pattern->spawn(ArgText(L, 3), parent);
  });
  return 0;
}

int engine_DelVar(lua_State* L) {
  GuardedGlobal("engine_DelVar error: AV", "mhl", [&] {
    const std::string path = ArgText(L, 1);
    TBaseGameObject* obj = FindGameObject(path);
    if (!obj) return;
    // The engine would go on using it: refused, and the game goes on as it was.
    if (obj->IsHeldByCode()) {
      EngineError("engine_DelVar error: " + (path.empty() ? std::string("_G") : path) +
                      " is kept by the engine and cannot be deleted",
                  "ml");
      return;
    }
    obj->Delete();
  });
  return 0;
}

int engine_IsVar(lua_State* L) {
  int result = 0;
  GuardedGlobal("engine_IsVar error: AV", "mhl", [&] {
    TBaseGameObject* obj = FindGameObjectSoft(ArgText(L, 1));
    result = obj && !obj->IsDeleted() ? 1 : 0;
  });
  lua_pushnumber(L, result);
  return 1;
}

int engine_SetVar(lua_State* L) {
  if (ArgCount(L) != 2) {
    EngineError("engine_SetVar error: lua_gettop(L)<>2", "mhl");
    return 0;
  }
  GuardedGlobal("engine_SetVar error: AV", "mhl", [&] {
    if (TBaseGameObject* obj = FindGameObject(ArgText(L, 1))) obj->stringUpdate(ArgText(L, 2));
  });
  return 0;
}

int engine_GetVar(lua_State* L) {
  std::string value;
  GuardedGlobal("engine_GetVar error: AV", "mhl", [&] {
    const std::string path = ArgText(L, 1);
    TBaseGameObject* obj = FindGameObjectSoft(path);
    if (!obj) {
      EngineError(W1251("engine_GetVar error: элемента ") + path + W1251(" не существует"), "mhl");
      return;
    }
    value = obj->stringValue();
  });
  return PushText(L, value);
}

int engine_Execute(lua_State* L) {
  int results = 0;
  const int top = lua_gettop(L);
  const bool ok = GuardedGlobal("engine_Execute error: AV", "mhl", [&] {
    const std::string path = ArgText(L, 1);
    TBaseGameObject* obj = FindGameObjectSoft(path);
    if (!obj) {
      EngineError(W1251("engine_Execute error: элемента ") + path + W1251(" не существует"), "mhl");
      return;
    }
    results = obj->Execute(L);
  });
  if (!ok) {
    // Whatever a failed Execute left on the stack is no result.
    lua_settop(L, top);
    return 0;
  }
  return results;
}

int engine_SetParent(lua_State* L) {
  GuardedGlobal("engine_SetParent error: AV", "mhl", [&] {
    TBaseGameObject* obj = MustFind(ArgText(L, 1));
    TBaseGameObject* parent = MustFind(ArgText(L, 2));
    // A node under itself or under one of its descendants would make a cycle that every
    // walk up the tree loops on.
    for (TBaseGameObject* p = parent; p; p = p->Parent())
      if (p == obj)
        throw ScriptFault(obj->GetPath() + " cannot be moved under itself or a descendant (" + parent->GetPath() +
                          ")");
    obj->setParent(parent);
  });
  return 0;
}

int engine_GetHex(lua_State* L) {
  std::string text;
  GuardedGlobal("engine_GetHex error: AV", "mhl", [&] { text = ObjIdText(MustFind(ArgText(L, 1))); });
  return PushText(L, text);
}

int engine_GetPath(lua_State* L) {
  std::string text;
  GuardedGlobal("engine_GetPath error: AV", "mhl", [&] {
    if (auto* obj = ResolveId<TBaseGameObject>(ArgText(L, 1), "engine_GetPath error:")) text = obj->GetPath();
  });
  return PushText(L, text);
}

int engine_GetId(lua_State* L) {
  std::string text;
  GuardedGlobal("engine_GetId error: AV", "mhl", [&] {
    if (auto* obj = ResolveId<TBaseGameObject>(ArgText(L, 1), "engine_GetId error:")) text = obj->Name();
  });
  return PushText(L, text);
}

int engine_GetTable(lua_State* L) {
  std::string text;
  GuardedGlobal("engine_GetTable error: AV", "mhl", [&] { text = ChildNamesTable(MustFind(ArgText(L, 1))); });
  return PushText(L, text);
}
