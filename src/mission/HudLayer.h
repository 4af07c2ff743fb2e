#pragma once
// The marker layer "spaceAH": it makes the on-screen markers from the in-flight screen's
// patterns, sorts the markers it knows by distance and chooses the player's selection by
// the rules of the targeting keys.
#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_ImageNode.h"
#include "interface/IE_NodeLink.h"

class TAHSelector;
class TBaseGameObject;

class TAHLayer : public TImageNode {
 public:
  TAHLayer();

  // Binds the three marker layers and starts both indices at 0.
  void Upload();

  // Each makes a marker of the object with that identifier (decimal) on its layer; false
  // when nothing was made.
  bool AddWaypoint(uint32_t id);
  bool AddShipWaypoint(uint32_t id);
  bool AddNeutral(uint32_t id);
  bool AddEnemy(uint32_t id);
  bool AddFriend(uint32_t id);
  bool AddFriendMine(uint32_t id);
  bool AddEnemyRocket(uint32_t id);

  void NextEnemy();
  void NextFriend();
  void NearEnemy();
  void CentralEnemy();
  void CentralObject();
  void NearestEnemy();
  void AttackingEnemy();
  void SelectOmega();
  // The marker of that name gives the selection directly; "" clears it.
  void Select(const std::string& name);

  // False when the object may not be selected; else plays the lock sound on a change and
  // makes it the player's selection.
  bool SelectObject(TBaseGameObject* object);
  static bool IsSelectable(TBaseGameObject* object);

  // The markers of the layer, visible and not hidden, by ascending distance (ties keep
  // their order); with `all` false only those on screen.
  static void BuildSortedList(std::vector<TAHSelector*>& list, TSimpleNode* layer, bool all);

  TSimpleNode* WaypointLayer() const { return waypoints_.Get(); }
  TSimpleNode* FriendLayer() const { return friends_.Get(); }
  TSimpleNode* EnemyLayer() const { return enemies_.Get(); }
  int EnemyIndex() const { return enemyIndex_; }
  int FriendIndex() const { return friendIndex_; }

 private:
  enum class Measure { kCursor, kCentre };
  // Makes the marker; nullptr when the object or the pattern is missing.
  TAHSelector* AddMarker(TSimpleNode* layer, const char* className, const char* pattern, uint32_t id,
                         const char* nameSuffix);
  void AddSelectScript(TAHSelector* marker);
  static void BindObject(TSimpleNode* under, const char* name, uint32_t id);
  static void SetNameText(TAHSelector* marker);
  void SelectNearest(const std::vector<TAHSelector*>& list, Measure measure);

  TNodeLink waypoints_, friends_, enemies_;
  std::vector<TAHSelector*> enemyList_, friendList_, allList_;
  int enemyIndex_ = 0, friendIndex_ = 0;
};
