/*
 * Makes the markers that stand for game objects on three desktop layers, and turns targeting
 * commands into the player's selection. Upload must run first, since adding and listing both work
 * through the layer links it sets. Adding a marker creates it from a pattern, ties it and its
 * parts to the object's identifier, and for ships and waypoints hooks a click script that selects
 * by marker name. Most targeting commands rebuild a list sorted by distance, pick a marker by
 * their own rule and pass its object to SelectObject, which refuses what may not be selected.
 */
#include "mission/HudLayer.h"

#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ShipAI.h"
#include "interface/DeskTop.h"
#include "interface/iTools.h"
#include "interface/ICursor.h"
#include "mission/Hud.h"
#include "mission/HudMarkers.h"
#include "mission/Player.h"
#include "platform/win/text.h"

namespace {
// An object already released counts as missing, so no marker is made for it.
TBaseGameObject* ObjectById(uint32_t id) {
  auto* o = FindById<TEngineObject>(id);
  return o && !o->IsReleased() ? dynamic_cast<TBaseGameObject*>(o) : nullptr;
}

TSimpleNode* Below(TSimpleNode* under, const char* name) {
  if (!under) return nullptr;
  int failed = 0;
  return under->ChildByName(name, true, failed);
}

// The object's "name" parameter as text, or "".
std::string DisplayName(TBaseGameObject* object) {
  TBaseGameObject* name = object ? object->findChild("name") : nullptr;
  return name ? name->stringValue() : std::string();
}

bool OnScreen(const TAHSelector* m) { return m->State() == TAHSelector::kFrame || m->State() == TAHSelector::kActiveFrame; }

// Measured from the marker's Left and Top, with the fraction cut off: offsets of 3 and 4 give 5,
// and 5.9 also counts as 5. Markers that close therefore tie.
int CentreDistance(const TAHSelector* m) {
  const double dx = double(hud::kCentreX - m->Left()), dy = double(hud::kCentreY - m->Top());
  return int(std::sqrt(dx * dx + dy * dy));
}
}  // namespace

TAHLayer::TAHLayer() {
  enemyList_.reserve(64);
  friendList_.reserve(64);
  allList_.reserve(128);
}

void TAHLayer::Upload() {
  enemyIndex_ = friendIndex_ = 0;
  uint8_t flag = 0;
  // Without a desktop the links are set to null; adding is then reported and refused, and the
  // lists come out empty.
  waypoints_.Set(DeskTop ? DeskTop->GetChild(flag, "WaypointAHLayer", true) : nullptr);
  friends_.Set(DeskTop ? DeskTop->GetChild(flag, "FriendAHLayer", true) : nullptr);
  enemies_.Set(DeskTop ? DeskTop->GetChild(flag, "EnemyAHLayer", true) : nullptr);
}

// ---------------------------------------------------------------- adding markers

TAHSelector* TAHLayer::AddMarker(TSimpleNode* layer, const char* className, const char* pattern, uint32_t id,
                                 const char* nameSuffix) {
  // Object and layer are both checked before anything is created, so these failures leave no
  // half-made marker on the screen.
  TBaseGameObject* object = ObjectById(id);
  if (!object) {
    InterfaceError(std::string("TAHLayer.Add fault: no object with the identifier ") + std::to_string(id), 1);
    return nullptr;
  }
  if (!layer) {
    InterfaceError(std::string("TAHLayer.Add fault: no marker layer for ") + className, 1);
    return nullptr;
  }
  auto* marker = dynamic_cast<TAHSelector*>(layer->CreateChild(className, pattern, false));
  if (!marker) return nullptr;
  marker->SetPropertyText("OBJPOINTER", std::to_string(id));
  // This name is the key for selecting: the click script writes it to player.selected and Select
  // looks a marker up by it.
  marker->SetName(object->Name() + nameSuffix);
  // Has to come before the return, because the callers go straight on to ask for the marker's
  // frames.
  marker->BindFrames();
  return marker;
}

// Adds to the frame's mouse-down script instead of replacing it, so whatever the pattern put there
// still runs first.
void TAHLayer::AddSelectScript(TAHSelector* marker) {
  TMegaButton* frame = marker->HelperFrame();
  if (!frame) return;
  // The name is a Lua string literal whatever characters it holds.
  const std::string script =
      frame->EventText(seMMouseDown) + " setVar(\"player.selected\", " + LuaQuote(marker->Name()) + ") ";
  frame->SetPropertyText("ONMMOUSEDOWN", script);
}

// A pattern may lack the part; it is then passed by without a message.
void TAHLayer::BindObject(TSimpleNode* under, const char* name, uint32_t id) {
  if (TSimpleNode* node = Below(under, name)) node->SetPropertyText("OBJPOINTER", std::to_string(id));
}

void TAHLayer::SetNameText(TAHSelector* marker) {
  if (TMegaButton* active = marker->ActiveFrame()) {
    active->SetText(DisplayName(marker->GameObject()));
    active->SetTextTop(-15);
  }
}

bool TAHLayer::AddWaypoint(uint32_t id) {
  TAHSelector* m = AddMarker(WaypointLayer(), "TAHWaypoint", "TWPHelper", id, "");
  if (!m) return false;
  BindObject(m->ActiveFrame(), "W_Distance", id);
  AddSelectScript(m);
  return true;
}

bool TAHLayer::AddShipWaypoint(uint32_t id) {
  // The suffix keeps this marker apart from a plain waypoint of the same object: an object named
  // base gives base and base_cp.
  TAHSelector* m = AddMarker(WaypointLayer(), "TAHWaypoint", "TWPHelper", id, "_cp");
  if (!m) return false;
  if (TMegaButton* active = m->ActiveFrame()) active->SetText(DisplayName(m->GameObject()));
  BindObject(m->ActiveFrame(), "W_Distance", id);
  AddSelectScript(m);
  return true;
}

bool TAHLayer::AddNeutral(uint32_t id) {
  // Neutrals share the friend layer, so NextFriend and CentralObject reach them in the same way as
  // friends.
  TAHSelector* m = AddMarker(FriendLayer(), "TShipHelper", "TNSHelper", id, "");
  if (!m) return false;
  AddSelectScript(m);
  SetNameText(m);
  for (const char* part : {"Durability", "Armor", "F_Distance", "F_Speed"}) BindObject(m->ActiveFrame(), part, id);
  return true;
}

bool TAHLayer::AddEnemy(uint32_t id) {
  TAHSelector* m = AddMarker(EnemyLayer(), "TEnemyShipHelper", "TESHelper", id, "");
  if (!m) return false;
  AddSelectScript(m);
  SetNameText(m);
  for (const char* part : {"Durability", "Armor", "Shield", "e_Distance"}) BindObject(m->ActiveFrame(), part, id);
  BindObject(m->ActivePointer(), "APE_Distance", id);
  return true;
}

bool TAHLayer::AddFriend(uint32_t id) {
  TAHSelector* m = AddMarker(FriendLayer(), "TShipHelper", "TFSHelper", id, "");
  if (!m) return false;
  AddSelectScript(m);
  SetNameText(m);
  for (const char* part : {"Durability", "Armor", "Shield", "F_Distance", "F_Speed"})
    BindObject(m->ActiveFrame(), part, id);
  BindObject(m->ActivePointer(), "APF_Distance", id);
  BindObject(m->HelperFrame(), "TargetedCounter", id);
  return true;
}

bool TAHLayer::AddFriendMine(uint32_t id) {
  // It gets no click script, but as a marker on the friend layer it still enters the lists built
  // from that layer while it is shown.
  return AddMarker(FriendLayer(), "TMineHelper", "TMineHelper", id, "") != nullptr;
}

bool TAHLayer::AddEnemyRocket(uint32_t id) {
  return AddMarker(EnemyLayer(), "TRocketHelper", "TEnemyRocketHelper", id, "") != nullptr;
}

// ---------------------------------------------------------------- choosing

void TAHLayer::BuildSortedList(std::vector<TAHSelector*>& list, TSimpleNode* layer, bool all) {
  // The list holds plain pointers that do not own the markers, so each command rebuilds it before
  // use; do not keep its contents from one command to the next.
  list.clear();
  if (!layer) return;
  for (int i = 0; i < layer->ChildCount(); ++i) {
    auto* m = dynamic_cast<TAHSelector*>(layer->GetChild(i));
    if (!m || m->IsReleased() || !m->Visible() || m->State() == TAHSelector::kHidden) continue;
    if (!all && !OnScreen(m)) continue;
    // Insertion sort that steps past equal distances, so ties keep the layer's order: 5, 3, 5
    // becomes 3, then the first 5, then the second.
    size_t at = 0;
    while (at < list.size() && list[at]->Distance() <= m->Distance()) ++at;
    list.insert(list.begin() + std::ptrdiff_t(at), m);
  }
}

bool TAHLayer::IsSelectable(TBaseGameObject* object) {
  if (!object) return false;
  // Only objects of exactly this class are tested for invisibility, which also makes the
  // static_cast below valid. Objects of derived or other classes are selectable as they are.
  if (typeid(*object) == typeid(TGameObject)) {
    auto* o = static_cast<TGameObject*>(object);
    if (o->Invisible() && o->Invisible()->IsInvisible()) {
      auto* ship = dynamic_cast<TGameObject*>(hud::PlayerShip());
      // An invisible object can be selected only while the player's ship has a detector whose
      // value is exactly 1.
      const bool detector = ship && ship->IsDetector() && ship->IsDetector()->value() == 1;
      if (!detector) return false;
    }
  }
  return true;
}

bool TAHLayer::SelectObject(TBaseGameObject* object) {
  if (!IsSelectable(object)) return false;
  // The sound is tied to a change of target, so choosing the present target again is silent.
  if (object != hud::Selected() && LuaMachine) LuaMachine->RunCommand("play_ex(i_sound.event_target_lock)");
  if (PlayerObj) PlayerObj->setFlyTarget(object);
  return true;
}

// Steps through the enemies one per call and sends the friend cycle back to its start. The index
// is a place in the freshly sorted list, not a fixed ship, so movement between calls can change
// who comes next. With three enemies it takes 0, 1, 2, then 3 is past the end and wraps to 0.
void TAHLayer::NextEnemy() {
  friendIndex_ = 0;
  BuildSortedList(enemyList_, EnemyLayer(), true);
  if (enemyIndex_ >= int(enemyList_.size())) enemyIndex_ = 0;
  if (enemyList_.empty()) return;
  // The index moves on only after a successful selection.
  if (SelectObject(enemyList_[size_t(enemyIndex_)]->GameObject())) ++enemyIndex_;
}

void TAHLayer::NextFriend() {
  enemyIndex_ = 0;
  BuildSortedList(friendList_, FriendLayer(), true);
  if (friendIndex_ >= int(friendList_.size())) friendIndex_ = 0;
  if (friendList_.empty()) return;
  if (SelectObject(friendList_[size_t(friendIndex_)]->GameObject())) ++friendIndex_;
}

void TAHLayer::SelectNearest(const std::vector<TAHSelector*>& list, Measure measure) {
  TBaseGameObject* best = nullptr;
  int bestMeasure = 0;
  for (TAHSelector* m : list) {
    TBaseGameObject* object = m->GameObject();
    if (!IsSelectable(object)) continue;
    const int d = measure == Measure::kCursor ? ICursor().DistanceFrom(m->Left(), m->Top()) : CentreDistance(m);
    // The first candidate is taken whatever its measure; later ones must be strictly closer. On a
    // tie the earlier marker in the list wins, which within one layer is the one nearer by
    // Distance.
    if (!best || d < bestMeasure) best = object, bestMeasure = d;
  }
  if (best) SelectObject(best);
}

void TAHLayer::NearEnemy() {
  BuildSortedList(enemyList_, EnemyLayer(), false);
  SelectNearest(enemyList_, Measure::kCursor);
  // Falls back to the cycle only when nothing at all is selected; an earlier selection that still
  // stands prevents it.
  if (!hud::Selected()) NextEnemy();
}

void TAHLayer::CentralEnemy() {
  BuildSortedList(enemyList_, EnemyLayer(), false);
  SelectNearest(enemyList_, Measure::kCentre);
}

void TAHLayer::CentralObject() {
  BuildSortedList(enemyList_, EnemyLayer(), false);
  BuildSortedList(friendList_, FriendLayer(), false);
  // Enemies go in first, so an enemy and a friend equally far from the centre resolve to the
  // enemy.
  allList_.assign(enemyList_.begin(), enemyList_.end());
  allList_.insert(allList_.end(), friendList_.begin(), friendList_.end());
  SelectNearest(allList_, Measure::kCentre);
}

void TAHLayer::NearestEnemy() {
  // Takes off-screen markers too and goes by the marker's Distance, unlike CentralEnemy, which
  // measures on the screen.
  BuildSortedList(enemyList_, EnemyLayer(), true);
  if (!enemyList_.empty()) SelectObject(enemyList_.front()->GameObject());
}

void TAHLayer::AttackingEnemy() {
  BuildSortedList(enemyList_, EnemyLayer(), true);
  TBaseGameObject* ship = hud::PlayerShip();
  if (!ship) return;
  // The list runs from near to far and the loop stops at the first match, so of several enemies
  // whose AI targets the player's ship the nearest selectable one is chosen.
  for (TAHSelector* m : enemyList_) {
    TBaseGameObject* object = m->GameObject();
    if (!IsSelectable(object)) continue;
    auto* model = dynamic_cast<TGameObjectEmptyShipAIModel*>(object->findChild("ai"));
    if (model && model->CurEnemy() && model->CurEnemy()->getValue() == ship) {
      SelectObject(object);
      return;
    }
  }
}

void TAHLayer::SelectOmega() {
  BuildSortedList(friendList_, FriendLayer(), true);
  // The name is compared in upper case, so the mark is found however its letters are written; the
  // nearest match wins.
  for (TAHSelector* m : friendList_)
    if (plat::Cp1251UpperStr(m->Name()).find("1PG") != std::string::npos) {
      SelectObject(m->GameObject());
      return;
    }
}

void TAHLayer::Select(const std::string& name) {
  if (name.empty()) {
    if (PlayerObj) PlayerObj->setFlyTarget(nullptr);
    return;
  }
  int failed = 0;
  auto* marker = dynamic_cast<TAHSelector*>(ChildByName(name, false, failed));
  if (!marker) {
    // A script's wrong name is refused; the game goes on.
    EngineError("TAHLayer.Select fault: control not found - \"" + name + "\"", "m");
    return;
  }
  // Goes straight to the player, past SelectObject: there is no invisibility test and no lock
  // sound on this path.
  if (PlayerObj) PlayerObj->setFlyTarget(marker->GameObject());
}
