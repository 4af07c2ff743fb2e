#pragma once
// The program's tunable settings: the ini table "ini" (read from "new.cfg", overridden
// from the command line, written back at exit when "autoSaveIni" is 1) and the gameplay
// constants "bal".
#include <map>
#include <string>
#include <vector>

#include "core/LuaAdapter.h"
#include "game/GameParams.h"

// The gameplay constants with their defaults, in the table's order.
#define VANTREL_GAME_CONSTANTS(X)      \
  X(maxOverheatValue, 0)               \
  X(forsageMaxSpeedCoefficient, 0)     \
  X(forsageAccselerationTime, 0)       \
  X(forsageDecelerationTime, 0)        \
  X(forsageQuakeTime, 0)               \
  X(forsageQuakeAmplitude, 0)          \
  X(forsageQuakeFrequency, 0)          \
  X(lastBoomRangeKoeff, 0)             \
  X(cockpitMaxLeftAngle, 0)            \
  X(cockpitMaxRightAngle, 0)           \
  X(cockpitMaxUpAngle, 0)              \
  X(cockpitMaxDownAngle, 0)            \
  X(cockpitVelocity, 0)                \
  X(playerShipMaxAttackers, 1)         \
  X(defenceRegimeOverheatCoeff, 0)     \
  X(defenceRegimeDamageCoeff, 0)       \
  X(defenceRegimeWeaponOverheatCoeff, 0) \
  X(defenceRegimeRegenKoeff, 0)        \
  X(defenceRegimeStartOverheat, 0)     \
  X(playerShipDamagedProcent, 50)      \
  X(collisionDamageCoefficient, 0)     \
  X(t_limit, 100)                      \
  X(t_mode, 50)                        \
  X(t_force, 5)                        \
  X(t_normalize, 2)                    \
  X(t_damage_crash, 3)                 \
  X(t_damage_enemy, 2)                 \
  X(t_damage_attack, 1)                \
  X(t_freeze, 5)                       \
  X(t_low_speed_freeze_speed, 0.5f)    \
  X(t_stealth_speed, 0.5f)             \
  X(t_stealth_reload, 0.7f)            \
  X(t_berserker_reload, 1.3f)          \
  X(t_berserker_attack, 2)             \
  X(t_berserker_damage, 5)             \
  X(f_attackMyTargetDelay, 0)          \
  X(f_attackMyAttackerDelay, 0)        \
  X(f_rocketShotDelay, 0)              \
  X(f_guardMeDelay, 0)                 \
  X(f_escapeDelay, 0)                  \
  X(collisionQuakeAmplitude, 1.0f)

enum class BalKey : int {
#define VANTREL_BAL_KEY(name, value) name,
  VANTREL_GAME_CONSTANTS(VANTREL_BAL_KEY)
#undef VANTREL_BAL_KEY
      Count
};

// The file the ini table is read from and written to.
extern std::string IniConfigFileName;  // "new.cfg"

class tGameIniTable : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(tGameIniTable)
 public:
  tGameIniTable();
  tGameIniTable(const std::string& name, TBaseGameObject* parent);

  // Loads the table from the ini file through the scripts' loadData.
  void LoadConfig();
  // Name/value pairs of the command line (without the program's name) set entries for
  // this run; the values they replaced are kept for SaveConfig.
  void ApplyCommandLine(const std::vector<std::string>& args);
  // Writes the table to the ini file when "autoSaveIni" is 1 and LoadConfig ran, with the
  // values the command line replaced put back first.
  void SaveConfig();

  // An entry as text, and set from text; a name that is no entry is fatal.
  std::string GetParamText(const std::string& name);
  void SetParamText(const std::string& name, const std::string& value);

  // The engine's keys by field (an int key read as float and the other way round converts).
  int32_t Int(IniKey key) const;
  float Float(IniKey key) const;

  // The text each command-line pair replaced, by the position of its name (1-based).
  const std::map<int, std::string>& SavedTexts() const { return savedTexts_; }

 private:
  void Build();

  // The children of the engine's keys; scripts cannot delete them.
  TGameObjectIntParam* ints_[size_t(IniKey::Count)] = {};
  TGameObjectSubParam* floats_[size_t(IniKey::Count)] = {};
  std::vector<std::string> args_;
  std::map<int, std::string> savedTexts_;
  bool loaded_ = false;
};

class TGameConstants : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameConstants)
 public:
  TGameConstants();
  TGameConstants(const std::string& name, TBaseGameObject* parent);
  // A float constant by name (fatal when it is no entry).
  float Value(const std::string& name);
  // A constant by field, with no lookup by name (playerShipMaxAttackers converts).
  float Field(BalKey key) const;

 private:
  void Build();
  TGameObjectSubParam* floats_[size_t(BalKey::Count)] = {};
  TGameObjectIntParam* int_ = nullptr;  // playerShipMaxAttackers
};
