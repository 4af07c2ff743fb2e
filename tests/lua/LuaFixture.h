/*
 * Points the global log and data folders at a temporary directory before Lua starts, then deletes
 * the global objects and restores both paths, so one test's state does not reach the next.
 */
#pragma once
#include <gtest/gtest.h>
#include <lua.hpp>

#include "core/Paths.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

// A fresh Lua machine over a temporary data folder, with an engine log to read.
class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLogs_ = LogsFolder;
    LogsFolder = dir_.str();
    CreateEngineLogs();
    savedData_ = DataPath;
    // The trailing slash lets script names such as "Scripts/boom.lua" be appended directly.
    DataPath = dir_.str() + "/";
    LUA_Init();
    L = LuaMachine->State();
  }
  void TearDown() override {
    delete LuaMachine;
    LuaMachine = nullptr;
    delete LogProvider;
    LogProvider = nullptr;
    delete FastLogFlushMan;
    FastLogFlushMan = nullptr;
    LogsFolder = savedLogs_;
    DataPath = savedData_;
  }
  std::vector<std::string> LogLines() { return EngineLogOrNull()->Lines(); }
  bool LogMentions(const std::string& text) {
    for (const auto& l : LogLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // As a member it outlives TearDown, where the machine and logs using its path are deleted.
  TempDir dir_;
  lua_State* L = nullptr;

 private:
  std::string savedLogs_, savedData_;
};
