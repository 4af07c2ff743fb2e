/*
 * Keeps stacked lists of picture rows that scripts fill and empty through properties such as ADD
 * and REMOVE. A list stands on its foot control and grows upwards; each change of rows ends in
 * Refresh, which picks the row pictures, places the list and passes the refresh on to the list
 * above it. Object lists tie rows to game objects and fill their parts, and the target list also
 * steps the player's selection through them. The mission list shows text rows instead, lights an
 * indicator while a row flashes and drops finished missions once the flash is over.
 */
#include "mission/HudLists.h"

#include <exception>

#include "game/BaseGameObject.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"
#include "interface/DeskTop.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_PolygonNode.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudIndicator.h"
#include "mission/HudLayer.h"
#include "platform/win/text.h"

namespace {
bool Alive(const TSimpleNode* node) { return node && !node->IsReleased(); }

// A control anywhere on the screen, through the desktop's lookup when there is one; a
// miss is reported with the keyword that named it.
TSimpleNode* Control(TSimpleNode* from, const char* keyword, const std::string& name) {
  uint8_t flag = 0;
  TSimpleNode* node = DeskTop ? DeskTop->GetChild(flag, name, false) : from->FindControl(name, false);
  if (!node) InterfaceError(std::string("TListNode.Refresh fault: ") + from->Name() + ", " + keyword + " " + name + " not found", 1);
  return node;
}

// A part below a new row; a missing one is reported and passed by.
TSimpleNode* Part(TSimpleNode* row, const char* name) {
  int failed = 0;
  TSimpleNode* part = row->ChildByName(name, false, failed);
  if (!part) InterfaceError(std::string("TListNode.AddItem fault: control not found - ") + name + " in " + row->Name(), 1);
  return part;
}

// Objects released or marked deleted count as none, so callers need only one null test before
// using the result.
TBaseGameObject* BoundObject(const TObjectNode* row) {
  IEngineObject* bound = row ? row->GetObject() : nullptr;
  auto* object = bound ? dynamic_cast<TBaseGameObject*>(bound->GetSelf()) : nullptr;
  return object && !object->IsReleased() && !object->IsDeleted() ? object : nullptr;
}

// A screen without the panel lights nothing; a light the panel does not have is named in
// a message (not the panel's own fault, which would end the game over a script's typo).
void PanelLight(const std::string& control, bool on) {
  if (!DeskTop) return;
  uint8_t flag = 0;
  auto* panel = dynamic_cast<TIndicator*>(DeskTop->GetChild(flag, "IndicatorArray", false));
  if (!panel) return;
  int failed = 0;
  if (!panel->ChildByName(control, false, failed)) {
    // Reported only when lighting, so the later switching off of the same wrong name does not
    // repeat the message.
    if (on) InterfaceError("TMissionList fault: IndicatorArray has no light " + control, 1);
    return;
  }
  if (on) panel->TurnOnByName(control);
  else panel->TurnOffByName(control);
}

// Every mission light goes through this pointer, so replacing it redirects them all; it is never
// null, as the setter puts PanelLight back for a null argument.
TMissionLightSwitch g_light = PanelLight;

// A row's font size: labels keep it to themselves (their getter answers "--").
struct LabelFont : TLabelNode {
  // Naming the member through the derived struct satisfies the access rule, while the resulting
  // pointer to member applies to a plain label.
  static int32_t Of(const TLabelNode& label) { return label.*(&LabelFont::fontSize_); }
};

// An empty indicator name lights nothing.
void Light(const std::string& control, bool on) {
  if (!control.empty()) g_light(control, on);
}
}  // namespace

void SetMissionLightSwitch(TMissionLightSwitch fn) { g_light = fn ? fn : PanelLight; }

// ---------------------------------------------------------------- TListNode

namespace {
// A row is a live picture child; anything else a script hangs under a list is passed by.
TImageNode* AsRow(TSimpleNode* child) { return Alive(child) ? dynamic_cast<TImageNode*>(child) : nullptr; }
}  // namespace

int TListNode::RowCount() {
  int n = 0;
  for (int i = 0; i < ChildCount(); ++i)
    if (AsRow(GetChild(i))) ++n;
  return n;
}

TImageNode* TListNode::Row(int index) {
  // The index counts rows, not children: for Row(1) the first row lowers it to 0 and the second is
  // returned. A negative index or one past the end gives nullptr.
  for (int i = 0; i < ChildCount(); ++i)
    if (TImageNode* row = AsRow(GetChild(i)); row && index-- == 0) return row;
  return nullptr;
}

TImageNode* TListNode::MakeRow(const std::string& name, bool bind) {
  // Counted before the new child exists, so it is both the number of rows above the new one and
  // its place in the stack.
  const int before = RowCount();
  if (before >= kMaxRows) {
    InterfaceError("TListNode.AddItem fault: " + Name() + " holds " + std::to_string(kMaxRows) +
                       " rows already, ADD " + name + " refused",
                   1);
    return nullptr;
  }
  TBaseGameObject* object = nullptr;
  // Mission rows come with bind false and need no game object. With bind true an empty name still
  // makes a row, just without an object.
  if (bind && !name.empty()) {
    object = GameObjectsList ? GameObjectsList->findChild(name) : nullptr;
    if (!object || object->IsReleased() || object->IsDeleted()) {
      InterfaceError("TListNode.AddItem fault: " + Name() + ", no game object " + name + " in obj", 1);
      return nullptr;
    }
  }
  // Read from the first row before creating the new one; an empty list gives 0, which puts its
  // first row at the top.
  const int height = before > 0 ? Row(0)->Height() : 0;
  TSimpleNode* node = nullptr;
  // The class name comes from a script, so a failure to create it is turned into a message and the
  // list stays as it was.
  try {
    node = CreateChild(childClass_, childPattern_, false);
  } catch (const std::exception& e) {
    InterfaceError("TListNode.AddItem fault: " + Name() + ", CHILDCLASS " + childClass_ + ": " + e.what(), 1);
    return nullptr;
  }
  if (!node) return nullptr;
  auto* row = dynamic_cast<TImageNode*>(node);
  if (!row) {
    InterfaceError("TListNode.AddItem fault: " + Name() + ", CHILDCLASS " + childClass_ + " makes no picture row", 1);
    // Calls the base version directly, since the overridden one would restack and refresh the list
    // for a child that never became a row.
    TSimpleNode::RemoveChild(node);
    node->SetParent(nullptr);
    node->Release();
    return nullptr;
  }
  // Assumes rows of equal height: with three rows of 20 the new one starts at 60. TMissionList
  // places its rows again because their heights differ.
  row->SetTop(height * before);
  if (object) row->SetObject(object);
  row->SetName(prefix_ + name);
  row->SetTicked(true);
  row->SetProperty("FLASHTIME", std::to_string(addTime_));
  row->StartFlash();
  return row;
}

TImageNode* TListNode::AddItem(const std::string& name) {
  TImageNode* row = MakeRow(name, true);
  // The new row is now the last one, so the foot picture must move to it and the list must rise by
  // one row.
  if (row) Refresh();
  return row;
}

TSimpleNode* TListNode::FindItem(const std::string& name) {
  int failed = 0;
  return ChildByName(prefix_ + name, true, failed);
}

void TListNode::Restack() {
  int top = 0;
  for (int i = 0; i < ChildCount(); ++i) {
    TImageNode* row = AsRow(GetChild(i));
    if (!row) continue;
    // Uses each row's own height, so uneven rows close up without gaps: heights 20, 35 and 20 give
    // tops 0, 20 and 55.
    row->SetTop(top);
    top += row->Height();
  }
}

void TListNode::RemoveChild(TSimpleNode* node) {
  TLabelNode::RemoveChild(node);
  // A list that is itself being released only lets the child go; laying out the rest would be
  // pointless work on a dying control.
  if (IsReleased()) return;
  Restack();
  Refresh();
}

// The row leaves the list first, which closes the gap and refreshes, and is released last. The
// pointer must not be used afterwards.
void TListNode::DropRow(TSimpleNode* row) {
  RemoveChild(row);
  row->SetParent(nullptr);
  row->Release();
}

TRectNode* TListNode::Foot() {
  // Looked up on first need, not when the property is set, so a list may name a control created
  // after it. The flag is set before the search, so a miss is reported once and not at every
  // Refresh.
  if (!footLooked_ && !footName_.empty()) {
    footLooked_ = true;
    TSimpleNode* node = Control(this, "FOOTCONTROL", footName_);
    if (node && !dynamic_cast<TRectNode*>(node))
      InterfaceError("TListNode.Refresh fault: FOOTCONTROL " + footName_ + " has no place", 1);
    foot_.Set(dynamic_cast<TRectNode*>(node));
  }
  return foot_.As<TRectNode>();
}

TListNode* TListNode::Head() {
  // Works as Foot does, but accepts only another list, because Refresh is called on it.
  if (!headLooked_ && !headName_.empty()) {
    headLooked_ = true;
    TSimpleNode* node = Control(this, "HEADCONTROL", headName_);
    if (node && !dynamic_cast<TListNode*>(node))
      InterfaceError("TListNode.Refresh fault: HEADCONTROL " + headName_ + " is no list", 1);
    head_.Set(dynamic_cast<TListNode*>(node));
  }
  return head_.As<TListNode>();
}

void TListNode::Refresh() {
  // The guard ends rings of lists: if A has head B and B has head A, refreshing A refreshes B,
  // whose call back into A returns here.
  if (refreshing_ || IsReleased()) return;
  const int count = RowCount();
  int n = 0;
  for (int i = 0; i < ChildCount(); ++i) {
    TImageNode* row = AsRow(GetChild(i));
    if (!row) continue;
    // Only the last row carries the foot picture with its own height; a row that was last before
    // gets the body picture back.
    if (++n == count) {
      row->SetImage(footImage_);
      row->SetImageHeight(footImageHeight_);
    } else {
      row->SetImage(bodyImage_);
      row->SetImageHeight(row->Height());
    }
  }
  // An empty list takes no room: the list on it then stands on its own foot.
  if ((count > 0) != Visible()) SetVisible(count > 0);
  if (TRectNode* foot = Foot()) {
    // A hidden foot list has no rows and takes no room, so its own foot is used as the base
    // instead.
    int y = foot->Top();
    if (!foot->Visible())
      if (auto* below = dynamic_cast<TListNode*>(foot))
        if (TRectNode* under = below->Foot()) y = under->Top();
    const int height = count > 0 ? Row(0)->Height() : 0;
    // The last row counts with the foot picture's height and the others with the row height. With
    // foot top 400, distance 5, foot picture 30 and three rows of 20, the top is 400 - 5 - 30 - 40
    // = 325.
    SetTop(y - footDistance_ - footImageHeight_ - height * (count - 1));
  }
  // The head list stands on this one, so it has to be placed again after this list has moved or
  // vanished.
  if (TListNode* head = Head()) {
    refreshing_ = true;
    head->Refresh();
    refreshing_ = false;
  }
}

void TListNode::ExeMethod(const std::string& name) {
  if (name == "CLEAR") {
    ClearChildren();
    Refresh();
  } else if (name == "REFRESH") {
    Refresh();
  } else {
    TLabelNode::ExeMethod(name);
  }
}

void TListNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TListNode>(*this, dest);
  TLabelNode::AssignTo(dest);
  // Only the recipe for rows and their pictures is copied here; the foot and head names are not,
  // so the target keeps its own neighbours.
  d->childPattern_ = childPattern_;
  d->childClass_ = childClass_;
  d->prefix_ = prefix_;
  d->bodyImage_ = bodyImage_;
  d->footImage_ = footImage_;
  d->footImageHeight_ = footImageHeight_;
}

bool TListNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    // ADD and REMOVE are actions in the form of properties and take effect at once. CHILDCLASS,
    // CHILDPATTERN, PREFIX and ADDTIME must therefore be set before the ADD that is to use them.
    if (keyword == "ADDTIME") addTime_ = NodeIntValue(value);
    else if (keyword == "COMPLETETIME") completeTime_ = NodeIntValue(value);
    else if (keyword == "CHILDPATTERN") childPattern_ = value;
    else if (keyword == "CHILDCLASS") childClass_ = value;
    else if (keyword == "PREFIX") prefix_ = value;
    else if (keyword == "ADD") AddItem(value);
    else if (keyword == "REMOVE") {
      // The prefix is put on again as in MakeRow, so scripts use the bare name. Changing PREFIX
      // later leaves earlier rows under their old names.
      const int at = IndexOfChild(prefix_ + value);
      if (at < 0) InterfaceError("TListNode.SetProperty fault: " + Name() + " has no row " + prefix_ + value, 1);
      else DropRow(GetChild(at));
    } else if (keyword == "SELECT") FindItem(value);
    else if (keyword == "BODYIMAGE") bodyImage_ = value;
    else if (keyword == "FOOTIMAGE") footImage_ = value;
    else if (keyword == "FOOTIMAGEHEIGHT") footImageHeight_ = NodeIntValue(value);
    else if (keyword == "FOOTCONTROL") {
      // Forgets the old control and allows a new search, which happens at the next Refresh.
      footName_ = value;
      footLooked_ = false;
      foot_.Set(nullptr);
    } else if (keyword == "HEADCONTROL") {
      headName_ = value;
      headLooked_ = false;
      head_.Set(nullptr);
    } else if (keyword == "FOOTDISTANCE") footDistance_ = NodeIntValue(value);
    else return TLabelNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault(FaultPrefix(), Name(), keyword, value);
    return false;
  }
  return true;
}

// Answers each keyword with empty text and success, so the list's settings cannot be read back
// this way.
bool TListNode::GetProperty(const std::string&, std::string& value) {
  value.clear();
  return true;
}

// ---------------------------------------------------------------- TObjectList

TImageNode* TObjectList::AddItem(const std::string& name) {
  TImageNode* row = TListNode::AddItem(name);
  if (!row) return nullptr;
  // The base class has already checked and bound the object; it is null here only for a row
  // without a name or an object gone since.
  TBaseGameObject* object = BoundObject(row);
  const Parts parts = PartNames();
  TSimpleNode* flash = Part(row, parts.flash);
  if (auto* panel = dynamic_cast<TFlashNode*>(flash)) panel->StartFlash();
  if (auto* text = dynamic_cast<TLabelNode*>(Part(row, parts.text))) {
    TBaseGameObject* shown = object ? object->findChild("name") : nullptr;
    text->SetText(shown ? shown->stringValue() : std::string());
  }
  if (TSimpleNode* bar = Part(row, parts.bar); bar && object)
    bar->SetPropertyText("OBJPOINTER", std::to_string(object->ObjectId()));
  // The derived list adds its own touches inside the flash panel, so without that panel there is
  // nothing to decorate. The object may be null.
  if (flash) Decorate(flash, object);
  return row;
}

bool TObjectList::SetProperty(const std::string& keyword, const std::string& value) {
  // These lists select nothing by name.
  if (keyword == "SELECT") return true;
  return TListNode::SetProperty(keyword, value);
}

// ---------------------------------------------------------------- TTargetList

void TTargetList::Decorate(TSimpleNode* flashPanel, TBaseGameObject* object) {
  int failed = 0;
  auto* icon = dynamic_cast<TImageNode*>(flashPanel->ChildByName("TargetIcon", false, failed));
  if (!icon) {
    InterfaceError("TListNode.AddItem fault: control not found - TargetIcon in " + flashPanel->Name(), 1);
    return;
  }
  TBaseGameObject* listIcon = object ? object->findChild("list_icon") : nullptr;
  icon->SetImage(listIcon ? listIcon->stringValue() : std::string("???"));
  icon->SetImageColor(iconColour_);
}

void TTargetList::SelectNext() {
  const int count = RowCount();
  if (count == 0) return;
  // Advances before choosing and wraps at the end: with three rows, 2 becomes 3 and then 0. The
  // test also brings the index back into range after rows were removed.
  if (++current_ >= count) current_ = 0;
  auto* row = dynamic_cast<TObjectNode*>(Row(current_));
  TBaseGameObject* object = BoundObject(row);
  THudHooks* hud = Hud();
  // Goes through the marker layer, so the rule about invisible objects and the lock sound apply
  // here too. A row whose object is gone uses up its turn without changing the selection.
  if (TAHLayer* layer = hud ? hud->Layer() : nullptr; layer && object) layer->SelectObject(object);
}

void TTargetList::ExeMethod(const std::string& name) {
  if (name == "SELECTNEXT") SelectNext();
  else TObjectList::ExeMethod(name);
}

bool TTargetList::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "ICONCOLOR") {
    // Applies to icons made from now on; rows already in the list keep their colour.
    iconColour_ = TPolygonNode::ReadColor(value);
    return true;
  }
  return TObjectList::SetProperty(keyword, value);
}

// ---------------------------------------------------------------- TMissionList

TMissionList::TMissionList() : missionText_(W1251("Новое задание")) {}

TImageNode* TMissionList::AddItem(const std::string& name) {
  const int count = RowCount();
  TImageNode* previous = count > 0 ? Row(count - 1) : nullptr;
  // Passes bind false, so the mission name is only a row name and is not looked up among the game
  // objects.
  TImageNode* made = MakeRow(name, false);
  if (!made) return nullptr;
  auto* row = dynamic_cast<TLabelNode*>(made);
  // CHILDCLASS may make a picture row that is no label; such a row is taken out again before any
  // light is switched.
  if (!row) {
    InterfaceError("TMissionList.AddItem fault: " + Name() + ", a row of " + made->ClassName() + " shows no text", 1);
    DropRow(made);
    return nullptr;
  }
  row->SetText(missionText_);
  // Must follow SetText, because the line count depends on the text. A font size of 12 and three
  // lines give (12 + 2) * 3 = 42.
  row->SetHeight((LabelFont::Of(*row) + 2) * row->LineCount());
  // Replaces the place MakeRow computed from equal heights: a previous row at 42 with height 28
  // puts this one at 70.
  row->SetTop(previous ? previous->Top() + previous->Height() : 0);
  Light(addLight_, true);
  // Without drop the end of the flash puts out the light but leaves the mission in the list.
  Watch(row, addLight_, false);
  Refresh();
  return row;
}

void TMissionList::Watch(TSimpleNode* row, const std::string& light, bool drop) {
  // One watch per row and light: a script repeating the mark adds nothing.
  for (auto& w : lit_)
    if (w->row.Get() == row && w->light == light) {
      // Once a watch is to drop its row, a later plain watch cannot take that back.
      w->drop = w->drop || drop;
      return;
    }
  auto w = std::make_unique<TLitRow>();
  w->row.Set(row);
  w->light = light;
  w->drop = drop;
  lit_.push_back(std::move(w));
}

void TMissionList::Mark(const std::string& name, const std::string& light) {
  auto* row = dynamic_cast<TFlashNode*>(FindItem(name));
  // The search can reach below the rows, so only a direct child of this list is accepted; an
  // unknown name is ignored.
  if (!row || row->Parent() != this) return;
  row->SetProperty("FLASHTIME", std::to_string(completeTime_));
  // The row stays in the list while it flashes; Tick removes it when the flash ends.
  row->StartFlash();
  Light(light, true);
  Watch(row, light, true);
}

void TMissionList::MarkComplete(const std::string& name) { Mark(name, completeLight_); }
void TMissionList::MarkFailed(const std::string& name) { Mark(name, failedLight_); }

void TMissionList::Tick(int dt) {
  TListNode::Tick(dt);
  // A row's flash has ended (or the row is gone): its light goes out, and a completed or
  // failed row leaves the list.
  for (size_t i = 0; i < lit_.size();) {
    TLitRow& w = *lit_[i];
    // The link gives null once the row is gone, so a row removed by REMOVE or CLEAR still gets its
    // light put out here.
    auto* row = w.row.As<TFlashNode>();
    if (row && row->Flashing()) {
      ++i;
      continue;
    }
    Light(w.light, false);
    // The parent test leaves alone a row that has meanwhile left this list.
    if (row && w.drop && row->Parent() == this) DropRow(row);
    // The index stays where it is, because the next entry moves into this slot.
    lit_.erase(lit_.begin() + std::ptrdiff_t(i));
  }
}

// The light names are read when a row is added or marked, so the MSGID properties must be set
// before that.
bool TMissionList::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "MISSIONTEXT") missionText_ = value;
  else if (keyword == "ADD_MSGID") addLight_ = value;
  else if (keyword == "COMPLETE_MSGID") completeLight_ = value;
  else if (keyword == "FAILED_MSGID") failedLight_ = value;
  else if (keyword == "MISSIONCOMPLETE") MarkComplete(value);
  else if (keyword == "MISSIONFAILED") MarkFailed(value);
  else return TListNode::SetProperty(keyword, value);
  return true;
}
