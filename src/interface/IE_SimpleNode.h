#pragma once
// The root of every interface node: the tree (name, parent, pattern, children), lookup by
// name, creation of children from registered classes and patterns, deep copy, release,
// and the end of the property chain. Keywords arrive upper-cased; a class answers its
// own and hands the rest to its base, and what reaches this class unknown is a fault.
#include <string>
#include <vector>

#include "core/EngineError.h"
#include "core/EngineObject.h"

class TSimpleNode : public TEngineObject {
 public:
  TSimpleNode() = default;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TSimpleNode* Parent() const { return parent_; }
  void SetParent(TSimpleNode* parent) { parent_ = parent; }
  TSimpleNode* Pattern() const { return pattern_; }
  // The pattern is held through a subscription: when it is freed, the reference drops.
  void SetPattern(TSimpleNode* pattern);

  int ChildCount() const { return int(children_.size()); }
  TSimpleNode* GetChild(int index);
  void AddChild(TSimpleNode* node, bool atFront);
  virtual void RemoveChild(TSimpleNode* node);
  int IndexOfChild(const std::string& name) const;
  // Depth-first, pre-order, the node itself first. `failed` is 2 when nothing matched
  // and the miss was reported, 0 otherwise.
  TSimpleNode* ChildByName(const std::string& name, bool report, int& failed);
  TSimpleNode* FindControl(const std::string& name, bool report);
  void DeleteChild(const std::string& name);
  // A node of the registered class, copied from the pattern when one is named, attached
  // to this node. Unnamed; the caller names it.
  TSimpleNode* CreateChild(const std::string& className, const std::string& patternName, bool atFront);

  // The tree dump filter decides per node (sensitive nodes filter by their flags).
  virtual bool DumpSelf(int filter);
  virtual bool DumpChildren(int filter);
  virtual void SaveProperties(std::string& out, const std::string& indent);
  // Appends the node's dump line (as the dump filter keeps it) and its subtree's.
  void SaveToScript(std::string& out, int depth, int& counter);

  // Copies this node's state and a copy of its subtree into `dest` (this class or one
  // derived from it; another class is a fault, see AssignTarget).
  virtual void AssignTo(TSimpleNode* dest);
  // Keywords are upper-cased here before the class chain compares them.
  bool SetPropertyText(const std::string& keyword, const std::string& value);
  bool GetPropertyText(const std::string& keyword, std::string& value);
  virtual bool SetProperty(const std::string& keyword, const std::string& value);
  virtual bool GetProperty(const std::string& keyword, std::string& value);
  virtual void ClearChildren();

  // Marks the node "_deleted_", queues it for the end of the frame and releases its
  // children; a second release does nothing.
  void Release() override;
  // Leaves the desktop's lookup cache and the parent's list, then ends.
  void Free() override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

 // A new node of the class registered under `className`: the registry reports a name it
  // does not hold; a class that is not a node is a fault (thrown).
  static TSimpleNode* NewNode(const std::string& className);

 private:
  std::string name_;
  TSimpleNode* parent_ = nullptr;
  TSimpleNode* pattern_ = nullptr;
  std::vector<TSimpleNode*> children_;
};

// The destination of a pattern copy seen as the copying class. A pattern may only be
// copied into a node of its own class or one derived from it; anything else is the
// invalid-cast fault, thrown before anything is copied.
template <class T>
T* AssignTarget(const TSimpleNode& pattern, TSimpleNode* dest) {
  if (auto* d = dynamic_cast<T*>(dest)) return d;
  throw EngineFault("Invalid class typecast: a " + pattern.ClassName() + " pattern cannot be copied into a " +
                    (dest ? dest->ClassName() : std::string("nil")) + " node");
}

// The interface's dump filters, in their numeric order.
enum TDumpFilter { dfAll = 0, dfMouseWell, dfKeyButton, dfMouseButton, dfMouseMove, dfPaint, dfTick };
const char* DumpFilterName(int filter);
