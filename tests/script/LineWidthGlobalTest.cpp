// engine_GetLineWidth: a line measured by the frame's text layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/LuaMachine.h"
#include "interface/IE_TextLayer.h"
#include "interface/TextFixture.h"
#include "interface/iTools.h"

namespace {

// A Lua machine with the engine's globals over a text layer whose glyphs are fixed-width.
class LineWidthGlobal : public texttest::TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    LUA_Init();
    savedFonts_ = gGDIFontLib;
    fonts_ = new texttest::FixedFontLib;
    gGDIFontLib = fonts_;
    savedLayer_ = TextLayer;
    layer_ = new TTextLayer(1);
    TextLayer = layer_;
  }
  void TearDown() override {
    delete layer_;
    TextLayer = savedLayer_;
    fonts_->Free();
    gGDIFontLib = savedFonts_;
    delete LuaMachine;
    LuaMachine = nullptr;
    TextTest::TearDown();
  }
  TTextLayer* layer_ = nullptr;
  TTextLayer* savedLayer_ = nullptr;
  GDIFontLibClass* savedFonts_ = nullptr;
  texttest::FixedFontLib* fonts_ = nullptr;
};

// The scripts' measure of a line: the frame's text layer at the size asked, rounded;
// "@" spans measured as the characters they stand for.
TEST_F(LineWidthGlobal, MeasuresWithTheFramesTextLayer) {
  const bool ownTools = !iTools;
  if (ownTools) iTools = new TiTools;
  struct Case {
    const char* call;
    std::string want;
  } cases[] = {
      {"engine_GetLineWidth('abcd', 12)", std::to_string(int(std::nearbyint(layer_->GetLineWidth("abcd", 12))))},
      {"engine_GetLineWidth('abcd', '6')", std::to_string(int(std::nearbyint(layer_->GetLineWidth("abcd", 6))))},
      {"engine_GetLineWidth('@0061006200630064@', 12)", std::to_string(int(std::nearbyint(layer_->GetLineWidth("abcd", 12))))},
      {"engine_GetLineWidth('', 12)", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(script_GetVar(c.call), c.want) << c.call;
  EXPECT_EQ(script_GetVar("engine_GetLineWidth('abcd', 12)"), "40") << "glyphs 10 pixels wide at 12";
  EXPECT_TRUE(sink_.boxes.empty());
  LuaMachine->RunCommand("w = engine_GetLineWidth('abcd')");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "engine_GetLineWidth: NumElements<>2");
  // With no text layer the call is refused, not measured against nothing.
  TextLayer = nullptr;
  LuaMachine->RunCommand("w = 1 w = engine_GetLineWidth('abcd', 12)");
  EXPECT_EQ(script_GetVar("tostring(w)"), "nil");
  EXPECT_EQ(sink_.boxes.size(), 2u);
  TextLayer = layer_;
  if (ownTools) {
    delete iTools;
    iTools = nullptr;
  }
}

}  // namespace
