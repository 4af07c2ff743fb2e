#pragma once
// A fresh object tree and Lua machine over a temporary data and logs folder, with the
// demo content's object-file functions loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "game/BaseGameObject.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "platform/win/paths.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLogs_ = LogsFolder;
    savedData_ = DataPath;
    savedProfiles_ = ProfilesPath;
    LogsFolder = dir_.str();
    DataPath = dir_.str() + "/";
    ProfilesPath = DataPath + "profiles/";
    CreateEngineLogs();
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    LUA_Init();
    // The demo content's object-file functions, run from the source tree.
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/objects.lua") + ")");
  }

  void TearDown() override {
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    delete LuaMachine;
    LuaMachine = nullptr;
    delete LogProvider;
    LogProvider = nullptr;
    delete FastLogFlushMan;
    FastLogFlushMan = nullptr;
    LogsFolder = savedLogs_;
    DataPath = savedData_;
    ProfilesPath = savedProfiles_;
  }

  // One game tick of the frame lists, in the main loop's order.
  void Frame(float dt, bool paused = false) {
    CreatedObjects->Tick(dt);
    LinkedObjects->Tick(dt);
    CreatedObjects2->Tick(dt);
    if (!paused) TickedObjects->Tick(dt);
    PackedObjects->Tick(dt);
    DeletedObjects->Tick(dt);
  }

  std::string Lua(const std::string& expression) { return script_GetVar(expression); }

  bool LogMentions(const std::string& text) {
    for (const auto& l : EngineLogOrNull()->Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TGlobalObjects* root() { return GlobalObjects(); }

  RecordingSink sink_;
  TempDir dir_;

 private:
  std::string savedLogs_, savedData_, savedProfiles_;
};
