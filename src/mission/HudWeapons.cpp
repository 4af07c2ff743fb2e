/*
 * Lists the guns, rocket launchers and usable item mounted on the player's ship in on-screen
 * labels, and turns selection, firing and item-use commands into game events. Upload binds the
 * screen's controls and clears the state; Update then walks the ship's slots, refills the entries
 * and styles their labels. Commands find their target through those entries, so they depend on the
 * last Update, and those that change which weapons are active call it again afterwards. Entries
 * hold object ids rather than pointers, and each id is looked up again when used, so an item
 * deleted in between is skipped.
 */
#include "mission/HudWeapons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/Slots.h"
#include "interface/DeskTop.h"
#include "interface/IE_LabelNode.h"
#include "interface/iTools.h"
#include "mission/Player.h"

namespace {

// Items inside items: deeper than this the walk stops (an item mounted in its own slots
// would otherwise never end it).
constexpr int kMaxNesting = 8;

// FireItem treats any value other than the first three as evEndUse, so a new event needs its own
// branch there.
enum ItemEvent { evEnable, evDisable, evStartUse, evEndUse };

// The node of that name as the class the panel needs, or nullptr. A node of another class
// is reported and left unbound.
template <class T>
T* Bind(TSimpleNode* node, const std::string& name) {
  // A missing control is no fault here: the entry stays unbound and the panel works without it.
  if (!node) return nullptr;
  auto* typed = dynamic_cast<T*>(node);
  if (!typed)
    InterfaceError("TGunController.Upload fault: " + name + " is a " + node->ClassName() + ", not the control the panel needs",
                   1);
  return typed;
}

template <class T>
T* DeskChild(const std::string& name) {
  uint8_t flag = 0;
  return Bind<T>(DeskTop ? DeskTop->GetChild(flag, name, true) : nullptr, name);
}

// Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. Casting a float outside the int range is
// undefined, hence the limits first; NaN and infinities give 0. As a float, 2147483647 rounds up
// to 2147483648, so the test must be >=.
int Trunc(float v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483647.0f) return -2147483647;
  return int(v);
}

// Writes only on a change, as do the colour helpers below. This one accepts a null node; the
// others need a bound one.
void SetVisible(TSensNode* node, bool on) {
  if (node && node->Visible() != on) node->SetVisible(on);
}

void SetFill(TPolygonNode* node, uint32_t colour) {
  if (node->FillColor() != colour) node->SetFillColor(colour);
}
void SetFrame(TPolygonNode* node, uint32_t colour) {
  if (node->FrameColor() != colour) node->SetFrameColor(colour);
}
void SetTextColour(TLabelNode* node, uint32_t colour) {
  if (node->TextColor() != colour) node->SetTextColor(colour);
}
// Compares whole percents rather than the raw colour, so the colour part of the fill plays no role
// in the test.
void SetFillAlpha(TPolygonNode* node, int percent) {
  if (TPolygonNode::AlphaPercent(node->FillColor()) != percent) node->SetFillAlpha(percent);
}

// "[" + count + "] " as the label's wide-text segment: four hexadecimal digits per
// character, all of them plain ASCII here.
void AppendWide(std::string& out, const char* text) {
  // For example "[5] " becomes @005B0035005D0020@.
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '@';
  for (const char* c = text; *c; ++c) {
    // Through unsigned char the value stays within 0..255, which keeps both digit indexes within
    // 0..15.
    const unsigned u = static_cast<unsigned char>(*c);
    out += "00";
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  out += '@';
}

// An item without the parameter, or with one that is not a string parameter, gets an empty name.
const std::string& ShortName(TGameItem* item) {
  static const std::string kKey = "shortName";
  static const std::string kNone;
  auto* name = dynamic_cast<TGameObjectStringParam*>(item->findChild(kKey));
  return name ? name->value() : kNone;
}

}  // namespace

// ---------------------------------------------------------------- binding

void TGunController::Upload() {
  static const char* const kGun = "Gun_";
  static const char* const kRocket = "Rocket_";
  for (int pass = 0; pass < 2; ++pass) {
    TEntry* entries = pass == 0 ? guns_ : rockets_;
    const std::string base = pass == 0 ? kGun : kRocket;
    for (int n = 0; n < kEntries; ++n) {
      TEntry& e = entries[n];
      auto* node = DeskChild<TLabelNode>(base + std::to_string(n));
      e.node.Set(node);
      e.bar.Set(DeskChild<TImageNode>(base + "Bar_" + std::to_string(n)));
      // The place the screen gave the label. Align moves labels later, so the original tops must
      // be kept here for it to choose from.
      e.top = node ? node->Top() : 0;
      e.active = false;
      e.item = e.slot = 0;
      e.fraction = 0;
      // With no remembered label the next SetLabelText writes in any case, even if the cached text
      // happens to match; the newly bound label may show something else.
      e.textOn = nullptr;
      e.text.reserve(64);
    }
  }
  styleOn_.Set(DeskChild<TLabelNode>("dataWeaponOn"));
  styleOff_.Set(DeskChild<TLabelNode>("dataWeaponOff"));
  uint8_t flag = 0;
  TSimpleNode* panel = DeskTop ? DeskTop->GetChild(flag, "Items_Panel_Left", true) : nullptr;
  for (int i = 0; i < kItems; ++i) {
    TItemEntry& e = items_[i];
    // Item controls are numbered from 1, unlike the guns and rockets: entry 0 is LItems_1 with
    // LItems_1_count.
    const std::string name = "LItems_" + std::to_string(i + 1);
    int failed = 0;
    e.node.Set(panel ? Bind<TImageNode>(panel->ChildByName(name, true, failed), name) : nullptr);
    failed = 0;
    e.count.Set(panel ? Bind<TLabelNode>(panel->ChildByName(name + "_count", true, failed), name + "_count") : nullptr);
    e.item = e.slot = 0;
    e.textOn = nullptr;
    e.text.reserve(32);
  }
  scratch_.reserve(128);
  // With zero counts and no current item, the commands find nothing to act on until Update has
  // listed the ship.
  gunCount_ = rocketCount_ = 0;
  currentItem_ = -1;
  selectedGun_ = selectedRocket_ = -1;
  shooting_ = false;
  nestingReported_ = false;
}

// ---------------------------------------------------------------- helpers

TGameItem* TGunController::ItemOf(uint32_t id) {
  // Id 0 stands for no item, and an item already marked deleted counts as gone though it can still
  // be found.
  auto* item = id ? FindById<TGameItem>(id) : nullptr;
  return item && !item->IsDeleted() ? item : nullptr;
}

// Entries at or past the count may still hold ids from an earlier Update, so the count is checked
// as well as the range.
TGameItem* TGunController::GunItem(int i) const { return InRange(i) && i < gunCount_ ? ItemOf(guns_[i].item) : nullptr; }

TGameItem* TGunController::RocketItem(int i) const {
  return InRange(i) && i < rocketCount_ ? ItemOf(rockets_[i].item) : nullptr;
}

void TGunController::FireItem(uint32_t id, int event) {
  TGameItem* item = ItemOf(id);
  if (!item) return;
  TGameEvent* e = event == evEnable    ? item->OnEnable()
                  : event == evDisable ? item->OnDisable()
                  : event == evStartUse ? item->OnStartUse()
                                        : item->OnEndUse();
  // An item may have no handler for an event; then nothing happens.
  if (e) e->Event();
}

void TGunController::FirePlayer(bool start) {
  if (!PlayerObj) return;
  if (TGameEvent* e = start ? PlayerObj->OnStartShooting() : PlayerObj->OnEndShooting()) e->Event();
}

void TGunController::PlaySound(const std::string& command) {
  if (LuaMachine) LuaMachine->RunCommand(command);
}

bool TGunController::InFlight() {
  return DeskTop && !DeskTop->paused && (DeskTop->interfaceMode == 1 || DeskTop->interfaceMode == 9);
}

void TGunController::SetLabelText(TLabelNode* label, std::string& last, const TLabelNode*& lastOn,
                                  const std::string& text) {
  // The label is compared along with the text, since a rebound entry may have the same text but a
  // control that has not received it. Text set on the label by other code goes unnoticed.
  if (lastOn == label && last == text) return;
  label->SetText(text);
  last = text;
  lastOn = label;
}

// ---------------------------------------------------------------- the panel

void TGunController::Update() {
  TBaseGameObject* ship = PlayerObj ? PlayerObj->getPShip() : nullptr;
  // Without a ship the entries, counts and labels stay as the last Update left them.
  if (!ship) return;
  gunCount_ = rocketCount_ = 0;
  currentItem_ = -1;
  static const std::string kSlots = "slots";
  // A ship without slots gives null, which lists nothing, and the loops below then hide the
  // labels.
  auto* slots = dynamic_cast<TSlots*>(ship->findChild(kSlots));
  AddSlotEntries(slots, 0);
  // Entries not listed this time are hidden; the listed ones fill the lowest places.
  for (int i = 0; i < kEntries; ++i) {
    if (i >= gunCount_) SetVisible(guns_[i].node.As<TSensNode>(), false);
    if (i >= rocketCount_) SetVisible(rockets_[i].node.As<TSensNode>(), false);
  }
  // Has to follow the walk, because each label's place depends on the final count.
  Align(guns_, gunCount_);
  Align(rockets_, rocketCount_);
  for (int i = 0; i < kItems; ++i) {
    TItemEntry& e = items_[i];
    auto* node = e.node.As<TImageNode>();
    if (!node) continue;
    // Only the position filled by this walk may show; the other entries can still hold ids from
    // earlier ones.
    TGameItem* item = i == currentItem_ ? ItemOf(e.item) : nullptr;
    const bool used = item && Trunc(float(item->Used()->value())) == 1;
    SetVisible(node, item != nullptr);
    if (node->Ticked() != used) node->SetTicked(used);
    node->SetFlash(used);
  }
}

// Walks depth first in slot order, and that order gives each gun and launcher its index, the
// number the selection commands take.
void TGunController::AddSlotEntries(TSlots* slots, int depth) {
  if (!slots) return;
  // The ship's own slots are depth 0, so levels 0 to 8 are walked and level 9 is refused. The flag
  // keeps a panel that updates repeatedly from repeating the report until the next Upload.
  if (depth > kMaxNesting) {
    if (!nestingReported_)
      EngineError("TGunController.Update fault: items nested deeper than " + std::to_string(kMaxNesting) + " at " +
                      slots->GetFullName(),
                  "m");
    nestingReported_ = true;
    return;
  }
  // By index: nothing here adds slots, but a list is never walked by iterator while
  // events may run.
  for (size_t i = 0; i < slots->Children().size(); ++i) {
    auto* slot = dynamic_cast<TGameSlot*>(slots->Children()[i]);
    TGameItem* item = slot && slot->Item() ? slot->Item()->Item() : nullptr;
    if (!item || item->IsDeleted()) continue;
    const int functional = item->FunctionalType()->value();
    // Functional types 1 to 4 map to positions 0 to 3, so type 3 fills items_[2]; kItems must
    // therefore be at least 4.
    if (functional >= 1 && functional <= 4) {
      AddItemEntry(item, slot->ObjectId(), functional - 1);
    } else if (item->Class()->value() == 1) {
      // Among items of class 1, bullet type 2 lists a gun and 1 a rocket launcher.
      const int bullet = item->BulletType()->value();
      if (bullet == 1 || bullet == 2) AddEntry(item, slot->ObjectId(), bullet == 2);
      else InterfaceError("TGunController.Update fault - uncknow bulletType...", 2);
    } else {
      // Anything else is not shown itself, but may carry weapons or usable items in its own slots.
      AddSlotEntries(item->Slots(), depth + 1);
    }
  }
}

void TGunController::AddEntry(TGameItem* item, uint32_t slot, bool gun) {
  int& count = gun ? gunCount_ : rocketCount_;
  // Keeps the index inside the array; further weapons are reported and left off the panel, out of
  // reach of its commands.
  if (count == kEntries) {
    EngineError(gun ? "TGunController.Update fault: Gun slots overflow!" : "TGunController.Update fault: Rocket slots overflow!",
                "m");
    return;
  }
  TEntry& e = (gun ? guns_ : rockets_)[count++];
  TReading r;
  const TGameObjectParam* reloading = item->Reloading();
  const float max = reloading->Max()->value(), speed = reloading->Speed()->value();
  // A zero maximum counts as fully loaded and avoids the division. With Cur 30, Max 120 and Speed
  // 60 the fraction is 0.25 and the full reload time 2.
  r.fraction = max == 0 ? 1.0f : reloading->Cur()->value() / max;
  r.reloadTime = speed == 0 ? 0.0f : max / speed;
  // -1 marks an item whose charge has no speed and so shows no count; 0 is a real reading, an
  // empty weapon.
  r.charge = item->Charge()->Speed()->value() != 0 ? Trunc(item->Charge()->Cur()->value()) : -1;
  // A gun's state is its item's; a launcher's is the panel's own, kept across rebuilds.
  if (gun) e.active = item->Status()->value() == 1;
  r.active = e.active;
  e.item = item->ObjectId();
  e.slot = slot;
  e.fraction = r.fraction;

  auto* node = e.node.As<TLabelNode>();
  // The entry is already filled at this point, so a weapon without a label can still be selected
  // and fired.
  if (!node) return;
  scratch_.clear();
  if (r.charge != -1) {
    char count[24];
    std::snprintf(count, sizeof count, "[%d] ", r.charge);
    AppendWide(scratch_, count);
  }
  scratch_ += ShortName(item);
  SetLabelText(node, e.text, e.textOn, scratch_);
  SetVisible(node, true);
  StyleEntry(e, r, gun);
}

// Needs the entry's label bound, which AddEntry has checked. The bar and the two style labels may
// be missing, and then their share of the styling is skipped.
void TGunController::StyleEntry(TEntry& e, const TReading& r, bool gun) {
  auto* node = e.node.As<TLabelNode>();
  auto* bar = e.bar.As<TImageNode>();
  auto* on = styleOn_.As<TLabelNode>();
  auto* off = styleOff_.As<TLabelNode>();
  if (!r.active) {
    if (off) {
      SetTextColour(node, off->TextColor());
      SetFill(node, off->FillColor());
      SetFrame(node, off->FrameColor());
    }
    node->SetFlash(false);
    if (bar) SetFillAlpha(bar, 0);
    return;
  }
  if (node->GetImageAlpha() != 100) node->SetImageAlpha(100);
  // An empty active weapon flashes and keeps the colours and bar it last had.
  if (r.charge == 0) {
    node->SetFlash(true);
    return;
  }
  node->SetFlash(false);
  // From just above 95 percent the weapon is drawn as ready. Below that a gun loses its fill
  // colour and a launcher takes the inactive one.
  if (r.fraction > 0.95f) {
    if (on) SetFill(node, on->FillColor());
  } else if (gun) {
    SetFill(node, 0);
  } else if (off) {
    SetFill(node, off->FillColor());
  }
  if (bar) {
    // The bar's own IMAGELEFT is its full width.
    const int width = Trunc((1.0f - r.fraction) * float(bar->ImageLeft()));
    if (bar->Width() != width) bar->SetWidth(width);
    // The bar becomes more opaque while it shrinks, 25 percent at a fraction of 0.25. Reloads of a
    // second or less keep it transparent, as it would merely flicker.
    SetFillAlpha(bar, r.reloadTime > 1.0f ? std::clamp(Trunc(r.fraction * 100.0f), 0, 100) : 0);
  }
  if (on) {
    SetFrame(node, on->FrameColor());
    SetTextColour(node, on->TextColor());
  }
}

void TGunController::AddItemEntry(TGameItem* item, uint32_t slot, int position) {
  // One usable item is supported at a time: the first found in the walk wins and later ones are
  // reported and dropped.
  if (currentItem_ != -1) {
    EngineError("TGunController.Update fault: Item slots overflow!", "m");
    return;
  }
  TItemEntry& e = items_[position];
  currentItem_ = position;
  e.item = item->ObjectId();
  e.slot = slot;
  auto* count = e.count.As<TLabelNode>();
  if (!count) return;
  scratch_.clear();
  if (item->Charge()->Speed()->value() != 0) {
    char text[24];
    std::snprintf(text, sizeof text, "[%d]", Trunc(item->Charge()->Cur()->value()));
    scratch_ = text;
  }
  // An item without a charge speed leaves the text empty, which clears a count left by an earlier
  // item.
  SetLabelText(count, e.text, e.textOn, scratch_);
}

// Packs the listed labels into the last places. Were kEntries 8 with 3 listed, they would take the
// tops of places 5, 6 and 7. The count must not exceed kEntries, which AddEntry ensures.
void TGunController::Align(TEntry* entries, int count) {
  for (int i = 0; i < count; ++i)
    if (auto* node = entries[i].node.As<TLabelNode>()) node->SetTop(entries[i + kEntries - count].top);
}

// ---------------------------------------------------------------- operations

void TGunController::SetGunActive(int i, bool on) {
  TEntry& e = guns_[i];
  // Events go out only on a change. The flag is provisional for a gun, since the next Update reads
  // it again from the item's status.
  if (e.active == on) return;
  e.active = on;
  FireItem(e.item, on ? evEnable : evDisable);
}

void TGunController::SelectGun(int n) {
  if (!InRange(n)) {
    EngineError("TGunController.SelectGun fault: wrong Gun Index - " + std::to_string(n), "m");
    return;
  }
  // Choosing the gun already selected, or one not listed, does nothing and plays no sound.
  if (n >= gunCount_ || n == selectedGun_) return;
  // The others go off before the new one comes on. A gun n that was already active gets a disable
  // and then an enable event.
  for (int i = 0; i < gunCount_; ++i) SetGunActive(i, false);
  selectedGun_ = n;
  SetGunActive(n, true);
  Update();
  static const std::string kSound = "play_ex(i_sound.event_weapon_select)";
  PlaySound(kSound);
}

void TGunController::SelectRocket(int n) {
  if (!InRange(n)) {
    EngineError("TGunController.SelectRocket fault: wrong Rocket Index - " + std::to_string(n), "m");
    return;
  }
  if (n >= rocketCount_ || n == selectedRocket_) return;
  for (int i = 0; i < rocketCount_; ++i) SetRocketActive(i, false);
  selectedRocket_ = n;
  SetRocketActive(n, true);
  Update();
  static const std::string kSound = "play_ex(i_sound.event_missile_select)";
  PlaySound(kSound);
}

// Toggles one gun by its item's status and leaves the rest alone, so several can be active
// together. selectedGun_ does not follow.
void TGunController::SwitchGun(int n) {
  if (!InRange(n)) {
    EngineError("TGunController.SwitchGun fault: wrong Gun Index - " + std::to_string(n), "m");
    return;
  }
  if (n >= gunCount_) return;
  TGameItem* item = ItemOf(guns_[n].item);
  SetGunActive(n, !(item && item->Status()->value() == 1));
  Update();
}

void TGunController::SwitchRocket(int n) {
  if (!InRange(n)) {
    EngineError("TGunController.SwitchRocket fault: wrong Rocket Index - " + std::to_string(n), "m");
    return;
  }
  if (n >= rocketCount_) return;
  TGameItem* item = ItemOf(rockets_[n].item);
  SetRocketActive(n, !(item && item->Status()->value() == 1));
  Update();
}

void TGunController::NextGun() {
  if (gunCount_ > 1) {
    static const std::string kSound = "play_ex(i_sound.event_weapon_select)";
    PlaySound(kSound);
  }
  // Without a gun there is nothing to make active.
  if (gunCount_ == 0) return;
  // Wraps at the end: with 3 guns, 2 is followed by 0. From -1, no selection, it goes to 0, and an
  // index left too high by a lost gun also returns to 0.
  selectedGun_ = selectedGun_ + 1 >= gunCount_ ? 0 : selectedGun_ + 1;
  for (int i = 0; i < gunCount_; ++i)
    if (i != selectedGun_) SetGunActive(i, false);
  SetGunActive(selectedGun_, true);
  Update();
}

void TGunController::NextRocket() {
  if (rocketCount_ > 1) {
    static const std::string kSound = "play_ex(i_sound.event_missile_select)";
    PlaySound(kSound);
  }
  if (rocketCount_ == 0) return;
  selectedRocket_ = selectedRocket_ + 1 >= rocketCount_ ? 0 : selectedRocket_ + 1;
  for (int i = 0; i < rocketCount_; ++i) SetRocketActive(i, i == selectedRocket_);
  Update();
}

void TGunController::SelectGunByItem(uint32_t itemId) {
  // Id 0 matches no gun and so turns them all off. The selected index stays as it was.
  for (int i = 0; i < gunCount_; ++i) SetGunActive(i, itemId != 0 && guns_[i].item == itemId);
  Update();
}

void TGunController::ResetWeapons() {
  // Entries and counts must match the present ship before the loop below sends events to them.
  Update();
  // Cleared so that the selections at the end do not return early when index 0 was already
  // selected.
  selectedGun_ = selectedRocket_ = -1;
  for (int pass = 0; pass < 2; ++pass) {
    TEntry* entries = pass == 0 ? guns_ : rockets_;
    const int count = pass == 0 ? gunCount_ : rocketCount_;
    for (int i = 0; i < count; ++i) {
      // Sent directly, so an item gets its disable event even where the panel already holds it as
      // inactive.
      FireItem(entries[i].item, evDisable);
      entries[i].active = false;
    }
  }
  SelectRocket(0);
  SelectGun(0);
}

void TGunController::StartShooting() {
  if (!InFlight() || !iTools || !iTools->IsMouseFlight()) return;
  // Remembered so that FireRocket can resume the shooting it interrupts.
  shooting_ = true;
  FirePlayer(true);
}

void TGunController::StopShooting() {
  // Unlike the start, the end has no conditions, so shooting also ends while the game is paused or
  // the mode has changed.
  FirePlayer(false);
  shooting_ = false;
}

void TGunController::FireRocket() {
  if (!InFlight() || rocketCount_ < 1) return;
  // The player's start event names no weapon, so current fire is ended and the guns are disabled
  // before the launcher is enabled for it. FireItem leaves the active flags alone, and they later
  // tell which guns to restore.
  FirePlayer(false);
  for (int i = 0; i < gunCount_; ++i) FireItem(guns_[i].item, evDisable);
  if (selectedRocket_ >= 0 && selectedRocket_ < rocketCount_) {
    // Copied so that the enable and the disable reach the same item even if a handler rebuilds the
    // entries in between.
    const uint32_t launcher = rockets_[selectedRocket_].item;
    FireItem(launcher, evEnable);
    FirePlayer(true);
    FireItem(launcher, evDisable);
  }
  for (int i = 0; i < gunCount_; ++i)
    if (guns_[i].active) FireItem(guns_[i].item, evEnable);
  // Takes up gunfire again if shooting was on before the rocket; otherwise sends the end event.
  FirePlayer(shooting_);
}

void TGunController::UseItem(int slot) {
  if (slot == 1) {
    EngineError("TGunController.UseItem fault: second slot not supported", "mhl");
    return;
  }
  // Slots other than 0 and 1 are ignored silently, as is a call with no usable item listed.
  if (slot != 0 || currentItem_ < 0) return;
  TGameItem* item = ItemOf(items_[currentItem_].item);
  if (!item) return;
  // The same command starts and ends the use, decided by the item's own value rather than a flag
  // of the panel. Only starting plays a sound.
  if (item->Used()->value() != 1) {
    FireItem(item->ObjectId(), evStartUse);
    static const std::string kSound = "play_ex(i_sound.event_packet_use)";
    PlaySound(kSound);
  } else {
    FireItem(item->ObjectId(), evEndUse);
  }
}
