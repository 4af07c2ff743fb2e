#pragma once
// Fonts the program brings along: a font file added for this process only.
#include <string>

namespace plat {
// True when the file exists and the font library took it.
bool AddFontFile(const std::string& enginePath);
void RemoveFontFile(const std::string& enginePath);
}  // namespace plat
