#pragma once
// "player": the ship the user flies, the selected object and the object under the cursor,
// the mission state, the rocket lock, the cockpit view and the profile actions.
#include <cstdint>
#include <string>
#include <string_view>

#include "game/GameParams.h"

struct lua_State;
class TGameStatistics;
class TGameEventList;
class TGameEvent;
class TonTick;
class TonCreated;
class TBaseGameSceneObject;
class TGameCockpitComponent;
class TPlayerShipBaseRegime;
class TFollowerList;

// 1 while the user flies the player ship; setting it hands the ship's physics to the user
// or back to the computer.
class TPlayerSelfShipControl : public TGameObjectIntParam {
  GAME_OBJECT_CLASS(TPlayerSelfShipControl)
 public:
  TPlayerSelfShipControl() = default;
  TPlayerSelfShipControl(const std::string& name, TBaseGameObject* parent) : TGameObjectIntParam(name, parent) {}
  void setValue(int32_t v) override;
};

class TPlayer : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TPlayer)
 public:
  TPlayer();
  TPlayer(const std::string& name, TBaseGameObject* parent);

  // Loads the profile named by ini.defPlayerProfile (start-up, after "new.cfg").
  void loadDefaultProfile();
  // Makes the profile current and loads its settings into "playerSettings"; a name that
  // is not a listed profile loads "default" instead.
  void loadProfile(const std::string& name);

  // --- profiles and saved games (defined with the settings, PlayerSettings.cpp) ---
  // Writes "playerSettings" into the profile's folder; false when refused or not written.
  bool saveProfile(const std::string& name);
  void delProfile(const std::string& name);
  void newProfile(const std::string& profile, const std::string& playerName);
  // The save id, or empty text when the game was not saved (nothing of it is then listed).
  std::string saveGame(const std::string& saveId);
  // False when the save is refused (the player is then as it was).
  bool loadGame(const std::string& saveId);
  void fastSave();
  std::string getNewSaveId();

  // The player ship, or nullptr.
  TBaseGameObject* getPShip() const;
  TBaseGameObject* getSelected() const;
  TBaseGameObject* getCursorTarget() const { return cursorTarget_; }
  // Sets the ship (none allowed); a ship gets the current control state and the
  // temperature limits, then the scripts hear updatePlayerShip().
  void setShip(TBaseGameObject* ship);
  // Selection; the scripts see the name in player.selected and hear updateSelectedShip().
  void setFlyTarget(TBaseGameObject* object);
  // The object under the cursor; the scripts see its name in player.cursor.
  void setCursorTarget(TBaseGameObject* object);
  // The player ship's "rocketTarget" (fatal without a ship).
  TEngineObject* getPShipTarget();
  void setPShipTarget(TEngineObject* target);
  // "help" or "assist": the allies hear of the attacker or of the selection.
  void sendCommand(const std::string& command);
  void cockpitOn();
  void cockpitOff();
  // The location's entry in "loadedLocations" (a text named and valued by it; a name
  // listed already stays listed once); removal of a name that is not listed is fatal.
  void addLoadedLocation(const std::string& name);
  void removeLoadedLocation(const std::string& name);

  // The four regime slots of the player ship's "effects"; reading an empty slot makes
  // its default regime. Without a ship nullptr.
  TPlayerShipBaseRegime* getPShipRegime();
  TPlayerShipBaseRegime* getPShipRegime2();
  TPlayerShipBaseRegime* getPShipRegimeAuto();
  TPlayerShipBaseRegime* getPShipRegimeForsage();
  // Replace the slot's regime by one of the named class; an empty slot stays empty.
  void setPShipRegime(std::string_view className);
  void setPShipRegime2(std::string_view className);
  void setPShipRegimeAuto(std::string_view className);
  void setPShipRegimeForsage(std::string_view className);

  int Execute(lua_State* L) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onChangeSelectFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onStartShootingFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onEndShootingFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void sayHelpFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void sayAssistFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameObjectLink* Ship() const { return ship_; }
  TGameObjectLink* Selected() const { return selected_; }
  TPlayerSelfShipControl* SelfShipControl() const { return selfShipControl_; }
  TGameStatistics* Statistics() const { return statistics_; }
  TGameObjectIntParam* IsCockpitMode() const { return isCockpitMode_; }
  TBaseGameSceneObject* Cursor() const { return cursor_; }
  TGameCockpitComponent* Cockpit() const { return cockpit_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameEventList* Events() const { return events_; }
  TonTick* OnTick() const { return onTick_; }
  TGameEvent* OnChangeSelect() const { return onChangeSelect_; }
  TGameEvent* OnStartShooting() const { return onStartShooting_; }
  TGameEvent* OnEndShooting() const { return onEndShooting_; }
  TGameObjectParam* RocketTimer() const { return rocketTimer_; }
  TGameObjectFreeLink* TmpRocketTarget() const { return tmpRocketTarget_; }
  TGameObjectSubParam* PlayerShipMinSpeed() const { return playerShipMinSpeed_; }
  TGameObjectSubParam* PlayerShipForsageOverheat() const { return playerShipForsageOverheat_; }
  TFollowerList* Followers() const { return followers_; }

 private:
  void Build();
  // The regime of the slot, made of `defaultClass` when the slot is empty and `create`.
  TPlayerShipBaseRegime* SlotRegime(const std::string& slot, const char* defaultClass, bool create);
  void ReplaceSlotRegime(const std::string& slot, std::string_view className);
  // Subscribes to an object the player refers to by plain pointer (selection, cursor).
  void Watch(TBaseGameObject* object);
  void Unwatch(TEngineObject* object);
  // The ship's physics unit got the control state; a placed (or re-placed) ship gets it.
  void ApplyControlToPlacedShip();

  TGameObjectIntParam* isCockpitMode_ = nullptr;
  TGameObjectStringParam* curPartId_ = nullptr;
  TGameObjectLink* ship_ = nullptr;
  TBaseGameObjectList* vars_ = nullptr;
  TBaseGameSceneObject* cursor_ = nullptr;
  TGameCockpitComponent* cockpit_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* count_ = nullptr;
  TGameEventList* events_ = nullptr;
  TonTick* onTick_ = nullptr;
  TonCreated* onCreated_ = nullptr;
  TGameEvent* onChangeSelect_ = nullptr;
  TGameEvent* onStartShooting_ = nullptr;
  TGameEvent* onEndShooting_ = nullptr;
  TGameObjectLink* selected_ = nullptr;
  TPlayerSelfShipControl* selfShipControl_ = nullptr;
  TGameObjectStringParam* subsystem_ = nullptr;
  TGameObjectStringParam* location_ = nullptr;
  TBaseGameObjectList* loadedLocations_ = nullptr;
  TGameObjectSubParam* playerShipMinSpeed_ = nullptr;
  TGameObjectSubParam* playerShipForsageOverheat_ = nullptr;
  TGameObjectParam* rocketTimer_ = nullptr;
  TGameObjectFreeLink* tmpRocketTarget_ = nullptr;
  TBaseGameObjectList* itemPool_ = nullptr;
  TGameStatistics* statistics_ = nullptr;
  TGameEvent* sayHelp_ = nullptr;
  TGameEvent* sayAssist_ = nullptr;
  TGameObjectIntParam* targetedBullets_ = nullptr;
  TGameObjectIntParam* gObjsNum_ = nullptr;
  TBaseGameObjectList* objectives_ = nullptr;
  TFollowerList* followers_ = nullptr;

  // Plain references, forgotten when their objects end or are deleted.
  TBaseGameObject* flyTarget_ = nullptr;
  TBaseGameObject* cursorTarget_ = nullptr;
  // The identifier of the physics unit the control state was last handed to (0: none);
  // identifiers are never reused, so a new unit at an old address is still told.
  uint32_t controlledUnitId_ = 0;
};
