// The whole demo mission, played headless by an autopilot script dropped into a scratch
// copy's autorun folder: menu, a new pilot, the briefing, the fly-by, the dogfight, the
// mission's end, a save and the quit; then a second start of the same copy that picks the
// pilot again and loads the save. The autopilot writes what it sees to a file; the game's
// own screenshot (Print Screen) of the flight shows whether the HUD stands where its
// layout puts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GameOnDisplay.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using gamedisplay::CountColour;
using gamedisplay::Found;
using gamedisplay::Record;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 24-bit picture as the game's screenshot writes it, read into rows of RGB, top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  static Picture FromBmp(const std::string& file) {
    Picture p;
    auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
             uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
    };
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || (uint8_t(file[28]) | uint8_t(file[29]) << 8) != 24)
      return p;
    const uint32_t offset = u32(10);
    const int width = int32_t(u32(18)), height = int32_t(u32(22));
    const int rows = height < 0 ? -height : height;
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || rows <= 0 || offset + stride * size_t(rows) > file.size()) return p;
    p.width = width;
    p.height = rows;
    p.rgb.resize(size_t(width) * size_t(rows) * 3);
    for (int y = 0; y < rows; ++y) {
      const size_t row = offset + stride * size_t(height < 0 ? y : rows - 1 - y);
      for (int x = 0; x < width; ++x) {
        const size_t at = row + size_t(x) * 3, to = (size_t(y) * size_t(width) + size_t(x)) * 3;
        p.rgb[to] = uint8_t(file[at + 2]);
        p.rgb[to + 1] = uint8_t(file[at + 1]);
        p.rgb[to + 2] = uint8_t(file[at]);
      }
    }
    return p;
  }

  // Pixels within `tolerance` of `colour` in a rectangle of the virtual 1024 x 768 screen.
  long Count(uint32_t colour, int tolerance, int left, int top, int w, int h) const {
    const double sx = width / 1024.0, sy = height / 768.0;
    const int x0 = int(left * sx), y0 = int(top * sy), x1 = std::min(width, int((left + w) * sx)),
              y1 = std::min(height, int((top + h) * sy));
    long n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        if (std::abs(int(p[0]) - int(colour >> 16 & 0xFF)) <= tolerance &&
            std::abs(int(p[1]) - int(colour >> 8 & 0xFF)) <= tolerance &&
            std::abs(int(p[2]) - int(colour & 0xFF)) <= tolerance)
          ++n;
      }
    return n;
  }
};

// What the HUD draws where, on the virtual 1024 x 768 screen: a colour of its own and the
// least count of it a 640 x 480 picture shows there. The lists and the map come when the
// fly-by ends, and the menu's picture must not show them; the rest may be up under the
// menu already (the gun panel, the radar and the status bars from the start, the target
// and the markers once the ships are placed during the fly-by). Where the raiders are at the
// picture depends on how fast the game ran (a sanitizer build runs it slower), and a mark can
// lie partly under another or at the map's edge, so one mark's pixels are enough there.
struct HudPlace {
  const char* what;
  uint32_t colour;
  int tolerance;
  int left, top, width, height;
  long least;
  bool flightOnly;
};

constexpr HudPlace kHudPlaces[] = {
    {"the lists' friend bars (left)", 0x40FF70, 12, 16, 170, 200, 206, 60, true},
    {"the lists' enemy bars (left)", 0xFF4030, 12, 16, 170, 200, 206, 60, true},
    {"the map's rings (top right)", 0x5AAADC, 16, 832, 16, 176, 176, 120, true},
    {"the map's enemy marks (top right)", 0xFF4030, 12, 832, 16, 176, 176, 3, true},
    {"the target panel's bars (right)", 0x40E060, 12, 812, 222, 200, 210, 150, false},
    {"the enemy markers (middle)", 0xFF4030, 12, 312, 234, 400, 300, 30, false},
    {"the gun panel (bottom left)", 0x40C0FF, 12, 16, 640, 174, 90, 100, false},
    {"the radar (bottom middle)", 0x5088B5, 10, 448, 630, 132, 134, 100, false},
    {"the status bars (right)", 0x40E060, 12, 812, 440, 200, 110, 100, false},
};

class MissionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Found("xdotool")) GTEST_SKIP() << "xdotool is missing (tools/install-deps.sh)";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    dir_ = root_ / "mission run";
    caption_ = "Vantrel mission run " + std::to_string(::getpid());
    gamedisplay::CopyGame(dir_, caption_);
    autopilot_ = ReadAll(VANTREL_AUTOPILOT_LUA);
    ASSERT_FALSE(autopilot_.empty()) << VANTREL_AUTOPILOT_LUA;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  void Start(int run) {
    std::ofstream(dir_ / "data/Scripts/autorun/autopilot.lua", std::ios::binary)
        << "autopilot_run = " << run << "\n"
        << autopilot_;
    fs::remove(dir_ / "autopilot_facts.txt");
    fs::remove(dir_ / "autopilot_go.txt");
    fs::remove_all(dir_ / "logs");
    output_ = "output" + std::to_string(run) + ".txt";
    std::string program = (dir_ / "vantrel").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    const std::string out = (root_ / output_).string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("VANTREL_NO_MSGBOX", "1", 1);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }

  // The autopilot's last facts, name -> value.
  std::map<std::string, std::string> Facts() {
    std::map<std::string, std::string> facts;
    std::istringstream in(ReadAll(dir_ / "autopilot_facts.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t space = line.find(' ');
      if (space == std::string::npos || line.compare(0, 4, "log ") == 0) continue;
      facts[line.substr(0, space)] = line.substr(space + 1);
    }
    return facts;
  }
  std::string Fact(const std::string& name) {
    const auto facts = Facts();
    const auto it = facts.find(name);
    return it == facts.end() ? std::string() : it->second;
  }
  std::map<std::string, std::string> State() {
    std::map<std::string, std::string> state;
    for (const auto& [name, value] : Facts())
      if (name.rfind("state.", 0) == 0) state[name] = value;
    return state;
  }

  bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (Ended()) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  // Waits for the game to end by itself; its exit status, or -1 when it did not.
  int ExitWithin(int seconds) {
    if (!WaitFor([&] { return Ended(); }, seconds)) return -1;
    return exitStatus_;
  }
  void Go() {
    std::ofstream(dir_ / "autopilot_go.tmp", std::ios::binary) << "go\n";
    fs::rename(dir_ / "autopilot_go.tmp", dir_ / "autopilot_go.txt");
  }

  // A picture of the game's screenshot folder not taken before, or "" (none yet).
  fs::path Screenshot() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "screenshots", ec))
      if (e.path().extension() == ".bmp" && taken_.insert(e.path().filename().string()).second) return e.path();
    return {};
  }
  // Print Screen until the game writes a new picture.
  Picture TakeScreenshot() {
    const std::string focus = "xdotool search --sync --name '" + caption_ + "' windowfocus --sync >/dev/null 2>&1";
    if (std::system(focus.c_str()) != 0) return {};
    fs::path shot;
    for (int i = 0; i < 6 && shot.empty(); ++i) {
      if (std::system("xdotool key Print >/dev/null 2>&1") != 0) return {};
      WaitFor([&] { return !(shot = Screenshot()).empty(); }, 10);
    }
    // Written to a temporary file and renamed: whole once it is there. VANTREL_KEEP_SHOTS
    // names a folder that keeps a copy, to look at when the HUD's places are not met.
    if (const char* keep = std::getenv("VANTREL_KEEP_SHOTS"); keep && !shot.empty())
      fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
    return shot.empty() ? Picture{} : Picture::FromBmp(ReadAll(shot));
  }

  // Lines of the game's output and logs that tell of a fault.
  std::string Faults() {
    std::string faults;
    auto scan = [&](const std::string& name, const std::string& text) {
      std::istringstream in(text);
      std::string line, lower;
      while (std::getline(in, line)) {
        lower = line;
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        if (lower.find("error") != std::string::npos || lower.find("fault") != std::string::npos)
          faults += name + ": " + line + "\n";
      }
    };
    scan(output_, root_.Read(output_));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "logs", ec))
      scan(e.path().filename().string(), ReadAll(e.path()));
    return faults;
  }

  std::string Diagnostics() {
    std::string text = "game output:\n" + root_.Read(output_);
    if (text.size() > 4000) text = text.substr(text.size() - 4000);
    text += "--- autopilot facts:\n" + ReadAll(dir_ / "autopilot_facts.txt");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "logs", ec)) {
      std::string body = ReadAll(e.path());
      if (body.size() > 3000) body = body.substr(body.size() - 3000);
      text += "--- " + e.path().filename().string() + ":\n" + body + "\n";
    }
    return text;
  }

  TempDir root_;
  fs::path dir_;
  std::string caption_, autopilot_, output_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  std::set<std::string> taken_;
};

TEST_F(MissionRun, TheAutopilotFliesTheMissionSavesItAndASecondStartLoadsTheSamePlayer) {
  // --- the first start: the whole mission ---
  Start(1);
  ASSERT_TRUE(WaitFor([&] { return Fact("stage") == "menu_picture"; }, 180))
      << "the menu never came up\n"
      << Diagnostics();
  const Picture menu = TakeScreenshot();
  Go();
  // The new pilot's name, typed into the options panel's field and entered.
  ASSERT_TRUE(WaitFor([&] { return Fact("stage") == "name"; }, 60)) << "the options never opened\n" << Diagnostics();
  ASSERT_EQ(std::system(("xdotool search --sync --name '" + caption_ +
                         "' windowfocus --sync key --delay 150 BackSpace BackSpace BackSpace BackSpace BackSpace "
                         "BackSpace BackSpace BackSpace type --delay 150 'Auto Pilot' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(std::system("xdotool key --delay 150 Return >/dev/null 2>&1"), 0);
  ASSERT_TRUE(WaitFor([&] { return Fact("stage") != "name"; }, 60))
      << "the name typed did not make the pilot\n"
      << Diagnostics();
  ASSERT_EQ(Fact("failed"), "") << "the name typed did not make the pilot\n" << Diagnostics();
  ASSERT_TRUE(WaitFor([&] { return Fact("stage") == "flight_picture" || !Fact("failed").empty(); }, 240))
      << "the flight never started\n"
      << Diagnostics();
  ASSERT_EQ(Fact("failed"), "") << Diagnostics();
  // The fly-by's caption and text fade out: the HUD is then seen alone.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Picture flight = TakeScreenshot();
  Go();
  ASSERT_EQ(ExitWithin(240), 0) << "the first start did not end by itself with status 0\n" << Diagnostics();

  // Everything it went through, as the autopilot saw it.
  const auto facts = Facts();
  auto fact = [&](const char* name) {
    const auto it = facts.find(name);
    return it == facts.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(fact("failed"), "(none)");
  EXPECT_EQ(fact("done"), "1");
  EXPECT_EQ(fact("pilot.name"), "Auto_Pilot") << "the name field made no pilot";
  EXPECT_EQ(fact("pilot.typed"), "Auto_Pilot") << "the name field did not keep the name typed";
  EXPECT_NE(fact("dialog1").find("Auto Pilot"), std::string::npos) << "the briefing does not greet the new pilot";
  EXPECT_NE(fact("dialog1").find("ready to launch"), std::string::npos);
  EXPECT_EQ(fact("briefing.done"), "true") << "the briefing did not reach the launch";
  EXPECT_EQ(fact("briefing.running"), "false");
  EXPECT_EQ(fact("flight.control"), "1") << "the flight key did not hand the ship over";
  EXPECT_NE(fact("flight.target"), "") << "the target key selected nothing";
  EXPECT_EQ(fact("dogfight.kills"), "2") << "the raiders were not both destroyed by the player";
  EXPECT_EQ(fact("ending.objectives"), "0") << "the mission's end left objectives open";
  EXPECT_NE(fact("save.id"), "") << "the save was not made";
  EXPECT_EQ(Faults(), "") << Diagnostics();

  // The flight picture: each part of the HUD at its place.
  ASSERT_GT(flight.width, 0) << "the game wrote no screenshot of the flight";
  ASSERT_GT(menu.width, 0) << "the game wrote no screenshot of the menu";
  for (const HudPlace& h : kHudPlaces) {
    const long inFlight = flight.Count(h.colour, h.tolerance, h.left, h.top, h.width, h.height);
    const long inMenu = menu.Count(h.colour, h.tolerance, h.left, h.top, h.width, h.height);
    EXPECT_GE(inFlight, h.least) << h.what << " missing in flight (the menu showed " << inMenu << ")";
    if (h.flightOnly) {
      EXPECT_LT(inMenu, h.least) << h.what << " seen in the menu already (in flight " << inFlight << ")";
    }
  }
  const auto saved = State();
  ASSERT_FALSE(saved.empty()) << Diagnostics();
  for (const char* name : {"state.ship", "state.slot.gun01", "state.item.player_gun01", "state.location.outpost",
                           "state.statistics.destroyedEnemyCounter", "state.killed.raider_1",
                           "state.param.durability.max"})
    EXPECT_NE(saved.count(name) ? saved.at(name) : std::string(), "") << name << " was not seen at the save";

  // --- the second start: the same pilot, the save loaded ---
  Start(2);
  ASSERT_EQ(ExitWithin(240), 0) << "the second start did not end by itself with status 0\n" << Diagnostics();
  EXPECT_EQ(Fact("failed"), "") << Diagnostics();
  EXPECT_EQ(Fact("done"), "1") << Diagnostics();
  EXPECT_EQ(Fact("pilot.name"), "Auto_Pilot") << "the name field did not pick the pilot again";
  EXPECT_EQ(Fact("save.id"), fact("save.id"));
  EXPECT_EQ(Faults(), "") << Diagnostics();
  // The load keeps the world: the raiders it kept are armed again.
  for (const char* raider : {"demo_raider_1", "demo_raider_2"})
    EXPECT_EQ(Fact(std::string("world.") + raider + ".gun01"), std::string(raider) + "_gun01") << Diagnostics();
  const auto loaded = State();
  for (const auto& [name, value] : saved) {
    const auto it = loaded.find(name);
    EXPECT_EQ(it == loaded.end() ? std::string("(missing)") : it->second, value) << name << " after the load";
  }
  for (const auto& [name, value] : loaded)
    EXPECT_EQ(saved.count(name), 1u) << name << " = " << value << " came with the load only";
}

}  // namespace
