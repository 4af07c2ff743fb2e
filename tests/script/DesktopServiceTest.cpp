// engine_Serv's desktop, camera and debug services as scripts call them, over a real
// desktop: what each command changes, and the faults shown for words it does not know.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/EngineObject.h"
#include "core/VarList.h"
#include "interface/DeskTop.h"
#include "interface/IE_VideoNode.h"
#include "interface/InputDevices.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"
#include "scene/EngineClass.h"
#include "support/RecordingSink.h"

namespace {

// Runs engine_Serv commands from Lua against a real TDeskTop, then checks the desktop's fields,
// the dump files or the text of the latest message box. SetUp creates the desktop and defines Lua
// helpers: trace collects words in a table that Seen joins with spaces, and iSubtitles.Stop is an
// empty function for the video's end event to call. The sink keeps the boxes in order, so LastBox
// gives the newest fault and an empty list means nothing was reported. TearDown puts the cinemux
// variable back and releases the desktop before the destroy manager runs.
class DesktopService : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    savedCinemux_ = VarsIe().Get("cinemux");
    Run("seen = {} function trace(s) table.insert(seen, s) end iSubtitles = { Stop = function() end }");
  }
  void TearDown() override {
    VarsIe().Put("cinemux", savedCinemux_);
    DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    LuaTest::TearDown();
  }
  void Run(const std::string& lua) { LuaMachine->RunCommand(lua); }
  std::string Seen() { return script_GetVar("table.concat(seen, ' ')"); }
  std::string LastBox() const { return sink_.boxes.empty() ? "" : sink_.boxes.back().text; }
  int DumpCount(const std::string& flag) {
    int n = 0;
    // rfind with position 0 can match at the start of the name alone, so this counts the files
    // whose names begin with the flag's prefix, whatever follows it.
    for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
      if (e.path().filename().string().rfind("DesktopTree_" + flag + "_", 0) == 0) ++n;
    return n;
  }

  RecordingSink sink_;
  TVarValue savedCinemux_;
};

TEST_F(DesktopService, ModeSetsTheInterfaceModeByNameAndRefusesOthers) {
  const char* names[] = {"IMGAME",  "imshell",   "IMSHELLOVERCINEMA", "IMBLACK",        "IMLOADING",
                         "IMCINEMA", "ImCutScene", "IMSPACE",          "IMHIDEINTERFACE"};
  for (int i = 0; i < 9; ++i) {
    // The names stand in the order of their mode numbers, which start at 1: 'imshell' at index 1
    // must give mode 2. The mixed spellings show that case does not matter.
    Run(std::string("engine_Serv('desktop', 'mode', '") + names[i] + "')");
    EXPECT_EQ(DeskTop->interfaceMode, i + 1) << names[i];
  }
  EXPECT_TRUE(sink_.boxes.empty());
  Run("engine_Serv('DESKTOP', 'MODE', 'IMNONE')");
  EXPECT_EQ(DeskTop->interfaceMode, 9) << "a refused mode changes nothing";
  EXPECT_EQ(LastBox(), "engine_Serv fault - incorrect interface mode (IMNONE); Service: DESKTOP, Command: MODE, "
                       "ParamCount= 3; Params: \"IMNONE\";");
}

TEST_F(DesktopService, PrintTreeWritesTheDumpAndSetsTheFilter) {
  Run("engine_Desktop('insert', 'Panel', 'desktop', '', 'TImageNode')");
  Run("engine_Serv('DESKTOP', 'PRINTTREE', 'paint')");
  EXPECT_EQ(iTools->dumpFilter, 5);
  ASSERT_EQ(DumpCount("PAINT"), 1);
  // The filter is still 5 from the accepted word, so a refused flag must neither reset it nor
  // write a file. The fault quotes the flag in capitals although the script passed it in small
  // letters.
  Run("engine_Serv('DESKTOP', 'PRINTTREE', 'everything')");
  EXPECT_EQ(iTools->dumpFilter, 5);
  EXPECT_EQ(DumpCount("EVERYTHING"), 0);
  EXPECT_EQ(LastBox(), "engine_Serv fault - incorrect WriteTree Flag (EVERYTHING); Service: DESKTOP, Command: "
                       "PRINTTREE, ParamCount= 3; Params: \"EVERYTHING\";");
}

TEST_F(DesktopService, CinemuxAndStopVideoReachTheVideoPlayer) {
  // With the clips switched off only the script runs, whatever the clip.
  VarsIe().Put("cinemux", TVarValue(int32_t(0)));
  Run("engine_Serv('DESKTOP', 'CINEMUX', 'no_such_clip', \"trace('after')\")");
  EXPECT_EQ(Seen(), "after");
  EXPECT_TRUE(sink_.boxes.empty());

  VarsIe().Put("cinemux", TVarValue(int32_t(1)));
  Run("engine_Serv('DESKTOP', 'CINEMUX', 'demo_intro', 'LOOP')");
  EXPECT_EQ(LastBox(), "TDeskTop.Cinemux: (4)demo_intro, LOOP") << "no VideoPlayer node";
  // Drops the report about the absent player, so that the last check covers just the commands sent
  // once the node exists.
  sink_.boxes.clear();
  Run("engine_Desktop('insert', 'VideoPlayer', 'desktop', '', 'TVideoNode')");
  int failed = 0;
  auto* player = dynamic_cast<TVideoNode*>(DeskTop->ChildByName("VideoPlayer", false, failed));
  ASSERT_NE(player, nullptr);
  Run("engine_Serv('DESKTOP', 'CINEMUX', 'missing_clip', 'LOOP')");
  EXPECT_TRUE(player->Loop());
  EXPECT_FALSE(iTools->capOn);
  // Without a fourth word the loop flag set by the call before must go off again, and the end
  // event holds nothing but the subtitle stop.
  Run("engine_Serv('DESKTOP', 'CINEMUX', 'missing_clip')");
  EXPECT_FALSE(player->Loop());
  EXPECT_EQ(player->EndEvent()->Code(), "iSubtitles.Stop() ");
  Run("engine_Serv('desktop', 'stopvideo')");
  EXPECT_TRUE(iTools->capOn);
  EXPECT_EQ(player->ViewName(), "");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(DesktopService, CameraRotateAndTheSoundOverlaySwitch) {
  struct Case {
    const char* call;
    bool rotate;
    const char* fault;  // "" none
  } cases[] = {
      {"engine_Serv('CAMERA', 'ROTATE', 'on')", true, ""},
      {"engine_Serv('CAMERA', 'MODDINGROTATE', 'Off')", false, ""},
      {"engine_Serv('CAMERA', 'MODDINGROTATE', 'ON')", true, ""},
      {"engine_Serv('CAMERA', 'ROTATE', 'maybe')", true,
       "engine_Serv fault - incorrect subcommand (MAYBE); Service: CAMERA, Command: ROTATE, ParamCount= 3; Params: "
       "\"MAYBE\";"},
      {"engine_Serv('CAMERA', 'SPIN', 'ON')", true,
       "engine_Serv fault - incorrect command (SPIN); Service: CAMERA, Command: SPIN, ParamCount= 3; Params: \"ON\";"},
  };
  // The rows share one desktop and depend on their order: the two refused calls expect rotation on
  // because the third row left it on. The boxes are cleared for each row so that an old fault
  // cannot pass for a new one.
  for (const Case& c : cases) {
    sink_.boxes.clear();
    Run(c.call);
    EXPECT_EQ(DeskTop->rotateMode, c.rotate) << c.call;
    EXPECT_EQ(LastBox(), c.fault) << c.call;
  }
  Run("engine_Serv('DEBUG', 'SHOWSOUNDDATA')");
  EXPECT_TRUE(DeskTop->showSoundData);
  Run("engine_Serv('debug', 'hidesounddata')");
  EXPECT_FALSE(DeskTop->showSoundData);
}

TEST_F(DesktopService, PrintScreenStillAsksForAScreenshot) {
  auto* engine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  TEngineClass* saved = TEngine;
  TEngine = engine;
  // The key is pressed and let go before the check, so the test does not fix which of the two
  // raises the request.
  DeskTop->KeyEvent(183, true);
  DeskTop->KeyEvent(183, false);
  EXPECT_TRUE(engine->ScreenshotRequested());
  // The global goes back to the saved engine before this one is freed, so it does not point at a
  // dying object.
  TEngine = saved;
  engine->Free();
  EODestroyManager().Process();
}

}  // namespace
