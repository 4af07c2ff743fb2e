#include "mission/IniTable.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/VarList.h"
#include "platform/win/paths.h"

#include <filesystem>
#include <system_error>

std::string IniConfigFileName = "new.cfg";

namespace {
TClassRegistration<tGameIniTable, TBaseGameObject> regIni("tGameIniTable");
TClassRegistration<TGameConstants, TBaseGameObject> regConstants("TGameConstants");

enum class Kind { Int, String, Float, Vector };

struct Entry {
  const char* name;
  Kind kind;
  const char* value;  // default text; nullptr for the type's zero
};

constexpr Entry kIniEntries[] = {
    {"defaultInterface", Kind::String, nullptr},
    {"curPlayerProfile", Kind::String, nullptr},
    {"turretsEnabled", Kind::Int, nullptr},
    {"playerProfile", Kind::String, nullptr},
    {"defPlayerProfile", Kind::String, nullptr},
    {"showSubtitles", Kind::Int, nullptr},
    {"cutSceneDebug", Kind::Int, nullptr},
    {"showBSpheres", Kind::String, nullptr},
    {"startLocation", Kind::String, "system_talestra_core"},
    {"godmode", Kind::Int, nullptr},
    {"loadGlobalObjects", Kind::Int, nullptr},
    {"useCollision", Kind::Int, nullptr},
    {"poorfx", Kind::Int, nullptr},
    {"detailSoundLog", Kind::Int, nullptr},
    {"maxstars", Kind::Int, nullptr},
    {"maxbigstars", Kind::Int, nullptr},
    {"win_caption", Kind::String, nullptr},
    {"sound", Kind::Int, nullptr},
    {"profile", Kind::Int, nullptr},
    {"cam_from", Kind::Vector, nullptr},
    {"cam_to", Kind::Vector, nullptr},
    {"cam_ori", Kind::Vector, nullptr},
    {"cam_fov", Kind::Int, nullptr},
    {"cam_angle", Kind::Int, nullptr},
    {"fps", Kind::Int, nullptr},
    {"con_h", Kind::Int, nullptr},
    {"sensitivity", Kind::Int, nullptr},
    {"filter", Kind::Int, nullptr},
    {"dx", Kind::Int, nullptr},
    {"dy", Kind::Int, nullptr},
    {"hardware_acceleration", Kind::Int, nullptr},
    {"debugkeys", Kind::Int, nullptr},
    {"xmode", Kind::Int, nullptr},
    {"path_data", Kind::String, nullptr},
    {"spts", Kind::String, nullptr},
    {"sound_log", Kind::Int, nullptr},
    {"nozzlesEnable", Kind::Int, nullptr},
    {"jSensitivity", Kind::Float, nullptr},
    {"controllerInversion", Kind::Int, nullptr},
    {"joystick", Kind::Int, "0"},
};

struct ConstantEntry {
  const char* name;
  float value;
};

constexpr ConstantEntry kConstants[] = {
    {"maxOverheatValue", 0},
    {"forsageMaxSpeedCoefficient", 0},
    {"forsageAccselerationTime", 0},
    {"forsageDecelerationTime", 0},
    {"forsageQuakeTime", 0},
    {"forsageQuakeAmplitude", 0},
    {"forsageQuakeFrequency", 0},
    {"lastBoomRangeKoeff", 0},
    {"cockpitMaxLeftAngle", 0},
    {"cockpitMaxRightAngle", 0},
    {"cockpitMaxUpAngle", 0},
    {"cockpitMaxDownAngle", 0},
    {"cockpitVelocity", 0},
    {"playerShipMaxAttackers", 1},  // the one integer of the table
    {"defenceRegimeOverheatCoeff", 0},
    {"defenceRegimeDamageCoeff", 0},
    {"defenceRegimeWeaponOverheatCoeff", 0},
    {"defenceRegimeRegenKoeff", 0},
    {"defenceRegimeStartOverheat", 0},
    {"playerShipDamagedProcent", 50},
    {"collisionDamageCoefficient", 0},
    {"t_limit", 100},
    {"t_mode", 50},
    {"t_force", 5},
    {"t_normalize", 2},
    {"t_damage_crash", 3},
    {"t_damage_enemy", 2},
    {"t_damage_attack", 1},
    {"t_freeze", 5},
    {"t_low_speed_freeze_speed", 0.5f},
    {"t_stealth_speed", 0.5f},
    {"t_stealth_reload", 0.7f},
    {"t_berserker_reload", 1.3f},
    {"t_berserker_attack", 2},
    {"t_berserker_damage", 5},
    {"f_attackMyTargetDelay", 0},
    {"f_attackMyAttackerDelay", 0},
    {"f_rocketShotDelay", 0},
    {"f_guardMeDelay", 0},
    {"f_escapeDelay", 0},
    // Read by the player ship's collision; the first collision needs it.
    {"collisionQuakeAmplitude", 1.0f},
};

}  // namespace

tGameIniTable::tGameIniTable() { Build(); }
tGameIniTable::tGameIniTable(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void tGameIniTable::Build() {
  for (const Entry& e : kIniEntries) {
    switch (e.kind) {
      case Kind::Int: {
        auto* p = new TGameObjectIntParam(e.name, this);
        if (e.value) p->setValue(std::stoi(e.value));
        break;
      }
      case Kind::String: {
        auto* p = new TGameObjectStringParam(e.name, this);
        if (e.value) p->setValue(e.value);
        break;
      }
      case Kind::Float:
        new TGameObjectSubParam(e.name, this);
        break;
      case Kind::Vector:
        new TGameObjectVectorParam(e.name, this);
        break;
    }
  }
}

void tGameIniTable::LoadConfig() {
  // Before the first exit there is no saved table yet: that is no fault, the defaults stand.
  // A file that is there but cannot be read is still reported by loadFromFile.
  std::error_code missing;
  if (std::filesystem::exists(plat::ResolvePath(IniConfigFileName), missing)) loadFromFile(IniConfigFileName);
  loaded_ = true;
}

void tGameIniTable::ApplyCommandLine(const std::vector<std::string>& args) {
  args_ = args;
  const size_t n = args.size();
  // Positions count from 1; a last name without a value is ignored.
  for (size_t i = 1; i < n; i += 2) {
    const std::string& key = args[i - 1];
    TBaseGameObject* entry = Get(key);
    if (!entry) continue;
    savedTexts_[int(i)] = entry->stringValue();
    entry->stringUpdate(args[i]);
  }
}

void tGameIniTable::SaveConfig() {
  // A table that never read the file holds defaults, not the player's settings.
  if (!loaded_) return;
  if (VarsIni().Get("autoSaveIni").ToText() != "1") return;
  // Command-line values are for one run: the file keeps what it gave.
  for (const auto& [position, text] : savedTexts_) {
    if (position < 1 || size_t(position) > args_.size()) continue;
    if (TBaseGameObject* entry = Get(args_[size_t(position) - 1])) entry->stringUpdate(text);
  }
  saveToFile(IniConfigFileName);
}

std::string tGameIniTable::GetParamText(const std::string& name) {
  TBaseGameObject* entry = Get(name);
  return entry ? entry->stringValue() : std::string();
}

void tGameIniTable::SetParamText(const std::string& name, const std::string& value) {
  if (TBaseGameObject* entry = Get(name)) entry->stringUpdate(value);
}

TGameConstants::TGameConstants() { Build(); }
TGameConstants::TGameConstants(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameConstants::Build() {
  for (const ConstantEntry& c : kConstants) {
    if (std::string_view(c.name) == "playerShipMaxAttackers") {
      (new TGameObjectIntParam(c.name, this))->setValue(int32_t(c.value));
    } else {
      (new TGameObjectSubParam(c.name, this))->setValue(c.value);
    }
  }
}

float TGameConstants::Value(const std::string& name) {
  TBaseGameObject* entry = Get(name);
  if (auto* i = dynamic_cast<TGameObjectIntParam*>(entry)) return float(i->value());
  if (auto* f = dynamic_cast<TGameObjectSubParam*>(entry)) return f->value();
  return 0.0f;
}
