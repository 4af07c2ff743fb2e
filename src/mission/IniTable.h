#pragma once
// The program's tunable settings: the ini table "ini" (read from "new.cfg", overridden
// from the command line, written back at exit when "autoSaveIni" is 1) and the gameplay
// constants "bal".
#include <map>
#include <string>
#include <vector>

#include "game/GameParams.h"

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

  // The text each command-line pair replaced, by the position of its name (1-based).
  const std::map<int, std::string>& SavedTexts() const { return savedTexts_; }

 private:
  void Build();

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

 private:
  void Build();
};
