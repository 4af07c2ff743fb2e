#include "core/TokenReader.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Tokens(const std::string& text, const std::string& delimiters, int calls) {
  ParseText = text;
  ParsePos = 1;
  std::vector<std::string> out;
  for (int i = 0; i < calls; ++i) out.push_back(ReadToken(delimiters));
  return out;
}

TEST(TokenReader, SplitsAtDelimitersAndSkipsRunsOfThem) {
  struct Case {
    const char* text;
    std::string delimiters;
    std::vector<std::string> tokens;
  };
  const std::string blank = " " + ParseCRLF;
  const Case cases[] = {
      {"set  value\r", blank, {"set", "value", ""}},
      {"\"a b\" c\r", blank, {"a b", "c", ""}},                 // quotes keep blanks, go away
      {"x", blank, {"", ""}},                                   // one character: no token
      {"fov = 45\r", " =" + ParseCRLF, {"fov", "45", ""}},
      {"fov=45\r", " =" + ParseCRLF, {"fov", "45", ""}},
      {"cam.from v(1 2 3)\r", " " + ParseCRLF, {"cam.from", "v(1", "2", "3)", ""}},
      {"\"unclosed text\r", blank, {"unclosed text", ""}},     // ends at the text's end
      {"\"\" b\r", blank, {"", "b", ""}},                       // an empty quoted token
      {" lead\r", blank, {" lead", ""}},                        // the first character is always taken
      {"ab c", blank, {"ab", ""}},                              // the last character starts no token
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text, c.delimiters, int(c.tokens.size())), c.tokens) << c.text;
}

TEST(TokenReader, PositionIsLeftOnTheNextTokenForTheCaller) {
  ParseText = "lua print(1, 2)\r";
  ParsePos = 1;
  EXPECT_EQ(ReadToken(" " + ParseCRLF), "lua");
  EXPECT_EQ(ParsePeekChar(), 'p');
  EXPECT_EQ(ReadToken(ParseCRLF), "print(1, 2)");
  EXPECT_EQ(ParseNextChar(), '\0');  // past the end
  EXPECT_EQ(ReadToken(ParseCRLF), "");
}

}  // namespace
