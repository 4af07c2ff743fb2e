/*
 * Pins the conversions between text and numbers with tables of inputs and exact results. A case
 * that reads text builds a RecordingSink before the call, because bad text reaches that sink as a
 * box and a list of events while the reader itself still returns zero. The formatting cases
 * compare whole strings, so width, padding, rounding and separators are part of the contract. One
 * test changes the process-wide numeric locale through a guard object that puts it back on
 * destruction.
 */
#include "core/Conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

struct IntCase {
  const char* text;
  int32_t value;
};

TEST(Tesks2i, AcceptsDecimalAndDollarHexWithLeadingBlanks) {
  // Hex text is taken as a 32-bit pattern while decimal text must fit the signed range: $FFFFFFFF
  // gives -1, yet 2147483647 is the largest decimal accepted.
  const IntCase cases[] = {
      {"$FF", 255},        {" 12", 12},           {"-7", -7},
      {"+42", 42},         {"$ff", 255},          {"$FF000000", int32_t(0xFF000000u)},
      {"$FFFFFFFF", -1},   {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"   $0000002A", 42}, {"007", 7},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    EXPECT_EQ(tesks2i(c.text, "ctx"), c.value) << c.text;
    EXPECT_TRUE(sink.boxes.empty()) << c.text;
  }
}

TEST(Tesks2i, BadTextIsReportedWithTheCallersContextAndIsFatal) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Blanks may come before the number but not after it, a lone $ has no digits, and $1FFFFFFFF
  // needs 33 bits. Empty text has its own message form, with quotes and without the leading word
  // Exception.
  const Case cases[] = {
      {"", "tesks2i: _str=\"\": FXSpawn: count"},
      {"12a", "Exception tesks2i: _str=12a: FXSpawn: count"},
      {"12 ", "Exception tesks2i: _str=12 : FXSpawn: count"},
      {" ", "Exception tesks2i: _str= : FXSpawn: count"},
      {"$", "Exception tesks2i: _str=$: FXSpawn: count"},
      {"$1FFFFFFFF", "Exception tesks2i: _str=$1FFFFFFFF: FXSpawn: count"},
      {"2147483648", "Exception tesks2i: _str=2147483648: FXSpawn: count"},
      {"0x10", "Exception tesks2i: _str=0x10: FXSpawn: count"},
      {"1.5", "Exception tesks2i: _str=1.5: FXSpawn: count"},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    EXPECT_EQ(tesks2i(c.text, "FXSpawn: count"), 0) << c.text;
    // Stops the test when no box arrived, since the next line indexes boxes[0].
    ASSERT_EQ(sink.boxes.size(), 1u) << c.text;
    EXPECT_EQ(sink.boxes[0].text, c.message);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"})) << c.text;
  }
}

TEST(Tesks2f, ReadsOnlyAPointAsTheDecimalSeparator) {
  struct Case {
    const char* text;
    double value;
  };
  // Digits may be absent on one side of the point, as in ".5" and "3.", but a point alone is in
  // the failing table below.
  const Case cases[] = {
      {"1.5", 1.5}, {" 1.5", 1.5}, {"-0.25", -0.25}, {"+2", 2.0}, {"1e3", 1000.0},
      {"2.5E-2", 0.025}, {".5", 0.5}, {"3.", 3.0},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    EXPECT_DOUBLE_EQ(tesks2f(c.text, "ctx"), c.value) << c.text;
    EXPECT_TRUE(sink.boxes.empty()) << c.text;
  }
}

TEST(Tesks2f, BadTextIsReportedWithTheCallersContext) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The C function strtod reads inf, nan and 0x1p3, so the grammar accepted here has to be
  // narrower than its own. 1e999 is well formed but too large for a double.
  const Case cases[] = {
      {"", "tesks2f: _str=radius"},
      {"1,5", "Exception tesks2f: _str=1,5: radius"},
      {"1.5 ", "Exception tesks2f: _str=1.5 : radius"},
      {".", "Exception tesks2f: _str=.: radius"},
      {"1e", "Exception tesks2f: _str=1e: radius"},
      {"inf", "Exception tesks2f: _str=inf: radius"},
      {"nan", "Exception tesks2f: _str=nan: radius"},
      {"0x1p3", "Exception tesks2f: _str=0x1p3: radius"},
      {"1e999", "Exception tesks2f: _str=1e999: radius"},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    EXPECT_EQ(tesks2f(c.text, "radius"), 0.0) << c.text;
    ASSERT_EQ(sink.boxes.size(), 1u) << c.text;
    EXPECT_EQ(sink.boxes[0].text, c.message);
    EXPECT_EQ(sink.events.back(), "shutdown");
  }
}

TEST(FloatText, DefaultFormIs23CharactersWithAFourDigitExponent) {
  struct Case {
    float value;
    const char* text;
  };
  // The width is fixed: sign or blank (1), digit and point (2), 14 decimals, and E with a signed
  // four-digit exponent (6) make 23.
  const Case cases[] = {
      {1.5f, " 1.50000000000000E+0000"},
      {-1.5f, "-1.50000000000000E+0000"},
      {0.0f, " 0.00000000000000E+0000"},
      {1000.0f, " 1.00000000000000E+0003"},
      {0.1f, " 1.00000001490116E-0001"},  // the float's own value, not 0.1
      {-2.5e-20f, "-2.49999992066381E-0020"},
      {3.0e38f, " 3.00000000549776E+0038"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToString(c.value), c.text);
    EXPECT_EQ(FloatToString(c.value).size(), 23u);
    EXPECT_EQ(FloatToString3(c.value), c.text);
  }
}

TEST(FloatText, DefaultFormReadsBackThroughTesks2f) {
  RecordingSink sink;
  // Fifteen significant digits are more than the nine a float needs to survive a round trip, so
  // exact equality holds. Positive values also rely on tesks2f accepting the leading blank.
  for (float v : {1.5f, -0.1f, 123456.789f, 1e-30f, 3.0e38f})
    EXPECT_EQ(float(tesks2f(FloatToString(v), "ctx")), v) << v;
  EXPECT_TRUE(sink.boxes.empty());
}

// Puts a locale whose decimal separator is a comma in place for LC_NUMERIC: an installed
// one, or one compiled into a temporary folder when the system has the locale sources.
class CommaLocale {
 public:
  CommaLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    // Kept as a copy, because a later setlocale call may overwrite the string it returned.
    saved_ = current ? current : "C";
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) {
        Check();
        return;
      }
    // A failed build leaves active_ false, so the test that uses this class skips instead of
    // failing.
    if (std::system(("localedef -i ru_RU -f UTF-8 " + dir_.str() + "/ru_RU.UTF-8 >/dev/null 2>&1").c_str()) != 0)
      return;
    ::setenv("LOCPATH", dir_.str().c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) Check();
  }
  // The body runs before the members are destroyed, so the temporary folder still exists while the
  // locale is switched back.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    ::unsetenv("LOCPATH");
  }
  bool active() const { return active_; }

 private:
  // Asks the locale for its real separator instead of relying on its name.
  void Check() { active_ = std::string(std::localeconv()->decimal_point) == ","; }
  TempDir dir_;
  std::string saved_;
  bool active_ = false;
};

TEST(FloatText, TextInAndOutKeepsThePointInACommaLocale) {
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma locale available";
  RecordingSink sink;
  EXPECT_DOUBLE_EQ(tesks2f("1.5", "ctx"), 1.5);
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_EQ(tesks2f("1,5", "ctx"), 0.0);
  EXPECT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(FloatToString(1.5f), " 1.50000000000000E+0000");
  EXPECT_EQ(FloatFixed2(1.5f), "1.50");
  EXPECT_EQ(VectorToStr({0.5f, 1, 2}), "(0.5;1;2)");
}

TEST(FloatText, FixedFormRoundsOnceAtSevenDigitsOrTheLastDecimal) {
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  // Rounding stops at the seventh significant digit or the last requested decimal, whichever comes
  // first. 12345678 has eight integer digits, so it turns to exponent form whatever the decimals;
  // -0.001 rounds to zero and loses its sign.
  const Case cases[] = {
      {1.5f, 2, "1.50"},          {-1.5f, 2, "-1.50"},       {0.0f, 2, "0.00"},
      {-0.001f, 2, "0.00"},       {0.006f, 2, "0.01"},       {1234.5678f, 2, "1234.57"},
      {1234567.0f, 2, "1234567.00"}, {123.456f, 0, "123"},   {0.1f, 1, "0.1"},
      {99.999f, 2, "100.00"},     {1.23456789f, 6, "1.234568"},  // 7 significant digits
      {12345678.0f, 2, "1.234568E7"},                          // too many integer digits
  };
  for (const auto& c : cases) EXPECT_EQ(FloatFixed(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(FloatFixed2(2.0f), "2.00");
}

TEST(FloatText, GeneralFormSwitchesToExponentOutsideItsRange) {
  struct Case {
    double value;
    const char* text;
  };
  // Up to 15 significant digits are kept: a 15-digit integer stays plain and a 16-digit one gets
  // an exponent. At the small end 0.0001 is still plain and 0.00001 is not.
  const Case cases[] = {
      {1.5, "1.5"},       {-2.0, "-2"},          {0.0, "0"},        {1e20, "1E20"},
      {0.0001, "0.0001"}, {0.00001, "1E-5"},     {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"}, {0.1f, "0.100000001490116"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToGeneral(c.value), c.text) << c.value;
}

TEST(FloatText, VectorAndMatrixForms) {
  // -2.25 is exact in binary, so this is a true tie, and it rounds away from zero to -2.3.
  EXPECT_EQ(VectorToText({1.0f, -2.25f, 0.0f}, 1), "v(1.0 -2.3 0.0)");
  EXPECT_EQ(VectorToStr({1.5f, -2.0f, 0.0f}), "(1.5;-2;0)");
  D3DMATRIX m{};
  m._11 = 1;
  m._22 = 2.5f;
  m._33 = -1;
  m._44 = 1;
  m._41 = 10.125f;
  EXPECT_EQ(MatrixToStr(m),
            "1.00  0.00  0.00  0.00  \r"
            "0.00  2.50  0.00  0.00  \r"
            "0.00  0.00  -1.00  0.00  \r"
            "10.13  0.00  0.00  1.00  \r");
}

TEST(NumberText, IntegersAndHex) {
  EXPECT_EQ(NumToStr(-12), "-12");
  // This is 2^53 + 1, which a double cannot hold; a detour through floating point would change the
  // last digit.
  EXPECT_EQ(Int64ToStr(9007199254740993LL), "9007199254740993");
  EXPECT_EQ(IntToHex8(255), "000000FF");
  EXPECT_EQ(IntToHex8(-1), "FFFFFFFF");
  // Eight digits is a minimum width: ten digits are kept whole, and AB is padded with zeros.
  EXPECT_EQ(Int64ToHex8(0x1234567890LL), "1234567890");
  EXPECT_EQ(Int64ToHex8(0xAB), "000000AB");
}

}  // namespace
