#pragma once
// The weapons panel: the player ship's guns and rocket launchers (up to five of each,
// found in its slots and in the slots of the items there) with their short names,
// charges, reload bars and active state, and the one usable item; it switches the guns
// through their items' events and fires the selected launcher.
#include <cstdint>
#include <string>

#include "interface/IE_NodeLink.h"

class TGameItem;
class TSlots;
class TLabelNode;
class TImageNode;

class TGunController {
 public:
  static constexpr int kEntries = 5;
  static constexpr int kItems = 4;

  // Binds the panel's controls by name and forgets counts, indices and the current item.
  void Upload();
  // Rebuilds the panel from the player ship's slots.
  void Update();

  void SelectGun(int n);
  void SelectRocket(int n);
  void SwitchGun(int n);
  void SwitchRocket(int n);
  void NextGun();
  void NextRocket();
  // Each gun is active exactly when its item has this identifier.
  void SelectGunByItem(uint32_t itemId);
  void ResetWeapons();
  void StartShooting();
  void StopShooting();
  void FireRocket();
  // Slot 0: the current item starts or ends its use; slot 1 is not supported (fatal).
  void UseItem(int slot);

  int GunCount() const { return gunCount_; }
  int RocketCount() const { return rocketCount_; }
  int SelectedGun() const { return selectedGun_; }
  int SelectedRocket() const { return selectedRocket_; }
  int CurrentItem() const { return currentItem_; }
  bool Shooting() const { return shooting_; }
  bool GunActive(int i) const { return InRange(i) && guns_[i].active; }
  bool RocketActive(int i) const { return InRange(i) && rockets_[i].active; }
  // The item listed at the position, or nullptr (none listed, or gone since).
  TGameItem* GunItem(int i) const;
  TGameItem* RocketItem(int i) const;

 private:
  struct TEntry {
    TNodeLink node;  // the entry's label
    TNodeLink bar;   // its reload bar
    int top = 0;     // the entry's TOP when bound: one of the five places of its kind
    bool active = false;
    uint32_t item = 0;  // identifiers, so an item a script deletes is never reached
    uint32_t slot = 0;
    float fraction = 0;
    // The text last given to the label, and the label that took it: a label is only
    // given a new text when it changes (a new text lays the label out again).
    std::string text;
    const TLabelNode* textOn = nullptr;
  };
  struct TItemEntry {
    TNodeLink node;
    TNodeLink count;
    uint32_t item = 0;
    uint32_t slot = 0;
    std::string text;
    const TLabelNode* textOn = nullptr;
  };
  // What Update reads of an item for its entry.
  struct TReading {
    float fraction = 1;
    float reloadTime = 0;
    bool active = false;
    int charge = -1;
  };

  static bool InRange(int i) { return i >= 0 && i < kEntries; }
  static TGameItem* ItemOf(uint32_t id);
  void AddSlotEntries(TSlots* slots, int depth);
  void AddEntry(TGameItem* item, uint32_t slot, bool gun);
  void AddItemEntry(TGameItem* item, uint32_t slot, int position);
  void StyleEntry(TEntry& e, const TReading& r, bool gun);
  void Align(TEntry* entries, int count);
  void SetGunActive(int i, bool on);
  void SetRocketActive(int i, bool on) { rockets_[i].active = on; }
  static void FireItem(uint32_t item, int event);
  static void FirePlayer(bool start);
  static void PlaySound(const std::string& command);
  static bool InFlight();
  // Gives the label the text when it differs from what it was last given.
  static void SetLabelText(TLabelNode* label, std::string& last, const TLabelNode*& lastOn, const std::string& text);

  TEntry guns_[kEntries];
  TEntry rockets_[kEntries];
  TItemEntry items_[kItems];
  TNodeLink styleOn_, styleOff_;
  int gunCount_ = 0, rocketCount_ = 0;
  int selectedGun_ = -1, selectedRocket_ = -1;
  int currentItem_ = -1;
  bool shooting_ = false;
  bool nestingReported_ = false;
  // Reused for every entry's text so that a steady frame allocates nothing.
  std::string scratch_;
};
