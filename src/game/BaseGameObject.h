#pragma once
// The game object tree: every piece of game state is a named node under the root "_G",
// reachable by a dotted path and mirrored into Lua tables.
//
// Nodes are engine objects, so they are never deleted by their holders: `Delete` marks a
// node, detaches it and queues it in the "deleted" list, which frees it at a fixed point
// of the tick. Children lists keep null holes where nodes left, so the index a child holds
// stays valid while it lives.
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/EngineObject.h"

struct lua_State;
class TBaseGameObject;
class TClassRef;
struct TPoolSlot;

// {4E02E3C8-5E49-4798-AE47-D06D2FA180A6}
constexpr GUID IID_IBaseGameObject = {0x4E02E3C8, 0x5E49, 0x4798, {0xAE, 0x47, 0xD0, 0x6D, 0x2F, 0xA1, 0x80, 0xA6}};

// Message code sent to subscribers when a game object is deleted (and when the core
// shuts down).
constexpr int32_t EM_GAME_OBJECT_DELETED = 3;

// The text face every node offers to scripts.
class IBaseGameObject : public virtual IEngineObject {
 public:
  virtual void stringUpdate(const std::string& text) = 0;
  virtual std::string stringValue() = 0;

 protected:
  ~IBaseGameObject() = default;
};

// Receives the Lua statements of a mirror, one statement at a time, in order.
class IMirrorWriter {
 public:
  virtual void Statement(const std::string& lua) = 0;

 protected:
  ~IMirrorWriter() = default;
};

// Declares the factory that makes a node of the same run-time class (what copyTo needs
// for children the destination lacks). Every game class puts it in its body.
#define GAME_OBJECT_CLASS(T)                                                                    \
 public:                                                                                        \
  TBaseGameObject* NewOfSameClass(const std::string& n, TBaseGameObject* p) const override { \
    return new T(n, p);                                                                         \
  }                                                                                             \
                                                                                                \
 private:

class TBaseGameObject : public TEngineObject, public virtual IBaseGameObject {
 public:
  // Pool form: no name, marked deleted, no parent, in no list.
  TBaseGameObject();
  // Named form: a live node under `parent` (none for the root and detached nodes).
  TBaseGameObject(const std::string& name, TBaseGameObject* parent);

  virtual TBaseGameObject* NewOfSameClass(const std::string& name, TBaseGameObject* parent) const {
    return new TBaseGameObject(name, parent);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // A node taken from a pool goes back to it and stays alive; any other node is destroyed
  // (its children are not: they were queued on their own when it was deleted).
  void Free() override;

  // --- tree operations ---
  virtual void setParent(TBaseGameObject* newParent);
  // Makes a pooled node live again.
  virtual void reinit(const std::string& name, TBaseGameObject* parent);
  virtual void Delete();
  virtual void Tick(float dt);
  virtual int Execute(lua_State* L);
  void stringUpdate(const std::string& text) override;
  std::string stringValue() override;
  virtual float singleValue();
  // The child of that name (last match wins); a missing child is fatal.
  virtual TBaseGameObject* Get(const std::string& name);
  // The child of that name (last match wins), or nullptr.
  virtual TBaseGameObject* findChild(const std::string& name);
  virtual void copyTo(TBaseGameObject* dest);

  // --- Lua mirror and object files ---
  // Writes the node into the Lua value at `luaPath`, statement by statement.
  void updateToScript(const std::string& luaPath);
  // Reads the node (and its subtree) back from the Lua value at `luaPath`.
  virtual void updateToEngine(const std::string& luaPath);
  // The statements of the mirror; what updateToScript runs.
  virtual void WriteMirror(const std::string& luaPath, IMirrorWriter& out);
  // Through the scripts' saveData and loadData: true when the script ran through and did
  // not answer false.
  virtual bool saveToFile(const std::string& file);
  virtual bool loadFromFile(const std::string& file);

  // --- iteration over non-null children ---
  void iterFirst(int& cursor) const { cursor = 0; }
  bool iterNext(int& cursor, TBaseGameObject*& child) const;

  // --- names and paths ---
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // "->name" for the node and every ancestor, node first: "->cur->durability->_G".
  std::string GetFullName() const;
  // Dotted names below "_G": "obj.ship1.param". Ends at the topmost node for a node with
  // no ancestor named "_G" (a detached one), so it never walks past the tree.
  std::string GetPath() const;
  // Appends the decimal identifier to the name.
  void MakeNameUnique();
  // The nearest ancestor whose run-time class is exactly T; fatal when there is none.
  template <class T>
  T* getParentByClass() {
    for (TBaseGameObject* p = parent_; p; p = p->parent_)
      if (typeid(*p) == typeid(T)) return static_cast<T*>(p);
    ReportNoParentOfClass(typeid(T).name());
    return nullptr;
  }

  // --- state ---
  TBaseGameObject* Parent() const { return parent_; }
  int SlotIndex() const { return slotIndex_; }
  bool IsDeleted() const { return deleted_; }
  const std::vector<TBaseGameObject*>& Children() const { return children_; }
  // Nulls the entry at the index (lists that index entries they do not own).
  void ClearEntry(int index) {
    if (index >= 0 && size_t(index) < children_.size()) children_[size_t(index)] = nullptr;
  }
  // Non-null children.
  int Count() const;
  void DeleteChildren();
  // Removes the null holes of the children lists of this node and its live descendants.
  void Pack();
  const TClassRef* DefaultChildClass() const { return defaultChildClass_; }
  void SetDefaultChildClass(const TClassRef* cls) { defaultChildClass_ = cls; }

  // --- pools ---
  TPoolSlot* PoolSlot() const { return poolSlot_; }
  void SetPoolSlot(TPoolSlot* slot) { poolSlot_ = slot; }
  // Set once for objects a pool made: the pool owns them for their whole life.
  bool IsPoolOwned() const { return poolOwned_; }
  void SetPoolOwned() { poolOwned_ = true; }

  // Destroys the node at once, whatever its pool state (teardown).
  void FreeNow();
  // Lists whose entries belong to other nodes (the frame lists of events).
  virtual bool HoldsReferencesOnly() const { return false; }
  // Nodes the engine keeps by address (the root's lists, a part its owner reads every
  // time): scripts may not delete them, since nothing would tell the holder.
  void SetHeldByCode() { heldByCode_ = true; }
  bool IsHeldByCode() const { return heldByCode_; }

 // Public so the class registry can make nodes; nodes still end only through Free.
  ~TBaseGameObject() override;

 protected:
  // Stores the object in the first hole of this node's children, or appends it; the
  // result is its index. Lists that index their entries override addChild.
  int PlaceChild(TBaseGameObject* child);
  void ReportNoParentOfClass(const char* mangledName);
  void SetDeleted(bool d) { deleted_ = d; }
  std::vector<TBaseGameObject*>& MutableChildren() { return children_; }
  // Reads every non-null child back from `luaPath`[<child name>].
  void ReadChildrenBack(const std::string& luaPath);
  // The fatal report of an operation the class does not provide.
  void ReportMissingOperation(const std::string& text);

 private:
  bool deleted_ = false;
  TBaseGameObject* parent_ = nullptr;
  int slotIndex_ = -1;
  TPoolSlot* poolSlot_ = nullptr;
  bool poolOwned_ = false;
  bool heldByCode_ = false;
  const TClassRef* defaultChildClass_ = nullptr;
  std::vector<TBaseGameObject*> children_;
  std::string name_;
};

class TBaseGameObjectList : public TBaseGameObject {
  GAME_OBJECT_CLASS(TBaseGameObjectList)
 public:
  TBaseGameObjectList() = default;
  TBaseGameObjectList(const std::string& name, TBaseGameObject* parent) : TBaseGameObject(name, parent) {}
  // Enters the object in this list (without making this list its parent); its index.
  virtual int addChild(TBaseGameObject* obj) { return PlaceChild(obj); }
};

// --- lookups from the root ---

// The object at the dotted path below "_G"; a missing step is fatal (nullptr after it).
TBaseGameObject* FindGameObject(const std::string& path);
// The same walk; nullptr as soon as a step is missing.
TBaseGameObject* FindGameObjectSoft(const std::string& path);

// The child path of a mirror: `path`["name"], the name quoted for Lua.
std::string MirrorChildPath(const std::string& path, const std::string& childName);

// Frees a node and every node it owns (its children, the entries of the "deleted"
// queue), leaving objects that pools own to their pools. Teardown of tests and shutdown.
void DestroyGameTree(TBaseGameObject* node);
