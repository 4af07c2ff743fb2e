/*
 * Keeps the interface nodes in a tree, finds them by name, builds new ones from registered classes
 * and patterns, and takes them down again. CreateChild makes a node, copies the pattern into it
 * through the virtual AssignTo, and attaches it only then. Removal has two stages: Release renames
 * the node and lets go of its children, and Free later cuts the remaining ties to desktop and
 * parent. The parent link and the child list are separate, so code that changes one has to look
 * after the other.
 */
#include "interface/IE_SimpleNode.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "interface/DeskTop.h"
#include "interface/iTools.h"
#include "platform/win/text.h"

// The names must stay in the order of TDumpFilter, since the value is used as the index; a number
// outside the range reads as "ALL".
const char* DumpFilterName(int filter) {
  static const char* const names[] = {"ALL", "MOUSEWELL", "KEYBUTTON", "MOUSEBUTTON", "MOUSEMOVE", "PAINT", "TICK"};
  return filter >= 0 && filter <= dfTick ? names[filter] : "ALL";
}

void TSimpleNode::SetPattern(TSimpleNode* pattern) {
  // Setting the same pattern again must not subscribe a second time.
  if (pattern == pattern_) return;
  if (pattern_) {
    try {
      Unlink(pattern_);
    } catch (const SubscriberListError&) {
      // Already dropped on one side; nothing else holds the link.
    }
  }
  pattern_ = pattern;
  if (pattern_) Link(pattern_);
}

void TSimpleNode::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // The sender is going away, so the pointer is simply dropped; SetPattern(nullptr) would try to
  // unlink from it.
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && pattern_ && SameEngineObject(sender, pattern_)) pattern_ = nullptr;
  TEngineObject::Message(sender, code, param);
}

// A bad index is reported and gives nullptr, so a caller that is not sure of its index must check
// the result.
TSimpleNode* TSimpleNode::GetChild(int index) {
  if (index < 0 || index >= ChildCount()) {
    InterfaceError("TSimpleNode.GetChild fault: incorect index: " + std::to_string(index), 2);
    return nullptr;
  }
  return children_[size_t(index)];
}

// Only the list changes here; the caller sets the node's parent, as CreateChild and AssignTo do.
void TSimpleNode::AddChild(TSimpleNode* node, bool atFront) {
  if (atFront)
    children_.insert(children_.begin(), node);
  else
    children_.push_back(node);
}

void TSimpleNode::RemoveChild(TSimpleNode* node) {
  auto it = std::find(children_.begin(), children_.end(), node);
  if (it != children_.end()) children_.erase(it);
}

int TSimpleNode::IndexOfChild(const std::string& name) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->name_ == name) return int(i);
  return -1;
}

namespace {
// When names repeat, the first in pre-order wins: a grandchild under the first child is found
// before a second child of the same name.
TSimpleNode* FindDepthFirst(TSimpleNode* node, const std::string& name) {
  if (node->Name() == name) return node;
  for (int i = 0; i < node->ChildCount(); ++i)
    if (TSimpleNode* hit = FindDepthFirst(node->GetChild(i), name)) return hit;
  return nullptr;
}
}  // namespace

TSimpleNode* TSimpleNode::ChildByName(const std::string& name, bool report, int& failed) {
  failed = 0;
  if (TSimpleNode* hit = FindDepthFirst(this, name)) return hit;
  if (report) {
    InterfaceError("TSimpleNode.ChildByName fault: incorect name: " + name, 1);
    failed = 2;
  }
  return nullptr;
}

// Climbs to the root first, so the search covers the whole tree and not just this node's subtree.
TSimpleNode* TSimpleNode::FindControl(const std::string& name, bool report) {
  TSimpleNode* root = this;
  while (root->parent_) root = root->parent_;
  int failed = 0;
  return root->ChildByName(name, report, failed);
}

void TSimpleNode::DeleteChild(const std::string& name) {
  int failed = 0;
  TSimpleNode* node = ChildByName(name, true, failed);
  if (!node) return;
  if (TSimpleNode* parent = node->parent_) {
    // The position is looked up by name, so this must come before Release, which changes the name.
    int at = parent->IndexOfChild(name);
    if (at >= 0) parent->children_.erase(parent->children_.begin() + at);
  }
  node->Release();
}

TSimpleNode* TSimpleNode::NewNode(const std::string& className) {
  // A name from a script that the registry does not hold fails the command that asked,
  // not the game.
  const TClassRef* cls = ClassManager().FindClassSoft(className);
  if (!cls) throw EngineFault("class not registered: " + className);
  TEngineObject* obj = cls->Create();
  if (!obj) throw EngineFault("class without constructor: " + className);
  auto* node = dynamic_cast<TSimpleNode*>(obj);
  if (!node) {
    // The object was created but cannot be used as a node, so it is freed before the throw.
    obj->Free();
    throw EngineFault("Invalid class typecast: " + className + " is not an interface node");
  }
  return node;
}

// The copy is made before the node joins the tree, so a failed copy leaves the tree as it was, and
// a pattern that is an ancestor of this node does not meet the new node among its own children. A
// pattern that is not found is reported, but the plain node is still created and returned.
TSimpleNode* TSimpleNode::CreateChild(const std::string& className, const std::string& patternName, bool atFront) {
  TSimpleNode* node = NewNode(className);
  if (!patternName.empty()) {
    if (TSimpleNode* pattern = FindControl(patternName, true)) {
      try {
        pattern->AssignTo(node);
      } catch (...) {
        node->Free();  // never attached
        throw;
      }
      // AssignTo has just given the node the pattern's own pattern; this replaces it with the
      // pattern the node was really made from.
      node->SetPattern(pattern);
    } else {
      InterfaceError("TSimpleNode.CreateChild fault: pattern " + patternName + " not found", 2);
    }
  }
  node->parent_ = this;
  AddChild(node, atFront);
  return node;
}

// Each child is rebuilt from its class name and filled by its own AssignTo, which repeats this for
// the level below. The copies keep their names, while dest keeps its own, and they are added
// behind any children dest already has.
void TSimpleNode::AssignTo(TSimpleNode* dest) {
  for (TSimpleNode* child : children_) {
    TSimpleNode* copy = NewNode(child->ClassName());
    copy->parent_ = dest;
    child->AssignTo(copy);
    copy->name_ = child->name_;
    copy->SetPattern(child->pattern_);
    dest->AddChild(copy, false);
  }
  dest->SetPattern(pattern_);
}

bool TSimpleNode::SetPropertyText(const std::string& keyword, const std::string& value) {
  return SetProperty(plat::Cp1251UpperStr(keyword), value);
}

bool TSimpleNode::GetPropertyText(const std::string& keyword, std::string& value) {
  return GetProperty(plat::Cp1251UpperStr(keyword), value);
}

bool TSimpleNode::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "NAME") {
    name_ = value;
    return true;
  }
  InterfaceError("TSimpleNode.SetProperty fault: " + name_ + ", property: " + keyword + ", value: " + value, 2);
  return false;
}

bool TSimpleNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "NAME") {
    value = name_;
    return true;
  }
  // A node without a parent, or below without a pattern, falls through to the fault at the end
  // instead of answering with empty text.
  if (keyword == "PARENT" && parent_) {
    value = parent_->name_;
    return true;
  }
  if (keyword == "PATTERN" && pattern_) {
    value = pattern_->name_;
    return true;
  }
  if (keyword == "CHILDCOUNT") {
    value = std::to_string(ChildCount());
    return true;
  }
  InterfaceError("TSimpleNode.GetProperty fault: " + name_ + ", property: " + keyword, 2);
  return false;
}

void TSimpleNode::ClearChildren() {
  while (!children_.empty()) {
    TSimpleNode* child = children_.back();
    // The child is taken off the list and loses its parent link before it is released, so its
    // later Free does not reach back into this node.
    children_.pop_back();
    child->parent_ = nullptr;
    child->Release();
  }
}

void TSimpleNode::Release() {
  if (IsReleased()) return;
  // From here on a search for the old name no longer finds the node, although it still exists
  // until the end of the frame. The guard above keeps the prefix from being added twice.
  name_ = "_deleted_" + name_;
  TEngineObject::Release();
  ClearChildren();
}

void TSimpleNode::Free() {
  if (DeskTop) DeskTop->ForgetNode(this);
  if (parent_) {
    parent_->RemoveChild(this);
    parent_ = nullptr;
  }
  // Freed without a release (never the case for nodes the protocol deletes): the
  // children still go the ordinary way, at the end of the frame.
  ClearChildren();
  TEngineObject::Free();
}

bool TSimpleNode::DumpSelf(int) { return true; }
bool TSimpleNode::DumpChildren(int) { return true; }
void TSimpleNode::SaveProperties(std::string&, const std::string&) {}

void TSimpleNode::SaveToScript(std::string& out, int depth, int& counter) {
  const int filter = iTools ? iTools->dumpFilter : dfAll;
  // The root has no parent and is never written. A node at depth 1 named "ok" with pattern "base"
  // under "root" starts addControl("root->ok(base)", with no tab, and its properties are indented
  // by one. A node the filter leaves out is not counted, but its children can still be written,
  // one level deeper.
  if (parent_ && DumpSelf(filter)) {
    const std::string outer(size_t(std::max(depth - 1, 0)), '\t');
    std::string line = outer + "addControl(\"" + parent_->name_ + "->" + name_;
    if (pattern_) line += "(" + pattern_->name_ + ")";
    line += "\",\"" + ClassName() + "\",{ ";
    out += line;
    SaveProperties(out, std::string(size_t(depth), '\t'));
    out += outer + "}) \n";
    ++counter;
  }
  if (DumpChildren(filter))
    for (TSimpleNode* child : children_) child->SaveToScript(out, depth + 1, counter);
}
