/*
 * Pins the edge behaviour of small shared helpers: text slices, pointer lists, flag words, angles,
 * straight-line interpolation and packed colours. The tests share no state, and the cases sit
 * where a plausible rewrite would differ, such as null lists, masks with several bits, equal
 * abscissas and channels that leave 0 to 255.
 */
#include "core/CoreHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SubStr, ClampsAtBothEnds) {
  struct Case {
    int start, count;
    const char* result;
  };
  // Positions count from 1, so {2, 2} begins at b and yields "bc". A zero or negative count gives
  // empty text.
  const Case cases[] = {
      {4, 10, "de"},  // runs past the end: the rest of the text
      {6, 1, ""},     // starts past the end
      {1, 5, "abcde"}, {2, 2, "bc"}, {5, 1, "e"}, {3, 0, ""}, {3, -1, ""},
      {0, 2, "ab"},  // a start below 1 counts as 1
  };
  for (const auto& c : cases) EXPECT_EQ(SubStr("abcde", c.start, c.count), c.result) << c.start << "," << c.count;
}

TEST(SameTextUpper, IgnoresCaseOfLatinLettersOnly) {
  EXPECT_TRUE(SameTextUpper("Cam.Fov", "CAM.fov"));
  EXPECT_FALSE(SameTextUpper("abc", "abd"));
  EXPECT_FALSE(SameTextUpper("abc", "ab"));
  // Cyrillic letters are not folded: 0xE0 (a) and 0xC0 (A) stay different.
  EXPECT_FALSE(SameTextUpper("\xE0", "\xC0"));
}

TEST(PointerLists, RemoveAllTakesTheFirstOccurrenceOfEachItem) {
  int a, b, c;
  std::vector<int*> list{&a, &b, &a, &c};
  std::vector<int*> items{&a, &c, &b, &b};
  // Traced: a removes the first a, leaving b, a, c; c leaves b, a; b leaves a; the second b finds
  // nothing and is ignored.
  ListRemoveAll(&list, &items);
  EXPECT_EQ(list, (std::vector<int*>{&a}));
  // A null list on either side makes the call do nothing.
  ListRemoveAll<int>(nullptr, &items);
  ListRemoveAll<int>(&list, nullptr);
  EXPECT_EQ(list.size(), 1u);
}

TEST(PointerLists, AddToFreeSlotFillsTheFirstHoleOrAppends) {
  int a, b, c;
  std::vector<int*> list{&a, nullptr, nullptr};
  EXPECT_EQ(ListAddToFreeSlot(list, &b), 1);
  EXPECT_EQ(ListAddToFreeSlot(list, &c), 2);
  // With no hole left the item is appended and its index returned, even though &a is already in
  // the list.
  EXPECT_EQ(ListAddToFreeSlot(list, &a), 3);
  EXPECT_EQ(list, (std::vector<int*>{&a, &b, &c, &a}));
}

TEST(Flags, SetTestAndClear) {
  int64_t f = 0;
  // Bit 40 would be lost if a helper narrowed the value to 32 bits.
  SetFlags64(f, int64_t(1) << 40);
  SetFlags64b(f, 1);
  EXPECT_TRUE(TestFlags64(f, int64_t(1) << 40));
  ClearFlags64(f, int64_t(1) << 40);
  EXPECT_FALSE(TestFlags64(f, int64_t(1) << 40));
  EXPECT_TRUE(TestFlags64(f, 1));
  uint32_t g = 0;
  SetFlags(g, 0x80000000u);
  // One shared bit is enough: the mask also holds bit 0, which g lacks.
  EXPECT_TRUE(TestFlags(g, 0x80000001u));
  uint16_t h = 0;
  SetFlags16(h, 0x8000);
  EXPECT_TRUE(TestFlags16(h, 0x8000));
  EXPECT_EQ(HiWordOf(0xABCD1234u), 0xABCD);
}

TEST(Angles, DegToRadUsesTheConstant573) {
  EXPECT_NEAR(DegToRad(180.0f), 3.1414f, 1e-4f);
  EXPECT_GT(std::fabs(DegToRad(180.0f) - 3.14159265f), 1e-4f);
  // 180 / 57.3 is about 3.14136, but this direction has to be accurate, so the two functions are
  // not exact inverses.
  EXPECT_NEAR(RadToDeg(3.14159265f), 180.0f, 1e-4f);
}

TEST(LinearInterp, LineThroughTwoPointsAndZeroWhenDegenerate) {
  EXPECT_FLOAT_EQ(LinearInterp(5, 0, 10, 100, 200), 150.0f);
  EXPECT_FLOAT_EQ(LinearInterp(20, 0, 10, 100, 200), 300.0f);  // no clamping
  for (float x : {-5.0f, 3.0f, 3.0001f, 1e6f}) {
    EXPECT_EQ(LinearInterp(x, 3, 3, 7, 9), 0.0f) << x;
    EXPECT_EQ(LinearInterp2(x, 3, 3, 7, 9), 0.0f) << x;
  }
}

TEST(Colours, AlphaAndInterpolation) {
  EXPECT_FLOAT_EQ(ColorAlpha(0xFF123456u), 1.0f);
  EXPECT_FLOAT_EQ(ColorAlpha(0x80000000u), 128 * 0.0039215686f);
  // Half of 255 is 127.5 and becomes 0x80, so interpolation rounds, whereas ScaleColor below
  // truncates.
  EXPECT_EQ(LerpColor(0xFF000000u, 0xFFFFFFFFu, 0.5f), 0xFF808080u);
  EXPECT_EQ(LerpColor(0x00FF0000u, 0xFF0000FFu, 0.0f), 0x00FF0000u);
  // Extrapolation is clamped per channel.
  EXPECT_EQ(LerpColor(0xFF000000u, 0xFF804020u, 3.0f), 0xFFFFC060u);
  // The other end of the clamp: 128 + 2 x (0 - 128) = -128 is held at 0.
  EXPECT_EQ(LerpColor(0xFF804020u, 0xFF000000u, 2.0f), 0xFF000000u);
}

TEST(Colours, ScaleColorSaturatesInsteadOfWrapping) {
  struct Case {
    D3DCOLOR in;
    float factor;
    D3DCOLOR out;
  };
  const Case cases[] = {
      {0x00C86432u, 1.5f, 0xFFFF964Bu},  // red 200 x 1.5 = 300 is held at 255, not 44
      {0x80C86432u, 0.5f, 0xFF643219u},  // alpha becomes 255; channels truncate
      {0xFF030303u, 0.9f, 0xFF020202u},
      {0xFFFFFFFFu, 0.0f, 0xFF000000u},
      {0xFF102030u, -2.0f, 0xFF000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleColor(c.in, c.factor), c.out) << std::hex << c.in << " x " << c.factor;
}

}  // namespace
