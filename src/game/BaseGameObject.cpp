/*
 * Keeps the tree of named game objects. A parent holds its children in slots, and a child knows
 * its parent and its slot; setParent keeps the two sides in step. Delete takes an object out of
 * the tree and queues or releases it, while Free and FreeNow end it. The tree can be written to
 * Lua tables and read back, saved and loaded through scripts, and searched by dotted paths.
 * DestroyGameTree takes down a whole branch, children first.
 */
#include "game/BaseGameObject.h"

#include <lua.hpp>

#include <fstream>

#include "core/ClassManager.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GlobalObjects.h"
#include "game/LuaMirror.h"
#include "game/ObjManagers.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace {
TClassRegistration<TBaseGameObject, TBaseGameObject> regBase("TBaseGameObject");
TClassRegistration<TBaseGameObjectList, TBaseGameObject> regList("TBaseGameObjectList");
}  // namespace

// Starts out as deleted, so Delete does nothing until reinit gives the object a name and a parent.
TBaseGameObject::TBaseGameObject() : deleted_(true) {}

TBaseGameObject::TBaseGameObject(const std::string& name, TBaseGameObject* parent) : name_(name) {
  TBaseGameObject::setParent(parent);
}

TBaseGameObject::~TBaseGameObject() = default;

HRESULT TBaseGameObject::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IBaseGameObject) {
    *out = static_cast<IBaseGameObject*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// A pooled object goes back to its pool instead of through FreeNow. It still notifies its
// subscribers after the slot is returned, so ReturnPoolSlot must leave the object itself usable.
void TBaseGameObject::Free() {
  if (poolSlot_) {
    TPoolSlot* slot = poolSlot_;
    poolSlot_ = nullptr;
    ReturnPoolSlot(slot);
    NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    return;
  }
  FreeNow();
}

// Only the list of pointers is dropped. The children are neither freed nor detached, so the caller
// has to deal with them first. The pool is not consulted here.
void TBaseGameObject::FreeNow() {
  children_.clear();
  children_.shrink_to_fit();
  TEngineObject::Free();
}

int TBaseGameObject::PlaceChild(TBaseGameObject* child) { return ListAddToFreeSlot(children_, child); }

void TBaseGameObject::setParent(TBaseGameObject* newParent) {
  if (newParent == parent_) return;
  // The old slot is nulled, not erased, so the siblings' slot numbers stay right: taking B out of
  // [A, B, C] leaves [A, null, C] with C still at 2. This must come before slotIndex_ is
  // overwritten below. The comparison with this keeps a slot that holds another object from being
  // cleared.
  if (parent_ && slotIndex_ >= 0 && size_t(slotIndex_) < parent_->children_.size() &&
      parent_->children_[size_t(slotIndex_)] == this)
    parent_->children_[size_t(slotIndex_)] = nullptr;
  slotIndex_ = newParent ? newParent->PlaceChild(this) : -1;
  parent_ = newParent;
}

void TBaseGameObject::reinit(const std::string& name, TBaseGameObject* parent) {
  name_ = name;
  deleted_ = false;
  setParent(parent);
}

void TBaseGameObject::Delete() {
  if (deleted_) return;
  // Built before the object is detached, while the parents can still be walked: "ship" under
  // "space" under "_G" becomes "_->ship->space->_G". Its child "gun", deleted later, picks up the
  // new name and becomes "_->gun->_->ship->space->_G".
  name_ = "_" + GetFullName();
  setParent(nullptr);
  NotifyAllSubscribers(EM_GAME_OBJECT_DELETED, 0);
  if (DeletedObjects) {
    DeletedObjects->addChild(this);
  } else {
    // No tree to queue it in (a lone object): the destroy queue frees it at frame end.
    Release();
  }
  deleted_ = true;
  DeleteChildren();
}

void TBaseGameObject::DeleteChildren() {
  // Deleting a child only nulls its entry, so indices stay valid during the walk.
  for (size_t i = 0; i < children_.size(); ++i)
    if (TBaseGameObject* c = children_[i]) c->Delete();
}

int TBaseGameObject::Count() const {
  int n = 0;
  for (TBaseGameObject* c : children_)
    if (c) ++n;
  return n;
}

// Closes the gaps in place: [A, null, C] becomes [A, C] and C's slot number drops from 2 to 1. An
// entry with another parent is only a reference; its slot number belongs to that parent's list and
// is left alone, and its own children are not packed. No iterNext walk may be under way, as its
// cursor would then skip entries.
void TBaseGameObject::Pack() {
  size_t out = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    TBaseGameObject* c = children_[i];
    if (!c) continue;
    children_[out] = c;
    if (c->parent_ == this) c->slotIndex_ = int(out);
    ++out;
  }
  children_.resize(out);
  for (TBaseGameObject* c : children_)
    if (c->parent_ == this && !c->deleted_) c->Pack();
}

void TBaseGameObject::Tick(float) {}

// The base versions of Execute, stringUpdate, stringValue and singleValue end here: reaching one
// means the class has no version of its own. Those with a result then return zero or empty text.
void TBaseGameObject::ReportMissingOperation(const std::string& text) { EngineError(text, "mhl"); }

int TBaseGameObject::Execute(lua_State*) {
  ReportMissingOperation("TBaseGameObject.Execute error: " + GetFullName() + W1251(" ,класс ") + ClassName() +
                         W1251(" - попытка запустить не перегруженный Execute"));
  return 0;
}

void TBaseGameObject::stringUpdate(const std::string&) {
  ReportMissingOperation(W1251("TBaseGameObject.stringUpdate error: попытка инициализации обьекта ") +
                         GetFullName() + W1251(" ,класса ") + ClassName() +
                         W1251(" ,без переопределения процедуры апдейта"));
}

std::string TBaseGameObject::stringValue() {
  ReportMissingOperation(W1251("TBaseGameObject.stringValue error: попытка запроса данных обьекта ") + GetFullName() +
                         W1251(" ,класса ") + ClassName() + W1251(" ,без переопределения процедуры запроса"));
  return "";
}

float TBaseGameObject::singleValue() {
  ReportMissingOperation(W1251("TBaseGameObject.singleValue error: обьект ") + GetFullName() + W1251(" класса ") +
                         ClassName() + W1251(" не поддерживает этот метод!"));
  return 0;
}

TBaseGameObject* TBaseGameObject::findChild(const std::string& name) {
  // The whole list: a later child of the same name hides an earlier one.
  TBaseGameObject* found = nullptr;
  for (TBaseGameObject* c : children_)
    if (c && c->name_ == name) found = c;
  return found;
}

// The reporting counterpart of findChild. The result can still be nullptr after the report.
TBaseGameObject* TBaseGameObject::Get(const std::string& name) {
  TBaseGameObject* c = findChild(name);
  if (!c)
    EngineError(W1251("TBaseGameObject.Get error: в элементе ") + GetFullName() + W1251(" не найден элемент ") + name,
                "mhl");
  return c;
}

// Merges by name: a child that dest already has is reused, a missing one is made with the same
// class, and children found only in dest stay. This version copies structure alone; a class with
// data of its own has to copy it in an override.
void TBaseGameObject::copyTo(TBaseGameObject* dest) {
  if (!dest) return;
  for (size_t i = 0; i < children_.size(); ++i) {
    TBaseGameObject* c = children_[i];
    if (!c) continue;
    TBaseGameObject* t = dest->findChild(c->name_);
    if (!t) t = c->NewOfSameClass(c->name_, dest);
    c->copyTo(t);
  }
}

// Start with cursor 0. For [A, null, C] the calls give A (cursor 1), C (cursor 3), then false with
// child unchanged. The cursor is already past the returned child, so deleting that child during
// the walk is fine: its slot is only nulled.
bool TBaseGameObject::iterNext(int& cursor, TBaseGameObject*& child) const {
  while (cursor >= 0 && size_t(cursor) < children_.size()) {
    TBaseGameObject* c = children_[size_t(cursor)];
    ++cursor;
    if (c) {
      child = c;
      return true;
    }
  }
  return false;
}

std::string TBaseGameObject::GetFullName() const {
  std::string out;
  for (const TBaseGameObject* n = this; n; n = n->parent_) out += "->" + n->name_;
  return out;
}

// Runs from the top down and leaves out the root, while GetFullName starts at the object: "gun" in
// "ship" under "_G" gives "ship.gun" here and "->gun->ship->_G" there. Only ancestors are compared
// with "_G", so the root's own path is "_G".
std::string TBaseGameObject::GetPath() const {
  std::string out = name_;
  for (const TBaseGameObject* p = parent_; p && p->name_ != "_G"; p = p->parent_) out = p->name_ + "." + out;
  return out;
}

void TBaseGameObject::MakeNameUnique() { name_ += ObjIdText(this); }

void TBaseGameObject::ReportNoParentOfClass(const char* mangledName) {
  EngineError(W1251("TBaseGameObject.getParentByClass error: у обьекта ") + GetFullName() +
                  W1251(" не обнаружено предков класса ") + ObjectIds::KindName(mangledName),
              "mhl");
}

// --- mirror ---

std::string MirrorChildPath(const std::string& path, const std::string& childName) {
  // A quoted key in brackets also works for child names that are not Lua identifiers, such as
  // those with spaces or dots.
  return path + "[" + LuaQuote(childName) + "]";
}

// The table has to exist before its fields and the children's tables can be assigned, so a parent
// is written before its children. The fresh table also discards what an earlier mirror left. Of
// two children with the same name, the later one's table replaces the earlier one's.
void TBaseGameObject::WriteMirror(const std::string& luaPath, IMirrorWriter& out) {
  out.Statement(luaPath + "={}");
  out.Statement(luaPath + ".engineType=" + LuaQuote(ClassName()));
  for (size_t i = 0; i < children_.size(); ++i)
    if (TBaseGameObject* c = children_[i]) c->WriteMirror(MirrorChildPath(luaPath, c->name_), out);
}

void TBaseGameObject::updateToScript(const std::string& luaPath) {
  TLuaMirrorWriter writer;
  WriteMirror(luaPath, writer);
}

// Walks the engine's children, not the Lua table, so an entry that a script added to the table
// creates no object here.
void TBaseGameObject::ReadChildrenBack(const std::string& luaPath) {
  for (size_t i = 0; i < children_.size(); ++i)
    if (TBaseGameObject* c = children_[i]) c->updateToEngine(MirrorChildPath(luaPath, c->name_));
}

void TBaseGameObject::updateToEngine(const std::string& luaPath) { ReadChildrenBack(luaPath); }

namespace {
// Calls saveData or loadData with the object's path and the file. False when the function
// is missing, fails, or answers false (a script that answers nothing has done its work).
bool CallObjectFileScript(const char* name, const std::string& path, const std::string& file) {
  // The caller must have checked LuaMachine for null.
  lua_State* L = LuaMachine->State();
  if (!L) return false;
  // Restoring this height on each way out removes whatever the call left on the stack.
  const int top = lua_gettop(L);
  lua_pushstring(L, name);
  // A raw read bypasses any metatable on the globals, so a missing function is simply nil.
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    // Reported as every missing callback is.
    CallScript(name, {path, file});
    return false;
  }
  lua_pushlstring(L, path.data(), path.size());
  lua_pushlstring(L, file.data(), file.size());
  bool ok = false;
  // One result is requested, so a function that returns nothing leaves nil, which counts as
  // success below.
  if (lua_pcall(L, 2, 1, 0) != 0) {
    ReportLuaError(L, name);
  } else {
    ok = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
  }
  lua_settop(L, top);
  return ok;
}
}  // namespace

bool TBaseGameObject::saveToFile(const std::string& file) {
  if (!LuaMachine) return false;
  LuaMachine->RunCommand("exec_table=nil");
  // The script receives only the path and the file name as arguments; the object's data wait for
  // it in the global exec_table, so the mirror must be written before the call.
  updateToScript("exec_table");
  // The engine writes nothing itself: when saveData is missing or fails, the file is
  // whatever it was, and the player is told it was not saved.
  if (CallObjectFileScript("saveData", GetPath(), file)) return true;
  ReportCallbackProblem("saveToFile: " + GetPath() + " was not saved: saveData did not run through; " + file +
                        " is left as it was");
  return false;
}

bool TBaseGameObject::loadFromFile(const std::string& file) {
  if (!LuaMachine) return false;
  // A file that cannot be read is not handed to the scripts: the object stays as it is.
  if (!std::ifstream(plat::ResolvePath(file), std::ios::binary)) {
    ReportCallbackProblem("loadFromFile: " + file + " cannot be read; " + GetPath() + " is left as it was");
    return false;
  }
  if (CallObjectFileScript("loadData", GetPath(), file)) return true;
  ReportCallbackProblem("loadFromFile: " + GetPath() + " was not loaded from " + file +
                        ": loadData did not run through");
  return false;
}

// --- lookups ---

namespace {

// Follows the path from the root, one segment per round: "a.b" looks up "a" in the root, then "b"
// in that. The strict form reports the segment that is missing, the soft form just gives nullptr.
// Since dots separate segments, a child with a dot in its name cannot be reached this way.
template <bool Soft>
TBaseGameObject* Walk(const std::string& path) {
  TBaseGameObject* node = GlobalObjects();
  if (!node) {
    if (!Soft) EngineError("FindGameObject: the object tree does not exist (" + path + ")", "mhl");
    return nullptr;
  }
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    node = Soft ? node->findChild(segment) : node->Get(segment);
    if (!node || dot == std::string::npos) return node;
    start = dot + 1;
  }
}

}  // namespace

TBaseGameObject* FindGameObject(const std::string& path) { return Walk<false>(path); }
TBaseGameObject* FindGameObjectSoft(const std::string& path) { return Walk<true>(path); }

void DestroyGameTree(TBaseGameObject* node) {
  if (!node) return;
  if (node->HoldsReferencesOnly()) {
    // Its entries may be gone already; they were freed with their owners.
    node->FreeNow();
    return;
  }
  // A copy, because taking down a child may change the node's own list during the loop.
  const std::vector<TBaseGameObject*> children = node->Children();
  // Only children that name this node as their parent are taken down; other entries belong
  // elsewhere and would be freed twice.
  for (TBaseGameObject* c : children)
    if (c && c->Parent() == node && !c->IsPoolOwned()) DestroyGameTree(c);
  // Delete detaches an object before queueing it, so an entry without a parent was passed over by
  // the loop above.
  if (dynamic_cast<tDeletedObjects*>(node)) {
    // Queued nodes belong to the queue; pooled ones go with their pools.
    for (TBaseGameObject* c : children)
      if (c && !c->Parent() && !c->IsPoolOwned()) DestroyGameTree(c);
  }
  // Last, because it clears the list through which the children are reached.
  node->FreeNow();
}
