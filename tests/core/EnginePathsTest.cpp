/*
 * Checks how the data and profiles paths are built from an ini variable, how content paths are
 * matched to files, and where logs go. A test sets path.data and calls InitPaths, which recomputes
 * the global paths; the fixture then empties the variable and recomputes them, so no value leaks
 * into the next test.
 */
#include "core/Paths.h"

#include <gtest/gtest.h>

#include "core/VarList.h"
#include "platform/win/paths.h"
#include "support/TempDir.h"

namespace {

class EnginePathsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    VarsIni().Put("path.data", "");
    InitPaths();
  }
};

TEST_F(EnginePathsTest, DataAndProfilesPathsComeFromTheIniVariableUnchanged) {
  VarsIni().Put("path.data", "content/");
  InitPaths();
  EXPECT_EQ(DataPath, "content/");
  EXPECT_EQ(ProfilesPath, "content/profiles/");
  // No separator is added to a value without one.
  VarsIni().Put("path.data", "content");
  InitPaths();
  // The profiles part is simply appended, so the ini value must bring its own separator.
  EXPECT_EQ(ProfilesPath, "contentprofiles/");
}

TEST_F(EnginePathsTest, EmptyDataPathLeavesContentRelativeToTheCurrentFolder) {
  InitPaths();
  EXPECT_EQ(DataPath, "");
  EXPECT_EQ(ProfilesPath, "profiles/");
}

TEST_F(EnginePathsTest, ContentPathsResolveWhateverTheSeparatorAndCase) {
  TempDir dir;
  dir.Write("data/Scripts/Main.lua", "-- start");
  VarsIni().Put("path.data", dir.str() + "/data\\");
  InitPaths();
  const std::string path = ConvertPathSPTS(DataPath + "scripts\\main.lua");
  EXPECT_EQ(path, dir.str() + "/data\\scripts\\main.lua");  // handed back as written
  EXPECT_EQ(ResolveEnginePath(path), (dir / "data/Scripts/Main.lua").string());
  std::string text;
  // Reading takes the unresolved path, so it has to match separators and case itself.
  EXPECT_TRUE(plat::ReadWholeFile(path, text));
  EXPECT_EQ(text, "-- start");
}

TEST_F(EnginePathsTest, LogsPathIsTheLogsFolder) {
  std::string saved = LogsFolder;
  // LogsPath and LogsFolder share one value, so restoring LogsFolder is enough.
  LogsPath = "/tmp/somewhere\\logs";
  EXPECT_EQ(LogsFolder, "/tmp/somewhere\\logs");
  LogsFolder = saved;
}

}  // namespace
