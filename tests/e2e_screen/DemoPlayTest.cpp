// The demo played on a virtual X display as a player plays it: real key presses and mouse
// motion reach the game, which hides the menu, hands the ship over, speeds it up, turns it
// with the mouse and the half-turn key, and fires with space. A probe script added to a
// scratch copy of the demo writes what the ship does to a file each tick of game time and
// carries out a few orders (a raider held behind the player and firing, one held in front
// of it), so that a raider's bullets lowering the shield and the player's shots destroying
// a raider are seen without waiting on the battle's chance.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <iostream>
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
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "GameOnDisplay.h"
#include "support/TempDir.h"


extern char** environ;

namespace {

namespace fs = std::filesystem;

// The probe, loaded last by the scratch demo's start script.
const char* const kProbe = R"lua(
-- Test probe added to a scratch copy of the demo: every tick of game time it writes what
-- the player's ship does to "probe_facts.txt" (speed, turn rate, shots, shield, the raiders'
-- state), and it carries out one-word orders the test leaves in "probe_order.txt".
-- Positions come from helpers the engine places along the ship's x axis: the distance
-- between two far helpers made at different times gives the angle the ship turned.
probe = { time = 0, n = 0, far = 20000, turned = 0, rate = 0, speed = 0, order = "", hold = {}, log = {} }

-- The demo's own rocket volley would destroy a raider the test needs.
if type(demo_rockets) == "table" then demo_rockets.volley_at = 1000000000 end

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end
local function get(path) if is_var(path) then return tostring(engine_GetVar(path)) end return "" end

local function helper(at, distance)
  probe.n = probe.n + 1
  return engine_AddEncounterHelper(at, "probe_" .. probe.n, distance)
end

local function drop(h) if h and h ~= 0 then engine_DelGlobalHelper(h) end end

local function note(text) table.insert(probe.log, text) end

local function write()
  local f = io.open("probe_facts.tmp", "w")
  if not f then return end
  local ship = player and player.ship or ""
  local p = ship ~= "" and ("obj." .. ship) or "obj.none"
  f:write("time ", probe.time, "\n")
  f:write("ship ", ship, "\n")
  f:write("control ", get("player.selfShipControl"), "\n")
  f:write("throttle ", get(p .. ".param.p_engine.cur"), "\n")
  f:write("speed ", string.format("%.1f", probe.speed), "\n")
  f:write("rate ", string.format("%.1f", probe.rate), "\n")
  f:write("turned ", string.format("%.1f", probe.turned), "\n")
  f:write("shots ", get("player.statistics.shotCounter"), "\n")
  f:write("hits ", get("player.statistics.primaryDamageCounter"), "\n")
  f:write("kills ", get("player.statistics.destroyedEnemyCounter"), "\n")
  f:write("flight ", tostring(type(iMenu) == "table" and iMenu.flight and 1 or 0), "\n")
  f:write("cockpit ", get("player.isCockpitMode"), "\n")
  f:write("shield ", get(p .. ".param.shield.cur"), "\n")
  f:write("shield_set ", probe.shield_set or "", "\n")
  f:write("targeted ", get("player.targetedBullets"), "\n")
  for _, name in ipairs({ "demo_raider_1", "demo_raider_2" }) do
    local r = "obj." .. name
    f:write(name, " ", is_var(r) and (get(r .. ".isDestroyed") .. " " .. get(r .. ".param.durability.cur")) or "gone", "\n")
  end
  f:write("order ", probe.order, "\n")
  for _, line in ipairs(probe.log) do f:write("log ", line, "\n") end
  f:close()
  os.rename("probe_facts.tmp", "probe_facts.txt")
end

-- The ship's motion over the last period: the far helper in front of it then and now.
local function measure(hex, ms)
  local now = helper(hex, probe.far)
  local here = helper(hex, 0)
  if probe.last_far and now and here and ms > 0 then
    local gap = tonumber(engine_GetHelperRange(probe.last_far, now)) or 0
    local angle = 2 * math.deg(math.asin(math.min(1, gap / (2 * probe.far))))
    probe.turned = probe.turned + angle
    probe.rate = angle * 1000 / ms
    local moved = tonumber(engine_GetHelperRange(probe.last_here, hex)) or 0
    probe.speed = moved * 1000 / ms
  end
  drop(probe.last_far)
  drop(probe.last_here)
  probe.last_far, probe.last_here = now, here
end

-- A raider held where the order wants it: a helper at `distance` along the player's x
-- axis, the raider moved there every tick.
local function hold(name, hex, distance)
  local raider = "obj." .. name
  if not is_var(raider) or get(raider .. ".isDestroyed") == "1" then return end
  local h = helper(hex, distance)
  if h then
    engine_PhCommand(raider, "teleport", "probe", h)
    engine_PhCommand(raider, "stop", "probe", 0)
  end
  drop(probe.hold[name])
  probe.hold[name] = h
end

local orders = {
  -- The first raider close behind the player, firing at it.
  shoot_player = function()
    local shield = "obj." .. player.ship .. ".param.shield"
    engine_SetVar(shield .. ".cur", engine_GetVar(shield .. ".max"))
    probe.shield_set = get(shield .. ".cur")
    engine_Execute("obj.demo_raider_1.events.onShipBeginShot", "0", engine_GetHex("obj." .. player.ship))
  end,
  -- The second raider, with no shield left, still in front of the player; the demo's
  -- camera stops changing views, so that the player's view (and aim) stays its own.
  block = function()
    demo_camera_Tick = function() end
    if is_var("obj.demo_raider_2.param.shield.cur") then engine_SetVar("obj.demo_raider_2.param.shield.cur", "0") end
  end,
}

local function read_order(hex)
  local f = io.open("probe_order.txt", "r")
  if not f then return end
  local word = f:read("*l") or ""
  f:close()
  os.remove("probe_order.txt")
  probe.order = word
  note("order " .. word)
  local ok, err = pcall(orders[word] or function() note("unknown order " .. word) end, hex)
  if not ok then note(tostring(err)) end
end

local function tick(ms)
  probe.time = probe.time + ms
  local ship = player and player.ship
  local hex = ship and is_var("obj." .. ship) and engine_GetVar("obj." .. ship .. ".hex")
  if hex and hex ~= "" and hex ~= "0" then
    read_order(hex)
    measure(hex, ms)
    if probe.order == "shoot_player" then hold("demo_raider_1", hex, -150) end
    if probe.order == "block" then hold("demo_raider_2", hex, 150) end
  end
  write()
end

local probe_base_Tick = obj_Tick
function obj_Tick(ms)
  probe_base_Tick(ms)
  local ok, err = pcall(tick, ms)
  if not ok then note(tostring(err)) end
end
)lua";

using gamedisplay::CountColour;
using gamedisplay::Found;
using gamedisplay::Record;

class DemoPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Found("xdotool")) GTEST_SKIP() << "xdotool is missing (tools/install-deps.sh)";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    dir_ = root_ / "play game";
    caption_ = "Vantrel play test " + std::to_string(::getpid());
    gamedisplay::CopyGame(dir_, caption_);
    std::ofstream(dir_ / "data/Scripts/play_probe.lua", std::ios::binary) << kProbe;
    std::ofstream(dir_ / "data/Scripts/main.lua", std::ios::binary | std::ios::app)
        << "\ndofile((string.gsub(debug.getinfo(1, \"S\").source, \"^@?(.-)[^/\\\\]*$\", \"%1\")) .. "
           "\"play_probe.lua\")\n";
  }
  void TearDown() override {
    // Keys held down must not outlive the test on the shared display.
    if (pid_ > 0) {
      std::system("xdotool keyup space >/dev/null 2>&1");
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

  // The probe's last facts, each "name value" line as name -> value.
  std::map<std::string, std::string> Facts() {
    std::map<std::string, std::string> facts;
    std::ifstream in(dir_ / "probe_facts.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string name, value;
      words >> name >> value;
      if (!name.empty() && name != "log") facts[name] = value;
    }
    return facts;
  }
  double Fact(const std::string& name) {
    const auto facts = Facts();
    const auto it = facts.find(name);
    return it == facts.end() || it->second.empty() ? -1e30 : std::strtod(it->second.c_str(), nullptr);
  }
  std::string Text(const std::string& name) {
    const auto facts = Facts();
    const auto it = facts.find(name);
    return it == facts.end() ? std::string() : it->second;
  }
  void Order(const std::string& word) {
    std::ofstream(dir_ / "probe_order.tmp", std::ios::binary) << word << "\n";
    fs::rename(dir_ / "probe_order.tmp", dir_ / "probe_order.txt");
  }

  // Polls until `done` holds, the game ends or the time is up; `meanwhile` runs between
  // polls (input that must go on until the game answers it).
  bool WaitFor(const std::function<bool()>& done, int seconds, const std::function<void()>& meanwhile = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (Ended()) return false;
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  // Whether, within `seconds`, a window of `gameMs` of game time turns the ship at least
  // `degrees` (less than -`degrees` when negative: it keeps its course); `input` runs at
  // each poll, told when a window starts.
  bool TurnsWithin(double degrees, double gameMs, const std::function<void(bool)>& input, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      const double start = Fact("time"), turned = Fact("turned");
      bool first = true;
      for (;;) {
        if (Ended() || std::chrono::steady_clock::now() >= end) return false;
        if (input) input(first);
        first = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double now = Fact("time"), angle = Fact("turned") - turned;
        if (degrees > 0 && angle >= degrees) return true;
        if (now - start >= gameMs) {
          if (degrees < 0 && angle < -degrees) return true;
          break;
        }
      }
    }
    return false;
  }
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  void Xdo(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
  }
  // The game's error output, the probe's facts and the ends of the game's logs.
  std::string Diagnostics() {
    std::string text = "game stderr:\n" + root_.Read("stderr.txt");
    std::ifstream facts(dir_ / "probe_facts.txt", std::ios::binary);
    text += "--- probe facts:\n" + std::string((std::istreambuf_iterator<char>(facts)), std::istreambuf_iterator<char>());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "logs", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (body.size() > 3000) body = body.substr(body.size() - 3000);
      text += "--- " + e.path().filename().string() + ":\n" + body + "\n";
    }
    return text;
  }

  // The main menu panel's rim, over its own rectangle.
  static long PanelRim() { return CountColour(0x5AAADC, 12, 312, 140, 400, 460); }

  TempDir root_;
  fs::path dir_;
  std::string caption_;
  pid_t pid_ = -1;
};

TEST_F(DemoPlay, ThePlayerFliesTurnsAndFiresTakesFireAndDestroysARaider) {
  Start();
  bool ready = WaitFor([&] { return Text("ship") == "demo_player"; }, 180);
  if (!ready && Ended()) {
    // Once in many loaded runs the game has ended within its first seconds, before any
    // window (as in the menu test); what it left is printed and one more start decides.
    std::cout << "the game ended before the player got its ship; starting it again\n" << Diagnostics() << std::endl;
    Start();
    ready = WaitFor([&] { return Text("ship") == "demo_player"; }, 180);
  }
  ASSERT_TRUE(ready) << "the player never got its ship\n" << Diagnostics();
  ASSERT_TRUE(WaitFor([] { return PanelRim() > 200; }, 90)) << "the menu never showed\n" << Diagnostics();
  Xdo("search --sync --name '" + caption_ + "' windowfocus --sync");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Esc hides the menu; F7 hands the ship to the player.
  Xdo("key Escape");
  ASSERT_TRUE(WaitFor([] { return PanelRim() < 20; }, 30)) << "Esc did not hide the menu\n" << Diagnostics();
  Xdo("key F7");
  ASSERT_TRUE(WaitFor([&] { return Fact("flight") == 1 && Fact("control") == 1; }, 30))
      << "F7 did not hand the ship over\n"
      << Diagnostics();

  // W opens the throttle and the ship goes faster.
  const double throttle = Fact("throttle"), speed = Fact("speed");
  Xdo("key w");
  Xdo("key w");
  EXPECT_TRUE(WaitFor([&] { return Fact("throttle") > throttle && Fact("speed") > speed + 20; }, 60))
      << "W did not speed the ship up (throttle " << throttle << ", speed " << speed << ")\n"
      << Diagnostics();

  // Left alone the ship flies straight (2 s of game time turning less than 5 degrees);
  // moving the mouse turns it 40 degrees within 3 s, and the half-turn key 60 within 6 s.
  // (Hits may nudge the ship now and then: a window is tried again until the time is up.)
  EXPECT_TRUE(TurnsWithin(-5, 2000, {}, 90)) << "the ship never flew straight\n" << Diagnostics();
  EXPECT_TRUE(TurnsWithin(40, 3000, [&](bool) { Xdo("mousemove_relative -- 40 0"); }, 90))
      << "the mouse did not turn the ship\n"
      << Diagnostics();
  EXPECT_TRUE(TurnsWithin(-5, 2000, {}, 90)) << "the ship never flew straight again\n" << Diagnostics();
  EXPECT_TRUE(TurnsWithin(60, 6000, [&](bool first) { if (first) Xdo("key 1"); }, 90))
      << "the half-turn key did not turn the ship\n"
      << Diagnostics();

  // Space fires the twin guns while held.
  const double shots = Fact("shots");
  Xdo("keydown space");
  EXPECT_TRUE(WaitFor([&] { return Fact("shots") > shots; }, 30)) << "space fired nothing\n" << Diagnostics();
  Xdo("keyup space");

  // A raider held close behind the player, firing at it: its bullets come at the player
  // and lower the shield the order filled. (The player's count of bullets coming at it is
  // the status display's to read and clear each frame, so it is not watched here.)
  Order("shoot_player");
  ASSERT_TRUE(WaitFor([&] { return Text("order") == "shoot_player" && Fact("shield_set") > 0; }, 30))
      << Diagnostics();
  EXPECT_TRUE(WaitFor([&] { return Fact("shield") < Fact("shield_set"); }, 90))
      << "the raider's bullets did not lower the player's shield\n"
      << Diagnostics();

  // The other raider, its shield down, held in front of the player, who looks from the
  // cockpit (the aim follows the view) and fires until it is destroyed.
  const double kills = Fact("kills");
  Order("block");
  ASSERT_TRUE(WaitFor([&] { return Text("order") == "block"; }, 30)) << Diagnostics();
  // C toggles the view: pressed again only when the first press was not seen at all.
  bool cockpit = Fact("cockpit") == 1;
  for (int i = 0; i < 3 && !cockpit; ++i) {
    Xdo("key c");
    cockpit = WaitFor([&] { return Fact("cockpit") == 1; }, 20);
  }
  ASSERT_TRUE(cockpit) << "C did not show the cockpit\n" << Diagnostics();
  Xdo("keydown space");
  EXPECT_TRUE(WaitFor([&] { return Fact("demo_raider_2") == 1 && Fact("kills") > kills; }, 120))
      << "the player's shots did not destroy the raider\n"
      << Diagnostics();
  Xdo("keyup space");
  EXPECT_FALSE(Ended()) << "the game ended\n" << Diagnostics();
}

}  // namespace
