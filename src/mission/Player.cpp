#include "mission/Player.h"

#include "core/ClassManager.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "game/GlobalObjects.h"
#include "mission/IniTable.h"
#include "mission/PlayerSettings.h"

namespace {
TClassRegistration<TPlayer, TBaseGameObject> regPlayer("TPlayer");
}  // namespace

void TPlayer::loadDefaultProfile() {
  if (!IniTable) return;
  loadProfile(IniTable->GetParamText("defPlayerProfile"));
}

void TPlayer::loadProfile(const std::string& requested) {
  if (!IniTable || !PlayerSettingsObj) return;
  if (!IsProfileFolderName(requested)) {
    // A profile is one folder of the profiles folder; anything else names none.
    if (FastLogClass* log = EngineLogOrNull()) log->Add("TPlayer.loadProfile: \"" + requested + "\" names no profile");
    return;
  }
  std::string name = requested;
  IniTable->SetParamText("curPlayerProfile", name);
  PlayerSettingsObj->updateProfileNames();
  if (!PlayerSettingsObj->HasProfile(name)) {
    name = "default";
    IniTable->SetParamText("curPlayerProfile", name);
  }
  PlayerSettingsObj->Saves()->DeleteChildren();
  PlayerSettingsObj->loadFromFile(ProfilesPath + name + "/settings.lua");
}
