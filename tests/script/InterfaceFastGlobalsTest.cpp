// Interface nodes reached by path and by handle, and the loading screen's first frame.
// Handles are kept by scripts across frames while other scripts delete screens: a
// handle whose node went is refused, shown, and gives nothing.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <set>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "core/ObjectIds.h"
#include "interface/DeskTop.h"
#include "interface/IE_LabelNode.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"
#include "render/RenderTestSupport.h"
#include "scene/EngineClass.h"
#include "support/RecordingSink.h"

namespace {

// A node that counts how often the desktop draws it; given a script, it runs it while it
// is drawn (a few times at most, so that a paint drawn inside itself ends).
class CountingNode : public TSensNode {
 public:
  void Draw() override {
    ++draws;
    if (!script.empty() && draws < 4) LuaMachine->RunCommand(script);
  }
  int draws = 0;
  std::string script;
};

class FastGlobals : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    LuaMachine->RunCommand("set('insert', 'Hud', 'desktop', '', 'TImageNode')");
    LuaMachine->RunCommand("set('insert', 'Score', 'Hud', '', 'TLabelNode')");
    LuaMachine->RunCommand("set('insert', 'Plate', 'Hud', '', 'TImageNode')");
    EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
  }
  void TearDown() override {
    DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    LuaTest::TearDown();
  }
  std::string Eval(const std::string& expr) { return script_GetVar(expr); }
  std::string LastBox() { return sink_.boxes.empty() ? std::string("(none)") : sink_.boxes.back().text; }
  TSensNode* Node(const std::string& name) {
    int failed = 0;
    return dynamic_cast<TSensNode*>(DeskTop->ChildByName(name, false, failed));
  }
  bool ShutDown() {
    for (const auto& e : sink_.events)
      if (e == "shutdown") return true;
    return false;
  }
  void ClearSink() {
    sink_.boxes.clear();
    sink_.events.clear();
  }
  RecordingSink sink_;
};

TEST_F(FastGlobals, AHandleIsTheNodesLiveIdentifierInEightUpperCaseHexDigits) {
  TSensNode* score = Node("Score");
  ASSERT_NE(score, nullptr);
  char want[16];
  std::snprintf(want, sizeof want, "$%08X", score->ObjectId());
  EXPECT_EQ(Eval("get_hex('Score')"), want);
  EXPECT_EQ(Eval("string.len(get_hex('Score'))"), "9");
  // Identifiers above 9 show their letters in upper case.
  EXPECT_EQ(ObjToHex(score), std::string(want + 1));
  // The handle, the decimal identifier and the path name the same flag.
  LuaMachine->RunCommand("h = get_hex('Score')");
  LuaMachine->RunCommand("setfast_visible(h, 0)");
  EXPECT_EQ(Eval("getfast_visible(h) .. get_visible('Score')"), "00");
  LuaMachine->RunCommand("setfast_visible(" + std::to_string(score->ObjectId()) + ", 1)");
  EXPECT_EQ(Eval("getfast_visible(h) .. get_visible('Score')"), "11");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FastGlobals, VisibleRoundsHalvesToEven) {
  LuaMachine->RunCommand("h = get_hex('Plate')");
  struct Case {
    const char* n;
    bool visible;
  } cases[] = {{"0.6", true},  {"2", false},    {"0.5", false}, {"1.5", false}, {"1.49", true},
               {"'1'", true},  {"'0.7'", true}, {"'x'", false}, {"nil", false}, {"-1", false},
               {"1", true},    {"0", false}};
  for (const Case& c : cases) {
    Node("Plate")->SetVisible(!c.visible);
    LuaMachine->RunCommand(std::string("setfast_visible(h, ") + c.n + ")");
    EXPECT_EQ(Node("Plate")->Visible(), c.visible) << c.n;
  }
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FastGlobals, LabelTextByHandle) {
  LuaMachine->RunCommand("h = get_hex('Score') setfast_text(h, 'Kills: ' .. 3)");
  EXPECT_EQ(dynamic_cast<TLabelNode*>(Node("Score"))->GetText(), "Kills: 3");
  EXPECT_EQ(Eval("getfast_text(h)"), "Kills: 3");
  LuaMachine->RunCommand("setfast_text(h, 12.5)");
  EXPECT_EQ(Eval("getfast_text(h)"), "12.5");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FastGlobals, AHandleThatNamesNoLiveNodeOfItsKindIsRefusedAndTheGameGoesOn) {
  LuaMachine->RunCommand("score = get_hex('Score') plate = get_hex('Plate')");
  // A deleted node: first released (waiting for the frame's end), then gone.
  LuaMachine->RunCommand("set('delete', 'Score')");
  for (int stage = 0; stage < 2; ++stage) {
    if (stage == 1) EODestroyManager().Process();
    struct Case {
      const char* call;
      const char* global;
    } cases[] = {{"setfast_text(score, 'x')", "setfast_text"},
                 {"getfast_text(score)", "getfast_text"},
                 {"getfast_visible(score)", "getfast_visible"},
                 {"setfast_visible(score, 1)", "setfast_visible"}};
    for (const Case& c : cases) {
      ClearSink();
      LuaMachine->RunCommand(std::string("n = select('#', ") + c.call + ")");
      ASSERT_FALSE(sink_.boxes.empty()) << c.call;
      EXPECT_EQ(LastBox(), std::string(c.global) + ": the handle \"" + Eval("score") + "\" names no live " +
                               (std::string(c.global).find("text") != std::string::npos ? "label" : "interface node"))
          << c.call;
      EXPECT_FALSE(ShutDown()) << c.call;
      EXPECT_EQ(Eval("n"), "0") << c.call;
    }
  }
  // A live node of the wrong kind for the text globals, and handles that name nothing.
  for (const char* handle : {"plate", "'$FFFFFFF0'", "'Score'", "''", "nil", "0"}) {
    ClearSink();
    LuaMachine->RunCommand(std::string("n = select('#', getfast_text(") + handle + ")) setfast_text(" + handle +
                           ", 'x')");
    EXPECT_EQ(sink_.boxes.size(), 2u) << handle;
    EXPECT_EQ(LastBox().rfind("setfast_text: the handle \"", 0), 0u) << LastBox();
    EXPECT_FALSE(ShutDown()) << handle;
    EXPECT_EQ(Eval("n"), "0") << handle;
  }
  EXPECT_TRUE(Node("Plate")->Visible());
}

TEST_F(FastGlobals, PathLookupsReportTheirOwnFaultWithoutTheLookupsReport) {
  struct Case {
    const char* call;
    const char* box;
  } cases[] = {{"get_hex('Nobody')", "fucking engine_InterfaceGetHex fault..."},
               {"get_visible('Nobody')", "fucking engine_InterfaceGetVisible fault..."},
               {"get_hex()", "fucking engine_InterfaceGetHex fault..."}};
  for (const Case& c : cases) {
    ClearSink();
    LuaMachine->RunCommand(std::string("n = select('#', ") + c.call + ")");
    ASSERT_EQ(sink_.boxes.size(), 1u) << c.call << ": " << LastBox();
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_TRUE(ShutDown());
    EXPECT_EQ(Eval("n"), "0") << c.call;
  }
}

TEST_F(FastGlobals, FirstTimeInitDrawsOneFrameAtOnceWhenThereIsADesktop) {
  auto* probe = new CountingNode;
  probe->SetName("Probe");
  DeskTop->AddChild(probe, false);
  DeskTop->painting = 0;
  LuaMachine->RunCommand("FirstTimeInit()");
  EXPECT_EQ(probe->draws, 0) << "nothing is drawn before painting is on";
  EXPECT_FALSE(DeskTop->repaintRequest) << "no request left for the next regular frame";
  DeskTop->painting = 1;
  DeskTop->standAloneFrame = 0;
  LuaMachine->RunCommand("FirstTimeInit()");
  EXPECT_EQ(probe->draws, 1);
  EXPECT_FALSE(DeskTop->repaintRequest);
  TDeskTop* desk = DeskTop;
  DeskTop = nullptr;
  LuaMachine->RunCommand("FirstTimeInit()");
  DeskTop = desk;
  EXPECT_EQ(probe->draws, 1);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

// The loading screen's frame asked for wherever a script runs: between frames it is a whole
// frame of its own; while the main loop is drawing a frame, that frame is neither cleared,
// presented half-drawn nor ended under it; asked again by a script the drawing runs, the
// tree is not drawn inside itself.
TEST_F(FastGlobals, AFrameAtOnceIsWholeAndNeverCutsAFrameInProgress) {
  IDirect3DDevice9* real = rendertest::SharedDevice::Get();
  ASSERT_NE(real, nullptr);
  rendertest::CountingDevice device(real);
  IDirect3DDevice9* savedDevice = d3dd;
  d3dd = &device;
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  auto* probe = new CountingNode;
  probe->SetName("Probe");
  DeskTop->AddChild(probe, false);
  DeskTop->painting = 1;
  DeskTop->standAloneFrame = 0;  // start-up is over: the main loop draws the frames
  auto frameCalls = [&] {
    static const std::set<std::string> kFrame{"BeginScene", "Clear", "EndScene", "Present"};
    std::vector<std::string> seen;
    for (const std::string& c : device.sequence)
      if (kFrame.count(c)) seen.push_back(c);
    return seen;
  };

  struct Case {
    const char* when;
    bool frameInProgress;
    const char* script;  // run by the node while it is drawn
    std::vector<std::string> calls;
    int draws;
  };
  const Case cases[] = {
      {"between frames", false, "", {"Clear", "Clear", "BeginScene", "EndScene", "Present"}, 1},
      {"while the main loop draws a frame", true, "", {}, 0},
      {"asked again from the drawing", false, "FirstTimeInit()", {"Clear", "Clear", "BeginScene", "EndScene", "Present"},
       1},
  };
  for (const Case& c : cases) {
    probe->draws = 0;
    probe->script = c.script;
    if (c.frameInProgress) TEngine->BeginScene();
    device.Reset();
    LuaMachine->RunCommand("FirstTimeInit()");
    EXPECT_EQ(frameCalls(), c.calls) << c.when;
    EXPECT_EQ(probe->draws, c.draws) << c.when;
    EXPECT_EQ(TEngine->SceneBegun(), c.frameInProgress) << c.when << ": only the main loop ends its frame";
    EXPECT_FALSE(DeskTop->repaintRequest) << c.when;
    if (c.frameInProgress) {
      TEngine->EndScene();
      TEngine->Present();
    }
  }
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();

  TEngine->DiscardBRU();
  TEngine->Free();
  EODestroyManager().Process();
  TEngine = nullptr;
  d3dd = savedDevice;
}

}  // namespace
