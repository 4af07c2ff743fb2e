// Fonts from the system through the glyph rasteriser: widths measured from the ink, the
// size rules of the library, the face fallbacks, and where glyphs sit in their cell.
#include <algorithm>
#include <climits>

#include "core/FastLog.h"
#include "interface/TextFixture.h"
#include "support/TempDir.h"
#include "platform/win/text.h"

namespace {

using texttest::TextTest;

struct Extent {
  int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1, count = 0;
};

Extent Ink(FontClass* font, int32_t code) {
  Extent e;
  PixelSymbolClass* glyph = static_cast<PixelAnalizerClass*>(font->GetRenderOps()->GetSelf())->Glyph(code);
  for (int32_t i = 0; i < glyph->Count(); ++i) {
    const TextPoint& p = glyph->Points()[i];
    e.minX = std::min(e.minX, int(p.x));
    e.maxX = std::max(e.maxX, int(p.x));
    e.minY = std::min(e.minY, int(p.y));
    e.maxY = std::max(e.maxY, int(p.y));
    ++e.count;
  }
  return e;
}

GDIFontLibClass& Library() {
  if (!gGDIFontLib) gGDIFontLib = new GDIFontLibClass;
  return *gGDIFontLib;
}

TEST_F(TextTest, WidthsComeFromTheInk) {
  // The blank has no ink: half the size, an exact half to the even neighbour.
  for (auto [size, blank] : {std::pair{12, 6.0f}, {13, 6.0f}, {15, 8.0f}}) {
    FontClass* f = Library().CreateFont("Verdana", size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetCharWidth(' '), blank) << size;
    EXPECT_EQ(Ink(f, ' ').count, 0);
  }
  FontClass* f = Library().CreateFont("Verdana", 14);
  EXPECT_EQ(f->GetSymbol('W') ? static_cast<SymbolClass*>(f->GetSymbol('W'))->Width() : -1, 0.0f);  // not yet made
  for (char16_t c : {u'A', u'W', u'i', u'.', u'Ж', u'щ', u'1'}) {
    const Extent e = Ink(f, c);
    ASSERT_GT(e.count, 0) << int(c);
    EXPECT_GE(e.minX, 1);
    EXPECT_LE(e.maxX, 62);
    EXPECT_EQ(f->GetCharWidth(c), float(e.maxX + RoundEven(e.maxX * 0.1 + 0.5))) << int(c);
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(TextTest, GlyphsShareBaselineAndTop) {
  FontClass* f = Library().CreateFont("Verdana", 20);
  const Extent x = Ink(f, 'x'), en = Ink(f, u'н'), zhe = Ink(f, u'Ж'), h = Ink(f, 'H');
  EXPECT_NEAR(x.maxY, zhe.maxY, 1);
  EXPECT_NEAR(en.maxY, zhe.maxY, 1);
  EXPECT_NEAR(h.minY, zhe.minY, 1);
  EXPECT_LT(zhe.minY, x.minY);  // capitals reach higher than small letters
  // A cell of 20 pixels holds the capital with room below for descenders.
  EXPECT_LT(zhe.maxY, 20);
  EXPECT_GT(Ink(f, 'g').maxY, x.maxY);
}

TEST_F(TextTest, CyrillicByteDrawsItsLetterNotTheMissingGlyph) {
  FontClass* f = Library().CreateFont("Verdana", 16);
  TTextLayer probe(1);
  const std::u16string& wide = probe.Decode(std::string(1, char(0xC6)));
  ASSERT_EQ(wide, u"Ж");
  auto points = [&](int32_t code) {
    std::vector<std::pair<int, int>> out;
    PixelSymbolClass* g = static_cast<PixelAnalizerClass*>(f->GetRenderOps()->GetSelf())->Glyph(code);
    for (int32_t i = 0; i < g->Count(); ++i) out.emplace_back(int(g->Points()[i].x), int(g->Points()[i].y));
    return out;
  };
  const auto missing = points(0xE000);  // a private-use code no system face draws
  EXPECT_FALSE(missing.empty());        // the face's missing-glyph shape
  EXPECT_NE(points(wide[0]), missing);
  EXPECT_NE(points('A'), points(wide[0]));
}

TEST_F(TextTest, SizeRulesOfTheLibrary) {
  GDIFontLibClass& lib = Library();
  EXPECT_EQ(lib.CreateFont("Verdana", 40)->GetSize(), 32);
  EXPECT_EQ(lib.GetFontBySize(3), lib.GetFontBySize(5));
  EXPECT_EQ(lib.GetFontBySize(12)->GetSize(), 12);
  EXPECT_EQ(lib.GetFontBySize(60)->GetSize(), 32);  // slot 40 holds the largest font
  lib.SetFace("Verdana ");                          // a new face empties the cache
  lib.SetFace("Verdana");
  ScreenScaleX = 1280.0f / 1024.0f;
  EXPECT_EQ(lib.GetFontBySize(12)->GetSize(), 15);
  ScreenScaleX = 1.0f;
  lib.SetFace("x");
  lib.SetFace("Verdana");
  // The nearest size by name, the first of two equally near.
  auto* own = new GDIFontLibClass;
  own->CreateFont("Verdana", 12);
  own->CreateFont("Verdana", 16);
  FontClass* found = nullptr;
  ASSERT_TRUE(own->GetFont("Verdana", 14, found));
  EXPECT_EQ(found->GetSize(), 12);
  ASSERT_TRUE(own->GetFont("Verdana", 16, found));
  EXPECT_EQ(found->GetSize(), 16);
  EXPECT_FALSE(own->GetFont("Tahoma", 14, found));
  own->Free();
  EXPECT_TRUE(sink_.boxes.empty());
}

// Making the font library flushes the engine log, and a normal quit must still write the
// lines logged after it.
TEST(FontLibraryLogTest, TheShutdownFlushStillWritesWhatIsLoggedAfterTheLibrary) {
  TempDir dir;
  const std::string savedFolder = LogsFolder;
  LogsFolder = dir.str();
  delete LogProvider;  // a fresh engine log in this folder
  LogProvider = nullptr;
  CreateEngineLogs();
  EngineLogOrNull()->Add("before fonts");
  auto* lib = new GDIFontLibClass;
  EXPECT_EQ(dir.Read("engine_log.txt"), "before fonts\r\n");
  EngineLogOrNull()->Add("after fonts");
  ASSERT_NE(FastLogFlushMan, nullptr) << "the library must leave the shutdown its flush";
  FastLogFlushMan->FlushAll();  // what the core's shutdown does
  EXPECT_EQ(dir.Read("engine_log.txt"), "before fonts\r\nafter fonts\r\n");
  lib->Free();
  delete LogProvider;
  LogProvider = nullptr;
  LogsFolder = savedFolder;
}

TEST_F(TextTest, FacesFallBackAndAFaceMissingTheCharacterSetIsFatal) {
  auto* lib = new GDIFontLibClass;
  // A face that is not installed is replaced by one that covers Cyrillic.
  FontClass* f = lib->CreateFont("No Such Face Anywhere", 14);
  ASSERT_NE(f, nullptr);
  EXPECT_GT(Ink(f, u'Ж').count, 0);
  EXPECT_TRUE(sink_.boxes.empty());
  // No face is listed for a character set nothing here covers.
  lib->charSet = 77;
  EXPECT_EQ(lib->CreateFont("Verdana", 12), nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("GDIFontLibClass.CreateFont: cant find font \"Verdana\" size:12"),
            std::string::npos);
  lib->Free();
}

TEST_F(TextTest, RasteriserTintsByIntensityOver256AndNeedsBegin) {
  FontClass* f = Library().CreateFont("Verdana", 18);
  auto* ops = static_cast<PixelAnalizerClass*>(f->GetRenderOps()->GetSelf());
  PixelSymbolClass* g = ops->Glyph(u'Ж');
  ops->Begin();
  ops->RenderSymbol(u'Ж', 0xFFFFFFFF, 5, 7);
  ASSERT_EQ(PixelAnalizerClass::PointCount(), g->Count());
  const TextPoint* out = PixelAnalizerClass::BufferedPoints();
  for (int32_t i = 0; i < g->Count(); ++i) {
    const uint32_t v = g->Points()[i].colour & 0xFF;
    EXPECT_EQ(g->Points()[i].colour, (v << 24) | (v << 16) | (v << 8) | v);
    const uint32_t b = 255 * v / 256;
    EXPECT_EQ(out[i].colour, (b << 24) | (b << 16) | (b << 8) | b);
    if (v == 0x80) {
      EXPECT_EQ(out[i].colour, 0x7F7F7F7Fu);
    }
    EXPECT_EQ(out[i].x, g->Points()[i].x + 5);
    EXPECT_EQ(out[i].y, g->Points()[i].y + 7);
    EXPECT_EQ(out[i].z, 0.9f);
    EXPECT_EQ(out[i].rhw, 1.0f);
  }
  ops->End();
  EXPECT_TRUE(sink_.boxes.empty());
  ops->RenderSymbol(u'Ж', 0xFFFFFFFF, 0, 0);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("PixelAnalizerClass.RenderSymbol: pVertsBuffer=nil, call Begin()"),
            std::string::npos);
}

}  // namespace
