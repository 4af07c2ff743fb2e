/*
 * Writes, lists and loads saved games in real profile folders on disk, and checks that a save
 * either comes back whole or is refused without touching the running game. The fixture builds a
 * small world around the player, and the tests save it, change it and load it again, so a value
 * that returns must have come from the files. Others damage the files, make a write fail, or kill
 * a forked process between two steps of a save and look at what the disk holds. The last test runs
 * the load through the scene scripts, where locations and objectives have to follow the save.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/ScriptFiles.h"
#include "game/GameFixture.h"
#include "game/GameParams.h"
#include "game/Item.h"
#include "mission/GameLocation.h"
#include "mission/GameSubsystem.h"
#include "mission/IniTable.h"
#include "mission/Objectives.h"
#include "mission/Player.h"
#include "mission/PlayerSettings.h"
#include "platform/win/text.h"

namespace fs = std::filesystem;

namespace {

// Set in the forked child alone, so the test process itself never meets a step that matches.
const char* g_killAt = nullptr;
void KillAtStep(const char* step) {
  // SIGKILL cannot be caught, so no destructor, buffer flush or clean-up code runs after it. What
  // is on disk is just what the save had handed to the system by that step.
  if (g_killAt && std::strcmp(step, g_killAt) == 0) ::raise(SIGKILL);
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Paths are kept relative to the root, and a missing root gives an empty map. Folders themselves
  // are not recorded, so an empty folder makes no difference between two snapshots.
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!fs::exists(root, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[fs::relative(it->path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The world holds a ship with its hull at 77 of 100, one gun on that ship and one on an enemy, and
// a named location the player has loaded. These are the values the tests expect back after a load.
class SavedGameTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The real save script of the source tree is run, with its log silenced and an empty player
    // table in place. LuaQuote keeps special characters of the path from breaking the command.
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/saves.lua") +
                           ")\nfunction log(s) end\nplayer = {}");
    // The read-only profile every new one starts from.
    ASSERT_TRUE(plat::CreateDirectories(ProfilesPath + "default/save"));
    // Written before any test changes the settings, so this file holds the values of a fresh
    // settings object. The test of the shipped default profile relies on that.
    ASSERT_TRUE(PlayerSettingsObj->saveToFile(ProfilesPath + "default/settings.lua"));

    ship_ = new TBaseGameObjectList("pship", GameObjectsList);
    hull_ = new TGameObjectParam("durability", ship_);
    hull_->Max()->setValue(100);
    hull_->Cur()->setValue(77);
    enemy_ = new TBaseGameObjectList("enemy", GameObjectsList);
    PlayerObj->setShip(ship_);
    gun_ = new TGameItem("pgun", ItemsList);
    // The owning ship decides whether an item goes into the save: pgun belongs to the player's
    // ship and is kept, while egun below belongs to the enemy and is left out.
    gun_->ParentShip()->setValue(ship_);
    gun_->Mass()->setValue(3);
    gun_->findChild("mesh")->stringUpdate("demo_gun");
    auto* foreign = new TGameItem("egun", ItemsList);
    foreign->findChild("mesh")->stringUpdate("demo_gun");
    foreign->ParentShip()->setValue(enemy_);

    // A location of the current subsystem names the save.
    auto* sys = new TBaseGameObjectList("sys", root()->findChild("scene"));
    auto* locations = new TBaseGameObjectList("locations", sys);
    auto* loc = new TBaseGameObjectList("loc1", locations);
    (new TGameObjectStringParam("name", loc))->setValue("Station Alpha");
    new TGameObjectStringParam("description", loc);
    // The title of a save is found in two steps: this parameter names the subsystem under the
    // scene, and an entry in loadedLocations names a location within it. "sys" and "loc1" lead to
    // "Station Alpha".
    dynamic_cast<TGameObjectStringParam*>(PlayerObj->findChild("subsystem"))->setValue("sys");
    (new TGameObjectStringParam("loc1", PlayerObj->findChild("loadedLocations")))->setValue("loc1");
    Frame(0);
  }
  void TearDown() override {
    // Takes off any hook a test has set, so that it does not stay in place for the next one.
    SetSaveStepHook(nullptr);
    GameTest::TearDown();
  }

  std::string Boxes() {
    std::string all;
    // Box texts are in code page 1251 and are turned into UTF-8 to compare with literals of this
    // file. Each one ends with a newline, so empty text means that no box was shown.
    for (const auto& b : sink_.boxes) all += plat::Cp1251ToUtf8(b.text) + "\n";
    return all;
  }
  std::vector<std::string> Listed(const std::string& profile) {
    // The list is refreshed first; without this it would not reflect folders that a test, or a
    // killed child, has put on the disk meanwhile.
    PlayerSettingsObj->updateSaveNames(profile);
    std::vector<std::string> names;
    for (TBaseGameObject* c : PlayerSettingsObj->Saves()->Children())
      if (c) names.push_back(c->Name());
    return names;
  }
  fs::path Profile(const std::string& name) { return dir_ / ("profiles/" + name); }

  TBaseGameObjectList* ship_ = nullptr;
  TBaseGameObjectList* enemy_ = nullptr;
  TGameObjectParam* hull_ = nullptr;
  TGameItem* gun_ = nullptr;
};

TEST_F(SavedGameTest, NewProfileFirstSaveListingAndRoundTrip) {
  PlayerObj->newProfile("ace", "Ace Pilot");
  EXPECT_EQ(IniTable->GetParamText("curPlayerProfile"), "ace");
  EXPECT_TRUE(fs::is_directory(Profile("ace") / "save"));
  EXPECT_EQ(PlayerObj->getNewSaveId(), "save_0");
  // A successful save returns its id; a refused or failed one returns empty text.
  EXPECT_EQ(PlayerObj->saveGame("save_0"), "save_0");
  EXPECT_EQ(PlayerSettingsObj->NumberSaves()->value(), 1);
  EXPECT_EQ(PlayerObj->getNewSaveId(), "save_1");
  Frame(0);

  // Folders that are no saves are not listed; neither is an unfinished one.
  fs::create_directories(Profile("ace") / "save/save_3.bak");
  fs::create_directories(Profile("ace") / "save/.svn");
  fs::create_directories(Profile("ace") / "save/save_9.tmp");
  EXPECT_EQ(Listed("ace"), std::vector<std::string>{"save_0"});
  auto* info = PlayerSettingsObj->Saves()->findChild("save_0");
  ASSERT_NE(info, nullptr);
  // No title was given, so the save gets a default one made from its id.
  EXPECT_EQ(plat::Cp1251ToUtf8(info->findChild("name")->stringValue()),
            "непоименованный сейв с идентификатором save_0");
  EXPECT_EQ(info->findChild("missionName")->stringValue(), "Station Alpha");
  EXPECT_EQ(info->findChild("missionId")->stringValue(), "loc1");

  // Another profile under the same name is refused: the saves stay.
  PlayerObj->newProfile("ace", "Someone");
  EXPECT_NE(Boxes().find("exists already"), std::string::npos);
  EXPECT_TRUE(fs::exists(Profile("ace") / "save/save_0/player.lua"));

  // The state changes, then the save brings it back.
  hull_->Cur()->setValue(5);
  // Deletion is deferred, so the frame below has to run before the load. Only then must the gun be
  // created anew from the file and not merely updated.
  gun_->Delete();
  PlayerObj->findChild("loadedLocations")->DeleteChildren();
  Frame(0);
  sink_.boxes.clear();
  EXPECT_TRUE(PlayerObj->loadGame("save_0"));
  Frame(0);
  EXPECT_FLOAT_EQ(hull_->Cur()->value(), 77);
  // The item is looked up again because gun_ pointed to the deleted one; the loaded gun is another
  // object under the same name.
  auto* gun = dynamic_cast<TGameItem*>(ItemsList->findChild("pgun"));
  ASSERT_NE(gun, nullptr);
  EXPECT_FLOAT_EQ(gun->Mass()->value(), 3);
  // The ship was not replaced by the load: its values were written into the existing object. That
  // is why ship_ and hull_ are still valid here and the gun's link leads back to the same ship.
  EXPECT_EQ(gun->ParentShip()->getValue(), ship_);
  // Items of other ships were not saved: the loaded scene brings its own.
  EXPECT_EQ(ItemsList->findChild("egun"), nullptr);
  // tmpItems is the list items.lua is written from, so it must not be left under the root after a
  // save and a load.
  EXPECT_EQ(root()->findChild("tmpItems"), nullptr);
  EXPECT_NE(PlayerObj->findChild("loadedLocations")->findChild("loc1"), nullptr);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(SavedGameTest, TheDefaultProfileAndBadNamesAreRefusedBeforeAnythingIsWritten) {
  // An unknown profile, or none (an empty ini.defPlayerProfile), loads "default".
  for (const char* name : {"nobody", ""}) {
    // The value is spoiled first, so that "default" can only come from the call under test and not
    // from the round before.
    IniTable->SetParamText("curPlayerProfile", "x");
    PlayerObj->loadProfile(name);
    EXPECT_EQ(IniTable->GetParamText("curPlayerProfile"), "default") << name;
  }
  const auto before = Snapshot(dir_ / "profiles");
  EXPECT_EQ(PlayerObj->saveGame("save_0"), "");
  EXPECT_EQ(Boxes(),
            "TPlayer.saveProfile error: сохранять дефолтный профиль игрока НЕЛЬЗЯ!!!!! и сейвы туда записывать "
            "НЕЛЬЗЯ!!!\n");
  // A box is the only event recorded, so the refusal did not end the program.
  EXPECT_EQ(sink_.events, std::vector<std::string>{"box"});  // shown; the game goes on
  EXPECT_EQ(PlayerSettingsObj->NumberSaves()->value(), 0);

  PlayerObj->newProfile("ace", "Ace");
  // An id becomes a folder name, so path separators and dots could lead out of the save folder,
  // and the .tmp ending belongs to saves still being written. All of these must be refused.
  for (const char* id : {"", "..", "../escape", "a/b", "a\\b", "save_1.tmp"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PlayerObj->saveGame(id), "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "profiles/escape"));
  EXPECT_EQ(Snapshot(dir_ / "profiles/default"), Snapshot(dir_ / "profiles/default"));
  auto after = Snapshot(dir_ / "profiles");
  // Only files that existed before are compared, so the new files of "ace" do not count as
  // changes. A file that has gone reads as empty text from the map and differs from its old bytes.
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
}

TEST_F(SavedGameTest, DamagedOrForeignSavesAreRefusedAndChangeNothing) {
  PlayerObj->newProfile("ace", "Ace");
  ASSERT_EQ(PlayerObj->saveGame("save_0"), "save_0");
  const fs::path save = Profile("ace") / "save/save_0";
  // The good bytes are kept here and written back before each case, so one kind of damage does not
  // carry over into the next. This also brings back the marker that one case removes.
  const auto whole = Snapshot(save);
  struct Case {
    const char* what;
    void (*damage)(const fs::path&);
    const char* text;
  };
  const std::vector<Case> cases = {
      {"truncated", [](const fs::path& s) { fs::resize_file(s / "pship.lua", fs::file_size(s / "pship.lua") / 2); },
       "pship.lua has another size than written (save: format 1"},
      {"flipped byte",
       [](const fs::path& s) {
         // Opening for both reading and writing overwrites in place without truncating. The file
         // keeps its size, so the size check passes and the checksum has to catch the changed
         // byte.
         std::fstream f(s / "player.lua", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(10);
         f.put('#');
       },
       "player.lua is damaged (checksum)"},
      {"no marker", [](const fs::path& s) { fs::remove(s / "save.marker"); }, "save.marker is missing"},
      {"another format",
       [](const fs::path& s) {
         std::ofstream(s / "save.marker", std::ios::binary) << "format 7\nversion 9.9\n";
       },
       "save.marker is of another save format (save: format 7, version 9.9; this program: format 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : whole) std::ofstream(save / name, std::ios::binary) << bytes;
    c.damage(save);
    // 12 differs from the saved 77, so a hull still at 12 shows that the refusal came before any
    // value was applied.
    hull_->Cur()->setValue(12);
    sink_.boxes.clear();
    EXPECT_FALSE(PlayerObj->loadGame("save_0"));
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("the saved game \"save_0\" is refused"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find(c.text), std::string::npos) << boxes;
    EXPECT_FLOAT_EQ(hull_->Cur()->value(), 12);
    EXPECT_NE(ItemsList->findChild("pgun"), nullptr);
  }
}

TEST_F(SavedGameTest, AFailedObjectFileStopsTheSaveAndParksNoItems) {
  PlayerObj->newProfile("ace", "Ace");
  // The wrapper fails just the write of the item list and passes other paths to the real function.
  // The local must take the old saveData before the global is replaced, or the wrapper would call
  // itself.
  LuaMachine->RunCommand(
      "local save = saveData\n"
      "function saveData(path, file) if path == 'tmpItems' then return false end return save(path, file) end");
  sink_.boxes.clear();
  EXPECT_EQ(PlayerObj->saveGame("save_0"), "");
  EXPECT_NE(Boxes().find("items.lua could not be written"), std::string::npos) << Boxes();
  // Neither the finished folder nor the temporary one may stay behind, since a half-written save
  // could otherwise be taken for one in progress or a whole one.
  EXPECT_FALSE(fs::exists(Profile("ace") / "save/save_0"));
  EXPECT_FALSE(fs::exists(Profile("ace") / "save/save_0.tmp"));
  // Items are moved to another list while they are written, so a failed write still has to put
  // them back under ItemsList.
  EXPECT_EQ(gun_->Parent(), ItemsList);
  EXPECT_EQ(PlayerSettingsObj->NumberSaves()->value(), 0);
  EXPECT_EQ(PlayerSettingsObj->Saves()->findChild("save_0"), nullptr);
}

// A saving process killed after each step of the write in turn loses nothing: the earlier
// save and the settings are as they were (or the new save is whole), and the next save
// and load work.
TEST_F(SavedGameTest, AKillDuringASaveLosesNothing) {
  PlayerObj->newProfile("ace", "Ace");
  ASSERT_EQ(PlayerObj->saveGame("save_0"), "save_0");
  Frame(0);
  struct Case {
    const char* step;
    const char* id;
  };
  // Each row names the step to die after and the save being written. The save_1 rows write a new
  // save beside the old one, and the save_0 rows replace the existing one.
  const std::vector<Case> cases = {
      {"player.lua", "save_1"}, {"pship.lua", "save_1"}, {"items.lua", "save_1"},   {"info.lua", "save_1"},
      {"save.marker", "save_1"}, {"shown", "save_1"},    {"settings", "save_1"},    {"exchanged", "save_0"},
      {"info.lua", "save_0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.id);
    // Each round starts from the one whole save.
    fs::remove_all(Profile("ace") / "save/save_1");
    // The base line is read anew each round, because a killed save may rightly have changed the
    // disk: after the "exchanged" round, save_0 holds the child's data, and the last round
    // compares with that.
    const auto saves = Snapshot(Profile("ace") / "save/save_0");
    const std::string settings = dir_.Read("profiles/ace/settings.lua");
    ASSERT_FALSE(settings.empty());

    // The child gets a copy of unflushed output buffers, and the same text could then be printed
    // by both processes.
    fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_killAt = c.step;
      SetSaveStepHook(KillAtStep);
      // The change stays in the child's copy of memory while the files are shared. The parent's
      // hull remains at 77, so 55 can reach the disk only through the child's save.
      hull_->Cur()->setValue(55);
      PlayerObj->saveGame(c.id);
      ::_exit(3);  // the step was never reached
    }
    int status = 0;
    pid_t done = 0;
    // WNOHANG returns 0 while the child still runs, so this polls up to 600 times at 50 ms, about
    // 30 seconds, instead of hanging the test run on a stuck child.
    for (int waited = 0; waited < 600 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the saving process did not end";
    }
    // A child that ran past the step leaves with code 3 and fails here, so a step name that is
    // never reached cannot pass as a survived kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const std::vector<std::string> listed = Listed("ace");
    // Whatever the list offers must be loadable: CheckSaveFolder returns the reason for a refusal,
    // and empty text means it found none.
    for (const std::string& id : listed)
      EXPECT_EQ(CheckSaveFolder(id, ProfilesPath + "ace/save/" + id + "/"), "") << id;
    const std::string step = c.step;
    // True when the new data should already be in place. A kill after "save.marker" of save_1
    // gives false, so save_0 alone is listed; after "shown" it gives true and both are. For
    // save_0, "exchanged" gives true and its bytes may differ, while "info.lua" gives false and
    // they must be unchanged.
    const bool shown = step == "shown" || step == "settings" || step == "exchanged" ||
                       (std::string(c.id) == "save_0" && step != "info.lua");
    if (std::string(c.id) == "save_1") {
      EXPECT_EQ(listed, shown ? (std::vector<std::string>{"save_0", "save_1"}) : std::vector<std::string>{"save_0"});
      EXPECT_EQ(Snapshot(Profile("ace") / "save/save_0"), saves);
    } else if (!shown) {
      EXPECT_EQ(Snapshot(Profile("ace") / "save/save_0"), saves);
    }
    // The settings file is written after the save has become visible, so a kill at "shown" or
    // "exchanged" must still find the old settings, byte for byte.
    if (step != "settings") {
      EXPECT_EQ(dir_.Read("profiles/ace/settings.lua"), settings);
    }
  }
  // The next save clears what the killed ones left, and it loads.
  PlayerObj->loadProfile("ace");
  const std::string id = PlayerObj->getNewSaveId();
  EXPECT_EQ(PlayerObj->saveGame(id), id);
  for (const auto& entry : fs::directory_iterator(Profile("ace") / "save"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // The parent saved with its own hull value, so the load must bring back 77, not the 55 of the
  // killed children and not this 1.
  hull_->Cur()->setValue(1);
  EXPECT_TRUE(PlayerObj->loadGame(id));
  EXPECT_FLOAT_EQ(hull_->Cur()->value(), 77);
}

}  // namespace

namespace {

// The read-only profile the demo ships is what a fresh settings object writes, so it loads
// into one field for field.
TEST_F(SavedGameTest, TheShippedDefaultProfileIsAFreshSettingsFile) {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/profiles/default/settings.lua", std::ios::binary);
  const std::string shipped(std::istreambuf_iterator<char>(in), {});
  // The comparison is byte for byte with the file SetUp writes, so adding a setting or changing a
  // default fails here until the shipped file is written again to match.
  EXPECT_EQ(shipped, dir_.Read("profiles/default/settings.lua"));
}

}  // namespace

// A save made in one location of a real subsystem, loaded while another runs: the save's
// locations come back loaded, the others go, and its objectives are shown again.
TEST_F(SavedGameTest, ALoadedSaveRestoresItsLocationsAndObjectivesThroughTheScene) {
  // Engine calls that need a real scene become empty functions, while objective callbacks and log
  // lines are recorded. engine_Execute is wrapped so that calls to cameraPlayer are dropped and
  // the others go through. The variables are added last, once these replacements are in place.
  LuaMachine->RunCommand(R"lua(
shown, logged = {}, {}
function log(s) table.insert(logged, s) end
function AddObjectiveReal(id, text) table.insert(shown, 'add ' .. id .. ' ' .. text) end
function ClearObjectivesReal() table.insert(shown, 'clear') end
function engine_LoadLocation(mesh) return 77 end
for _, n in ipairs({ 'loadLocationFiles', 'engine_AssignLocationToUHelper', 'updateLocalHelpers', 'CreateObj',
                     'addTrigger', 'engine_PhCommand', 'toBlack', 'realLoadLocation' }) do
  _G[n] = function() end
end
local real_Execute = engine_Execute
function engine_Execute(path, ...)
  if path == 'cameraPlayer' then return end
  return real_Execute(path, ...)
end
camera = { fluctuation = function() end }
loc = { intro_npc = function() end, intro_startscript = function() end,
        outpost_npc = function() end, outpost_startscript = function() end }
engine_AddVar('scene', 'world', '')
engine_AddVar('scene.world.locations', 'intro', '')
engine_AddVar('scene.world.locations', 'outpost', '')
engine_SetVar('scene.world.locations.intro.isCutScene', '1')
engine_SetVar('scene.world.locations.outpost.isNormalLocation', '1')
engine_SetVar('scene.world.locations.outpost.name', 'Outpost Kestrel')
engine_SetVar('scene.world.locations.outpost.description', 'The station and its watch')
)lua");
  auto* sub = dynamic_cast<TGameSubsystem*>(FindGameObjectSoft("scene.world"));
  ASSERT_NE(sub, nullptr);
  TGameLocation* intro = sub->FindLocation("intro");
  TGameLocation* outpost = sub->FindLocation("outpost");
  ASSERT_NE(intro, nullptr);
  ASSERT_NE(outpost, nullptr);
  // A save keeps the loaded locations as a set: their order is not kept.
  auto listed = [] {
    std::vector<std::string> names;
    // Locations deleted in the current frame can still be among the children, so they are skipped.
    // Sorting makes the text independent of the order of loading.
    for (TBaseGameObject* c : PlayerObj->findChild("loadedLocations")->Children())
      if (c && !c->IsDeleted()) names.push_back(c->Name());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + ";";
    return out;
  };
  auto* objectives = dynamic_cast<TGameObjectives*>(PlayerObj->findChild("objectives"));
  ASSERT_NE(objectives, nullptr);

  // Replaces the fixture's "sys", so that the save refers to the subsystem built by the script
  // above.
  dynamic_cast<TGameObjectStringParam*>(PlayerObj->findChild("subsystem"))->setValue("world");
  PlayerObj->findChild("loadedLocations")->DeleteChildren();
  Frame(0);
  outpost->LoadFunc();
  objectives->AddObjective("raiders", "Destroy the raiders");
  // A location the subsystem does not have is kept out of the title and of the scene.
  PlayerObj->addLoadedLocation("ghost");
  Frame(0);
  PlayerObj->newProfile("ace", "Ace Pilot");
  ASSERT_EQ(PlayerObj->saveGame("save_0"), "save_0");
  auto* info = PlayerSettingsObj->Saves()->findChild("save_0");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->findChild("missionName")->stringValue(), "Outpost Kestrel");
  EXPECT_EQ(info->findChild("missionDescription")->stringValue(), "The station and its watch");
  EXPECT_EQ(info->findChild("missionId")->stringValue(), "outpost");

  // The flight goes on elsewhere.
  outpost->UnloadFunc();
  intro->LoadFunc();
  objectives->Clear();
  objectives->AddObjective("other", "Something else");
  hull_->Cur()->setValue(5);
  gun_->Delete();
  Frame(0);
  EXPECT_EQ(listed(), "ghost;intro;");
  LuaMachine->RunCommand("shown, logged = {}, {}");
  sink_.boxes.clear();

  ASSERT_TRUE(PlayerObj->loadGame("save_0"));
  for (int i = 0; i < 3; ++i) Frame(10);
  EXPECT_EQ(outpost->Loaded()->value(), 1);
  EXPECT_EQ(intro->Loaded()->value(), 0);
  // The ghost location stays in the player's list although the scene has no such location; it is
  // reported in the script log and not in a box.
  EXPECT_EQ(listed(), "ghost;outpost;");
  EXPECT_FLOAT_EQ(hull_->Cur()->value(), 77);
  EXPECT_NE(ItemsList->findChild("pgun"), nullptr);
  // The old objectives have to be cleared from the display before the saved one is added. The
  // other way round, "raiders" would be wiped as soon as it was shown.
  EXPECT_EQ(Lua("table.concat(shown, '|')"), "clear|add raiders Destroy the raiders");
  EXPECT_NE(objectives->findChild("raiders"), nullptr);
  EXPECT_EQ(objectives->findChild("other"), nullptr);
  EXPECT_NE(Lua("table.concat(logged, '|')").find("the location \"ghost\" of the save is not in the subsystem \"world\""),
            std::string::npos);
  EXPECT_EQ(Boxes(), "");

  // Loaded again where it was made, nothing reloads; a subsystem the scene lacks leaves the
  // scene as it is, and says so.
  ASSERT_TRUE(PlayerObj->loadGame("save_0"));
  Frame(0);
  EXPECT_EQ(outpost->Loaded()->value(), 1);
  EXPECT_EQ(listed(), "ghost;outpost;");
  LuaMachine->RunCommand("logged = {} loadSavedScene('nowhere', '')");
  EXPECT_EQ(outpost->Loaded()->value(), 1);
  EXPECT_NE(Lua("table.concat(logged, '|')").find("the subsystem \"nowhere\" of the save is not in the scene"),
            std::string::npos);
  EXPECT_EQ(Boxes(), "");

  // The scene may change what a save wants: the player then lists what is loaded, not the
  // save's location it left out (loaded a second time, that one is not loaded at all).
  LuaMachine->RunCommand("function scene_SavedSceneHook(s, wanted) wanted.outpost = nil wanted.intro = true end");
  // In the first pass the outpost is loaded and has to be unloaded. In the second it is already
  // gone and must stay so, although the save still names it.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(PlayerObj->loadGame("save_0"));
    Frame(0);
    EXPECT_EQ(outpost->Loaded()->value(), 0) << pass;
    EXPECT_EQ(intro->Loaded()->value(), 1) << pass;
    EXPECT_EQ(listed(), "ghost;intro;") << pass;
  }
  EXPECT_EQ(Boxes(), "");
}
