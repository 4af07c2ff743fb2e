#include "mission/PlayerSettings.h"

#include <filesystem>
#include <system_error>

#include "core/ClassManager.h"
#include "core/Paths.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace {
TClassRegistration<TSavedGame, TBaseGameObject> regSavedGame("TSavedGame");
TClassRegistration<TPlayerSettings, TBaseGameObject> regPlayerSettings("TPlayerSettings");
}  // namespace

TSavedGame::TSavedGame() { Build(); }
TSavedGame::TSavedGame(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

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

void TPlayerSettings::Build() {
  curSave_ = new TGameObjectStringParam("curSave", this);
  numberSaves_ = new TGameObjectIntParam("numberSaves", this);
  saves_ = new TBaseGameObjectList("saves", this);
  profiles_ = new TBaseGameObjectList("profiles", this);
  new TBaseGameObjectList("userData", this);
  new TSavedGame("newSaveData", this);
  new TGameObjectStringParam("PlayerName", this);
}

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

bool TPlayerSettings::HasProfile(const std::string& name) { return profiles_->findChild(name) != nullptr; }

bool IsProfileFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}
