#include "mission/Player.h"

#include "core/ClassManager.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "mission/GameStatistics.h"
#include "mission/IniTable.h"
#include "physics/BaseAIUnit.h"
#include "scene/FXMesh.h"
#include "mission/PlayerSettings.h"

namespace {
TClassRegistration<TPlayer, TBaseGameObject> regPlayer("TPlayer");
TClassRegistration<TPlayerSelfShipControl, TBaseGameObject> regSelfShipControl("TPlayerSelfShipControl");

// Directed mesh effects aim at the render unit of the player's ship; no ship, no aim.
TBaseRenderUnit* PlayerShipRenderUnit() {
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  return ship ? ship->GetBRU() : nullptr;
}
[[maybe_unused]] const bool playerShipHooked = (SetPlayerShipUnitSource(&PlayerShipRenderUnit), true);
}  // namespace

void TPlayerSelfShipControl::setValue(int32_t v) {
  TGameObjectIntParam::setValue(v);
  auto* player = dynamic_cast<TPlayer*>(Parent());
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(player ? player->getPShip() : nullptr);
  auto* bpu = ship ? dynamic_cast<BaseAIUnitClass*>(ship->Ph()->getValue()) : nullptr;
  if (!bpu) return;
  if (v != 0)
    bpu->SetPlayerControl();
  else
    bpu->SetNPCControl();
}

TPlayer::TPlayer() { Build(); }
TPlayer::TPlayer(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) { Build(); }

void TPlayer::Build() {
  ship_ = new TGameObjectLink("ship", this);
  selected_ = new TGameObjectLink("selected", this);
  selfShipControl_ = new TPlayerSelfShipControl("selfShipControl", this);
  statistics_ = new TGameStatistics("statistics", this);
}

TBaseGameObject* TPlayer::getPShip() const { return ship_->getValue(); }
TBaseGameObject* TPlayer::getSelected() const { return selected_->getValue(); }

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
