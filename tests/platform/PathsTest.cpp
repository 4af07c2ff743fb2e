/*
 * Checks how engine paths, with backslashes, any letter case and Windows-1251 names, are mapped
 * onto a case-sensitive file system, and how files and folders are then found, read and created.
 * Tests that touch files build a small tree in their own TempDir and compare resolved paths with
 * the names on disk. The rest cover atomic writes, the test that keeps a path inside a root, and
 * the program folder.
 */
#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win/text.h"
#include "support/TempDir.h"

namespace {

TEST(Paths, BackslashesAndCaseAreResolvedPerComponent) {
  TempDir dir;
  dir.Write("data/sounds/x.wav", "RIFF");
  std::string root = dir.str();
  EXPECT_EQ(plat::ResolvePath(root + "\\Data\\Sounds\\X.WAV"), root + "/data/sounds/x.wav");
  EXPECT_TRUE(plat::FileExists(root + "\\DATA\\sounds\\x.Wav"));
  EXPECT_TRUE(plat::DirectoryExists(root + "/DATA/SOUNDS"));
  // The path does resolve, but to a folder, which does not count as a file.
  EXPECT_FALSE(plat::FileExists(root + "/DATA/SOUNDS"));
}

// Needs a file system that keeps both names apart. With no exact match either file may be chosen,
// so the last check accepts both contents.
TEST(Paths, ExactNameWinsOverAnotherCase) {
  TempDir dir;
  dir.Write("Readme.txt", "upper");
  dir.Write("readme.txt", "lower");
  EXPECT_EQ(plat::ResolvePath(dir.str() + "/readme.txt"), dir.str() + "/readme.txt");
  EXPECT_EQ(plat::ResolvePath(dir.str() + "/Readme.txt"), dir.str() + "/Readme.txt");
  std::string got;
  ASSERT_TRUE(plat::ReadWholeFile(dir.str() + "/README.TXT", got));
  EXPECT_TRUE(got == "upper" || got == "lower");
}

TEST(Paths, MissingStaysMissingInsideTheExistingFolderOfAnotherCase) {
  TempDir dir;
  dir.Write("a/b.txt", "x");
  std::string p = dir.str() + "\\A\\missing.txt";
  // The part that exists takes its name from disk, A becoming a, while the missing part keeps the
  // spelling it was given.
  EXPECT_EQ(plat::ResolvePath(p), dir.str() + "/a/missing.txt");
  EXPECT_FALSE(plat::FileExists(p));
  std::string out, err;
  EXPECT_FALSE(plat::ReadWholeFile(p, out, &err));
  EXPECT_NE(err.find("missing.txt"), std::string::npos);
}

TEST(Paths, CyrillicNamesMatchWithoutCase) {
  TempDir dir;
  dir.Write("Профиль/сейв.lua", "x");
  // The engine path is in Windows-1251 throughout, temporary folder included, while ResolvePath
  // answers in UTF-8.
  std::string enginePath = plat::Utf8ToCp1251(dir.str()) + W1251("\\ПРОФИЛЬ\\СЕЙВ.LUA");
  EXPECT_TRUE(plat::FileExists(enginePath));
  EXPECT_EQ(plat::ResolvePath(enginePath), dir.str() + "/Профиль/сейв.lua");
}

TEST(Paths, CreateDirectoriesMakesEveryParent) {
  TempDir dir;
  EXPECT_TRUE(plat::CreateDirectories(dir.str() + "\\logs\\def\\deep"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "logs/def/deep"));
  // A folder that is already there counts as success.
  EXPECT_TRUE(plat::CreateDirectories(dir.str() + "/logs"));
}

// New files and folders go into the existing folders whatever case the engine path
// gives them: one tree, never a second one that differs only in case.
TEST(Paths, NewFilesAndFoldersLandInTheExistingFoldersOfAnotherCase) {
  TempDir dir;
  std::filesystem::create_directories(dir / "data/profiles");
  std::string err;
  ASSERT_TRUE(plat::WriteFileAtomic(dir.str() + "\\Data\\Profiles\\new.sav", "s", &err)) << err;
  EXPECT_EQ(dir.Read("data/profiles/new.sav"), "s");
  ASSERT_TRUE(plat::CreateDirectories(dir.str() + "\\DATA\\Profiles\\Pilot\\Saves"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data/profiles/Pilot/Saves"));
  int entries = 0;
  // Each folder adds one, so a second tree such as Data beside data would make the count 2.
  for (auto& e : std::filesystem::directory_iterator(dir.str())) entries += e.is_directory();
  EXPECT_EQ(entries, 1) << "one data folder";
  EXPECT_EQ(plat::ResolvePath("no-such-folder/x.txt"), "no-such-folder/x.txt");
}

TEST(Paths, AtomicWriteReplacesWholeOrLeavesThePreviousFile) {
  TempDir dir;
  dir.Write("cfg.bin", "old");
  std::string err;
  ASSERT_TRUE(plat::WriteFileAtomic(dir.str() + "/cfg.bin", "new", &err)) << err;
  EXPECT_EQ(dir.Read("cfg.bin"), "new");
  // A missing parent folder is an error here; the write does not create it.
  EXPECT_FALSE(plat::WriteFileAtomic(dir.str() + "/nofolder/cfg.bin", "x", &err));
  EXPECT_FALSE(err.empty());
  for (auto& e : std::filesystem::directory_iterator(dir.str()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary left behind";
}

TEST(Paths, InsideFolderRefusesEscapes) {
  TempDir dir;
  dir.Write("data/profiles/p.lua", "x");
  std::filesystem::create_symlink("/tmp", dir / "data/out");
  std::string root = dir.str() + "/data";
  EXPECT_TRUE(plat::IsInsideFolder(root, root + "/profiles/p.lua"));
  // The file need not exist, so a path can be checked before it is created.
  EXPECT_TRUE(plat::IsInsideFolder(root, root + "/profiles/new.lua"));
  EXPECT_FALSE(plat::IsInsideFolder(root, root + "/../etc.lua"));
  // The two steps up cancel profiles and then data itself, which leaves x beside the root.
  EXPECT_FALSE(plat::IsInsideFolder(root, root + "\\profiles\\..\\..\\x"));
  EXPECT_FALSE(plat::IsInsideFolder(root, root + "/out/x.lua")) << "a link out of the root";
  EXPECT_FALSE(plat::IsInsideFolder(root, "/etc/passwd"));
  // The root's text is a prefix of this path, data against database, so a match must end at a
  // separator.
  EXPECT_FALSE(plat::IsInsideFolder(root, dir.str() + "/database"));
}

TEST(Paths, ProgramFolderIsTheFolderOfTheExecutable) {
  std::string folder = plat::ProgramFolder();
  EXPECT_EQ(folder, plat::ProgramFolderNative());
  EXPECT_TRUE(std::filesystem::exists(folder + "/test_platform"));
}

// Run in a child: entering the program folder changes the current folder for good.
TEST(PathsDeathTest, EnteringTheProgramFolderMakesItTheCurrentOneAndDot) {
  // The child first moves to the root folder, so the relative name test_platform is found only if
  // the program folder was really entered.
  EXPECT_EXIT(
      {
        std::filesystem::current_path("/");
        bool ok = plat::EnterProgramFolder();
        bool here = std::filesystem::exists("test_platform") && plat::ProgramFolder() == ".";
        std::_Exit(ok && here ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The exact folder data/scripts exists but is empty, so the search must go back and try
// data/Scripts, which holds the file.
TEST(Paths, AFolderOfAnotherCaseIsTriedWhenTheExactOneLacksTheRest) {
  TempDir dir;
  std::filesystem::create_directories(dir / "data/scripts");
  dir.Write("data/Scripts/default.ini", "x");
  EXPECT_EQ(plat::ResolvePath(dir.str() + "/data/scripts/default.ini"), dir.str() + "/data/Scripts/default.ini");
}

}  // namespace
