/*
 * Carries mouse, wheel, key, tick, geometry and draw passes through a tree of nodes and turns them
 * into script runs. TSensNode walks the tree and decides by its enabled, visible and ticked flags
 * who takes part; its Dispatch methods return the node that took the event, or null. TScriptNode
 * overrides the handlers those walks call and runs the script stored for the event. THotKeyNode
 * adds a key written as text, which it turns into the key code and modifier mask that TScriptNode
 * compares. Scripts may change the tree during a walk, so the walks read the child count again at
 * each step.
 */
#include "interface/IE_Nodes.h"

#include <cstdint>
#include <exception>

#include "core/EngineError.h"
#include "interface/DeskTop.h"
#include "interface/IE_KeyCodes.h"
#include "interface/iTools.h"
#include "platform/win/text.h"

namespace {

// The position of a keyword is its event's index in events_, so this order must follow
// TScriptEvent. A new event needs its keyword at the same place.
const char* const kEventKeywords[seEventCount] = {
    "ONMOUSEDBLCLICK", "ONMOUSECLICK", "ONMOUSEDOWN",  "ONLMOUSEDOWN",    "ONMMOUSEDOWN",     "ONRMOUSEDOWN",
    "ONMOUSEUP",       "ONLMOUSEUP",   "ONMMOUSEUP",   "ONRMOUSEUP",      "ONMOUSEOVER",      "ONMOUSEOUT",
    "ONMOUSEWHEELUP",  "ONMOUSEWHEELDOWN", "ONMOUSEMOVE", "ONKEYDOWN",    "ONKEYUP",          "ONTICK",
};

int EventIndex(const std::string& keyword) {
  for (int i = 0; i < seEventCount; ++i)
    if (keyword == kEventKeywords[i]) return i;
  return -1;
}

const char* Bool(bool b) { return b ? "1" : "0"; }

// A property fault inside a class's own comparison: the class's prefix, then the node,
// keyword and value, at level 2.
void PropertyFault(const char* prefix, const std::string& node, const std::string& keyword,
                   const std::string& value) {
  InterfaceError(std::string(prefix) + node + ", property - " + keyword + ", value - " + value, 2);
}

// Decimal, or hexadecimal after "$"; anything else is a fault of the running keyword.
int ParseInt(const std::string& text) {
  std::string t = text;
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    t = t.substr(1);
    base = 16;
  }
  // std::stoll throws by itself on an empty text or one that does not start with a number; used
  // catches what follows the number, as in "12abc", where it is 2 of 5. "$1F" gives 31.
  size_t used = 0;
  long long v = std::stoll(t, &used, base);
  if (used != t.size() || v < INT32_MIN || v > INT32_MAX) throw EngineFault("not an integer: " + text);
  return int(v);
}

}  // namespace

// ---------------------------------------------------------------- TSensNode

TSensNode* TSensNode::SensChild(int index) { return static_cast<TSensNode*>(GetChild(index)); }

// Tells whether the node itself passes a filter; DumpChildren answers for its children. They
// differ for dfMouseMove: a disabled but visible node fails here, yet its children are still let
// through.
bool TSensNode::DumpSelf(int filter) {
  switch (filter) {
    case dfMouseWell:
    case dfMouseButton:
    case dfMouseMove: return enabled_ && visible_;
    case dfKeyButton: return enabled_;
    case dfPaint: return visible_;
    case dfTick: return ticked_;
    default: return true;
  }
}

bool TSensNode::DumpChildren(int filter) {
  switch (filter) {
    case dfMouseWell:
    case dfMouseButton: return enabled_ && visible_;
    case dfKeyButton: return enabled_;
    case dfMouseMove:
    case dfPaint: return visible_;
    case dfTick: return ticked_;
    default: return true;
  }
}

// Copies the settings but not the passing hover and press state. Visibility goes through
// SetVisible, not straight into the field.
void TSensNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TSensNode>(*this, dest);
  TSimpleNode::AssignTo(dest);
  d->enabled_ = enabled_;
  d->SetVisible(visible_);
  d->focused_ = focused_;
  d->ticked_ = ticked_;
}

bool TSensNode::SetProperty(const std::string& keyword, const std::string& value) {
  // The three plain flags share one path: "1" switches on and every other value switches off,
  // without a fault. VISIBLE is handled apart because its setter may throw.
  bool* flag = keyword == "ENABLED"   ? &enabled_
               : keyword == "FOCUSED" ? &focused_
               : keyword == "TICKED"  ? &ticked_
                                      : nullptr;
  if (flag) {
    *flag = value == "1";
    return true;
  }
  if (keyword == "VISIBLE") {
    try {
      SetVisible(value == "1");
    } catch (const std::exception&) {
      PropertyFault("TSensNode.SetProperty fault: control - ", Name(), keyword, value);
      return false;
    }
    return true;
  }
  return TSimpleNode::SetProperty(keyword, value);
}

bool TSensNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "ENABLED") value = Bool(enabled_);
  else if (keyword == "VISIBLE") value = Bool(visible_);
  else if (keyword == "FOCUSED") value = Bool(focused_);
  else if (keyword == "TICKED") value = Bool(ticked_);
  else return TSimpleNode::GetProperty(keyword, value);
  return true;
}

bool TSensNode::MouseDown(int, int, int) {
  // Remembered so that a release counts as a click only after a press on this same node.
  pressed_ = true;
  return false;
}

bool TSensNode::MouseUp(int x, int y, int button) {
  if (pressed_) {
    // The click handler runs before pressed_ is cleared, and without iTools a release counts as a
    // single click.
    if (iTools && iTools->IsDoubleClick())
      DblClick(x, y, button);
    else
      Click(x, y, button);
  }
  pressed_ = false;
  return false;
}

// Children are visited by index and re-read after every call: a script may delete
// nodes while the walk runs (a released node stays listed until the end of the frame).
TSensNode* TSensNode::DispatchMouseButton(int x, int y, int action, int button) {
  if (!enabled_ || !visible_) return nullptr;
  // Runs from the last child to the first, the reverse of DrawTree, so the node drawn on top is
  // asked first.
  for (int i = ChildCount() - 1; i >= 0; --i) {
    if (i >= ChildCount()) continue;
    if (TSensNode* hit = SensChild(i)->DispatchMouseButton(x, y, action, button)) return hit;
  }
  // The node tests itself after its children have declined. Once the cursor is over it, it takes
  // the button whatever its handler returns, so nodes beneath get nothing.
  if (!IsCursorOver()) return nullptr;
  if (action == 0)
    MouseDown(x, y, button);
  else
    MouseUp(x, y, button);
  return this;
}

// Moves are not claimed by one node: each enabled and visible node in the tree is told, parents
// before children. hover_ holds the last known state, so a change in IsCursorOver becomes a single
// enter or leave.
void TSensNode::DispatchMouseMove(int x, int y) {
  if (!visible_ || !enabled_) return;
  if (IsCursorOver()) {
    if (!hover_) MouseEnter();
    MouseMove(x, y);
  } else {
    if (hover_) MouseLeave();
    hover_ = false;
  }
  for (int i = 0; i < ChildCount(); ++i) SensChild(i)->DispatchMouseMove(x, y);
}

TSensNode* TSensNode::DispatchMouseWheel(int delta) {
  if (!enabled_ || !visible_) return nullptr;
  for (int i = ChildCount() - 1; i >= 0; --i) {
    if (i >= ChildCount()) continue;
    if (TSensNode* hit = SensChild(i)->DispatchMouseWheel(delta)) return hit;
  }
  // Unlike a button, the wheel is passed on by a node without a wheel handler, so a parent under
  // the cursor can still take it. A delta of 0 counts as down.
  if (IsCursorOver() && HasWheelHandler()) {
    MouseWheel(delta);
    if (delta <= 0)
      MouseWheelDown();
    else
      MouseWheelUp();
    return this;
  }
  return nullptr;
}

TSensNode* TSensNode::DispatchKey(int key, int action) {
  // Visibility is not asked, so a hidden but enabled node still answers its key. A disabled one
  // shuts out its whole subtree.
  if (!enabled_) return nullptr;
  // Keys go to the node before its children, the opposite of the mouse walks, and the walk ends at
  // the first handler that returns true.
  if (action == 0 ? KeyDown(key) : KeyUp(key)) return this;
  for (int i = ChildCount() - 1; i >= 0; --i) {
    if (i >= ChildCount()) continue;
    if (TSensNode* hit = SensChild(i)->DispatchKey(key, action)) return hit;
  }
  return nullptr;
}

// Ticks this node without asking its own ticked_; the flag is tested for the children, so an
// unticked child stops its whole subtree. It is read just before the child's turn, so a script run
// earlier in the walk can still switch it.
void TSensNode::TickTree(int dt) {
  Tick(dt);
  for (int i = ChildCount() - 1; i >= 0; --i) {
    if (i >= ChildCount()) continue;
    TSensNode* child = SensChild(i);
    if (child->ticked_) child->TickTree(dt);
  }
}

// Parents are updated before their children. Without all, a hidden node ends the walk for its
// subtree.
void TSensNode::UpdateGeometryTree(bool all) {
  if (!all && !visible_) return;
  UpdateGeometry();
  for (int i = 0; i < ChildCount(); ++i) SensChild(i)->UpdateGeometryTree(all);
}

// Draws the node beneath its children, and later children over earlier ones. Visibility is tested
// for the children; the node the call starts at is drawn in any case.
void TSensNode::DrawTree() {
  Draw();
  for (int i = 0; i < ChildCount(); ++i) {
    TSensNode* child = SensChild(i);
    if (child->visible_) child->DrawTree();
  }
}

void TSensNode::DrawCursorLayer() {
  // Looks at direct children and does not search deeper.
  for (int i = 0; i < ChildCount(); ++i) {
    TSensNode* child = SensChild(i);
    if (child->visible_ && child->Name() == "CursorLayer") child->DrawTree();
  }
}

// ---------------------------------------------------------------- TScriptNode

void TScriptNode::RunScript(const std::string& text) {
  if (!text.empty() && iTools) iTools->RunControlScript(Name(), text);
}

// The result says that a script was there to run, not how it ended.
bool TScriptNode::RunEvent(TScriptEvent e) {
  // A copy: the script may change or delete this node's scripts while it runs.
  const std::string text = events_[e];
  if (text.empty()) return false;
  RunScript(text);
  return true;
}

void TScriptNode::CallMethod(const std::string& name) {
  const std::string upper = plat::Cp1251UpperStr(name);
  // A name starting with "ON" is taken as an event and read through GetProperty, so a derived
  // class can supply its own. Such a name never reaches ExeMethod, even when no property answers
  // to it.
  if (upper.rfind("ON", 0) == 0) {
    std::string text;
    if (GetProperty(upper, text)) RunScript(text);
    return;
  }
  ExeMethod(upper);
}

// The end of the chain: derived classes handle their own method names and pass the rest down to
// here, where the name is reported.
void TScriptNode::ExeMethod(const std::string& name) {
  InterfaceError("TScriptNode.ExeMethod fault - unknow Method: " + name, 2);
}

void TScriptNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TScriptNode>(*this, dest);
  TSensNode::AssignTo(dest);
  d->events_ = events_;
  d->keyCode_ = keyCode_;
  d->keyMask_ = keyMask_;
  d->SetTickTime(tickTime_);
}

bool TScriptNode::SetProperty(const std::string& keyword, const std::string& value) {
  const int e = EventIndex(keyword);
  // Event keywords are tried first, and the script text is stored as it stands; an empty value
  // removes the handler, since RunEvent skips empty texts.
  if (e >= 0) {
    events_[size_t(e)] = value;
    return true;
  }
  if (keyword == "TICKTIME") {
    try {
      SetTickTime(ParseInt(value));
    } catch (const std::exception&) {
      PropertyFault("TScriptNode.SetProperty fault: control - ", Name(), keyword, value);
      return false;
    }
    return true;
  }
  return TSensNode::SetProperty(keyword, value);
}

bool TScriptNode::GetProperty(const std::string& keyword, std::string& value) {
  const int e = EventIndex(keyword);
  if (e >= 0) {
    value = events_[size_t(e)];
    return true;
  }
  if (keyword == "TICKTIME") {
    value = std::to_string(tickTime_);
    return true;
  }
  return TSensNode::GetProperty(keyword, value);
}

// One of the two scripts is enough to take the wheel in both directions: with just ONMOUSEWHEELUP
// set, a turn down stops here as well and runs nothing.
bool TScriptNode::HasWheelHandler() {
  return !events_[seMouseWheelUp].empty() || !events_[seMouseWheelDown].empty();
}
void TScriptNode::MouseWheelUp() { RunEvent(seMouseWheelUp); }
void TScriptNode::MouseWheelDown() { RunEvent(seMouseWheelDown); }
void TScriptNode::MouseMove(int, int) { RunEvent(seMouseMove); }

void TScriptNode::MouseEnter() {
  TSensNode::MouseEnter();
  RunEvent(seMouseOver);
}

void TScriptNode::MouseLeave() {
  TSensNode::MouseLeave();
  RunEvent(seMouseOut);
}

namespace {
// Button 0 is left, 1 right and 2 middle. For another number any becomes false and the returned
// event must be ignored.
TScriptEvent ButtonEvent(int button, TScriptEvent left, TScriptEvent middle, TScriptEvent right, bool& any) {
  any = true;
  if (button == 0) return left;
  if (button == 2) return middle;
  if (button == 1) return right;
  any = false;
  return left;
}
}  // namespace

bool TScriptNode::MouseDown(int x, int y, int button) {
  TSensNode::MouseDown(x, y, button);
  // The general script runs first, then the one for the button: the right button runs ONMOUSEDOWN
  // and then ONRMOUSEDOWN. Either one makes the press handled.
  bool handled = RunEvent(seMouseDown);
  bool known = false;
  TScriptEvent own = ButtonEvent(button, seLMouseDown, seMMouseDown, seRMouseDown, known);
  if (known && RunEvent(own)) handled = true;
  return handled;
}

bool TScriptNode::MouseUp(int x, int y, int button) {
  // The base class raises the click, so ONMOUSECLICK or ONMOUSEDBLCLICK runs before ONMOUSEUP and
  // the button's own script. The click script does not count towards handled.
  TSensNode::MouseUp(x, y, button);
  bool handled = RunEvent(seMouseUp);
  bool known = false;
  TScriptEvent own = ButtonEvent(button, seLMouseUp, seMMouseUp, seRMouseUp, known);
  if (known && RunEvent(own)) handled = true;
  return handled;
}

void TScriptNode::Click(int, int, int) { RunEvent(seMouseClick); }
void TScriptNode::DblClick(int, int, int) { RunEvent(seMouseDblClick); }

bool TScriptNode::KeyDown(int key) {
  if (key != keyCode_ || events_[seKeyDown].empty()) return false;
  // The mask must be equal, not merely contained, so an extra modifier reported by iTools blocks
  // the key. A false result lets DispatchKey go on to the children.
  if (!iTools || keyMask_ != iTools->GetModifierKeys()) return false;
  RunEvent(seKeyDown);
  return true;
}

bool TScriptNode::KeyUp(int key) {
  if (key != keyCode_ || events_[seKeyUp].empty()) return false;
  // The modifiers are compared as they are at the release, not as they were at the press.
  if (!iTools || keyMask_ != iTools->GetModifierKeys()) return false;
  RunEvent(seKeyUp);
  return true;
}

void TScriptNode::Tick(int dt) {
  // Counts tick time down and runs the script when it is used up: from 100 with steps of 40 it
  // goes 60, 20, -20, then restarts at the full tickTime_, dropping the 20 left over. A countdown
  // already at 0 or below runs the script on every call.
  if (tickCountdown_ > 0) {
    tickCountdown_ -= dt;
    if (tickCountdown_ > 0) return;
    // Restarted before the script runs, so a script that changes the timing is not overwritten
    // afterwards.
    tickCountdown_ = tickTime_;
  }
  RunEvent(seTick);
}

// ---------------------------------------------------------------- THotKeyNode

void THotKeyNode::SetHotKey(const std::string& text) {
  hotKey_ = text;
  keyMask_ = 0;
  std::string rest = plat::Cp1251UpperStr(text);
  // A modifier standing alone is both key and mask: "LSHIFT" gives code 42 with bits 0x60, as the
  // modifier reads as held while its own key is down. Other single words add no bits.
  if (rest.find('+') == std::string::npos) keyMask_ |= HotKeyModifierBits(rest);
  for (size_t plus; (plus = rest.find('+')) != std::string::npos;) {
    const uint8_t bits = HotKeyModifierBits(rest.substr(0, plus));
    // Every word before a plus must be a modifier. The early return leaves keyCode_ as it was,
    // with the bits gathered so far in keyMask_.
    if (!bits) {
      InterfaceError("THotKeyNode.SetHotKey fault - wrong param: " + rest, 2);
      return;
    }
    keyMask_ |= bits;
    rest.erase(0, plus + 1);
  }
  // Reached by an empty text or one that ends in a plus, such as "LCTRL+". No name in the table
  // has the code -1.
  if (rest.empty()) {
    keyCode_ = -1;
    return;
  }
  const int code = HotKeyNameToCode(rest);
  // -2 marks an unknown name, which leaves the earlier key code in place.
  if (code != -2) keyCode_ = code;
}

void THotKeyNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<THotKeyNode>(*this, dest);
  TScriptNode::AssignTo(dest);
  // Runs after the base class has copied code and mask, so the values worked out from the text
  // win; where the last word names no known key, the copied code stays.
  d->SetHotKey(hotKey_);
}

bool THotKeyNode::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "HOTKEY") {
    // A faulty text is reported inside SetHotKey, so the keyword counts as handled either way.
    SetHotKey(value);
    return true;
  }
  return TScriptNode::SetProperty(keyword, value);
}

bool THotKeyNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "HOTKEY") {
    value = hotKey_;
    return true;
  }
  return TScriptNode::GetProperty(keyword, value);
}
