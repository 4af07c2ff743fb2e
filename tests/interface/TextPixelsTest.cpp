// Text through the real graphics layer: every lit pixel is a rasteriser point at its
// offset, blended as the point list's technique blends it, and nothing else is lit.
#include <array>
#include <cmath>

#include "interface/TextFixture.h"
#include "platform/win/text.h"

namespace {

using texttest::kHeight;
using texttest::kWidth;
using texttest::TextTest;

// The picture the queued items should give over black: each point blended in order,
// source alpha over the inverse.
std::vector<std::array<double, 3>> Expected(TextOutGDIClass* out) {
  std::vector<std::array<double, 3>> img(size_t(kWidth) * kHeight, {0, 0, 0});
  auto blend = [&](FontClass* font, int32_t code, uint32_t colour, int32_t x, int32_t y) {
    PixelSymbolClass* g = static_cast<PixelAnalizerClass*>(font->GetRenderOps()->GetSelf())->Glyph(code);
    for (int32_t i = 0; i < g->Count(); ++i) {
      const TextPoint& p = g->Points()[i];
      const int px = x + int(p.x), py = y + int(p.y);
      if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
      const uint32_t v = p.colour & 0xFF;
      const double a = double((colour >> 24) * v >> 8) / 255.0;
      auto& d = img[size_t(py) * kWidth + size_t(px)];
      for (int k = 0; k < 3; ++k) {
        const double c = double(((colour >> (16 - 8 * k)) & 0xFF) * v >> 8);
        d[size_t(k)] = c * a + d[size_t(k)] * (1 - a);
      }
    }
  };
  for (size_t i = 0; i < out->ItemCount(); ++i) {
    const TextOutItem& it = out->Item(i);
    if (it.kind != 1) continue;
    const int32_t x = int32_t(it.x), y = int32_t(it.y), code = it.glyph->GetCode();
    const uint32_t s = (it.shadow & 0xFFFFFF) |
                       (uint32_t(RoundEven(double(it.shadow >> 24) * double(it.colour >> 24) / 255.0)) << 24);
    if (it.style == 1) blend(it.font, code, s, x + 1, y + 1);
    if (it.style == 2)
      for (auto [dx, dy] : {std::pair{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}) blend(it.font, code, s, x + dx, y + dy);
    blend(it.font, code, it.colour, x, y);
  }
  return img;
}

class TextPixelsTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    layer_ = new TTextLayer(1);
  }
  void TearDown() override {
    delete layer_;
    TextTest::TearDown();
  }
  std::vector<D3DCOLOR> Draw() {
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    layer_->Flush();
    d3dd->EndScene();
    return texttest::ReadPixels();
  }
  // Every pixel within 2 of the expected picture; answers how many are lit.
  int Compare(const std::vector<D3DCOLOR>& px) {
    const auto want = Expected(layer_->TextOut());
    int lit = 0, wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      bool any = false;
      for (int k = 0; k < 3; ++k) {
        const int got = int((px[i] >> (16 - 8 * k)) & 0xFF);
        const int exp = int(std::lround(want[i][size_t(k)]));
        any |= exp != 0;
        if (std::abs(got - exp) > 2 && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << " channel " << k << ": " << got << " not "
                        << exp;
      }
      lit += any;
    }
    EXPECT_EQ(wrong, 0);
    return lit;
  }
  TTextLayer* layer_ = nullptr;
};

TEST_F(TextPixelsTest, PlainTextLightsExactlyItsPoints) {
  layer_->SetFont(0xC0FFE080, 14);
  layer_->AddLine(3, 5, 0, 0, W1251("Привет, World"));
  const auto px = Draw();
  EXPECT_GT(Compare(px), 100);
  EXPECT_EQ(layer_->TextOut()->ItemCount(), 12u);  // the blank moves the pen only
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(TextPixelsTest, ShadowAndColourCodes) {
  layer_->SetFont(0xFFFFFFFF, 16);
  layer_->SetStyle(1);
  layer_->SetShadowColor(0xFF0000FF);
  layer_->AddLine(4, 4, 0, 0, W1251("Ж#1Ж#0Ж"));
  layer_->SetStyle(2);
  layer_->SetShadowColor(0xFF00FF00);
  layer_->AddLine(100, 30, 0, 0, "#3H");
  const auto px = Draw();
  EXPECT_GT(Compare(px), 100);
  // The shadow: blue one pixel down and right of the first letter's last row.
  TextOutGDIClass* out = layer_->TextOut();
  ASSERT_EQ(out->ItemCount(), 4u);
  EXPECT_EQ(out->Item(1).colour, 0xFFFF0000u);
  EXPECT_EQ(out->Item(2).colour, 0xFFFFFFFFu);
  EXPECT_EQ(out->Item(3).colour, 0xFF0000FFu);
  PixelSymbolClass* g =
      static_cast<PixelAnalizerClass*>(out->Item(0).font->GetRenderOps()->GetSelf())->Glyph(u'Ж');
  const TextPoint& last = g->Points()[g->Count() - 1];
  const D3DCOLOR below = px[size_t(4 + int(last.y) + 1) * kWidth + size_t(4 + int(last.x) + 1)];
  EXPECT_EQ(below & 0xFFFF00, 0u);
  EXPECT_GT(below & 0xFF, 0u);
}

TEST_F(TextPixelsTest, OutlinedScreenfulPastTheBufferIsDrawnWhole) {
  layer_->SetFont(0xFFFFFFFF, 20);
  layer_->SetStyle(2);
  layer_->SetShadowColor(0xFF000000);
  // Off the screen: more outlined points than the buffer holds.
  const std::string row = W1251("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ");
  for (int i = 0; i < 40; ++i) layer_->AddLine(0, 200 + i * 22, 0, 0, row);
  // Then one word on the screen, past the first batch.
  layer_->SetShadowColor(0xFFFF0000);
  layer_->AddLine(10, 10, 0, 0, "Whole");
  PixelAnalizerClass::ResetDrawCount();
  const auto px = Draw();
  EXPECT_GE(PixelAnalizerClass::DrawCount(), 2);
  EXPECT_GT(Compare(px), 50);
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
