/*
 * Checks text logs that gather lines in memory and reach the disk on Flush, which leaves each line
 * in the file once however often it runs. Files go to the global LogsFolder, which the fixture
 * points at a temporary folder and later restores. The engine log and its flush manager are
 * globals too, so the test that creates them also clears them away.
 */
#include "core/FastLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/win/text.h"
#include "support/TempDir.h"

namespace {

class FastLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LogsFolder;
    LogsFolder = dir_.str();
  }
  void TearDown() override { LogsFolder = saved_; }
  TempDir dir_;
  std::string saved_;
};

TEST_F(FastLogTest, FlushRewritesEveryLineExactlyOnce) {
  FastLogClass log("t.txt");
  log.Flush();
  EXPECT_EQ(dir_.Read("t.txt"), "") << "a log with no line flushes to an empty file";
  log.Add("one");
  log.Add("two");
  log.Flush();
  std::string first = dir_.Read("t.txt");
  EXPECT_EQ(first, "one\r\ntwo\r\n");
  log.Flush();
  EXPECT_EQ(dir_.Read("t.txt"), first) << "flushing again with nothing new changes nothing";
  log.Add("three");
  log.Flush();
  EXPECT_EQ(dir_.Read("t.txt"), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(FastLogTest, LinesAreKeptAsGivenAndWrittenAsUtf8) {
  FastLogClass log("u.txt");
  // The line is held in the engine's one-byte text and converted to UTF-8 on Flush; the tab passes
  // through unchanged.
  log.Add(W1251("Ошибка: tab\there"));
  log.Flush();
  EXPECT_EQ(dir_.Read("u.txt"), "Ошибка: tab\there\r\n");
}

TEST_F(FastLogTest, FlushIntoAMissingFolderRaisesAnIoError) {
  LogsFolder = dir_.str() + "/no/such/folder";
  // Creating the log and adding to it work without the folder; the error first shows when Flush
  // opens the file.
  FastLogClass log("x.txt");
  log.Add("a");
  EXPECT_THROW(log.Flush(), std::ios_base::failure);
}

TEST_F(FastLogTest, EngineLogExistsEmptyFromCreationAndFlushAllWritesIt) {
  CreateEngineLogs();
  ASSERT_NE(EngineLogOrNull(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "engine_log.txt"));
  EXPECT_EQ(dir_.Read("engine_log.txt"), "");
  EngineLogOrNull()->Add("started");
  // FlushAll also sets the manager pointer to null, so it cannot be called through that pointer
  // again. The provider stays and is deleted below.
  FastLogFlushMan->FlushAll();
  EXPECT_EQ(FastLogFlushMan, nullptr);
  EXPECT_EQ(dir_.Read("engine_log.txt"), "started\r\n");
  delete LogProvider;
  LogProvider = nullptr;
}

TEST_F(FastLogTest, ConcurrentAddsLoseNothing) {
  FastLogClass log("c.txt");
  std::vector<std::thread> threads;
  // Four threads with 500 lines each must give 2000. The thread number is captured by value
  // because the loop changes it while the threads run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) log.Add(std::to_string(t));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(log.Lines().size(), 2000u);
}

TEST_F(FastLogTest, ClearLogFilesCreatesEmptyPlainLogsAndFailsLoudly) {
  dir_.Write("log.txt", "old");
  ClearLogFiles();
  EXPECT_EQ(dir_.Read("log.txt"), "");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "errlog.txt"));
  LogsFolder = dir_.str() + "/missing";
  EXPECT_THROW(ClearLogFiles(), std::ios_base::failure);
}

TEST_F(FastLogTest, MemoryStageLineHasTheStageAndBothDifferences) {
  FastLogClass log("m.txt");
  int64_t phys = 0, page = 0;
  // Fills both starting values, which MemStageEnd needs for its differences. The amounts vary by
  // machine, so only the fixed parts of the line are compared.
  MemStageBegin(phys, page);
  EXPECT_GT(phys, 0);
  MemStageEnd(phys, page, "LUA_Init", &log);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("LUA_Init\tphys_mem\t", 0), 0u);
  EXPECT_NE(lines[0].find("\tkb\tswap\t"), std::string::npos);
  EXPECT_EQ(MemStatusText().rfind("dwAvailPhys: ", 0), 0u);
}

}  // namespace
