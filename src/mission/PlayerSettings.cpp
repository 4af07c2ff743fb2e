/*
 * Keeps player profiles and saved games as folders on disk, together with the settings objects
 * that list them. A saved game is a subfolder of its profile, with data files and a marker of
 * their sizes and checksums. saveGame prepares the ship, writes into a folder ending in ".tmp",
 * adds the marker last and only then renames the folder into place. loadGame goes the other way:
 * it checks the folder first, then loads the player, the ship, the items and the scene. Both work
 * in the profile named by curPlayerProfile, which saveProfile sets.
 */
#include "mission/PlayerSettings.h"

#include <lua.hpp>
#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ScriptCallbacks.h"
#include "core/ScriptFiles.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/Slots.h"
#include "mission/IniTable.h"
#include "mission/Objectives.h"
#include "mission/Player.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TSavedGame, TBaseGameObject> regSavedGame("TSavedGame");
TClassRegistration<TPlayerSettings, TBaseGameObject> regPlayerSettings("TPlayerSettings");
}  // namespace

TSavedGame::TSavedGame() { Build(); }
TSavedGame::TSavedGame(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

// saveGame finds these children by name and skips the ones it can't find, so a renamed child would
// simply stay unfilled, with no error.
void TSavedGame::Build() {
  new TGameObjectStringParam("name", this);
  new TGameObjectIntParam("mission", this);
  new TGameObjectIntParam("intermission", this);
  new TGameObjectStringParam("missionDescription", this);
  new TGameObjectStringParam("missionName", this);
  new TGameObjectStringParam("missionId", this);
}

TPlayerSettings::TPlayerSettings() { Build(); }
TPlayerSettings::TPlayerSettings(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

// Only four children are kept as pointers. "newSaveData" is looked up by name because saveGame
// deletes it and makes a new one, so a stored pointer would go stale.
void TPlayerSettings::Build() {
  curSave_ = new TGameObjectStringParam("curSave", this);
  numberSaves_ = new TGameObjectIntParam("numberSaves", this);
  saves_ = new TBaseGameObjectList("saves", this);
  profiles_ = new TBaseGameObjectList("profiles", this);
  new TBaseGameObjectList("userData", this);
  new TSavedGame("newSaveData", this);
  new TGameObjectStringParam("PlayerName", this);
}

// Rebuilds the list from the folders on disk. If the folder can't be opened, the loop doesn't run
// and the list stays empty. Names are converted to code page 1251 before they are stored and
// compared.
void TPlayerSettings::updateProfileNames() {
  profiles_->DeleteChildren();
  std::error_code ec;
  const std::string folder = plat::ResolvePath(ProfilesPath);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code dirError;
    if (!entry.is_directory(dirError)) continue;
    const std::string name = plat::Utf8ToCp1251(entry.path().filename().string());
    if (name.find('.') != std::string::npos) continue;
    (new TGameObjectStringParam(name, profiles_))->setValue(name);
  }
}

void TPlayerSettings::updateSaveNames(const std::string& profile) {
  saves_->DeleteChildren();
  if (!IsProfileFolderName(profile)) return;
  const std::string folder = ProfilesPath + profile + "/save/";
  for (const std::string& name : ListFolder(folder, true)) {
    // The dot test hides unfinished folders: "save_3" is listed, "save_3.tmp" and "save_3.old.tmp"
    // are not.
    if (name.rfind("save", 0) != 0 || name.find('.') != std::string::npos) continue;
    auto* save = new TSavedGame(name, saves_);
    save->loadFromFile(folder + name + "/info.lua");
  }
}

// Script entry point: the action is the second argument on the Lua stack. It returns no values to
// the script, and an unknown action is only reported.
int TPlayerSettings::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  if (action == "updateProfileNames") {
    updateProfileNames();
  } else if (action == "updateSaveNames") {
    std::string profile = IniTable ? IniTable->GetParamText("playerProfile") : std::string();
    // No profile handed over: the current one.
    if (profile.empty() && IniTable) profile = IniTable->GetParamText("curPlayerProfile");
    updateSaveNames(profile);
  } else {
    EngineError(W1251("TPlayerSettings.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  }
  return 0;
}

// Looks at the list in memory, not at the disk. saveGame empties that list, so callers run
// updateProfileNames first.
bool TPlayerSettings::HasProfile(const std::string& name) { return profiles_->findChild(name) != nullptr; }

bool IsProfileFolderName(const std::string& name) {
  // The name is joined straight onto a path and must stay one path component. An empty name would
  // give the folder of all profiles, and ".." the one above it. Save ids pass the same test.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// --- saved-game folders ---

namespace fs = std::filesystem;

namespace {

constexpr const char* kBaseRegimeName = "TPlayerShipBaseRegime";
// Called after a named step has succeeded, with texts such as "settings", "exchanged" or the file
// just written; null means nobody listens.
SaveStepHook g_saveStepHook = nullptr;

void SaveStep(const char* step) {
  if (g_saveStepHook) g_saveStepHook(step);
}

void Note(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

// FNV-1a, 64 bits: enough to tell a damaged file from the one written.
uint64_t Checksum(std::string_view data) {
  // WriteMarker and CheckSaveFolder share this function, so a change to either constant makes
  // existing saves fail the checksum test. Empty data gives the start value.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex64(uint64_t v) {
  // Sixteen digits and the closing zero. The padding keeps the width fixed, so 255 becomes
  // "00000000000000ff"; CheckSaveFolder compares this text, not the number.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string CurrentProfile() { return IniTable ? IniTable->GetParamText("curPlayerProfile") : std::string(); }

std::string SaveFolderOf(const std::string& profile) { return ProfilesPath + profile + "/save/"; }

const char* const kDefaultProfileRefusal =
    "TPlayer.saveProfile error: сохранять дефолтный профиль игрока НЕЛЬЗЯ!!!!! и сейвы туда записывать НЕЛЬЗЯ!!!";

// Writes the marker of a finished save folder: the format, the program, and the size and
// checksum of every file.
bool WriteMarker(const std::string& folder, std::string* error) {
  std::string text = "format " + std::to_string(kSaveFormat) + "\nversion " + SaveProgramVersion() + "\n";
  for (const char* name : kSaveFiles) {
    std::string data;
    // The files are read back from disk, so they must all be written before the marker, and one
    // that can't be read fails the save. A line reads "file", name, size in bytes and checksum,
    // parted by single spaces.
    if (!plat::ReadWholeFile(folder + "/" + name, data, error)) return false;
    text += std::string("file ") + name + " " + std::to_string(data.size()) + " " + Hex64(Checksum(data)) + "\n";
  }
  return plat::WriteFileAtomic(folder + "/" + kSaveMarker, text, error);
}

// Removes the unfinished save folders a killed or failed save left (names ending ".tmp").
void RemoveStaleSaves(const std::string& saveFolder) {
  // Catches both "save_3.tmp" and "save_3.old.tmp". A save id may not contain a dot in saveGame,
  // so a finished save made there can't match.
  for (const std::string& name : ListFolder(saveFolder, true))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) deleteDir(saveFolder + name);
}

// Shows the finished folder `tmp` as `target` in one step; an existing save is exchanged
// with it and then removed.
bool ShowSave(const std::string& tmp, const std::string& target, std::string* error) {
  const std::string from = plat::ResolvePath(tmp), to = plat::ResolvePath(target);
  // With no save of that id yet, a plain rename is enough. Both folders lie in the same save
  // folder, so only a name changes and no data is copied.
  if (!plat::DirectoryExists(target)) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (error) *error = std::string("cannot rename: ") + std::strerror(errno);
    return false;
  }
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    SaveStep("exchanged");
    // After the exchange the name `tmp` holds the old save, so this removes the old one, not the
    // new.
    deleteDir(tmp);
    return true;
  }
#endif
  // No exchange on this file system: the old save steps aside first (it stays hidden as
  // ".old.tmp" until the next save removes it).
  const std::string aside = target + ".old.tmp";
  const std::string asideNative = plat::ResolvePath(aside);
  deleteDir(aside);
  if (::rename(to.c_str(), asideNative.c_str()) != 0 || ::rename(from.c_str(), to.c_str()) != 0) {
    if (error) *error = std::string("cannot replace: ") + std::strerror(errno);
    return false;
  }
  deleteDir(aside);
  return true;
}

// Fires the end-of-use event of the items sitting in the ship's slots; empty or deleted slots are
// passed over. It runs before the ship is written, so what the handlers change on the ship goes
// into the file.
void FireEndUseOfSlots(TBaseGameObject* ship) {
  auto* object = dynamic_cast<TGameObject*>(ship);
  if (!object || !object->Slots()) return;
  for (TBaseGameObject* child : object->Slots()->Children()) {
    auto* slot = dynamic_cast<TGameSlot*>(child);
    TGameItem* item = slot && !slot->IsDeleted() ? slot->Item()->Item() : nullptr;
    if (item) item->OnEndUse()->Event();
  }
}

// The player's items (those of the player ship and those of no ship) parked under
// "tmpItems" for the length of the object; they go back to "items" however it ends.
class TParkedItems {
 public:
  explicit TParkedItems(TBaseGameObject* ship) {
    list_ = new TBaseGameObjectList("tmpItems", GlobalObjects());
    if (!ItemsList) return;
    // A copy of the list, because setParent below takes items out of the list being walked.
    const std::vector<TBaseGameObject*> items = ItemsList->Children();
    for (TBaseGameObject* child : items) {
      auto* item = dynamic_cast<TGameItem*>(child);
      if (!item || item->IsDeleted()) continue;
      TBaseGameObject* owner = item->ParentShip()->getValue();
      // Items that belong to another ship stay where they are and don't reach items.lua.
      if (owner && owner != ship) continue;
      item->setParent(list_);
      moved_.push_back(item);
    }
  }
  ~TParkedItems() {
    // Only items still in the temporary list go back; one that was moved elsewhere in the meantime
    // keeps its new parent. The list is deleted after they have left it.
    for (TBaseGameObject* item : moved_)
      if (item->Parent() == list_ && ItemsList) item->setParent(ItemsList);
    list_->Delete();
  }
  // A copy would move the items back and delete the list a second time.
  TParkedItems(const TParkedItems&) = delete;
  TParkedItems& operator=(const TParkedItems&) = delete;
  TBaseGameObjectList* List() const { return list_; }

 private:
  TBaseGameObjectList* list_ = nullptr;
  std::vector<TBaseGameObject*> moved_;
};

}  // namespace

void SetSaveStepHook(SaveStepHook hook) { g_saveStepHook = hook; }

// Written into the marker and shown in refusals, but not compared: a save from another program
// version loads as long as the format number is the same.
std::string SaveProgramVersion() {
#ifdef VANTREL_FILE_VERSION
  return VANTREL_FILE_VERSION;
#else
  return "0";
#endif
}

// Returns empty text when the folder may be loaded, otherwise the full refusal message. It only
// reads, so loadGame can call it before touching the running game.
std::string CheckSaveFolder(const std::string& saveId, const std::string& folder) {
  std::string marker;
  const std::string ours = "format " + std::to_string(kSaveFormat) + ", version " + SaveProgramVersion();
  auto refuse = [&](const std::string& file, const std::string& what, const std::string& theirs) {
    return "TPlayer.loadGame: the saved game \"" + saveId + "\" is refused: " + file + " " + what + " (save: " +
           theirs + "; this program: " + ours + ")";
  };
  if (!plat::ReadWholeFile(folder + "/" + kSaveMarker, marker))
    return refuse(kSaveMarker, "is missing: the save was not finished or is not one of ours", "unknown");
  std::string format, version;
  std::vector<std::array<std::string, 3>> files;
  size_t start = 0;
  while (start < marker.size()) {
    size_t end = marker.find('\n', start);
    // Accepts a last line without a line break. Lines with an unknown first word are ignored.
    if (end == std::string::npos) end = marker.size();
    const std::string line = marker.substr(start, end - start);
    start = end + 1;
    if (line.rfind("format ", 0) == 0) format = line.substr(7);
    else if (line.rfind("version ", 0) == 0) version = line.substr(8);
    else if (line.rfind("file ", 0) == 0) {
      const std::string rest = line.substr(5);
      // Splits at the first two spaces. In "pship.lua 120 ff" a is 9 and b is 13, which gives
      // "pship.lua", "120" and "ff". With fewer than two spaces b is npos and the marker counts as
      // damaged.
      size_t a = rest.find(' '), b = a == std::string::npos ? a : rest.find(' ', a + 1);
      if (b == std::string::npos) return refuse(kSaveMarker, "is damaged", "unknown");
      files.push_back({rest.substr(0, a), rest.substr(a + 1, b - a - 1), rest.substr(b + 1)});
    }
  }
  const std::string theirs = "format " + (format.empty() ? std::string("?") : format) + ", version " +
                             (version.empty() ? std::string("?") : version);
  // Compared as text, so a missing format line is refused too. Raising kSaveFormat refuses all
  // saves written before.
  if (format != std::to_string(kSaveFormat)) return refuse(kSaveMarker, "is of another save format", theirs);
  for (const char* name : kSaveFiles) {
    const std::array<std::string, 3>* entry = nullptr;
    // The loop doesn't stop at a match, so if a file is listed twice the last line counts.
    for (const auto& f : files)
      if (f[0] == name) entry = &f;
    if (!entry) return refuse(name, "is not listed in " + std::string(kSaveMarker), theirs);
    std::string data;
    if (!plat::ReadWholeFile(folder + "/" + name, data)) return refuse(name, "is missing", theirs);
    if (std::to_string(data.size()) != (*entry)[1]) return refuse(name, "has another size than written", theirs);
    if (Hex64(Checksum(data)) != (*entry)[2]) return refuse(name, "is damaged (checksum)", theirs);
  }
  return "";
}

// --- profiles ---

bool TPlayer::saveProfile(const std::string& name) {
  if (!IniTable || !PlayerSettingsObj) return false;
  if (!IsProfileFolderName(name)) {
    EngineError("TPlayer.saveProfile: \"" + name + "\" names no profile; nothing written", "m");
    return false;
  }
  if (name == "default") {
    EngineError(W1251(kDefaultProfileRefusal), "m");
    return false;
  }
  // From here on CurrentProfile() gives this name, so new save ids and saved games go to this
  // profile's folder. newProfile switches to the new profile this way.
  IniTable->SetParamText("curPlayerProfile", name);
  // Makes the profile folder and its save folder in one call; settings.lua needs the first,
  // saveGame the second.
  if (!plat::CreateDirectories(ProfilesPath + name + "/save")) {
    EngineError("TPlayer.saveProfile: the folder of the profile \"" + name + "\" cannot be made; nothing written",
                "m");
    return false;
  }
  const bool ok = PlayerSettingsObj->saveToFile(ProfilesPath + name + "/settings.lua");
  SaveStep("settings");
  return ok;
}

void TPlayer::delProfile(const std::string& name) {
  if (!PlayerSettingsObj || !IsProfileFolderName(name)) return;
  // The list may be empty after a saveGame, so it is refreshed before the test; a name that is not
  // found there is ignored without a message.
  PlayerSettingsObj->updateProfileNames();
  if (!PlayerSettingsObj->HasProfile(name)) return;
  if (name == "default") {
    EngineError(W1251(kDefaultProfileRefusal), "m");
    return;
  }
  deleteDir(ProfilesPath + name + "/save");
  deleteDir(ProfilesPath + name);
  PlayerSettingsObj->updateProfileNames();
}

void TPlayer::newProfile(const std::string& profile, const std::string& playerName) {
  if (!PlayerSettingsObj || !IniTable) return;
  if (!IsProfileFolderName(profile) || profile == "default") {
    EngineError("TPlayer.newProfile: \"" + profile + "\" cannot be a profile name; no profile made", "m");
    return;
  }
  PlayerSettingsObj->updateProfileNames();
  if (PlayerSettingsObj->HasProfile(profile)) {
    // Making it again would wipe its saves.
    EngineError("TPlayer.newProfile: the profile \"" + profile + "\" exists already; it is left as it is", "m");
    return;
  }
  // The default profile serves as the template: its settings are loaded, the saves and their
  // number are cleared, the player name is set, and the result is written under the new name.
  loadProfile("default");
  PlayerSettingsObj->Saves()->DeleteChildren();
  PlayerSettingsObj->NumberSaves()->setValue(0);
  if (auto* name = dynamic_cast<TGameObjectStringParam*>(PlayerSettingsObj->findChild("PlayerName")))
    name->setValue(playerName);
  if (!saveProfile(profile)) return;
  PlayerSettingsObj->updateProfileNames();
  if (LuaMachine && LuaMachine->State()) {
    lua_State* L = LuaMachine->State();
    const int top = lua_gettop(L);
    lua_pushliteral(L, "saveGameAdv");
    // A raw read of the globals table: a missing function gives nil, without running a metamethod,
    // and is reported below.
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isfunction(L, -1)) {
      lua_pushliteral(L, "main");
      lua_pushnil(L);
      lua_pushnil(L);
      // Three arguments, no results and no message handler. On failure the error text stays on the
      // stack, and lua_settop below restores the old height in either case.
      if (lua_pcall(L, 3, 0, 0) != 0) ReportLuaError(L, "saveGameAdv");
    } else {
      ReportCallbackProblem("the scripts define no function saveGameAdv");
    }
    lua_settop(L, top);
  }
}

std::string TPlayer::getNewSaveId() {
  // The number grows with each successful save, overwriting ones included, so it is a starting
  // point and not a count of folders. With 3 stored and save_3 and save_4 on disk, the result is
  // "save_5".
  int32_t n = PlayerSettingsObj ? PlayerSettingsObj->NumberSaves()->value() : 0;
  const std::string folder = SaveFolderOf(CurrentProfile());
  // A folder of that name (a save of an earlier run, a copy) is never overwritten.
  for (int tries = 0; tries < 100000 && plat::DirectoryExists(folder + "save_" + std::to_string(n)); ++tries) ++n;
  return "save_" + std::to_string(n);
}

// --- saving and loading a game ---

std::string TPlayer::saveGame(const std::string& saveId) {
  if (!PlayerSettingsObj || !IniTable) return "";
  const std::string profile = CurrentProfile();
  // Refused before anything is changed or written.
  if (profile == "default") {
    EngineError(W1251(kDefaultProfileRefusal), "m");
    return "";
  }
  if (!IsProfileFolderName(profile) || !IsProfileFolderName(saveId) || saveId.find('.') != std::string::npos) {
    EngineError("TPlayer.saveGame: \"" + saveId + "\" in the profile \"" + profile +
                    "\" is no saved-game name; nothing written",
                "m");
    return "";
  }
  TBaseGameObject* ship = getPShip();
  if (!ship) {
    EngineError("TPlayer.saveGame: there is no player ship to save; nothing written", "m");
    return "";
  }

  // The live ship itself is changed: occupied regime slots get the base regime and the temperature
  // goes to 0, so pship.lua is written in that state. Empty slots stay empty.
  setPShipRegime(kBaseRegimeName);
  setPShipRegime2(kBaseRegimeName);
  setPShipRegimeAuto(kBaseRegimeName);
  setPShipRegimeForsage(kBaseRegimeName);
  if (auto* object = dynamic_cast<TGameObject*>(ship))
    if (object->Params())
      if (TGameObjectParam* t = object->Params()->Param("temperature")) t->Cur()->setValue(0);

  std::string uniq;
  // Must come before player.lua is written: loadGame reads that file and hands this number back to
  // the scripts as service.objcount. If the script call fails, the old value stays.
  if (CallScriptForText("getUniqId", {}, uniq)) gObjsNum_->setValue(TextToIntOr(uniq, gObjsNum_->value()));

  const std::string saveFolder = SaveFolderOf(profile);
  const std::string target = saveFolder + saveId;
  const std::string tmp = target + ".tmp";
  // Done before the new folder is made, so leftovers of a broken save with the same id can't mix
  // with the new files.
  RemoveStaleSaves(saveFolder);
  if (!plat::CreateDirectories(tmp)) {
    EngineError("TPlayer.saveGame: the folder " + tmp + " cannot be made; the game is not saved", "m");
    return "";
  }

  // Kept for the failure branch below, which puts both values back.
  const int32_t oldNumber = PlayerSettingsObj->NumberSaves()->value();
  const std::string oldCur = PlayerSettingsObj->CurSave()->value();
  // Empties the list of profiles in memory. Only the failure branch refills it here; after a
  // successful save it stays empty until updateProfileNames runs.
  PlayerSettingsObj->Profiles()->DeleteChildren();
  PlayerSettingsObj->NumberSaves()->setValue(oldNumber + 1);
  PlayerSettingsObj->CurSave()->setValue(saveId);

  auto* saves = PlayerSettingsObj->Saves();
  auto* info = dynamic_cast<TSavedGame*>(saves->findChild(saveId));
  // Remembers whether the entry was made here, since the failure branch may delete only such an
  // entry and not one that belongs to an earlier save.
  const bool newEntry = !info;
  if (!info) info = new TSavedGame(saveId, saves);
  // "newSaveData" holds the texts meant for the next save. They are copied into the entry, then
  // the object is replaced by a fresh one so that they don't carry over to the save after it.
  if (TBaseGameObject* next = PlayerSettingsObj->findChild("newSaveData")) {
    next->copyTo(info);
    next->Delete();
  }
  new TSavedGame("newSaveData", PlayerSettingsObj);
  auto* title = dynamic_cast<TGameObjectStringParam*>(info->findChild("name"));
  if (title && title->value().empty())
    title->setValue(W1251("непоименованный сейв с идентификатором ") + saveId);

  // The last loaded location names the save.
  TBaseGameObject* scene = GlobalObjects() ? GlobalObjects()->findChild("scene") : nullptr;
  TBaseGameObject* subsystem = scene ? scene->findChild(subsystem_->value()) : nullptr;
  TBaseGameObject* locations = subsystem ? subsystem->findChild("locations") : nullptr;
  // Each location found overwrites the one before: with A and B loaded, missionId ends as "B". An
  // empty name or description leaves the text already there.
  for (TBaseGameObject* entry : loadedLocations_->Children()) {
    if (!entry) continue;
    TBaseGameObject* location = locations ? locations->findChild(entry->Name()) : nullptr;
    if (!location) {
      Note("TPlayer.saveGame: the location \"" + entry->Name() + "\" is not in the subsystem \"" +
           subsystem_->value() + "\"; the save is not named after it");
      continue;
    }
    auto text = [&](const char* child) {
      auto* p = dynamic_cast<TGameObjectStringParam*>(location->findChild(child));
      return p ? p->value() : std::string();
    };
    auto set = [&](const char* child, const std::string& value) {
      if (auto* p = dynamic_cast<TGameObjectStringParam*>(info->findChild(child))) p->setValue(value);
    };
    if (!text("name").empty()) set("missionName", text("name"));
    if (!text("description").empty()) set("missionDescription", text("description"));
    set("missionId", location->Name());
  }

  std::string failure;
  // Keeps the name of the first step that failed for the error message, and tells the hook only
  // about steps that succeeded. After a failure the later steps are skipped.
  auto step = [&](bool ok, const char* file) {
    if (!ok && failure.empty()) failure = file;
    if (ok) SaveStep(file);
    return ok;
  };
  bool ok = step(saveToFile(tmp + "/player.lua"), "player.lua");
  if (ok) {
    FireEndUseOfSlots(ship);
    ok = step(ship->saveToFile(tmp + "/pship.lua"), "pship.lua");
  }
  if (ok) {
    // The block ends the parking: the items are back in "items" before info.lua is written,
    // whether or not items.lua succeeded.
    TParkedItems parked(ship);
    ok = step(parked.List()->saveToFile(tmp + "/items.lua"), "items.lua");
  }
  if (ok) ok = step(info->saveToFile(tmp + "/info.lua"), "info.lua");
  std::string error;
  // The order is fixed: the marker reads the finished files back, and the folder is shown under
  // its real name only once the marker is in it.
  if (ok) ok = step(WriteMarker(tmp, &error), kSaveMarker);
  if (ok) ok = step(ShowSave(tmp, target, &error), "shown");

  if (!ok) {
    deleteDir(tmp);
    PlayerSettingsObj->NumberSaves()->setValue(oldNumber);
    PlayerSettingsObj->CurSave()->setValue(oldCur);
    if (newEntry) info->Delete();
    PlayerSettingsObj->updateProfileNames();
    EngineError("TPlayer.saveGame: the game is not saved: " + failure + " could not be written" +
                    (error.empty() ? std::string() : " (" + error + ")") + "; the earlier saves are as they were",
                "m");
    return "";
  }
  // Comes after the save is in place, so settings.lua isn't updated for a save that failed. If the
  // program ends just before this, the stored number is one behind, and getNewSaveId steps over
  // the folder that already exists.
  saveProfile(profile);
  return saveId;
}

bool TPlayer::loadGame(const std::string& saveId) {
  if (!PlayerSettingsObj || !IniTable) return false;
  const std::string profile = CurrentProfile();
  if (!IsProfileFolderName(profile) || !IsProfileFolderName(saveId)) {
    EngineError("TPlayer.loadGame: \"" + saveId + "\" is no saved game of the profile \"" + profile + "\"", "m");
    return false;
  }
  const std::string folder = SaveFolderOf(profile) + saveId + "/";
  // Every file is checked before anything changes.
  const std::string refusal = CheckSaveFolder(saveId, folder);
  if (!refusal.empty()) {
    EngineError(refusal, "m");
    return false;
  }

  auto* saves = PlayerSettingsObj->Saves();
  TBaseGameObject* info = saves->findChild(saveId);
  if (!info) info = new TSavedGame(saveId, saves);
  info->loadFromFile(folder + "info.lua");

  // Cleared through the list, so the scripts drop what they show as well.
  if (auto* objectives = dynamic_cast<TGameObjectives*>(objectives_))
    objectives->Clear();
  else
    objectives_->DeleteChildren();
  // Emptied before player.lua is read, so that locations of the game being left don't linger in
  // the list.
  loadedLocations_->DeleteChildren();

  loadFromFile(folder + "player.lua");
  if (LuaMachine) {
    // Needs player.lua loaded first, because gObjsNum_ then holds the number stored by saveGame.
    // The scripts get the counter and the player before they are asked to load the ship.
    LuaMachine->RunCommand("service.objcount=" + std::to_string(gObjsNum_->value()));
    updateToScript("player");
  }
  CallScript("loadPlayershipToLua", {folder + "pship.lua"});

  if (ItemsList) ItemsList->DeleteChildren();
  // items.lua was written from a list of this name, so it is read into one as well. The items then
  // move to "items", again over a copy of the children.
  auto* parked = new TBaseGameObjectList("tmpItems", GlobalObjects());
  parked->loadFromFile(folder + "items.lua");
  if (ItemsList) {
    const std::vector<TBaseGameObject*> loaded = parked->Children();
    for (TBaseGameObject* item : loaded)
      if (item) item->setParent(ItemsList);
  }
  parked->Delete();

  // Comes last, as it uses the subsystem read from player.lua and the scripts already have the
  // ship and the items.
  CallScript("loadSavedScene", {subsystem_->value(), ""});
  return true;
}

// Writes no file: it puts the ship into nearly the same state as saveGame does, leaving the
// temperature alone, and hands it to the scripts as "playership". Without a ship nothing happens.
void TPlayer::fastSave() {
  TBaseGameObject* ship = getPShip();
  if (!ship) return;
  setPShipRegime(kBaseRegimeName);
  setPShipRegime2(kBaseRegimeName);
  setPShipRegimeAuto(kBaseRegimeName);
  setPShipRegimeForsage(kBaseRegimeName);
  FireEndUseOfSlots(ship);
  ship->updateToScript("playership");
}
