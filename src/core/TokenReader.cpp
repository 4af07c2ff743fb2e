#include "core/TokenReader.h"

std::string ParseText;
int32_t ParsePos = 1;
const std::string ParseCRLF = "\r\n";

namespace {

bool InText(int32_t pos) { return pos >= 1 && size_t(pos) <= ParseText.size(); }
char At(int32_t pos) { return ParseText[size_t(pos - 1)]; }

}  // namespace

char ParsePeekChar() { return InText(ParsePos) ? At(ParsePos) : '\0'; }

char ParseNextChar() {
  char c = ParsePeekChar();
  ++ParsePos;
  return c;
}

void ReadToken(std::string_view delimiters, std::string& token) {
  token.clear();
  if (ParsePos < 1) ParsePos = 1;
  const int32_t length = int32_t(ParseText.size());
  // The last character never starts a token: callers end their text with a delimiter.
  if (ParsePos >= length || length == 1) return;
  auto isDelimiter = [&](int32_t pos) { return delimiters.find(At(pos)) != std::string_view::npos; };

  if (At(ParsePos) == '"') {
    token += At(ParsePos++);
    while (InText(ParsePos) && At(ParsePos) != '"') token += At(ParsePos++);
    if (InText(ParsePos)) token += At(ParsePos++);
    // Both ends go: the quotes, or with an unclosed quote the opening one and the text's
    // last character (the caller's line end).
    token.erase(0, 1);
    if (!token.empty()) token.pop_back();
  } else {
    token += At(ParsePos++);
    while (InText(ParsePos) && !isDelimiter(ParsePos)) token += At(ParsePos++);
  }
  while (InText(ParsePos) && isDelimiter(ParsePos)) ++ParsePos;
}

std::string ReadToken(std::string_view delimiters) {
  std::string token;
  ReadToken(delimiters, token);
  return token;
}
