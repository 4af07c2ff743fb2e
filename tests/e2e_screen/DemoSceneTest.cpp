// The game with its demo data on a virtual X display: the window shows the demo model
// drawn over the scene's clear colour. The picture is read from the display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_screen/ScreenCensus.h"
#include "setup/TSetupConfig.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kClear = 0x0C1926;  // r 0.05, g 0.1, b 0.15
constexpr long kWindowPixels = 320 * 240;

std::string Record() {
  TSetupConfig c;
  std::memset(&c, 0, sizeof c);
  c.Marker = 1;
  c.DeviceType = 1;
  c.Width = 320;
  c.Height = 240;
  c.BackBufferFormat = 22;
  c.DepthStencilFormat = 75;
  return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}

TEST(DemoScene, TheWindowShowsTheDemoSceneOverTheWholeWindow) {
  TempDir root;
  // A program folder whose name is not plain ASCII and holds spaces.
  const fs::path dir = root / "demo game \xD0\xBA\xD0\xBE\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBB\xD1\x8C \xC3\xA9";
  fs::create_directories(dir);
  fs::copy_file(fs::path(VANTREL_BIN_DIR) / "vantrel", dir / "vantrel");
  fs::copy_file(fs::path(VANTREL_BIN_DIR) / "libcinemux.so", dir / "libcinemux.so");
  fs::copy(fs::path(VANTREL_BIN_DIR) / "data", dir / "data", fs::copy_options::recursive);
  std::ofstream(dir / "config.bin", std::ios::binary) << Record();
  // A caption of its own: games with the same one are one instance.
  std::ofstream(dir / "data/Scripts/default.ini", std::ios::binary)
      << "win.caption = Vantrel demo scene test " << ::getpid() << "\r\npath.data = data/\r\nmaxlag = 200\r\n";

  std::string program = (dir / "vantrel").string();
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  const std::string err = (root / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  // The first frames take a while (start-up, the sanitizer build); look until the model
  // is there or time is up.
  ScreenCensus seen;
  int exitStatus = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    seen = LookAtTheScreen(kClear);
    if (seen.drawn > kWindowPixels / 2) break;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exitStatus = status;
      pid = -1;
      break;
    }
  }
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // The environment's sky lies behind everything: the scene covers the window, not the
  // clear colour.
  EXPECT_GT(seen.drawn, kWindowPixels / 2) << "the window shows no scene (game ended with status " << exitStatus
                                           << ")\n"
                                           << root.Read("stderr.txt");
  EXPECT_LT(seen.clear, kWindowPixels / 4) << "the clear colour shows through: no sky was drawn\n"
                                           << root.Read("stderr.txt");
}

}  // namespace
