// Subsystems and locations against a Lua spy: every script function the loading steps call
// records its name and arguments (tables as their sorted fields), and the loading bar
// records its steps in the same transcript.
#include <gtest/gtest.h>

#include "game/GameFixture.h"
#include "game/GameLists.h"
#include "mission/GameLocation.h"
#include "mission/GameScene.h"
#include "mission/GameSubsystem.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "platform/win/text.h"

namespace {

// Tests the loading, starting and unloading of a subsystem and its locations by comparing a
// transcript of script calls with expected text. The Lua chunk below puts recorders in place of
// the functions those steps call, and they append to the table `calls`; the loading bar hook
// appends to the same table, so the order between the two can be checked. SetUp installs both and
// builds the `scene.sys` tree, then a test acts on it and reads the transcript through Calls(),
// which also empties it. A test that cares only about later steps calls Calls() once and drops the
// result.
const char* kSpy = R"(
calls = {}
local function text(v)
  if type(v) ~= 'table' then return tostring(v) end
  local fields = {}
  for k, x in pairs(v) do table.insert(fields, k .. '=' .. tostring(x) .. ':' .. type(x)) end
  table.sort(fields)
  return '{' .. table.concat(fields, ',') .. '}'
end
function rec(name, ...)
  local parts = { name }
  for i = 1, select('#', ...) do table.insert(parts, text((select(i, ...)))) end
  table.insert(calls, table.concat(parts, ' '))
end
local function spy(name) return function(...) rec(name, ...) end end
for _, n in ipairs({ 'engine_CreatePlanetSystem', 'updateLocSpheres', 'updateGlobalHelpers', 'addTrigger',
                     'createGlobalObj', 'addPlayerShip', 'loadLocationFiles', 'engine_AssignLocationToUHelper',
                     'updateLocalHelpers', 'CreateObj', 'realLoadLocation', 'engine_PhCommand' }) do
  _G[n] = spy(n)
end
function engine_LoadLocation(mesh) rec('engine_LoadLocation', mesh) return 77 end
-- toBlack runs the text it gets later, as the scripts' fade does.
function toBlack(code, options)
  if options then rec('toBlack', code, options) else rec('toBlack', code) end
  if string.sub(code, 1, 16) == 'realLoadLocation' then assert(loadstring(code))() end
end
local real_Execute = engine_Execute
function engine_Execute(path, ...)
  if path == 'cameraPlayer' then rec('engine_Execute', path, ...) return end
  return real_Execute(path, ...)
end
paths = { data = 'data/' }
iSubtitles = {}
function iSubtitles:Start(file) rec('iSubtitles:Start', self == iSubtitles, file) end
camera = { fluctuation = spy('camera.fluctuation') }
loc = {}
player = {}
function updatePlayerShip() end
)";

// Needs the Lua function `rec`, so it must not be called before kSpy has run.
void SpyLoadingBar() { LuaMachine->RunCommand("rec('bar')"); }

class SceneTest : public GameTest {
 protected:
  // The order matters: the base class comes first because LuaMachine is used right after it, then
  // kSpy defines `rec`, and only then may the bar hook be set.
  void SetUp() override {
    GameTest::SetUp();
    LuaMachine->RunCommand(kSpy);
    SetLoadingBarHook(&SpyLoadingBar);
    // One subsystem with two locations; a global planet and a group "ast" of 1 and 2; the
    // first location with the same mesh list, a generated ship, a trigger and an anchor.
    Lua_(R"(
engine_AddVar('scene', 'sys', '')
engine_SetVar('scene.sys.mesh', 'data/Env/sys.cm')
engine_AddVar('scene.sys.helpers.mesh', 'planet', 'TGameObjectStringParam')
engine_AddVar('scene.sys.helpers.mesh', 'ast', 'TBaseGameObjectList')
engine_AddVar('scene.sys.helpers.mesh.ast', '1', 'TGameObjectStringParam')
engine_AddVar('scene.sys.helpers.mesh.ast', '2', 'TGameObjectStringParam')
engine_AddVar('scene.sys.locations', 'l1', '')
engine_AddVar('scene.sys.locations', 'l2', '')
engine_SetVar('scene.sys.locations.l1.mesh', 'data/Locations/l1.cm')
engine_SetVar('scene.sys.locations.l1.loaded', '1')
engine_AddVar('scene.sys.locations.l1.helpers.mesh', 'ast', 'TBaseGameObjectList')
engine_AddVar('scene.sys.locations.l1.helpers.mesh.ast', '1', 'TGameObjectStringParam')
engine_AddVar('scene.sys.locations.l1.helpers.mesh.ast', '2', 'TGameObjectStringParam')
engine_AddVar('scene.sys.locations.l1.helpers.gen', 'raider', 'TGameObjectStringParam')
engine_AddVar('scene.sys.locations.l1.helpers.trigger', 'gate', 'TGameObjectStringParam')
engine_AddVar('scene.sys.locations.l1.helpers.anchor', 'patrol', 'TBaseGameObjectList')
engine_AddVar('scene.sys.locations.l1.helpers.anchor.patrol', 'A', 'TGameObjectStringParam')
)");
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so the tests use the
    // three pointers without checking them again.
    sub_ = dynamic_cast<TGameSubsystem*>(FindGameObjectSoft("scene.sys"));
    ASSERT_NE(sub_, nullptr);
    l1_ = sub_->FindLocation("l1");
    l2_ = sub_->FindLocation("l2");
    ASSERT_NE(l1_, nullptr);
    ASSERT_NE(l2_, nullptr);
    // Turns on the createGlobalObj step. The first test sets it to 0 later to see those calls
    // disappear.
    IniTable->SetParamText("loadGlobalObjects", "1");
  }
  // The hook calls into LuaMachine, so it is taken out before the base class tears down.
  void TearDown() override {
    SetLoadingBarHook(nullptr);
    GameTest::TearDown();
  }
  void Lua_(const std::string& text) { LuaMachine->RunCommand(text); }
  // The transcript since the last call, one call a line.
  std::string Calls() {
    // The doubled backslash leaves `\n` in the Lua source, where Lua turns it into the line break
    // that separates the calls. No line break follows the last call, so the expected texts end
    // without one.
    const std::string out = Lua("table.concat(calls, '\\n')");
    Lua_("calls = {}");
    return out;
  }
  // Gives the player's loaded locations as "name=value;" pairs, such as "l1=l1;". Entries that are
  // null or marked deleted are passed over, so an unloaded location counts as gone even if its
  // entry is still among the children.
  std::string Listed() {
    std::string out;
    for (TBaseGameObject* c : PlayerObj->Get("loadedLocations")->Children())
      if (c && !c->IsDeleted()) out += c->Name() + "=" + c->stringValue() + ";";
    return out;
  }

  TGameSubsystem* sub_ = nullptr;
  TGameLocation* l1_ = nullptr;
  TGameLocation* l2_ = nullptr;
};

// The transcript of loading l1 by itself, used by two tests. 77 is what the engine_LoadLocation
// spy returns, so its later appearances show the handle being passed on. A group member's id is
// the group name plus its own: `1` in `ast` becomes ast1 with spacemodel ast, and `A` in `patrol`
// becomes patrolA.
const char* kLocationLoad = R"(engine_LoadLocation data/Locations/l1.cm
bar
loadLocationFiles l1
bar
engine_AssignLocationToUHelper 77 location:l1
bar
updateLocalHelpers sys l1 77
bar
CreateObj {class=scenic:string,fract_cost=0:number,id=ast1:string,indestructable=3:number,location=l1:string,max_name=mesh:ast1:string,selectable=0:number,spacemodel=ast:string}
CreateObj {class=scenic:string,fract_cost=0:number,id=ast2:string,indestructable=3:number,location=l1:string,max_name=mesh:ast2:string,selectable=0:number,spacemodel=ast:string}
CreateObj {class=raider:string,id=raider:string,location=l1:string,max_name=gen:raider:string}
addTrigger {SOClass=12:number,id=gate:string,location=l1:string,max_name=trigger:gate:string}
addTrigger {SOClass=13:number,id=patrolA:string,location=l1:string,max_name=anchor:patrolA:string})";

TEST_F(SceneTest, SubsystemLoadRunsItsStepsInOrderAndReloadsTheFlaggedLocation) {
  // Nothing is listed as loaded yet, so the `loaded` flag that SetUp gave l1 decides which
  // location comes back; l2 has no flag and stays unloaded.
  Lua_("engine_Execute('scene.sys.load')");
  const std::string expected = std::string(R"(bar
bar
bar
bar
bar
engine_CreatePlanetSystem data/Env/sys.cm
bar
updateLocSpheres sys
bar
updateGlobalHelpers sys
bar
addTrigger {id=Scene:string,max_name=model:player:string}
bar
createGlobalObj {class=planet:string,id=planet:string,indestructable=3:number,max_name=mesh:planet:string,selectable=0:number,spacemodel=planet:string}
createGlobalObj {class=planet:string,id=ast1:string,indestructable=3:number,max_name=mesh:ast1:string,selectable=0:number,spacemodel=ast:string}
createGlobalObj {class=planet:string,id=ast2:string,indestructable=3:number,max_name=mesh:ast2:string,selectable=0:number,spacemodel=ast:string}
bar
)") + kLocationLoad + R"(
bar
addPlayerShip)";
  EXPECT_EQ(Calls(), expected);
  // The subsystem's name has to arrive in two places, the player object and the Lua table
  // `player`.
  EXPECT_EQ(PlayerObj->Get("subsystem")->stringValue(), "sys");
  EXPECT_EQ(Lua("player.subsystem"), "sys");
  EXPECT_EQ(l1_->Loaded()->value(), 1);
  EXPECT_EQ(l2_->Loaded()->value(), 0);
  EXPECT_EQ(l1_->Helper()->value(), "location:l1");
  // The handle from the spy is kept as text on the location.
  EXPECT_EQ(l1_->Hex()->value(), "77");
  EXPECT_EQ(Listed(), "l1=l1;");
  EXPECT_FALSE(LogMentions("TGameLocation")) << "a load through the subsystem is no repeated load";

  // With loaded locations listed, exactly those are loaded; without global objects.
  IniTable->SetParamText("loadGlobalObjects", "0");
  // Leaves l2 as the one listed location. The transcript of these two steps is then dropped, so
  // `second` holds nothing but the subsystem load.
  Lua_("engine_Execute('scene.sys.locations.l1.unload')");
  l2_->LoadFunc();
  Calls();
  l1_->Loaded()->setValue(1);  // flagged but not listed
  Lua_("engine_Execute('scene.sys.load')");
  const std::string second = Calls();
  // npos means the text does not occur: no global objects this time, and l1 is left out although
  // its flag is set, because the list wins over the flags.
  EXPECT_EQ(second.find("createGlobalObj"), std::string::npos);
  EXPECT_NE(second.find("loadLocationFiles l2"), std::string::npos) << second;
  EXPECT_EQ(second.find("loadLocationFiles l1"), std::string::npos) << second;
}

TEST_F(SceneTest, RepeatedLoadsAndUnloadsGoToTheEngineLog) {
  l1_->LoadFunc();
  Calls();
  l1_->LoadFunc();
  EXPECT_TRUE(LogMentions(W1251("TGameLocation.LoadFunc error: попытка повторной загрузки локации ") +
                          l1_->GetFullName()));
  // The log entry does not stop the load: all steps run again and give the same transcript, while
  // the player's list still holds l1 once.
  EXPECT_EQ(Calls(), kLocationLoad) << "loaded again";
  EXPECT_EQ(Listed(), "l1=l1;") << "listed once";
  l1_->UnloadFunc();
  EXPECT_EQ(Listed(), "");
  l1_->UnloadFunc();
  EXPECT_TRUE(LogMentions(W1251("TGameLocation.UnloadFunc error: попытка выгрузки незагруженной локации ") +
                          l1_->GetFullName()));
  // Neither the repeated load nor the repeated unload may raise a message box; both go to the log
  // alone.
  EXPECT_TRUE(sink_.boxes.empty());
  // A loaded location the player does not list is a fatal lookup at its unload.
  l2_->Loaded()->setValue(1);
  l2_->UnloadFunc();
  EXPECT_FALSE(sink_.boxes.empty());
}

TEST_F(SceneTest, BeginLoadByKindAndTheCutSceneTextKeepsAnyName) {
  // The name holds a quote and two closing brackets, so pasting it unescaped into either a "..."
  // or a [[...]] Lua string would end that string early.
  Lua_("engine_AddVar('scene.sys.locations', 'we\"ird]]', '')");
  TGameLocation* odd = sub_->FindLocation("we\"ird]]");
  ASSERT_NE(odd, nullptr);
  odd->IsCutScene()->setValue(1);
  odd->BeginLoadFunc();
  // The first line is the code text as handed to toBlack, with the quote escaped. The spy then
  // compiles and runs that text, and the second line shows that the name came through unchanged.
  EXPECT_EQ(Calls(), "toBlack realLoadLocation(\"we\\\"ird]]\")\nrealLoadLocation we\"ird]]");

  l2_->IsNormalLocation()->setValue(1);
  l2_->BeginLoadFunc();
  EXPECT_EQ(Calls(), "realLoadLocation l2");
  // Clears the flag set in SetUp, so this counts as a first load.
  l1_->Loaded()->setValue(0);
  l1_->BeginLoadFunc();
  // 19 is the length of "engine_LoadLocation"; the first call is enough to show that the load
  // began directly, without realLoadLocation.
  EXPECT_EQ(Calls().substr(0, 19), "engine_LoadLocation") << "neither kind: loaded at once";

  sub_->IsBackgroundRoot()->setValue(1);
  // One location of each kind: cut scene, normal and neither.
  for (TGameLocation* l : {odd, l2_, l1_}) l->BeginLoadFunc();
  EXPECT_EQ(Calls(), "") << "a background subsystem ignores beginLoad";
}

TEST_F(SceneTest, TheLocationStartsOnALaterTickAndUnloadKeepsThePlayerShip) {
  // The `lua` delimiter is needed because the onLoad line contains a closing parenthesis followed
  // by a quote, which would end a plain raw string there.
  Lua_(R"lua(
function loc.l1_npc() rec('npc') end
function loc.l1_startscript() rec('start') end
engine_SetVar('scene.sys.locations.l1.isCutScene', '1')
engine_SetVar('scene.sys.locations.l1.subtitles', 'Sub/intro.txt')
engine_SetVar('scene.sys.onLoad', "rec('subsystem started')")
engine_AddVar('obj', 'hero', 'TBaseGameObjectList')
engine_AddVar('obj.hero', 'location', 'TGameObjectStringParam')
engine_SetVar('obj.hero.location', 'l1')
engine_AddVar('obj', 'rock', 'TBaseGameObjectList')
engine_AddVar('obj.rock', 'location', 'TGameObjectStringParam')
engine_SetVar('obj.rock.location', 'l1')
engine_AddVar('obj', 'far', 'TBaseGameObjectList')
engine_AddVar('obj.far', 'location', 'TGameObjectStringParam')
engine_SetVar('obj.far.location', 'l2')
)lua");
  TBaseGameObject* hero = FindGameObject("obj.hero");
  // Makes hero the player's ship. It has the same location as rock, so this is what tells the two
  // apart at the unload.
  PlayerObj->setShip(hero);
  l1_->LoadFunc();
  Calls();
  // LoadFunc only prepares the start; the calls below come while frames run. The load's own
  // transcript was dropped just before, so what is compared comes from these three frames.
  for (int i = 0; i < 3; ++i) Frame(10);
  // The location's own steps come first and the subsystem's onLoad last. The subtitle path is
  // `paths.data` plus the stored name, and `true` records that Start was called with iSubtitles as
  // its self.
  EXPECT_EQ(Calls(),
            "engine_Execute cameraPlayer newTrack track2\n"
            "toBlack toWideScreen() {NoMute=1:number}\n"
            "iSubtitles:Start true data/Sub/intro.txt\n"
            "npc\nstart\nsubsystem started");

  l1_->UnloadFunc();
  // Unloading l1 removes objects whose location is l1: rock goes, while far, placed in l2, stays.
  // For hero the pointer is compared, so an object created anew under the same name would not
  // pass.
  EXPECT_EQ(FindGameObjectSoft("obj.rock"), nullptr);
  EXPECT_EQ(FindGameObjectSoft("obj.hero"), hero) << "the player ship stays";
  EXPECT_NE(FindGameObjectSoft("obj.far"), nullptr);
}

TEST_F(SceneTest, AMinimapScaleOfZeroIsReportedByTheSubsystem) {
  // Set after SetUp has built the tree, so the value is met when the subsystem loads.
  Lua_("engine_SetVar('scene.sys.minimap.scale', '0')");
  sub_->LoadFunc();
  EXPECT_TRUE(LogMentions("minimap scale of ->sys->scene")) << "named by the subsystem";
}

}  // namespace
