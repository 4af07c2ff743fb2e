// The interface tools (frame rate and cap, version, colour table), the cursor with its
// shapes and the flight sequencer, and the console's wrapping.
#include <gtest/gtest.h>

#include <string>

#include "core/VarList.h"
#include "interface/Console.h"
#include "interface/ICursor.h"
#include "interface/IE_SysColors.h"
#include "interface/IE_TextLayer.h"
#include "interface/InterfaceFixture.h"
#include "interface/TextFixture.h"

namespace {

TEST(InterfaceTools, FramesPerSecondAndTheFrameCap) {
  TiTools tools;
  VarsIe().Put("fps", TVarValue(int32_t(0)));
  for (int i = 0; i < 62; ++i) {
    // FrameTick takes the frame time by reference and may shorten it, hence a variable. 62 frames
    // of 16 ms make 992 ms; the 63rd reaches 1008 ms, and the 63 frames counted become fps.
    float dt = 16;
    tools.FrameTick(dt);
  }
  EXPECT_EQ(tools.fps, 0) << "the second is not complete before 1008 ms";
  float dt = 16;
  tools.FrameTick(dt);
  EXPECT_EQ(tools.fps, 63);
  EXPECT_EQ(VarsIe().Get("fps").ToText(), "0") << "the overlay's switch is the scripts' own";

  // With the cap on, a frame longer than 1000 ms is cut to 1000 and the rest goes to lostMs: 5000
  // leaves 4000 lost. The 0.6 ms over in 1000.6 counts as 1, so the rest is not truncated.
  struct Case {
    bool cap;
    float frame, after;
    int lost;
  } cases[] = {{true, 5000, 1000, 4000}, {false, 5000, 5000, 0}, {true, 1000.6f, 1000, 1}, {true, 999, 999, 0}};
  for (const Case& c : cases) {
    TiTools t;
    t.capOn = c.cap;
    float f = c.frame;
    t.FrameTick(f);
    EXPECT_EQ(f, c.after) << c.frame << " cap " << c.cap;
    EXPECT_EQ(t.lostMs, c.lost) << c.frame << " cap " << c.cap;
  }
}

TEST(InterfaceTools, VersionText) {
  TiTools tools;
  EXPECT_EQ(tools.GetVersion(), "Unknow");
  tools.ReadVersion();
  EXPECT_FALSE(tools.GetVersion().empty()) << "the build embeds a version";
  // A second read replaces the text of the first, here with an empty one and not with the starting
  // placeholder.
  tools.ReadVersion(nullptr);
  EXPECT_EQ(tools.GetVersion(), "") << "a program without version information shows nothing";
}

TEST(InterfaceTools, ColourTableValues) {
  RecordingSink sink;
  TSysColorTable table;
  table.SetColorValue(10, "123456");
  ASSERT_EQ(table.Count(), 11);
  EXPECT_EQ(table.GetColor(10), 0xFF123456u) << "six digits are opaque";
  table.SetColorValue(1, "80ff0000");
  EXPECT_EQ(table.GetColor(1), 0x80FF0000u);
  table.SetColorValue(2, "xyz");
  EXPECT_EQ(table.GetColor(2), 0xFFFFFFFFu) << "text that is no number is white";
  EXPECT_TRUE(sink.boxes.empty());
  // Index 12 is past the end of the 11 entries: the write is refused with a box and the table does
  // not grow. The read below gives 0 and adds a box of its own.
  table.SetColorValue(12, "123456");
  EXPECT_EQ(table.Count(), 11);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TSysColorTable.SetColorValue fault - wrong color: 123456");
  EXPECT_EQ(table.GetColor(12), 0u);
  EXPECT_EQ(sink.boxes.back().text, "TSysColorTable.GetColor fault: invalid color index - 12");
}

// A desktop with a cursor layer of two shapes and a sequencer layer of seven markers.
class CursorTest : public InterfaceTest {
 protected:
  // The nodes go in before the two Init calls, which look them up by name; the sequencer's Init
  // reports an element it cannot find.
  void SetUp() override {
    InterfaceTest::SetUp();
    RunAll({{"insert", "CursorLayer", "desktop", "", "TImageNode"},
            {"insert", "Arrow", "CursorLayer", "", "TImageNode"},
            {"insert", "Sight", "CursorLayer", "", "TImageNode"},
            {"insert", "SequencerLayer", "desktop", "", "TImageNode"}});
    for (int k = 1; k <= 7; ++k) Run({"insert", "Sequencer_" + std::to_string(k), "SequencerLayer", "", "TImageNode"});
    LuaMachine->RunCommand("iCursor = { SetPos = function(x, y) trace(x .. ',' .. y) end }");
    ICursor().Init();
    CursorSequencer().Init();
  }
  // The start position (511, 383) has to be put back because the tests count from it: a first move
  // of -600 must clamp to 0, and two moves of 5 must end at 521.
  void TearDown() override {
    // The cursor lives on between tests; a fresh layer binds in the next.
    ICursor().SetX(511);
    ICursor().SetY(383);
    InterfaceTest::TearDown();
  }
  std::string At(const std::string& node) { return Get(node, "LEFT") + "," + Get(node, "TOP"); }
};

TEST_F(CursorTest, MovesClampAndTellTheScripts) {
  TICursor& c = ICursor();
  EXPECT_EQ(c.Shape(), 0);
  EXPECT_TRUE(Sens("Arrow")->Visible());
  EXPECT_FALSE(Sens("Sight")->Visible());
  c.MoveBy(-600, 0);
  EXPECT_EQ(c.GetX(), 0);
  c.MoveBy(1000, 1000);
  EXPECT_EQ(c.GetX(), 1000);
  EXPECT_EQ(c.GetY(), 767);
  EXPECT_EQ(At("Arrow"), "1000,767");
  c.MoveBy(0.9f, 0);
  EXPECT_EQ(c.GetX(), 1000) << "the position is truncated";
  // Three moves give three entries: Init told the scripts nothing, and a move that leaves the
  // whole-number position unchanged still calls SetPos.
  EXPECT_EQ(Seen(), "0,383 1000,767 1000,767");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(CursorTest, TheFlightShapeStandsAtTheCentre) {
  TICursor& c = ICursor();
  c.MoveBy(100, 50);
  ClearSeen();
  c.Select(1);
  EXPECT_EQ(c.GetX(), 511);
  EXPECT_EQ(c.GetY(), 383);
  EXPECT_FALSE(Sens("Arrow")->Visible());
  EXPECT_FALSE(Sens("Arrow")->Ticked());
  EXPECT_TRUE(Sens("Sight")->Visible());
  EXPECT_TRUE(Sens("Sight")->Ticked());
  c.MoveBy(20, 20);
  EXPECT_EQ(At("Sight"), "511,383");
  EXPECT_EQ(Seen(), "511,383") << "moves still reach the scripts";
  // The stored position runs on behind the pinned one: 511 + 100 + 20 = 631 and 383 + 50 + 20 =
  // 453. The distance is measured from it, sqrt(19300) = 138.9, cut to 138.
  EXPECT_EQ(c.StoredX(), 631);
  EXPECT_EQ(c.DistanceFromCentre(), int(std::sqrt(120.0 * 120 + 70 * 70)));
  // Going back to the Arrow takes up the stored position, so movement made in flight is not lost.
  c.Change("Arrow");
  EXPECT_EQ(c.Shape(), 0);
  EXPECT_EQ(At("Arrow"), "631,453");
}

TEST_F(CursorTest, UnknownShapeNameIsFatal) {
  ICursor().Change("mh");
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text, "TICursor.Change fault: wrong cursor name - mh");
  EXPECT_NE(std::find(sink_.events.begin(), sink_.events.end(), "shutdown"), sink_.events.end());
}

TEST_F(CursorTest, DeletedLayerAndShapesAreNone) {
  Run({"delete", "Arrow"});
  ICursor().MoveBy(5, 5);  // the shape waits for the end of the frame: untouched
  EODestroyManager().Process();
  Run({"delete", "CursorLayer"});
  Run({"delete", "SequencerLayer"});
  EODestroyManager().Process();
  ICursor().MoveBy(5, 5);
  ICursor().Select(1);
  ICursor().Hide();
  CursorSequencer().Show();
  CursorSequencer().Update(700, 383);
  // Both moves count, 511 + 5 + 5, although no node is left to move, and Select(1) without a layer
  // does not pull the position to the centre.
  EXPECT_EQ(ICursor().GetX(), 521);
}

TEST_F(CursorTest, SequencerShowsAMarkerPerFiftyPixels) {
  TCursorSequencer& s = CursorSequencer();
  s.Hide();
  s.Update(631, 383);
  EXPECT_TRUE(Sens("Sequencer_1")->Visible()) << "nothing while the layer is hidden";
  EXPECT_EQ(Get("Sequencer_1", "LEFT"), "0");
  s.Show();
  EXPECT_TRUE(Sens("SequencerLayer")->Ticked());
  // (631, 383) lies 120 pixels right of the centre, and 120 / 50 gives two markers. Marker k
  // stands 40 * k pixels out, less 17 on both axes: 40 - 17 = 23 and 80 - 17 = 63.
  s.Update(631, 383);
  std::string shown;
  for (int k = 1; k <= 7; ++k) shown += Sens("Sequencer_" + std::to_string(k))->Visible() ? "1" : "0";
  EXPECT_EQ(shown, "1100000");
  EXPECT_EQ(At("Sequencer_1"), "23,-17");
  EXPECT_EQ(At("Sequencer_2"), "63,-17");
  // Straight down: the marker turns a quarter from its rightward picture.
  s.Update(511, 533);
  EXPECT_EQ(At("Sequencer_3"), "-17,103");
  EXPECT_NEAR(std::stof(Get("Sequencer_3", "ANGLE")), 3.14159265f * 1.5f, 1e-3);
  // At the centre the distance is 0, so the markers shown by the updates before must be hidden
  // again.
  s.Update(511, 383);
  for (int k = 1; k <= 7; ++k) EXPECT_FALSE(Sens("Sequencer_" + std::to_string(k))->Visible()) << k;
}

TEST_F(CursorTest, MissingSequencerElementIsReported) {
  // SetUp has already bound all seven elements, so the deletion is carried out first and Init is
  // then run again to search anew.
  Run({"delete", "Sequencer_4"});
  EODestroyManager().Process();
  CursorSequencer().Init();
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text, "TCursorSequencer.Init fault: sequencer element not found");
}

// The console wraps at 983 pixels of size 11: with glyphs 10 pixels wide a line takes 99.
class ConsoleWrap : public texttest::TextTest {
 protected:
  // The fixed-width library replaces the global one, so the wrapping does not depend on real font
  // widths; the old pointer is kept for TearDown.
  void SetUp() override {
    TextTest::SetUp();
    LUA_Init();
    LuaMachine->RunCommand("shown = {} iConsole = { AddLine = function(l) table.insert(shown, l) end }");
    saved_ = gGDIFontLib;
    lib_ = new texttest::FixedFontLib;
    gGDIFontLib = lib_;
  }
  void TearDown() override {
    delete TextLayer;
    TextLayer = nullptr;
    lib_->Free();
    gGDIFontLib = saved_;
    delete LuaMachine;
    LuaMachine = nullptr;
    TextTest::TearDown();
  }
  GDIFontLibClass* saved_ = nullptr;
  texttest::FixedFontLib* lib_ = nullptr;
  TConsole console_;
};

TEST_F(ConsoleWrap, LongMessagesAreCutAndNothingShowsBeforeTheTextLayer) {
  // Without a text layer the message is discarded and not queued: the first line stored later is
  // the run of x, cut as 99 + 99 + 52.
  console_.AddLine("dropped");
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(script_GetVar("#shown"), "0");
  TextLayer = new TTextLayer(1);
  TextLayer->SetFont(0xFF00FF00, 20);
  console_.AddLine(std::string(250, 'x'));
  ASSERT_EQ(console_.Lines().size(), 3u);
  EXPECT_EQ(console_.Lines()[0], std::string(99, 'x'));
  EXPECT_EQ(console_.Lines()[2], std::string(52, 'x'));
  EXPECT_EQ(script_GetVar("#shown"), "3");
  EXPECT_EQ(TextLayer->Size(), 20) << "the frame's font is put back";
  EXPECT_EQ(TextLayer->Colour(), 0xFF00FF00u);
  // An empty message still takes a line, which makes the mail text the fifth: 3 + 1 + 1.
  console_.AddLine("");
  console_.AddLine("mail me@home \"now\" \\ done");
  ASSERT_EQ(console_.Lines().size(), 5u);
  EXPECT_EQ(console_.Lines()[3], "");
  EXPECT_EQ(script_GetVar("shown[5]"), "mail me@home \"now\" \\ done") << "a stray @ is plain text";
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
