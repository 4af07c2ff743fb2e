/*
 * Feeds lines to a TConsole and checks what they leave behind: values in the variable lists, the
 * console's own lines, and calls into Lua. The fixture gives each of its tests a new Lua machine,
 * whose iConsole, iDebug and log are small recorders, along with a fixed-width font library and a
 * text layer. What the recorders kept is read back as text through script_GetVar. The last test
 * needs none of this and checks how TiTools shortens a long frame.
 */
#include "interface/Console.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "core/VarList.h"
#include "interface/IE_TextLayer.h"
#include "interface/TextFixture.h"
#include "interface/iTools.h"
#include "platform/win/paths.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

// The count of the program's allocations, kept by the counting operators another source
// of this test program puts in place (not under the address sanitizer, which has its own).
#if !defined(__SANITIZE_ADDRESS__)
inline std::atomic<long> g_allocations{0};
#endif

namespace {

class ConsoleTest : public texttest::TextTest {
 protected:
  // The Lua machine has to exist before the recorders can be defined in it, and the font library
  // is put in place before the layer is made.
  void SetUp() override {
    TextTest::SetUp();
    LUA_Init();
    LuaMachine->RunCommand(
        "shown = {} cleared = 0 iConsole = { AddLine = function(l) table.insert(shown, l) end, "
        "Clear = function() cleared = cleared + 1 shown = {} end } "
        "iDebug = { SetVisible = function(v) visible = v end } function log(v) logged = v end");
    // Lines are shown once the frame's text layer exists; every line here fits the
    // console's width in glyphs 10 pixels wide.
    savedFonts_ = gGDIFontLib;
    fonts_ = new texttest::FixedFontLib;
    gGDIFontLib = fonts_;
    layer_ = new TTextLayer(1);
    TextLayer = layer_;
  }
  void TearDown() override {
    // The layer goes first, while the font library is still there, and the globals are reset so
    // that nothing later reaches a freed object. The library that was in place before is put back.
    delete layer_;
    TextLayer = nullptr;
    fonts_->Free();
    gGDIFontLib = savedFonts_;
    delete LuaMachine;
    LuaMachine = nullptr;
    TextTest::TearDown();
  }
  TConsole console_;
  TTextLayer* layer_ = nullptr;
  GDIFontLibClass* savedFonts_ = nullptr;
  texttest::FixedFontLib* fonts_ = nullptr;
};

TEST_F(ConsoleTest, VariableLinesSetDeclaredVariablesOfAnyList) {
  // The four forms are an equals sign with spaces, a space alone, a value of several words, and no
  // spaces. The variables live in three different lists, and the console finds each without being
  // told which.
  console_.ExecLine("fps = 1");
  console_.ExecLine("cinemux 0");
  console_.ExecLine("win.caption = My game");
  console_.ExecLine("cam.fov=60.5");
  EXPECT_EQ(VarsIe().Get("fps").ToText(), "1");
  EXPECT_EQ(VarsIe().Get("cinemux").ToText(), "0");
  EXPECT_EQ(VarsIni().Get("win.caption").ToText(), "My game");
  float fov = 0;
  ASSERT_TRUE(VarsSp().Get("cam.fov").ToFloat(fov));
  EXPECT_FLOAT_EQ(fov, 60.5f);
  console_.ExecLine("win.caption = \"Title (beta)\"");
  EXPECT_EQ(VarsIni().Get("win.caption").ToText(), "Title (beta)");
  console_.ExecLine("win.caption = Title (beta)");
  // The blank before the bracket stays in the value.
  EXPECT_EQ(VarsIni().Get("win.caption").ToText(), "Title ") << "an unquoted value stops at '('";
}

TEST_F(ConsoleTest, VectorsAndTheirErrors) {
  console_.ExecLine("cam.from = v(1 2 3)");
  D3DVECTOR v = VarsSp().GetVector("cam.from");
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 2);
  EXPECT_EQ(v.z, 3);
  // A name alone prints its value, and a plain number is refused for a vector. The refusal adds a
  // single line, so the printed value is the last but one.
  console_.ExecLine("cam.from");
  console_.ExecLine("cam.from = 5");
  auto& lines = console_.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "cam.from=v(1.0 2.0 3.0)");
  EXPECT_EQ(lines.back(), "ERROR: cam.from = 5");
}

TEST_F(ConsoleTest, BadNumbersAndUnknownNamesAreSaidAndChangeNothing) {
  console_.ExecLine("fps = 7");
  console_.ExecLine("fps = abc");
  // The refused text leaves the 7 in place. The console shows the line as typed and then the
  // error.
  EXPECT_EQ(VarsIe().Get("fps").ToText(), "7");
  auto lines = console_.Lines();
  EXPECT_EQ(lines[lines.size() - 2], "fps = abc");
  EXPECT_EQ(lines.back(), "ERROR: Ivalid numeric input");
  // The value is all digits but exceeds even an unsigned 32-bit number, 4294967295 at most, and
  // gets a message of its own.
  console_.ExecLine("fps = 99999999999");
  EXPECT_EQ(console_.Lines().back(), "ERROR: Variant type overflow");
  console_.ExecLine("nosuchvar = 1");
  EXPECT_EQ(console_.Lines().back(), "unknown variable name: nosuchvar");
}

TEST_F(ConsoleTest, ListingByPattern) {
  console_.ExecLine("win*");
  auto lines = console_.Lines();
  ASSERT_GE(lines.size(), 7u);
  // The listing is a heading, one indented line for each variable, and an empty line to close it.
  EXPECT_EQ(lines[0], "win* ...");
  EXPECT_EQ(lines[1].rfind("  win.caption=", 0), 0u);
  EXPECT_EQ(lines[2].rfind("  win.h=", 0), 0u);
  EXPECT_EQ(lines.back(), "");
}

TEST_F(ConsoleTest, CommandsRunTheirLuaAndMessagesReachLuaUnchanged) {
  console_.ExecLine("debug on");
  EXPECT_EQ(script_GetVar("tostring(visible)"), "true");
  // The count is taken after the first "debug on", so it shows what the second one adds.
  size_t before = console_.Lines().size();
  console_.ExecLine("debug on");
  EXPECT_EQ(console_.Lines().size(), before) << "debug on adds nothing";
  console_.ExecLine("debug maybe");
  EXPECT_EQ(console_.Lines().back(), "maybe");
  // The expression is evaluated and its result handed to log, hence 3 and not "1+2".
  console_.ExecLine("lua 1+2");
  EXPECT_EQ(script_GetVar("logged"), "3");
  console_.AddLine("quote \" and back\\slash");
  EXPECT_EQ(script_GetVar("shown[table.getn(shown)]"), "quote \" and back\\slash");
  console_.ExecLine("clear");
  EXPECT_TRUE(console_.Lines().empty());
  EXPECT_EQ(script_GetVar("cleared"), "1");
}

TEST_F(ConsoleTest, AFailingOrMissingScriptFunctionIsReportedByName) {
  // The two failures differ: AddLine exists but raises an error, while SetVisible is not there at
  // all. Both must be named on stderr.
  LuaMachine->RunCommand("iConsole.AddLine = function(l) error('cannot show ' .. l) end iDebug = {}");
  testing::internal::CaptureStderr();
  console_.AddLine("hello");
  console_.ExecLine("debug off");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Lua error (iConsole.AddLine)"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot show hello"), std::string::npos) << err;
  EXPECT_NE(err.find("no function iDebug.SetVisible"), std::string::npos) << err;
  EXPECT_EQ(console_.Lines().back(), "hello") << "the console itself goes on";
}

TEST_F(ConsoleTest, AMissingScrollFunctionIsAskedForOnceThenCostsNothing) {
  LuaMachine->RunCommand("ups = 0 iConsole.MoveUpText = function() ups = ups + 1 end");
  testing::internal::CaptureStderr();
  console_.Tick(1500);  // the other three are missing: said (once per name) here
  testing::internal::GetCapturedStderr();
  long allocations = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) {
#if !defined(__SANITIZE_ADDRESS__)
    // Only the Tick is measured, since the counter covers the whole program. Under the address
    // sanitizer nothing is counted, and the sum stays 0.
    const long before = g_allocations.load();
    console_.Tick(1500);
    allocations += g_allocations.load() - before;
#else
    console_.Tick(1500);
#endif
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(allocations, 0);
  // One run in the first Tick and ten in the loop make 11.
  EXPECT_EQ(script_GetVar("ups"), "11") << "the function that is there runs every time";
  // One defined later is called from then on.
  LuaMachine->RunCommand("ends = 0 iConsole.MoveEndText = function() ends = ends + 1 end");
  console_.Tick(1500);
  EXPECT_EQ(script_GetVar("ends"), "1");
  // A new machine is asked afresh.
  delete LuaMachine;
  LuaMachine = nullptr;
  LUA_Init();
  LuaMachine->RunCommand("downs = 0 iConsole = { MoveDownText = function() downs = downs + 1 end }");
  console_.Tick(1500);
  EXPECT_EQ(script_GetVar("downs"), "1");
}

TEST_F(ConsoleTest, FullBufferClearsBeforeTheNextLine) {
  // The buffer may be exactly full. The next line empties it and is then the only one left.
  for (int i = 0; i < TConsole::kMaxLines; ++i) console_.AddLine("x");
  EXPECT_EQ(console_.Lines().size(), size_t(TConsole::kMaxLines));
  console_.AddLine("first again");
  ASSERT_EQ(console_.Lines().size(), 1u);
  EXPECT_EQ(console_.Lines()[0], "first again");
}

TEST_F(ConsoleTest, ConsoleFilesSkipCommentsAndMissingFilesAreSaid) {
  TempDir dir;
  // A semicolon marks a comment only in the first column. The line with a blank before it is not
  // skipped as one, and whatever comes of it, the line after it must still run.
  dir.Write("c.ini", "; comment\r\nfps = 3\r\n\r\n ;not a comment = 1\r\ncinemux = 0\r\n");
  console_.ExecFile(std::filesystem::relative(dir / "c.ini", plat::ProgramFolder()).string());
  EXPECT_EQ(VarsIe().Get("fps").ToText(), "3");
  EXPECT_EQ(VarsIe().Get("cinemux").ToText(), "0");
  console_.ExecFile("no-such-file.ini");
  EXPECT_EQ(console_.Lines().back().rfind("ERROR: Console file not exists: ", 0), 0u);
}

TEST(iTools, FrameCapCutsLongFramesToMaxlag) {
  TiTools tools;
  // The desktop's Upload hands the "ie" variable "maxlag" to the tools.
  tools.maxlag = 200;
  float ms = 350;
  // FrameTick changes the time it is given: 350 is cut to 200 and the other 150 are kept in
  // lostMs. With capOn off the same 350 passes whole.
  tools.FrameTick(ms);
  EXPECT_FLOAT_EQ(ms, 200);
  EXPECT_EQ(tools.lostMs, 150);
  tools.capOn = false;
  ms = 350;
  tools.FrameTick(ms);
  EXPECT_FLOAT_EQ(ms, 350);
}

}  // namespace
