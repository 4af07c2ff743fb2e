// Variators: timing, passes, reversal, delay, curves, chaining, colours, the group node,
// EXTERNAL curves and controls that go away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/IE_ImageNode.h"
#include "interface/IE_Variators.h"
#include "interface/InterfaceFixture.h"

namespace {

// Runs variators against an image node P and reads the property they change after each tick. Every
// test starts with P on the desktop and an empty group G; Make puts a variator under G and aims it
// at P, a start command or Start sets it going, and ticks of the desktop tree then move it. Time
// passes only through those ticks, so the expected values are exact. Refused settings are checked
// through the message boxes that the fixture collects.
class VariatorTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    Run({"insert", "P", "desktop", "", "TImageNode"});
    Run({"insert", "G", "desktop", "", "TVarNode"});
  }
  // A variator of the class under the group, driving P, with the keywords given.
  TVariator* Make(const std::string& name, const std::string& cls, std::vector<std::string> keys) {
    // CONTROL is set before the given keys, so a key can still replace it. The cast at the end is
    // unchecked: cls has to name a variator class.
    Run({"insert", name, "G", "", cls});
    std::vector<std::string> update = {"update", name, "CONTROL", "P"};
    update.insert(update.end(), keys.begin(), keys.end());
    Run(update);
    return static_cast<TVariator*>(Node(name));
  }
  // LEFT of P after each tick of 250 ms while the group is ticked.
  std::string LeftsOver(int ticks) {
    // The values are joined with single blanks, so a whole run compares against one string. Every
    // call advances the tree by 250 ms for each value.
    std::string out;
    for (int i = 0; i < ticks; ++i) {
      DeskTop->TickTree(250);
      out += (i ? " " : "") + Get("P", "LEFT");
    }
    return out;
  }
};

// From 0 to 200 in 1000 ms, a tick of 250 ms moves P by 50. REPEAT counts passes, and 0 means
// without end; with REVERSE every second pass runs back. A delay of 500 ms uses up two ticks
// before P moves. The first case has one tick more than it needs, to show that the end value
// stays.
TEST_F(VariatorTest, PassesReversalAndDelay) {
  struct Case {
    std::vector<std::string> keys;
    int ticks;
    const char* lefts;
    bool runningAfter;
  } cases[] = {
      {{}, 5, "50 100 150 200 200", false},
      {{"REPEAT", "2", "REVERSE", "1"}, 8, "50 100 150 200 150 100 50 0", false},
      {{"REPEAT", "2"}, 8, "50 100 150 200 50 100 150 200", false},
      {{"REPEAT", "0", "REVERSE", "1"}, 12, "50 100 150 200 150 100 50 0 50 100 150 200", true},
      {{"ACTIVATIONTIME", "500"}, 4, "0 0 50 100", true},
  };
  for (const Case& c : cases) {
    // P is shared by the cases. During a delay nothing is written to it, so the first values would
    // otherwise be left over from the case before.
    Run({"update", "P", "LEFT", "0"});
    std::vector<std::string> keys = {"BEGINVALUE", "0", "ENDVALUE", "200", "TIME", "1000"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    TVariator* v = Make("V", "TVarLeft", keys);
    Run({"V::STARTVAR"});
    EXPECT_EQ(LeftsOver(c.ticks), c.lefts) << c.keys.size();
    EXPECT_EQ(v->Running(), c.runningAfter) << c.lefts;
    Run({"delete", "V"});
    // The delete takes effect when the destroy manager runs. It runs here so that the next case
    // can use the name V again.
    EODestroyManager().Process();
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

// Each curve maps the elapsed share t to the share of the way covered; the defaults run from 0 to
// 100 in 1000 ms. At t = 0.25 SQR gives 0.0625, shown as 6, and Sqrt gives 0.5, shown as 50. SIN
// makes one full wave and ends where it began. Function names are accepted in any case. An
// EXTERNAL curve takes its result from vpr, which holds t beforehand, and the result may go past
// 1.
TEST_F(VariatorTest, Curves) {
  struct Case {
    const char* function;
    const char* extfunc;
    const char* lefts;  // 0 to 100 in quarters
  } cases[] = {
      {"line", "", "25 50 75 100"},
      {"SQR", "", "6 25 56 100"},
      {"Sqrt", "", "50 71 87 100"},
      {"SIN", "", "100 0 -100 0"},
      {"LAMBDA", "", "1 21 74 100"},
      {"EXTERNAL", "=vpr*vpr", "6 25 56 100"},
      {"EXTERNAL", "=vpr*2 x=1", "50 100 150 200"},
      {"EXTERNAL", "x=1", "25 50 75 100"},  // vpr left as t
  };
  for (const Case& c : cases) {
    Run({"update", "P", "LEFT", "0"});
    Make("V", "TVarLeft", {"FUNCTION", c.function, "EXTFUNC", c.extfunc});
    Run({"V::STARTVAR"});
    EXPECT_EQ(LeftsOver(4), c.lefts) << c.function << " " << c.extfunc;
    Run({"delete", "V"});
    EODestroyManager().Process();
  }
  EXPECT_TRUE(sink_.boxes.empty());
  // LAMBDA does not end exactly on 1; the excess is too small to show in the rounded 100 above.
  EXPECT_NEAR(Make("L", "TVarLeft", {"FUNCTION", "LAMBDA"})->Curve(1), 1.0004f, 1e-4);
}

TEST_F(VariatorTest, ChainingRunsTheScriptThenStartsTheNext) {
  // B is made before A on purpose: the order in the group decides whether B still gets a tick in
  // the frame in which A finishes.
  TVariator* b = Make("B", "TVarTop", {"BEGINVALUE", "10", "ENDVALUE", "20", "TIME", "500"});
  TVariator* a = Make("A", "TVarLeft", {"TIME", "500", "NEXTVAR", "B", "ONVARCOMPLETE",
                                        "trace(tostring(slf) .. ':' .. tostring(B_running))"});
  // The script finds slf as it was set here, and B_running as nil: neither name is filled in for
  // it.
  LuaMachine->RunCommand("slf = 'before'");
  a->Start();
  DeskTop->TickTree(250);
  EXPECT_FALSE(b->Running());
  DeskTop->TickTree(250);
  EXPECT_FALSE(a->Running());
  EXPECT_TRUE(b->Running()) << "B starts in the tick A finishes";
  EXPECT_EQ(Seen(), "before:nil") << "ONVARCOMPLETE runs first, as plain Lua";
  // B comes before A in the group, and the tree ticks its children from the last: B's
  // first tick is in the same frame.
  EXPECT_EQ(Get("P", "TOP"), "15");
  DeskTop->TickTree(250);
  EXPECT_EQ(Get("P", "TOP"), "20");
  EXPECT_EQ(Get("A", "NEXTVAR"), "B");
  EXPECT_EQ(Get("A", "FUNCTION"), "LINE");
}

// Each channel is mixed on its own. Halfway between blue and red, both channels are at 127.5,
// which rounds to 0x80, while the alpha is FF at both ends and stays there.
TEST_F(VariatorTest, ColoursMixPerChannel) {
  TVariator* v = Make("C", "TVarColor", {"BEGINVALUE", "FF0000FF", "ENDVALUE", "FFFF0000", "TIME", "1000"});
  v->Start();
  DeskTop->TickTree(500);
  EXPECT_EQ(static_cast<TImageNode*>(Node("P"))->FillColor(), 0xFF800080u);
  Run({"update", "C", "BEGINVALUE", "00FF00"});
  EXPECT_EQ(Get("C", "BEGINVALUE"), "0000FF00") << "six digits keep alpha 0";
  EXPECT_TRUE(sink_.boxes.empty());
  // A value that is not a hex number is refused with a message that names the control. The checks
  // before it expect no box at all.
  Run({"update", "C", "ENDVALUE", "green"});
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text.rfind("TVarColor.SetProperty fault: control - C", 0), 0u) << sink_.boxes.back().text;
}

// Starting or stopping the group does the same to the variators under it. A stop is not a
// completion: the ONVARCOMPLETE scripts stay silent, even after a tick far longer than the
// variators' time.
TEST_F(VariatorTest, GroupStopsEveryChildWithoutTheirScripts) {
  TVariator* a = Make("A", "TVarLeft", {"ONVARCOMPLETE", "trace('a')"});
  TVariator* b = Make("B", "TVarTop", {"ONVARCOMPLETE", "trace('b')"});
  Run({"G::STARTVAR"});
  EXPECT_TRUE(a->Running() && b->Running());
  DeskTop->TickTree(250);
  Run({"G::STOPVAR"});
  EXPECT_FALSE(a->Running() || b->Running());
  EXPECT_FALSE(Sens("G")->Ticked());
  DeskTop->TickTree(2000);
  EXPECT_EQ(Seen(), "");
  Run({"update", "A", "PAUSE", "1"});
  EXPECT_EQ(Get("A", "PAUSE"), "0") << "only a running variator pauses";
  // The first run left P at 25, and the paused variator must be seen to write nothing.
  Run({"update", "P", "LEFT", "0"});
  Run({"G::STARTVAR"});
  Run({"update", "A", "PAUSE", "1"});
  DeskTop->TickTree(500);
  EXPECT_EQ(Get("P", "LEFT"), "0");
  EXPECT_EQ(Get("P", "TOP"), "50");
  Run({"update", "A", "PAUSE", "0"});
  // Time spent paused does not count. A gets its first 250 ms only now and reaches 25, although
  // 500 ms have gone by for B.
  DeskTop->TickTree(250);
  EXPECT_EQ(Get("P", "LEFT"), "25");
}

// A refused value is reported and the old one kept, as with TIME and FUNCTION. A refused CONTROL
// is different: the variator is left with no control at all. Losing the control later does not
// stop a variator either.
TEST_F(VariatorTest, RefusedSettingsAndControlsThatGo) {
  TVariator* v = Make("V", "TVarLeft", {"BEGINVALUE", "0", "ENDVALUE", "100"});
  Run({"update", "V", "TIME", "0"});
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TVariator.SetProperty fault: control - V, property - TIME, value - 0");
  EXPECT_EQ(Get("V", "TIME"), "1000");
  Run({"insert", "Grp", "desktop", "", "TVarNode"});
  // Grp exists, but a group node is not something this variator can drive, so it is reported as
  // not found.
  Run({"update", "V", "CONTROL", "Grp"});
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_EQ(sink_.boxes[1].text, "TVariator.SetControlName fault: control not found - Grp, variation name - V");
  EXPECT_EQ(v->Control(), nullptr);
  Run({"update", "V", "CONTROL", "P"});
  Run({"update", "V", "FUNCTION", "cubic"});
  EXPECT_EQ(sink_.boxes.back().text, "TVariator.SetFunctionName fault: unknow fuinction name - cubic, variation name - V");
  v->Start();
  DeskTop->TickTree(250);
  // The refused function name left the straight line in place: 250 of 1000 ms gives 25.
  EXPECT_EQ(Get("P", "LEFT"), "25");
  Run({"delete", "P"});
  DeskTop->TickTree(250);  // deleted, waiting for the end of the frame: none already
  EODestroyManager().Process();
  DeskTop->TickTree(250);
  EXPECT_EQ(v->Control(), nullptr);
  EXPECT_TRUE(v->Running());
}

// STARTVAR on a variator that is underway begins again with the delay and the first pass, and
// lifts a pause. The loop covers both states: left running, then paused.
TEST_F(VariatorTest, StartvarRestartsARunningOrPausedVariatorFromItsBeginning) {
  TVariator* v = Make("V", "TVarLeft", {"BEGINVALUE", "0", "ENDVALUE", "200", "TIME", "1000", "REPEAT", "2",
                                        "REVERSE", "1", "ACTIVATIONTIME", "250"});
  for (const char* pause : {"0", "1"}) {
    Run({"V::STARTVAR"});
    // Past the delay into the second, reversed pass.
    EXPECT_EQ(LeftsOver(7), "0 50 100 150 200 150 100") << pause;
    Run({"update", "V", "PAUSE", pause});
    Run({"V::STARTVAR"});
    EXPECT_TRUE(v->Running()) << pause;
    EXPECT_FALSE(v->Paused()) << pause;
    // The delay again (nothing moves), then both passes whole, forward first.
    EXPECT_EQ(LeftsOver(10), "100 50 100 150 200 150 100 50 0 0") << pause;
    EXPECT_FALSE(v->Running()) << pause;
    Run({"update", "P", "LEFT", "0"});
  }
}

}  // namespace
