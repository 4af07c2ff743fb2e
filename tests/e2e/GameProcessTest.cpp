// The real game program, started headless on a small game folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The start script: the demo's object files (new.cfg is one), the interface tables the
// start-up and the shutdown call into, and an obj_Tick that notes the game time it was given.
const char* const kMainLua =
    "dofile('data/Scripts/objects.lua')\n"
    "iProfiles = { Save = function() local f = io.open('profile_saved.txt', 'w') f:write('1') f:close() end }\n"
    "iRootMenu = {}\n"
    "iLoading = { Open = function() end }\n"
    "iDesktop = {}\n"
    // The desktop's upload binds the in-flight map: a screen without one does not start.
    "function beh_Init()\n"
    "  engine_Desktop('insert', 'TacticMap', 'desktop', '', 'TImageNode')\n"
    "  engine_Desktop('insert', 'Map', 'desktop', '', 'TMap')\n"
    // So does the in-flight display: its marker layers and the rocket-lock pointer.
    "  engine_Desktop('insert', 'spaceAH', 'desktop', '', 'TAHLayer')\n"
    "  for _, l in ipairs({'WaypointAHLayer', 'FriendAHLayer', 'EnemyAHLayer'}) do\n"
    "    engine_Desktop('insert', l, 'spaceAH', '', 'TMegaButton')\n"
    "  end\n"
    "  engine_Desktop('insert', 'RocketLockAnimPointer', 'desktop', '', 'TMovingNode')\n"
    // And its indicator panel and radar.
    "  engine_Desktop('insert', 'IndicatorArray', 'desktop', '', 'TIndicator')\n"
    "  engine_Desktop('insert', 'Radar', 'desktop', '', 'TRadar')\n"
    "end\n"
    "ticks, gametime = 0, 0\n"
    "function obj_Tick(ms)\n"
    "  ticks = ticks + 1\n"
    "  gametime = gametime + ms\n"
    // Written aside and renamed into place: the test reads these files while the game
    // runs and must never see one half written.
    "  local g = io.open('gametime.tmp', 'w') g:write(gametime) g:close() os.rename('gametime.tmp', 'gametime.txt')\n"
    "  if ticks == 3 then\n"
    "    local f = io.open('ticked.tmp', 'w') f:write(ms) f:close() os.rename('ticked.tmp', 'ticked.txt')\n"
    "  end\n"
    "end\n";

// A game folder: the program, its console file, its start script, and (optionally) a
// settings record. It lies in `name` under a temporary folder; the program is started
// from that temporary folder, not from its own.
class GameFolder {
 public:
  // Each game gets its own caption: games with the same one are one instance.
  GameFolder(bool withConfig, const std::string& caption, const std::string& name = "game",
             const std::string& mainLua = kMainLua)
      : dir_(root_ / name) {
    fs::create_directories(dir_);
    fs::copy_file(VANTREL_GAME, dir_ / "vantrel");
    Write("data/scripts/default.ini", "; test settings\r\nwin.caption = " + caption +
                                          "\r\npath.data = data/\r\nautoSaveIni = 1\r\n");
    Write("data/Scripts/main.lua", mainLua);
    fs::copy_file(VANTREL_OBJECTS_LUA, dir_ / "data/Scripts/objects.lua");
    if (withConfig) Write("config.bin", Record());
  }
  // A game the test did not see to its end (a failed assertion) is ended here, so that it
  // neither outlives its folder nor holds its caption's instance lock for later tests.
  ~GameFolder() {
    for (pid_t pid : started_) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
  }
  void Write(const std::string& rel, const std::string& data) const {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << data;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(dir_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  pid_t Start(const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args{(dir_ / "vantrel").string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, root_.str().c_str());
    const std::string err = StderrPath();
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Not the test's own output: the test runner waits for that to close.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("VANTREL_NO_MSGBOX", "1", 1);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    started_.push_back(pid);
    return pid;
  }
  std::string StderrPath() const { return (root_ / "stderr.txt").string(); }
  std::string Stderr() const { return root_.Read("stderr.txt"); }
  bool WaitForFile(const std::string& rel, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(dir_ / rel)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  TempDir root_;
  fs::path dir_;
  std::vector<pid_t> started_;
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

// Closing the window (the desktop's close request) runs the whole shutdown.
void CloseAndExpectACleanEnd(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = WaitExit(pid, 60);
  ASSERT_NE(status, -1) << "the game did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(GameProcess, RunsFramesReachesLuaAndEndsByClosingItsWindow) {
  GameFolder game(true, "Vantrel close test");
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << "obj_Tick never reached Lua\n" << game.Stderr();
  CloseAndExpectACleanEnd(pid);
  EXPECT_TRUE(fs::exists(game.dir_ / "logs" / "engine_log.txt"));
  int ms = std::stoi(game.Read("ticked.txt"));
  EXPECT_GE(ms, 100);
  EXPECT_EQ(game.Read("profile_saved.txt"), "1");
}

// Game time keeps pace with the wall clock: empty frames take microseconds, and a floor
// of 1 ms that only counted would run the game hundreds of times too fast.
TEST(GameProcess, GameTimeKeepsPaceWithTheWallClock) {
  GameFolder game(true, "Vantrel pace test");
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << game.Stderr();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double gameMs = std::stod(game.Read("gametime.txt"));
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  CloseAndExpectACleanEnd(pid);
  EXPECT_LE(gameMs, 1.5 * wallMs) << "game " << gameMs << " ms in " << wallMs << " ms of wall time";
  EXPECT_GE(gameMs, 1000.0);
}

// The demo's world script builds the world's base data at beh_Init; by the game's second
// obj_Tick it reads back through the object globals.
TEST(GameProcess, TheDemoWorldBaseIsInPlaceWhenTheGameTicks) {
  const std::string mainLua = std::string(kMainLua) +
                              "dofile('data/Scripts/world.lua')\n"
                              // The world base only: the demo scene's models are not copied.
                              "demo_scene = nil\n"
                              "local screen = beh_Init\n"
                              "function beh_Init() screen() world_Init() end\n"
                              "local tick = obj_Tick\n"
                              "function obj_Tick(ms)\n"
                              "  tick(ms)\n"
                              "  if ticks ~= 2 then return end\n"
                              "  local f = io.open('world.txt', 'w')\n"
                              "  f:write(engine_GetTable('fractions'),\n"
                              "          ' ', engine_GetVar('fractions.player.attitudes.enemy') + 0,\n"
                              "          ' ', engine_GetVar('spaceobj.fighter.mesh'),\n"
                              "          ' ', engine_GetVar('spaceobj.fighter.speed'),\n"
                              "          ' ', engine_GetVar('mesh.demo_ship.path'))\n"
                              "  f:close()\n"
                              "end\n";
  GameFolder game(true, "Vantrel world test", "game", mainLua);
  fs::copy_file(VANTREL_WORLD_LUA, game.dir_ / "data/Scripts/world.lua");
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << game.Stderr();
  CloseAndExpectACleanEnd(pid);
  EXPECT_EQ(game.Read("world.txt"), "{[[player]],[[enemy]],[[neutral]],} 0 demo_ship 120 data/Models");
}

TEST(GameProcess, WithoutSettingsItStartsSetupAndEndsWithoutAWindow) {
  GameFolder game(false, "Vantrel setup test");
  // A stand-in setup program that leaves a mark.
  game.Write("setup", "#!/bin/sh\necho started > setup_ran.txt\n");
  fs::permissions(game.dir_ / "setup", fs::perms::owner_all);
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  int status = WaitExit(pid, 60);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(game.WaitForFile("setup_ran.txt", 20));
}

// Setup writes config.bin into its working folder and starts the game from there (as the
// setup program does); the game, started from elsewhere, must find it on that start.
TEST(GameProcess, TheRecordSetupWritesIsTheOneTheGameItStartsReads) {
  GameFolder game(false, "Vantrel round trip test");
  game.Write("record.bin", Record());
  game.Write("setup", "#!/bin/sh\necho $$ > game.pid\ncp record.bin config.bin && exec ./vantrel\n");
  fs::permissions(game.dir_ / "setup", fs::perms::owner_all);
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  int status = WaitExit(pid, 60);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << "the game setup started did not run";
  EXPECT_FALSE(fs::exists(game.root_ / "config.bin"));
  // The second game is no child of this test; the stand-in noted its process id.
  const pid_t second = std::stoi(game.Read("game.pid"));
  ASSERT_GT(second, 1);
  ::kill(second, SIGTERM);
  // Gone, or a zombie: only then has it closed its files (its instance lock among them);
  // its executable link goes earlier than that.
  const auto running = [](pid_t p) {
    std::ifstream status("/proc/" + std::to_string(p) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    return false;
  };
  // (A loaded machine can take its time over it.)
  for (int i = 0; i < 2400 && running(second); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(running(second)) << "the game setup started did not end when told to";

  // The next start from the other folder finds the record too: no trip to setup.
  fs::remove(game.dir_ / "ticked.txt");
  game.Write("setup", "#!/bin/sh\necho again > setup_again.txt\n");
  pid = game.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 120))
      << (fs::exists(game.dir_ / "setup_again.txt") ? "the game went back to setup\n" : "the game did not run\n")
      << game.Stderr();
  CloseAndExpectACleanEnd(pid);
  EXPECT_FALSE(fs::exists(game.dir_ / "setup_again.txt"));
}

TEST(GameProcess, AQuoteInTheProfileOnTheCommandLineDoesNotBreakStartUp) {
  GameFolder game(true, "Vantrel quote test");
  // The start script has iProfiles: the unquoted form would run its os.exit(7).
  pid_t pid = game.Start({"playerProfile", "pilot\" os.exit(7) --"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << game.Stderr();
  CloseAndExpectACleanEnd(pid);
}

// A halt in the start script comes before "new.cfg" and the profile were read: the
// shutdown it runs must not save the defaults over the player's settings.
TEST(GameProcess, AHaltInTheStartScriptLeavesTheSettingsUntouched) {
  GameFolder game(true, "Vantrel halt test", "game",
                  std::string(kMainLua) + "engine_Sound('PLAY', 'NO SUCH CHANNEL')\n");
  const std::string custom = "return { [\"godmode\"] = \"1\", [\"fps\"] = \"144\" }\n";
  game.Write("new.cfg", custom);
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  int status = WaitExit(pid, 60);
  ASSERT_TRUE(WIFEXITED(status)) << game.Stderr();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(game.Stderr().find("incorrect channel"), std::string::npos) << game.Stderr();
  EXPECT_EQ(game.Read("new.cfg"), custom);
  EXPECT_FALSE(fs::exists(game.dir_ / "profile_saved.txt"));
}

// The program folder's name need not be Windows-1251 text: logs, data and new.cfg are
// all inside it, and nothing is made beside it.
TEST(GameProcess, RunsFromAFolderOfAnyName) {
  for (const char* name : {"игра", "josé"}) {
    GameFolder game(true, std::string("Vantrel folder test ") + name, name);
    pid_t pid = game.Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(game.WaitForFile("ticked.txt", 60)) << name << "\n" << game.Stderr();
    CloseAndExpectACleanEnd(pid);
    EXPECT_TRUE(fs::exists(game.dir_ / "logs" / "engine_log.txt")) << name;
    EXPECT_TRUE(fs::exists(game.dir_ / "new.cfg")) << name;
    for (const auto& e : fs::directory_iterator(game.root_.str()))
      EXPECT_TRUE(e.path().filename() == name || e.path().filename() == "stderr.txt") << e.path();
  }
}

TEST(GameProcess, AnUnwritableLogsFolderIsSaidAndEndsWithAFailure) {
  GameFolder game(true, "Vantrel logs test");
  game.Write("logs", "a file where the folder should be");
  pid_t pid = game.Start();
  ASSERT_GT(pid, 0);
  int status = WaitExit(pid, 60);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(game.Stderr().find((game.dir_ / "logs").string()), std::string::npos) << game.Stderr();
}

}  // namespace
