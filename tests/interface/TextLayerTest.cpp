// The text output, the text layer and the smart text over fixed-width fonts whose
// rasteriser records what it is asked to draw.
#include "interface/IE_LabelNode.h"
#include "interface/IE_SmartText.h"
#include "interface/IE_SysColors.h"
#include "interface/TextFixture.h"

namespace {

using texttest::Drawn;
using texttest::FixedFontLib;
using texttest::TextTest;

// Drives text from the layer's calls down to the glyphs a recording rasteriser is asked for, and
// checks positions, colours and order as plain numbers. Each test queues lines or symbols, flushes
// or renders them, and compares what was recorded; the expected positions rest on glyphs that are
// 10 pixels wide at the sizes used. The global font library is swapped for the recording one
// before the layer is made, and put back after the layer is deleted. The smart text and label
// tests also point the global TextLayer at the fixture's layer for their duration, because those
// classes write to the global one.
class TextLayerTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    saved_ = gGDIFontLib;
    lib_ = new FixedFontLib;
    gGDIFontLib = lib_;
    layer_ = new TTextLayer(1);
  }
  void TearDown() override {
    // The layer goes before the font library that was current while it was in use, and the saved
    // library comes back only after both are released.
    delete layer_;
    lib_->Free();
    gGDIFontLib = saved_;
    TextTest::TearDown();
  }
  // Recordings are kept per font, so the size must be the one the queued text uses: glyphs drawn
  // at another size do not show up here. Clearing just before the flush leaves only this flush in
  // the answer.
  std::vector<Drawn> Flushed(int32_t size) {
    FontClass* f = lib_->GetFontBySize(size);
    FixedFontLib::Rasteriser(f)->drawn.clear();
    layer_->Flush();
    return FixedFontLib::Rasteriser(f)->drawn;
  }

  GDIFontLibClass* saved_ = nullptr;
  FixedFontLib* lib_ = nullptr;
  TTextLayer* layer_ = nullptr;
};

// Items come out in the order they were added, and each item's shadow or outline copies come
// before its own glyph, so the glyph covers them. Style 1 gives one copy a pixel down and right,
// style 2 four diagonal copies, style 0 none.
TEST_F(TextLayerTest, StylesShadowAlphaAndOutlineOrder) {
  TextOutGDIClass* out = layer_->TextOut();
  FontClass* f = lib_->GetFontBySize(12);
  out->SetFont(f);
  out->BeginFrame(nullptr);
  // The position is rounded before the shadow offset is added: 10.4, 20.6 becomes 10, 21, and the
  // shadow falls on 11, 22.
  out->AddSymbol(0x80FFFFFF, f->GetSymbol('A'), 10.4f, 20.6f, 1, 0xFF000000);
  // With an opaque glyph the outline keeps its own alpha: 0x40 * 255 / 255 is 0x40 again.
  out->AddSymbol(0xFFFFFFFF, f->GetSymbol('B'), 30, 40, 2, 0x40102030);
  out->AddSymbol(0xFF00FF00, f->GetSymbol('C'), 2.5f, 3.5f, 0, 0);
  out->EndFrame();
  auto* r = FixedFontLib::Rasteriser(f);
  r->drawn.clear();
  out->Render();
  const std::vector<Drawn> want = {
      {'A', 0x80000000, 11, 22}, {'A', 0x80FFFFFF, 10, 21},  // shadow alpha Round(255 * 128 / 255)
      {'B', 0x40102030, 31, 41}, {'B', 0x40102030, 29, 39}, {'B', 0x40102030, 31, 39}, {'B', 0x40102030, 29, 41},
      {'B', 0xFFFFFFFF, 30, 40}, {'C', 0xFF00FF00, 2, 4},  // halves go to the even neighbour
  };
  EXPECT_EQ(r->drawn, want);
  EXPECT_TRUE(sink_.boxes.empty());
  out->BeginFrame(nullptr);
  // The second call comes without an EndFrame between. It is reported once, and the frame opened
  // by the first call still has to be closed below.
  out->BeginFrame(nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("TextOutGDIClass.BeginFrame: invalid call: already begin"), std::string::npos);
  out->EndFrame();
}

// Queues five symbols more than kPoolSize, all at one spot, and expects each to be kept and drawn.
// Clear then brings the pool's count back to 0.
TEST_F(TextLayerTest, PoolGrowsPastItsFirstSlots) {
  TextOutGDIClass* out = layer_->TextOut();
  FontClass* f = lib_->GetFontBySize(12);
  out->SetFont(f);
  out->BeginFrame(nullptr);
  for (int i = 0; i < TextOutGDIClass::kPoolSize + 5; ++i) out->AddSymbol(0xFFFFFFFF, f->GetSymbol('x'), 0, 0, 0, 0);
  out->EndFrame();
  EXPECT_EQ(out->ItemCount(), size_t(TextOutGDIClass::kPoolSize + 5));
  FixedFontLib::Rasteriser(f)->drawn.clear();
  out->Render();
  EXPECT_EQ(FixedFontLib::Rasteriser(f)->drawn.size(), size_t(TextOutGDIClass::kPoolSize + 5));
  out->Clear();
  EXPECT_EQ(out->Pool()->GetCount(), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

// A colour code replaces red, green and blue but keeps the alpha of the font colour, and #0 goes
// back to the font colour itself. Codes take no room: a and b stand at 5 and 15, the blank fills
// 25, and c follows at 35.
TEST_F(TextLayerTest, ColourCodesAndMeasuring) {
  layer_->SetFont(0x80FFFFFF, 12);
  layer_->AddLine(5, 6, 0, 0, "#1ab #0cd");
  const auto d = Flushed(12);
  const uint32_t red = (SysColorTable().GetColor(1) & 0xFFFFFF) | 0x80000000;
  const std::vector<Drawn> want = {{'a', red, 5, 6}, {'b', red, 15, 6}, {'c', 0x80FFFFFF, 35, 6},
                                   {'d', 0x80FFFFFF, 45, 6}};
  EXPECT_EQ(d, want);
  // Five characters are left once the codes are dropped, the blank among them: 5 * 10 = 50.
  EXPECT_FLOAT_EQ(layer_->GetLineWidth("#1ab #0cd", 12), 50.0f);  // codes are not measured
  ScreenScaleX = 2.0f;
  // Two glyphs are 20 screen pixels wide; divided by the scale of 2 that gives 10.
  EXPECT_FLOAT_EQ(layer_->GetLineWidth("ab", 6), 10.0f);  // virtual pixels
  ScreenScaleX = 1.0f;
  // A size of -1 selects the default, which reads back as 13.
  layer_->SetFont(0xFFFFFFFF, -1);
  EXPECT_EQ(layer_->Size(), 13);
  EXPECT_TRUE(sink_.boxes.empty());
}

// AddText answers the height it used, 11 for each line at size 10. The last argument chooses the
// alignment: 0 left, 1 right, 2 centred, 3 justified. Centred text of 100 pixels in 300 starts at
// (300 - 100) / 2 = 100; justified text of 26 glyphs leaves 300 - 260 = 40, shared as 10 for each
// of its 4 blanks.
TEST_F(TextLayerTest, WrappingAlignmentAndCarriedColour) {
  layer_->SetFont(0xFFFFFFFF, 10);
  // Right: a 100-pixel line in 0..300 starts at 200; justified: 4 blanks, 40 to spare.
  struct Case {
    int32_t align;
    std::string text;
    int32_t x;
    float extra;
  } cases[] = {{1, "abcdefghij", 200, 0}, {2, "abcdefghij", 100, 0}, {0, "abcdefghij", 0, 0},
               {3, "ab cd ef gh ijklmnopqrstuv", 0, 10}};
  for (const Case& c : cases) {
    // Lines pile up in the layer until it is cleared, and Line(0) below must belong to the current
    // case.
    layer_->Clear();
    EXPECT_EQ(layer_->AddText(RECT{0, 50, 300, 80}, c.text, 0, c.align), 11) << c.text;
    ASSERT_EQ(layer_->LineCount(), 1u);
    EXPECT_EQ(layer_->Line(0).x, c.x) << c.text;
    EXPECT_FLOAT_EQ(layer_->Line(0).extra, c.extra) << c.text;
  }
  // A break inside a text too wide: later lines carry the colour codes on.
  layer_->Clear();
  // Six glyphs fit in 60 pixels, so "aaa bbb", 70 wide, has to break after its first word. #R
  // forces a break as well.
  const int32_t h = layer_->AddText(RECT{0, 0, 60, 100}, "#2aaa bbb #Rccc ddd eee", 0, 0);
  ASSERT_GE(layer_->LineCount(), 2u);
  EXPECT_EQ(h, int32_t(layer_->LineCount()) * 11);
  EXPECT_EQ(layer_->Line(0).continuation, 0);
  EXPECT_EQ(layer_->Line(1).continuation, 1);
  EXPECT_EQ(layer_->Line(1).y, 11);
  const auto d = Flushed(10);
  const uint32_t green = SysColorTable().GetColor(2);
  // The only colour code stands at the very start, so green on every glyph shows that it survives
  // both the wrapped breaks and the forced one.
  for (const Drawn& g : d) EXPECT_EQ(g.colour, green) << char(g.code);
  EXPECT_TRUE(sink_.boxes.empty());
  // A # with no character after it is reported instead of being taken as a code.
  layer_->AddText(RECT{0, 0, 60, 100}, "bad#", 0, 0);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("TTextLayer.AddText fault: incorrect control symbol (#) on line end"),
            std::string::npos);
}

// Text without blanks is cut inside the word. The cut comes after the glyph that passes the limit,
// not before it: 98 glyphs are 980 pixels, the 99th makes 990 > 983 and still belongs to the
// piece. A piece can therefore be wider than the limit by up to one glyph. The rest is 245 - 2 *
// 99 = 47.
TEST_F(TextLayerTest, WrapTextCutsWords) {
  layer_->SetFont(0xFFFFFFFF, 12);
  std::string text;
  for (int i = 0; i < 245; ++i) text += char('a' + i % 26);  // 2450 pixels, ~2.5 x 983
  std::vector<std::u16string> pieces;
  layer_->WrapText(text, 983, pieces);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 99u);  // the 99th character brought the width to 990
  EXPECT_EQ(pieces[1].size(), 99u);
  EXPECT_EQ(pieces[2].size(), 47u);
}

TEST_F(TextLayerTest, GridItemsBecomeLines) {
  // No font was set, so the glyphs are looked for at size 11, the one a fresh layer draws with.
  layer_->AddLine(0, 0, 0, 0, "ab#Gcd");
  const auto d = Flushed(11);
  EXPECT_EQ(d.size(), 2u);  // the line ends at the grid
  TextOutGDIClass* out = layer_->TextOut();
  size_t lines = 0;
  // The items are still queued after the flush, so they can be counted here; kind 2 marks a line.
  // Items 0 and 1 are the two glyphs, which makes item 2 the first line of the grid.
  for (size_t i = 0; i < out->ItemCount(); ++i) lines += out->Item(i).kind == 2;
  EXPECT_EQ(lines, 103u + 77u);
  EXPECT_EQ(out->Item(2).x2, 0.0f);
  EXPECT_EQ(out->Item(2).y2, 767.0f);
}

// The text is split into runs of words and blanks, each with its own place, line and colour. Here
// GetLineCount answers the index of the last line, so text on a single line gives 0.
TEST_F(TextLayerTest, SmartTextRuns) {
  TSmartTextOwner label{0xFFFFFFFF, 100, 12, 0};
  TTextLayer* const saved = TextLayer;
  TextLayer = layer_;
  TSmartText s(&label);
  s.SetText(u"ab cd ef");
  ASSERT_EQ(s.Runs().size(), 5u);
  // The run before it is two glyphs and the blank one: (2 + 1) * 10 = 30.
  EXPECT_EQ(s.Runs()[2].x, 30);
  EXPECT_EQ(s.GetLineCount(), 0);
  // Setting the same text again does not lay it out a second time.
  s.SetText(u"ab cd ef");
  EXPECT_EQ(s.Layouts(), 1);
  // The last word has 19 glyphs, 190 pixels against a label of 100.
  s.SetText(u"ab#Rcd #1wide_enough_to_pass");
  EXPECT_EQ(s.Runs()[1].line, 1);
  EXPECT_EQ(s.Runs()[1].newLine, 1);
  EXPECT_EQ(s.Runs().back().line, 2);  // wider than the label: alone on its line
  EXPECT_EQ(s.Runs().back().x, 0);
  EXPECT_EQ(s.Runs().back().colour, SysColorTable().GetColor(1));
  // A line that starts with a run wider than the label stays empty; the run moves on.
  s.SetText(u"wide_enough_to_pass");
  ASSERT_EQ(s.Runs().size(), 1u);
  EXPECT_EQ(s.Runs()[0].line, 1);
  EXPECT_EQ(s.GetLineCount(), 1);
  label.align = 1;
  s.SetText(u"abc");
  // Align 1 puts the text at the right edge: 100 - 3 * 10 = 70.
  EXPECT_EQ(s.Runs()[0].x, 70);
  TextLayer = saved;
}

// The label splits its text when a property changes and adds only the visible lines to the layer
// when drawn. Size 12 has a line step of 14.
TEST_F(TextLayerTest, LabelLinesScrollingAndPlacement) {
  TTextLayer* const saved = TextLayer;
  TextLayer = layer_;
  auto* label = new TLabelNode;
  for (auto [k, v] : {std::pair{"FONTSIZE", "12"}, {"TEXTLEFT", "100"}, {"TEXTTOP", "50"}, {"TEXTWIDTH", "300"},
                      {"TEXTHEIGHT", "20"}, {"TEXTCOLOR", "80FFFFFF"}, {"TEXTSTYLE", "outline"},
                      {"TEXT", "first#Rsecond"}})
    ASSERT_TRUE(label->SetPropertyText(k, v)) << k;
  EXPECT_EQ(label->LineCount(), 2);
  EXPECT_EQ(label->VisibleLineCount(), 1);  // 20 div 14
  label->Draw();
  ASSERT_EQ(layer_->LineCount(), 1u);
  EXPECT_EQ(layer_->Line(0).text, u"first");
  EXPECT_EQ(layer_->Line(0).x, 100);
  EXPECT_EQ(layer_->Line(0).y, 50);
  EXPECT_EQ(layer_->Line(0).colour, 0x80FFFFFFu);
  EXPECT_EQ(layer_->Line(0).style, 2);
  label->ExeMethod("SCROLLDOWN");
  label->ExeMethod("SCROLLDOWN");  // not past the last line
  // Drawing adds to what the layer already holds, so it is emptied before each Draw whose lines
  // are counted.
  layer_->Clear();
  label->Draw();
  ASSERT_EQ(layer_->LineCount(), 1u);
  EXPECT_EQ(layer_->Line(0).text, u"second");

  // Two lines of step 14 centred in 60: the first moves down by 16.
  label->SetPropertyText("TEXTHEIGHT", "60");
  label->SetPropertyText("TEXTVERTALIGN", "CENTER");
  layer_->Clear();
  label->Draw();
  ASSERT_EQ(layer_->LineCount(), 2u);
  EXPECT_EQ(layer_->Line(0).y, 66);
  EXPECT_EQ(layer_->Line(1).y, 80);

  // Wrapping breaks before the word that would pass the width.
  label->SetPropertyText("TEXTWRAP", "1");
  label->SetPropertyText("TEXTWIDTH", "100");
  // "aaa bbb " takes 80 pixels and the next word would bring it to 110, so the break comes before
  // "ccc". The blank stays at the end of the first line.
  label->SetPropertyText("TEXT", "aaa bbb ccc ddd");
  ASSERT_EQ(label->LineCount(), 2);
  EXPECT_EQ(label->Lines()[0], "aaa bbb ");
  EXPECT_EQ(label->Lines()[1], "ccc ddd");
  // Spans decode and are kept as 8-bit text.
  label->SetPropertyText("TEXT", "@0416@1");
  // The four hex digits between the @ signs are U+0416, which is 0xC6 in code page 1251. The
  // literal is split in two because "\xC61" would read the 1 as part of the escape.
  EXPECT_EQ(label->GetText(), "\xC6" "1");
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_FALSE(label->SetPropertyText("TEXTALIGN", "SIDEWAYS"));
  label->Free();
  TextLayer = saved;
}

}  // namespace
