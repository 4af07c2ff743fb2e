// The demo game on a virtual X display, driven like a player drives it: real key presses
// and mouse motion sent to the display. Esc hides and shows the menu; the captured mouse
// moves the interface's own cursor onto the Quit plate, and a click there ends the game
// with success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "GameOnDisplay.h"
#include "support/TempDir.h"


extern char** environ;

namespace {

namespace fs = std::filesystem;

using gamedisplay::CountColour;
using gamedisplay::Found;
using gamedisplay::Record;

class MenuInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Found("xdotool")) GTEST_SKIP() << "xdotool is missing (tools/install-deps.sh)";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    dir_ = root_ / "menu game";
    caption_ = "Vantrel menu input test " + std::to_string(::getpid());
    gamedisplay::CopyGame(dir_, caption_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  void Start() {
    std::string program = (dir_ / "vantrel").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    const std::string err = (root_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("VANTREL_NO_MSGBOX", "1", 1);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }

  // Polls until `done` holds, the game ends or the time is up.
  bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    pid_ = -1;
    return true;
  }
  std::string ExitText() const {
    if (pid_ > 0) return "still running";
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
    return "status " + std::to_string(status_);
  }
  void Xdo(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
  }
  // The game's error output and the ends of its logs.
  std::string Diagnostics() {
    std::string text = "game stderr:\n" + root_.Read("stderr.txt");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "logs", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (body.size() > 3000) body = body.substr(body.size() - 3000);
      text += "--- " + e.path().filename().string() + ":\n" + body + "\n";
    }
    return text;
  }

  // The main panel's rim, over its own rectangle only (other panels share the colour).
  static long PanelRim() { return CountColour(0x5AAADC, 12, 312, 140, 400, 460); }

  TempDir root_;
  fs::path dir_;
  std::string caption_;
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST_F(MenuInput, EscTogglesTheMenuAndAClickOnQuitEndsTheGameWithSuccess) {
  Start();
  // The panel fades in after the first frames.
  constexpr long kShown = 200;
  bool shown = WaitFor([] { return PanelRim() > kShown; }, 90);
  if (!shown && pid_ == -1) {
    // Once in many loaded runs the game has ended within its first second, before any
    // window; what it left is printed and one more start decides.
    std::cout << "the game ended before its menu showed (" << ExitText() << "); starting it again\n"
              << Diagnostics() << std::endl;
    Start();
    shown = WaitFor([] { return PanelRim() > kShown; }, 90);
  }
  ASSERT_TRUE(shown) << "the menu never showed (" << ExitText() << ")\n" << Diagnostics();
  // Keys and the mouse reach the window that holds the input focus.
  Xdo("search --sync --name '" + caption_ + "' windowfocus --sync");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  Xdo("key Escape");
  EXPECT_TRUE(WaitFor([] { return PanelRim() < 20; }, 20)) << "Esc did not hide the menu\n" << Diagnostics();
  Xdo("key Escape");
  EXPECT_TRUE(WaitFor([] { return PanelRim() > kShown; }, 20)) << "Esc did not show the menu again\n"
                                                                 << Diagnostics();

  // The cursor starts at the middle of the virtual screen (511, 383), just under the
  // Quit plate (384..640 x 320..368); small steps up land on it whatever the exact gain.
  // (The game also ends with success on SIGTERM: only an end before the test stops it
  // shows the click.)
  for (int i = 0; i < 4; ++i) {
    Xdo("mousemove_relative -- 0 -10");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Xdo("click 1");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Ended() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(pid_, -1) << "the click did not end the game\n" << Diagnostics();
  ASSERT_TRUE(WIFEXITED(status_)) << "the game did not end normally\n" << Diagnostics();
  EXPECT_EQ(WEXITSTATUS(status_), 0) << Diagnostics();
}

}  // namespace
