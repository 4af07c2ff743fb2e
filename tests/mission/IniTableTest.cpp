/*
 * Checks how the ini table and the game constants get their values and how the ini table goes back
 * to disk. Values pass through layers: built-in defaults, then the config file read by LoadConfig,
 * then command line pairs from ApplyCommandLine, whose overrides SaveConfig leaves out of the
 * file. Saving depends on two conditions, autoSaveIni being on and LoadConfig having run first, so
 * the tests set both up explicitly. The tests share the global tables with the game code, so the
 * fixture redirects the config file and puts the changed globals back. Profile loading and the
 * keyed field readers are checked against the same tables.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/VarList.h"
#include "game/GameParams.h"
#include "game/GameFixture.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "mission/PlayerSettings.h"
#include "platform/win/text.h"

namespace {

// Points the global config file name into the test's own directory and keeps the previous name and
// autoSaveIni value, so that a test can save, damage or delete the file without touching the one
// configured outside it.
class IniTableTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    savedIni_ = IniConfigFileName;
    IniConfigFileName = dir_.str() + "/new.cfg";
    // Tests switch this shared variable between 0 and 1 to allow or block saving; without the
    // saved value the last setting would leak into later tests.
    savedAuto_ = VarsIni().Get("autoSaveIni");
  }
  // Undoes SetUp in reverse: the globals are restored while the base fixture is still up, and only
  // then is that torn down.
  void TearDown() override {
    VarsIni().Put("autoSaveIni", savedAuto_);
    IniConfigFileName = savedIni_;
    GameTest::TearDown();
  }
  std::string savedIni_;
  TVarValue savedAuto_;
};

}  // namespace

TEST_F(IniTableTest, DefaultsOfTheIniTableAndTheConstants) {
  EXPECT_EQ(IniTable->GetParamText("startLocation"), "system_talestra_core");
  EXPECT_EQ(IniTable->GetParamText("joystick"), "0");
  // The exact count makes an added or dropped field fail here, so a new key means updating this
  // number; the constants' count below works the same way.
  EXPECT_EQ(IniTable->Count(), 40);
  EXPECT_EQ(IniTable->findChild("cam_from")->ClassName(), "TGameObjectVectorParam");
  // The class matters beyond this check: the round trip test static_casts this field to
  // TGameObjectSubParam to read its float.
  EXPECT_EQ(IniTable->findChild("jSensitivity")->ClassName(), "TGameObjectSubParam");
  // The same constant is reached by its dotted path here and by its bare name through
  // GameConstants below; both must give 1.
  EXPECT_EQ(FindGameObject("bal.playerShipMaxAttackers")->stringValue(), "1");
  EXPECT_FLOAT_EQ(GameConstants->Value("t_limit"), 100);
  EXPECT_FLOAT_EQ(GameConstants->Value("t_berserker_reload"), 1.3f);
  EXPECT_FLOAT_EQ(GameConstants->Value("playerShipMaxAttackers"), 1);
  EXPECT_FLOAT_EQ(GameConstants->Value("collisionQuakeAmplitude"), 1.0f);
  EXPECT_EQ(GameConstants->Count(), 41);
}

TEST_F(IniTableTest, CommandLinePairsApplyForOneRun) {
  struct Case {
    std::vector<std::string> args;
    std::string godmode, profile;
    size_t saved;
  };
  // Arguments are taken in pairs of name and value, and saved counts the keys whose earlier text
  // was kept. Three words, godmode 1 playerProfile, make one pair: godmode becomes 1,
  // playerProfile stays empty and saved is 1.
  const std::vector<Case> cases = {
      {{}, "0", "", 0},
      {{"godmode", "1"}, "1", "", 1},
      {{"godmode", "1", "playerProfile", "pilot"}, "1", "pilot", 2},
      {{"godmode", "1", "playerProfile"}, "1", "", 1},  // the last name has no value
  };
  for (const Case& c : cases) {
    // A fresh table for each case, since overrides and saved texts would otherwise add up from one
    // case to the next. It has no parent, so the loop destroys it itself.
    auto* table = new tGameIniTable("ini", nullptr);
    table->ApplyCommandLine(c.args);
    EXPECT_EQ(table->GetParamText("godmode"), c.godmode);
    EXPECT_EQ(table->GetParamText("playerProfile"), c.profile);
    EXPECT_EQ(table->SavedTexts().size(), c.saved);
    DestroyGameTree(table);
  }
  EXPECT_TRUE(sink_.boxes.empty());
  // No box had appeared before this call, so the single one counted next comes from the unknown
  // key.
  IniTable->ApplyCommandLine({"noSuchKey", "1"});
  ASSERT_EQ(sink_.boxes.size(), 1u);
}

TEST_F(IniTableTest, LoadOverrideAndSaveRoundTrip) {
  // A file the scripts wrote earlier (in a run that began without one).
  IniTable->LoadConfig();
  IniTable->SetParamText("godmode", "0");
  // Quotes, a closing long bracket and non-ASCII letters would break a Lua file written without
  // proper escaping, so this text has to survive both writing and reading.
  IniTable->SetParamText("defPlayerProfile", W1251("Пилот \"1\" ]]"));
  IniTable->findChild("jSensitivity")->stringUpdate("0.75");
  VarsIni().Put("autoSaveIni", int32_t(1));
  IniTable->SaveConfig();
  ASSERT_TRUE(plat::FileExists(IniConfigFileName));

  // Start-up: defaults, then the file, then the command line.
  IniTable->SetParamText("defPlayerProfile", "");
  // Both fields are cleared so that the values found after the load can only have come from the
  // file.
  IniTable->findChild("jSensitivity")->stringUpdate("0");
  IniTable->LoadConfig();
  EXPECT_EQ(IniTable->GetParamText("defPlayerProfile"), W1251("Пилот \"1\" ]]"));
  EXPECT_FLOAT_EQ(static_cast<TGameObjectSubParam*>(IniTable->findChild("jSensitivity"))->value(), 0.75f);
  IniTable->ApplyCommandLine({"godmode", "1"});
  EXPECT_EQ(IniTable->GetParamText("godmode"), "1");

  // Exit with autoSaveIni 0: the file stays as it was.
  const std::string before = dir_.Read("new.cfg");
  VarsIni().Put("autoSaveIni", int32_t(0));
  IniTable->SaveConfig();
  EXPECT_EQ(dir_.Read("new.cfg"), before);

  // With 1: written, but with the value the file gave, not the command line's.
  VarsIni().Put("autoSaveIni", int32_t(1));
  // Changed after the command line was applied and not itself an override, so its arrival in the
  // file proves that the save really wrote.
  IniTable->SetParamText("startLocation", "elsewhere");
  IniTable->SaveConfig();
  // Neither the file's 0 nor the command line's 1, so reading 0 after the load shows that the
  // override was not saved.
  IniTable->SetParamText("godmode", "5");
  IniTable->SetParamText("startLocation", "");
  IniTable->LoadConfig();
  EXPECT_EQ(IniTable->GetParamText("godmode"), "0");
  EXPECT_EQ(IniTable->GetParamText("startLocation"), "elsewhere");
  EXPECT_TRUE(sink_.boxes.empty());
}

// A halt during start-up reaches the shutdown's save before the table read the file.
TEST_F(IniTableTest, ATableThatNeverReadTheFileDoesNotOverwriteIt) {
  // Hand-written with just two fields, so a save of the whole table is bound to change the text
  // and the comparisons can tell whether one happened.
  const std::string custom = "return { [\"godmode\"] = \"1\", [\"fps\"] = \"144\" }\n";
  dir_.Write("new.cfg", custom);
  VarsIni().Put("autoSaveIni", int32_t(1));
  IniTable->SaveConfig();
  EXPECT_EQ(dir_.Read("new.cfg"), custom);
  IniTable->LoadConfig();
  IniTable->SaveConfig();
  EXPECT_NE(dir_.Read("new.cfg"), custom) << "written once it was read";
  IniTable->LoadConfig();
  // The rewrite kept the value the custom file had given.
  EXPECT_EQ(IniTable->GetParamText("fps"), "144");
}

TEST_F(IniTableTest, AFileLackingAFieldKeepsItsValue) {
  dir_.Write("new.cfg", "return { [\"godmode\"] = \"1\" }\n");
  // Set beforehand to a value the file doesn't mention; the load must leave it and only log the
  // gap, without a message box.
  IniTable->SetParamText("fps", "60");
  IniTable->LoadConfig();
  EXPECT_EQ(IniTable->GetParamText("godmode"), "1");
  EXPECT_EQ(IniTable->GetParamText("fps"), "60");
  EXPECT_TRUE(LogMentions("exec_table[\"fps\"] holds no value"));
  EXPECT_TRUE(sink_.boxes.empty());

  // A missing file changes nothing.
  dir_.Write("new.cfg", "");
  std::remove(IniConfigFileName.c_str());
  IniTable->LoadConfig();
  EXPECT_EQ(IniTable->GetParamText("godmode"), "1");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(IniTableTest, TheDefaultProfileLoadsAndAnUnknownOneFallsBackToIt) {
  auto* settings = PlayerSettingsObj;
  settings->CurSave()->setValue("save_3");
  settings->NumberSaves()->setValue(4);
  ASSERT_TRUE(plat::CreateDirectories(ProfilesPath + "default"));
  ASSERT_TRUE(plat::CreateDirectories(ProfilesPath + "ace"));
  ASSERT_TRUE(plat::CreateDirectories(ProfilesPath + "old.bak"));
  settings->saveToFile(ProfilesPath + "default/settings.lua");
  // NumberSaves is still 4 here, so the two profiles differ only in CurSave: save_3 in default,
  // save_9 in ace.
  settings->CurSave()->setValue("save_9");
  settings->saveToFile(ProfilesPath + "ace/settings.lua");
  // Blanked so that the values checked below must have been loaded from a profile.
  settings->CurSave()->setValue("");
  settings->NumberSaves()->setValue(0);

  IniTable->SetParamText("defPlayerProfile", "nobody");
  PlayerObj->loadDefaultProfile();
  EXPECT_EQ(IniTable->GetParamText("curPlayerProfile"), "default");
  EXPECT_EQ(settings->CurSave()->value(), "save_3");
  EXPECT_EQ(settings->NumberSaves()->value(), 4);
  EXPECT_EQ(settings->Profiles()->Count(), 2);  // "old.bak" is no profile

  IniTable->SetParamText("defPlayerProfile", "ace");
  PlayerObj->loadDefaultProfile();
  EXPECT_EQ(IniTable->GetParamText("curPlayerProfile"), "ace");
  EXPECT_EQ(settings->CurSave()->value(), "save_9");

  // A name that is no single folder name changes nothing.
  IniTable->SetParamText("defPlayerProfile", "../ace");
  PlayerObj->loadDefaultProfile();
  EXPECT_EQ(IniTable->GetParamText("curPlayerProfile"), "ace");
  EXPECT_TRUE(sink_.boxes.empty());
}

// The first start has no saved table: nothing to report. A table that is there but cannot
// be read (a folder in its place) is reported and changes nothing.
TEST_F(IniTableTest, AFirstStartWithoutTheFileSaysNothingAnUnreadableOneIsReported) {
  IniTable->SetParamText("godmode", "3");
  testing::internal::CaptureStderr();
  IniTable->LoadConfig();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(IniTable->GetParamText("godmode"), "3");

  // A folder under the file's name makes the path exist while it can't be read as a file, unlike
  // the missing file above.
  std::filesystem::create_directory(IniConfigFileName);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  IniTable->LoadConfig();
  // Both streams are joined, so the check doesn't depend on which one carries the message.
  const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot read " + IniConfigFileName), std::string::npos) << said;
  EXPECT_EQ(IniTable->GetParamText("godmode"), "3");
  std::filesystem::remove(IniConfigFileName);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(IniTableTest, FieldReadersEqualTheTextAfterTheFileAndTheCommandLine) {
  struct Key {
    IniKey key;
    const char* name;
    const char* fileValue;
    const char* lineValue;  // nullptr: the command line leaves it
  };
  // Keys with a line value must end up with it, the others with the file's: jSensitivity goes from
  // 0.25 to 1.5, turretsEnabled stays 1.
  const Key keys[] = {
      {IniKey::turretsEnabled, "turretsEnabled", "1", nullptr},
      {IniKey::showSubtitles, "showSubtitles", "1", "0"},
      {IniKey::loadGlobalObjects, "loadGlobalObjects", "2", nullptr},
      {IniKey::useCollision, "useCollision", "1", nullptr},
      {IniKey::poorfx, "poorfx", "0", "1"},
      {IniKey::nozzlesEnable, "nozzlesEnable", "1", "0"},
      {IniKey::jSensitivity, "jSensitivity", "0.25", "1.5"},
      {IniKey::controllerInversion, "controllerInversion", "1", nullptr},
  };
  for (const Key& k : keys) IniTable->SetParamText(k.name, k.fileValue);
  VarsIni().Put("autoSaveIni", int32_t(1));
  // Loaded before saving because a table that never tried to read its file doesn't write it; with
  // no file there yet, the values just set stay.
  IniTable->LoadConfig();
  IniTable->SaveConfig();
  // Zeroed so that the following load has to bring each nonzero file value back.
  for (const Key& k : keys) IniTable->SetParamText(k.name, "0");
  IniTable->LoadConfig();
  std::vector<std::string> args;
  for (const Key& k : keys)
    if (k.lineValue) args.insert(args.end(), {k.name, k.lineValue});
  IniTable->ApplyCommandLine(args);
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    const std::string text = IniTable->GetParamText(k.name);
    EXPECT_FLOAT_EQ(std::stof(text), std::stof(k.lineValue ? k.lineValue : k.fileValue));
    EXPECT_FLOAT_EQ(IniParamFloat(k.key), std::stof(text));
    // The integer reader drops the fraction: jSensitivity at 1.5 reads as 1.
    EXPECT_EQ(IniParamInt(k.key), int32_t(std::stof(text)));
  }
  // Every constant by field equals its value by name, after a script changed it.
  LuaMachine->RunCommand("engine_SetVar('bal.t_limit', '120')");
// Expanded once per entry of the constants list, so a constant added there is compared by key and
// by name without a change here.
#define VANTREL_CHECK_CONSTANT(name, value) EXPECT_FLOAT_EQ(GameConstants->Field(BalKey::name), GameConstants->Value(#name)) << #name;
  VANTREL_GAME_CONSTANTS(VANTREL_CHECK_CONSTANT)
#undef VANTREL_CHECK_CONSTANT
  EXPECT_FLOAT_EQ(GameConstants->Field(BalKey::t_limit), 120);
  EXPECT_FLOAT_EQ(GameConstants->Field(BalKey::playerShipMaxAttackers), 1);
  // The fields the engine holds cannot be deleted by a script.
  LuaMachine->RunCommand("engine_DelVar('ini.poorfx')");
  LuaMachine->RunCommand("engine_DelVar('bal.t_limit')");
  EXPECT_NE(IniTable->findChild("poorfx"), nullptr);
  EXPECT_NE(GameConstants->findChild("t_limit"), nullptr);
  // One box for each of the two refused deletions.
  EXPECT_EQ(sink_.boxes.size(), 2u);
}
