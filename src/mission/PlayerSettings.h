#pragma once
// "playerSettings": the settings of the current profile and the list of its saved games.
#include <string>

#include "game/GameParams.h"

// The description of one saved game.
class TSavedGame : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TSavedGame)
 public:
  TSavedGame();
  TSavedGame(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

class TPlayerSettings : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TPlayerSettings)
 public:
  TPlayerSettings();
  TPlayerSettings(const std::string& name, TBaseGameObject* parent);

  TGameObjectStringParam* CurSave() const { return curSave_; }
  TGameObjectIntParam* NumberSaves() const { return numberSaves_; }
  TBaseGameObjectList* Saves() const { return saves_; }
  TBaseGameObjectList* Profiles() const { return profiles_; }

  // Empties "profiles", then lists every folder of the profiles folder whose name has no
  // "." as a text value named and valued with that name.
  void updateProfileNames();
  bool HasProfile(const std::string& name);

 private:
  void Build();

  TGameObjectStringParam* curSave_ = nullptr;
  TGameObjectIntParam* numberSaves_ = nullptr;
  TBaseGameObjectList* saves_ = nullptr;
  TBaseGameObjectList* profiles_ = nullptr;
};

// A profile name is one folder name: not empty, no slash or backslash, not "." or "..".
bool IsProfileFolderName(const std::string& name);
