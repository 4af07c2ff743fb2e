#pragma once
// The localisation file of the setup program: UTF-16LE text, one caption per line.
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// The file names at least this many lines; see SetupLocal.cpp for what each one captions.
constexpr int kLocalLineCount = 20;

// Splits the file's bytes into lines of Windows-1251 text. Byte-order marks and carriage
// returns are dropped wherever they stand, a line feed ends a line, and text after the
// last line feed is not a line (the file has always been read that way). A trailing odd
// byte is not a character and is ignored.
std::vector<std::string> ParseLocalLines(std::string_view bytes);

// The caption the form carries at design time for a localisation line, used when the
// file lacks that line (Windows-1251; empty for the lines nothing shows).
std::string DesignCaption(int line);

}  // namespace setup
