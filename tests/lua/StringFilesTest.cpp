/*
 * Checks the text form of UTF-16 strings, four hex digits a code unit between two "@", and the
 * loading of string files into the Lua table "strings". The first tests call the converters
 * directly. The others write UTF-16 files to a test folder, load them through C++ or a Lua global,
 * and read the entries back in hex form.
 */
#include "core/StringFiles.h"

#include "LuaFixture.h"
#include "platform/win/text.h"

namespace {

// Writes each unit low byte first, to match the FF FE mark in front: u"A" becomes FF FE 41 00.
std::string Utf16File(const std::u16string& text, bool bom = true) {
  std::string bytes;
  if (bom) bytes += "\xFF\xFE";
  for (char16_t u : text) {
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return bytes;
}

TEST(HexText, EncodesEveryUnitAndRoundTrips) {
  EXPECT_EQ(WideStr2HexString(u"Hello"), "@00480065006C006C006F@");
  EXPECT_EQ(WideStr2HexString(u""), "@@");
  // u"a@b" holds the delimiter itself, and U+1F600 takes two units, D83D DE00, so its eight digits
  // must come back as one pair.
  const std::u16string samples[] = {u"", u"Привет, мир", u"a@b", u"\U0001F600"};
  for (const auto& s : samples) EXPECT_EQ(HexStr2WideString(WideStr2HexString(s)), s);
}

TEST(HexText, DecodesMixedTextAndShortLastGroup) {
  EXPECT_EQ(HexStr2WideString("plain"), u"plain");
  EXPECT_EQ(HexStr2WideString("x@0041@y"), u"xAy");
  EXPECT_EQ(HexStr2WideString("@0041004"), u"A\u0004") << "last group shorter than four digits";
  EXPECT_EQ(HexStr2WideString("@00410042@"), u"AB");
  EXPECT_EQ(HexStr2WideString("@00e9@"), u"\u00e9") << "lower case digits";
  EXPECT_TRUE(IsHexStr("@"));
  EXPECT_TRUE(IsHexStr("@00@"));
  EXPECT_FALSE(IsHexStr("00@"));
  EXPECT_TRUE(IsHexDigits(""));
  EXPECT_FALSE(IsHexDigits("12G4"));
}

TEST(HexText, NonHexGroupIsReported) {
  RecordingSink sink;
  HexStr2WideString("@004@");  // the closing "@" falls into the last group
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "HexStr2WideString: we try convert \"004@\" into hex (\"@004@\")");
}

TEST_F(LuaTest, StringFileFillsTheStringsTable) {
  LuaMachine->RunCommand("strings = {}");
  dir_.Write("local/ui.txt", Utf16File(u"[1]=Hello\r\n[\"menu\"]=Меню  // a comment\r\nbad line\r\n[2]=last"));
  ParseRefFile(dir_.str() + "/local/ui.txt");
  EXPECT_EQ(script_GetVar("strings[1]"), "@00480065006C006C006F@");
  EXPECT_EQ(plat::Utf16ToUtf8(HexStr2WideString(script_GetVar("strings.menu"))), "Меню  ")
      << "comment dropped, blanks before it kept";
  EXPECT_EQ(script_GetVar("strings[2]"), "") << "a last line without CR LF is not loaded";
}

TEST_F(LuaTest, StringFilesByMaskWhateverTheCase) {
  LuaMachine->RunCommand("strings = {}");
  dir_.Write("Text/ui_a.TXT", Utf16File(u"[1]=A\r\n"));
  dir_.Write("Text/UI_b.txt", Utf16File(u"[2]=B\r\n"));
  dir_.Write("Text/other.txt", Utf16File(u"[3]=C\r\n"));
  // The folder is asked for as "text" but made as "Text", and the mask "ui" must find both
  // ui_a.TXT and UI_b.txt; other.txt does not match and loads only when named.
  LuaMachine->RunCommand("engine_ParseRefFiles(" + LuaQuote(dir_.str() + "/text") + ", 'ui')");
  EXPECT_EQ(script_GetVar("strings[1]"), "@0041@");
  EXPECT_EQ(script_GetVar("strings[2]"), "@0042@");
  EXPECT_EQ(script_GetVar("strings[3]"), "");
  LuaMachine->RunCommand("engine_ParseRefFile(" + LuaQuote(dir_.str() + "/text/other.txt") + ")");
  EXPECT_EQ(script_GetVar("strings[3]"), "@0043@");
}

TEST_F(LuaTest, UnreadableStringFileIsSkippedSilently) {
  RecordingSink sink;
  ParseRefFile(dir_.str() + "/none.txt");
  ParseRefFiles(dir_.str() + "/nofolder", "x");
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace
