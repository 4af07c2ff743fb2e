#pragma once
// Key codes as scripts and hot keys know them: keyboard scan codes 1..255, joystick
// buttons 1000..1031, slider moves 1032..1035. Names and typed characters of the codes,
// and the names hot keys are written with.
#include <cstdint>
#include <string>

// The name of the key ("" for a code without one).
std::string KeyCodeToName(int code, bool shift);
// The character the key types on a US layout, 0 for none.
char KeyCodeToChar(int code, bool shift);
// The code of a hot-key name (upper case), or -2 when the name is not in the table.
int HotKeyNameToCode(const std::string& name);
// The bits of a modifier word (upper case), 0 when the word is not one.
uint8_t HotKeyModifierBits(const std::string& word);
// The hot-key name of a code ("" for none): names the codes the key-name rules leave
// empty (F5, Caps Lock has none).
std::string HotKeyCodeToName(int code);
