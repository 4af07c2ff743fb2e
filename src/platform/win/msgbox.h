#pragma once
// Message boxes. Text and caption are engine (Windows-1251) strings; they are shown as
// UTF-8. Without a display the box is written to stderr instead and returns at once.
#include <string>

#include "platform/win/types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;

int MessageBoxA(const std::string& text, const std::string& caption, UINT flags);

namespace plat {
// The line the stderr fallback writes (exposed for tests).
std::string MessageBoxFallbackText(const std::string& text, const std::string& caption, UINT flags);
}  // namespace plat
