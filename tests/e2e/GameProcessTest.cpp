// The real game program, started headless on a small game folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "setup/TSetupConfig.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Record() {
  TSetupConfig c;
  std::memset(&c, 0, sizeof c);
  c.Marker = 1;
  c.SoundEnabled = 0;
  c.DeviceType = 1;
  c.Width = 320;
  c.Height = 240;
  c.BackBufferFormat = 22;
  c.DepthStencilFormat = 75;
  return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}

// A game folder: the program, its console file, its start script, and (optionally) a
// settings record; the program runs with that folder as its current one.
class GameFolder {
 public:
  // Each game gets its own caption: games with the same one are one instance.
  explicit GameFolder(bool withConfig, const std::string& caption) {
    fs::copy_file(VANTREL_GAME, dir_ / "vantrel");
    dir_.Write("data/scripts/default.ini",
               "; test settings\r\nwin.caption = " + caption + "\r\npath.data = data/\r\n");
    dir_.Write("data/Scripts/main.lua",
               "ticks = 0\n"
               "function obj_Tick(ms)\n"
               "  ticks = ticks + 1\n"
               "  if ticks == 3 then local f = io.open('ticked.txt', 'w') f:write(ms) f:close() end\n"
               "end\n");
    if (withConfig) dir_.Write("config.bin", Record());
  }
  pid_t Start(const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args{(dir_ / "vantrel").string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.str().c_str());
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("VANTREL_NO_MSGBOX", "1", 1);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }
  bool WaitForFile(const std::string& rel, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(dir_ / rel)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  TempDir dir_;
};

int WaitExit(pid_t pid, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(GameProcess, RunsFramesReachesLuaAndEndsByClosingItsWindow) {
  GameFolder game(true, "Vantrel close test");
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << "obj_Tick never reached Lua";
  // Closing the window (the desktop's close request) runs the whole shutdown.
  ::kill(pid, SIGTERM);
  int status = WaitExit(pid, 60);
  ASSERT_NE(status, -1) << "the game did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(game.dir_ / "logs" / "engine_log.txt"));
  int ms = std::stoi(game.dir_.Read("ticked.txt"));
  EXPECT_GE(ms, 100);
}

TEST(GameProcess, WithoutSettingsItStartsSetupAndEndsWithoutAWindow) {
  GameFolder game(false, "Vantrel setup test");
  // A stand-in setup program that leaves a mark.
  game.dir_.Write("setup", "#!/bin/sh\necho started > setup_ran.txt\n");
  fs::permissions(game.dir_ / "setup", fs::perms::owner_all);
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  int status = WaitExit(pid, 60);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(game.WaitForFile("setup_ran.txt", 20));
}

TEST(GameProcess, AQuoteInTheProfileOnTheCommandLineDoesNotBreakStartUp) {
  GameFolder game(true, "Vantrel quote test");
  pid_t pid = game.Start({"playerProfile", "pilot\" os.exit(7) --"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60));
  ::kill(pid, SIGTERM);
  int status = WaitExit(pid, 60);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
