// The demo game on a virtual X display: the menu screen its start scripts build shows
// over the scene, found by its colours in screenshots of the display.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

std::string Record1024() {
  TSetupConfig c;
  std::memset(&c, 0, sizeof c);
  c.Marker = 1;
  c.SoundEnabled = 0;
  c.DeviceType = 1;
  c.Width = 1024;
  c.Height = 768;
  c.BackBufferFormat = 22;
  c.DepthStencilFormat = 75;
  return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}

struct Picture {
  int w = 0, h = 0;
  std::string rgb;
  bool Has(uint32_t colour, int tolerance) const {
    const int r = int(colour >> 16 & 0xFF), g = int(colour >> 8 & 0xFF), b = int(colour & 0xFF);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      const int pr = uint8_t(rgb[i]), pg = uint8_t(rgb[i + 1]), pb = uint8_t(rgb[i + 2]);
      if (std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance) return true;
    }
    return false;
  }
};

// A binary portable pixmap ("P6"), 8 or 16 bits a channel (16-bit samples keep their
// high byte).
bool ReadPpm(const fs::path& path, Picture& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> out.w >> out.h >> maxValue;
  if (!in || magic != "P6" || (maxValue != 255 && maxValue != 65535) || out.w <= 0 || out.h <= 0) return false;
  in.get();
  const size_t samples = size_t(out.w) * size_t(out.h) * 3, width = maxValue == 255 ? 1 : 2;
  std::string raw(samples * width, '\0');
  in.read(raw.data(), std::streamsize(raw.size()));
  if (!in) return false;
  out.rgb.resize(samples);
  for (size_t i = 0; i < samples; ++i) out.rgb[i] = raw[i * width];
  return true;
}

bool Found(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(MenuScreen, TheStartScriptsMenuShowsOverTheScene) {
  ASSERT_TRUE(Found("xvfb-run")) << "xvfb-run is missing (tools/install-deps.sh)";
  ASSERT_TRUE(Found("import")) << "import is missing (tools/install-deps.sh)";
  TempDir root;
  // A program folder of an unusual name, holding the built program and its staged data.
  const fs::path game = root / "Меню (shot) #1";
  fs::create_directories(game);
  fs::copy_file(VANTREL_GAME, game / "vantrel");
  fs::copy_file(fs::path(VANTREL_GAME).parent_path() / "libcinemux.so", game / "libcinemux.so");
  fs::copy(VANTREL_STAGED_DATA, game / "data", fs::copy_options::recursive);
  std::ofstream(game / "config.bin", std::ios::binary) << Record1024();
  // A caption of its own: a game already running with the same one (another test, a player
  // on this machine) would make this one end at once as a second instance.
  {
    std::ifstream in(game / "data/Scripts/default.ini", std::ios::binary);
    std::stringstream ini;
    ini << in.rdbuf();
    std::string text = ini.str();
    const std::string key = "win.caption = Vantrel";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << "the staged settings name the window";
    text.insert(at + key.size(), " menu screen test " + std::to_string(::getpid()));
    std::ofstream(game / "data/Scripts/default.ini", std::ios::binary | std::ios::trunc) << text;
  }

  // The game runs in the background; a screenshot is taken every half second and moved
  // into place whole, until the test leaves the file "stop".
  const std::string script =
      "cd \"$GAME\" && SDL_VIDEODRIVER=x11 VANTREL_NO_MSGBOX=1 ./vantrel 2>game_stderr.txt & pid=$!; "
      "i=0; while [ ! -e \"$GAME/stop\" ] && [ $i -lt 240 ]; do sleep 0.5; i=$((i+1)); "
      "import -window root -depth 8 \"$GAME/shot.tmp.ppm\" 2>/dev/null && mv \"$GAME/shot.tmp.ppm\" \"$GAME/shot.ppm\"; "
      "done; kill $pid; wait $pid";
  ::setenv("GAME", game.c_str(), 1);
  // Display numbers from 137 up: clear of the ones other suites start their search at.
  std::vector<std::string> args{"xvfb-run", "-a", "-n", "137", "-s", "-screen 0 1024x768x24", "sh", "-c", script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv.data(), environ), 0);

  // The panel's rim, the emblem's gold and the gauge's green start, all fully faded in.
  const uint32_t wanted[] = {0x5AAADC, 0xF0C83C, 0x28D23C};
  bool seen[3] = {false, false, false};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (std::chrono::steady_clock::now() < end && !(seen[0] && seen[1] && seen[2])) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Picture shot;
    if (!fs::exists(game / "shot.ppm") || !ReadPpm(game / "shot.ppm", shot)) continue;
    for (int i = 0; i < 3; ++i) seen[i] = shot.Has(wanted[i], 10);
  }
  std::ofstream(game / "stop") << "1";
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream err(game / "game_stderr.txt");
  std::stringstream errText;
  errText << err.rdbuf();
  EXPECT_TRUE(seen[0]) << "panel rim not on screen\n" << errText.str();
  EXPECT_TRUE(seen[1]) << "emblem not on screen";
  EXPECT_TRUE(seen[2]) << "gauge not on screen";
}

}  // namespace
