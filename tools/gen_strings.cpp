// Writes the demo's string files: each UTF-8 description line becomes one line of a
// UTF-16 (little-endian, with byte-order mark) file whose lines end in CR LF, as the
// engine's string-file reader expects.
//   gen_strings <description.txt> <out.txt>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Appends to whatever out already holds. On a malformed sequence it returns false with the units
// decoded so far left in out, so main abandons the whole text.
bool AppendUtf16(const std::string& utf8, std::u16string& out) {
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    char32_t cp;
    size_t len;
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes, with the low four
    // bits kept.
    if (c < 0x80) cp = c, len = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, len = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, len = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, len = 4;
    else return false;
    if (i + len > utf8.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = utf8[i + k];
      if ((t >> 6) != 2) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Code points past 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += len;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_strings <description.txt> <out.txt>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "gen_strings: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::u16string text = u"\uFEFF";
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Binary mode keeps the CR of a CR LF input, which would otherwise be doubled on output and
    // hide blank lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!AppendUtf16(line, text)) {
      std::cerr << "gen_strings: " << argv[1] << ":" << number << ": not UTF-8\n";
      return 1;
    }
    text += u"\r\n";
  }
  // Opened only after every line has converted, so bad input leaves an existing output file
  // untouched.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  for (char16_t u : text) {
    const char b[2] = {char(u & 0xFF), char(u >> 8)};
    out.write(b, 2);
  }
  // Closing flushes buffered bytes, so the check below also catches late write errors.
  out.close();
  if (!out) {
    std::cerr << "gen_strings: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
