/*
 * Translates key codes into typed characters and names, and hot-key names back into codes.
 * KeyCodeToName tries the fixed names, then the joystick buttons, then falls back on
 * KeyCodeToChar. HotKeyNameToCode and HotKeyCodeToName rest on one table, built on first use and
 * kept for the life of the program; the latter turns it round into a second map.
 * HotKeyModifierBits uses no table and maps words to mask bits.
 */
#include "interface/IE_KeyCodes.h"

#include <array>
#include <cstring>
#include <unordered_map>

namespace {

struct NamedCode {
  int code;
  const char* name;
};

constexpr NamedCode kCodeNames[] = {
    {1, "ESC"},         {14, "BACKSPACE"},   {15, "TAB"},          {28, "ENTER"},      {41, "~"},
    {43, "\\\\"},       {55, "NP_STAR"},     {57, "SPACE"},        {71, "NP_7"},       {72, "NP_8"},
    {73, "NP_9"},       {74, "NP_MINUS"},    {75, "NP_4"},         {76, "NP_5"},       {77, "NP_6"},
    {78, "NP_PLUS"},    {79, "NP_1"},        {80, "NP_2"},         {81, "NP_3"},       {82, "NP_0"},
    {83, "NP_PERIOD"},  {141, "NP_EQUALS"},  {156, "NP_ENTER"},    {179, "NP_COMMA"},  {181, "NP_SLASH"},
    {199, "HOME"},      {200, "UP"},         {201, "PGUP"},        {203, "LEFT"},      {205, "RIGHT"},
    {207, "END"},       {208, "DOWN"},       {209, "PGDN"},        {210, "INSERT"},    {211, "DELETE"},
    {1032, "JOYSTICK_SLIDER0_UP"},           {1033, "JOYSTICK_SLIDER0_DOWN"},
    {1034, "JOYSTICK_SLIDER1_UP"},           {1035, "JOYSTICK_SLIDER1_DOWN"},
};

// Characters of the codes 0..83 without and with shift; 0 for none.
struct CharRow {
  // The code of the first character; the rest follow by position, so both strings must have the
  // same length. The row at 16 has 12 characters and covers 16..27.
  int first;
  const char* plain;
  const char* shifted;
};
constexpr CharRow kCharRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {44, "zxcvbnm,./", "ZXCVBNM<>?"},
};

// Codes that type the same character with and without shift.
struct BothChar {
  int code;
  char ch;
};
constexpr BothChar kKeypadChars[] = {
    {71, '7'}, {72, '8'}, {73, '9'}, {75, '4'}, {76, '5'}, {77, '6'}, {79, '1'}, {80, '2'}, {81, '3'},
    {82, '0'}, {74, '-'}, {78, '+'}, {55, '*'}, {83, '.'}, {141, '='}, {179, ','}, {181, '/'}, {57, ' '},
};

// Keys are upper case and matched exactly. The table is never freed, so the reference handed out
// stays valid until the program ends.
const std::unordered_map<std::string, int>& HotKeyNames() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string, int>{
        {"ESC", 1},         {"-", 12},           {"=", 13},          {"BACKSPACE", 14},   {"TAB", 15},
        {"[", 26},          {"]", 27},           {"ENTER", 28},      {"LCTRL", 29},       {";", 39},
        {"'", 40},          {"~", 41},           {"LSHIFT", 42},     {"\\", 43},          {",", 51},
        {".", 52},          {"/", 53},           {"RSHIFT", 54},     {"NP_STAR", 55},     {"LALT", 56},
        {"SPACE", 57},      {"NP_7", 71},        {"NP_8", 72},       {"NP_9", 73},        {"NP_MINUS", 74},
        {"NP_4", 75},       {"NP_5", 76},        {"NP_6", 77},       {"NP_PLUS", 78},     {"NP_1", 79},
        {"NP_2", 80},       {"NP_3", 81},        {"NP_0", 82},       {"NP_PERIOD", 83},   {"F11", 87},
        {"F12", 88},        {"NP_EQUALS", 141},  {"NP_ENTER", 156},  {"RCTRL", 157},      {"NP_COMMA", 179},
        {"NP_SLASH", 181},  {"RALT", 184},       {"HOME", 199},      {"UP", 200},         {"PGUP", 201},
        {"LEFT", 203},      {"RIGHT", 205},      {"END", 207},       {"DOWN", 208},       {"PGDN", 209},
        {"INSERT", 210},    {"DELETE", 211},
        {"JOYSTICK_SLIDER0_UP", 1032},           {"JOYSTICK_SLIDER0_DOWN", 1033},
        {"JOYSTICK_SLIDER1_UP", 1034},           {"JOYSTICK_SLIDER1_DOWN", 1035},
    };
    const char* digits = "1234567890";
    // '1' gets 2 and '0', the tenth digit, gets 11.
    for (int i = 0; i < 10; ++i) (*t)[std::string(1, digits[i])] = 2 + i;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int firsts[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
      for (size_t i = 0; rows[r][i]; ++i) (*t)[std::string(1, rows[r][i])] = firsts[r] + int(i);
    // F1..F10 run from 59 to 68; F11 and F12 do not follow on, so they stand in the list above.
    for (int i = 1; i <= 10; ++i) (*t)["F" + std::to_string(i)] = 58 + i;
    for (int i = 0; i < 32; ++i) (*t)["JOYSTICK_BUTTON" + std::to_string(i)] = 1000 + i;
    return t;
  }();
  return *table;
}

}  // namespace

char KeyCodeToChar(int code, bool shift) {
  for (const CharRow& row : kCharRows) {
    const int len = int(std::strlen(row.plain));
    // Code 30 is offset 0 in the third row: 'a', or 'A' with shift.
    if (code >= row.first && code < row.first + len) return (shift ? row.shifted : row.plain)[code - row.first];
  }
  for (const BothChar& k : kKeypadChars)
    if (k.code == code) return k.ch;
  return 0;
}

// The order of the lookups matters: code 71 is "NP_7" here although KeyCodeToChar gives '7' for
// it. Shift changes the result just for codes that reach the character rows.
std::string KeyCodeToName(int code, bool shift) {
  for (const NamedCode& n : kCodeNames)
    if (n.code == code) return n.name;
  if (code >= 1000 && code <= 1031) return "JOYSTICK_BUTTON" + std::to_string(code - 1000);
  char c = KeyCodeToChar(code, shift);
  return c ? std::string(1, c) : std::string();
}

int HotKeyNameToCode(const std::string& name) {
  const auto& t = HotKeyNames();
  auto it = t.find(name);
  // -2 stays apart from the -1 that THotKeyNode stores for a hot key without a key.
  return it == t.end() ? -2 : it->second;
}

uint8_t HotKeyModifierBits(const std::string& word) {
  if (word == "RCTRL") return 0x01;
  if (word == "RALT") return 0x02;
  // Both shift words share bit 0x40 and add one of their own, 0x04 here and 0x20 for the left one,
  // so the two together give 0x64.
  if (word == "RSHIFT") return 0x44;
  if (word == "LCTRL") return 0x08;
  if (word == "LALT") return 0x10;
  if (word == "LSHIFT") return 0x60;
  return 0;
}

std::string HotKeyCodeToName(int code) {
  // The hot-key table holds one name a code except for the backslash (written two ways
  // there); the first in name order is enough for the codes that have no key name.
  static const auto* byCode = [] {
    auto* m = new std::unordered_map<int, std::string>;
    // Taking the smallest name makes the result independent of the order in which the hash table
    // is walked. Code 63 comes out as "F5".
    for (const auto& [name, c] : HotKeyNames())
      if (!m->count(c) || name < (*m)[c]) (*m)[c] = name;
    return m;
  }();
  auto it = byCode->find(code);
  return it == byCode->end() ? std::string() : it->second;
}
