#pragma once
// "playerSettings": the settings of the current profile and the list of its saved games.
#include <string>

#include "game/GameParams.h"

struct lua_State;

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
  // Empties "saves", then lists the saved games of the profile: every folder of its save
  // folder whose name begins with "save" and has no ".", sorted by name, each read from
  // its "info.lua".
  void updateSaveNames(const std::string& profile);

  int Execute(lua_State* L) override;

 private:
  void Build();

  TGameObjectStringParam* curSave_ = nullptr;
  TGameObjectIntParam* numberSaves_ = nullptr;
  TBaseGameObjectList* saves_ = nullptr;
  TBaseGameObjectList* profiles_ = nullptr;
};

// A saved game folder holds these object files and, written last, the marker that lists
// them with their sizes and checksums; a folder without a matching marker is not loaded.
inline constexpr int kSaveFormat = 1;
inline constexpr const char* kSaveMarker = "save.marker";
inline constexpr const char* kSaveFiles[] = {"info.lua", "player.lua", "pship.lua", "items.lua"};

// The program version a save records.
std::string SaveProgramVersion();
// Empty when the folder holds a whole save of this format; else the refusal text, which
// names the save, the file, the save's format and version and ours.
std::string CheckSaveFolder(const std::string& saveId, const std::string& folder);

// Called after each step of writing a save ("player.lua", "pship.lua", "items.lua",
// "info.lua", the marker, "shown", "settings"); tests stop a saving process there.
using SaveStepHook = void (*)(const char* step);
void SetSaveStepHook(SaveStepHook hook);

// A profile name is one folder name: not empty, no slash or backslash, not "." or "..".
bool IsProfileFolderName(const std::string& name);
