// Hot keys: the parser, the modifier state the desktop keeps, and the key names.
#include "interface/IE_KeyCodes.h"
#include "interface/InterfaceFixture.h"
#include "platform/input/keys.h"

#include <SDL.h>

namespace {

// Feeds hot key texts, key events and scan codes in and checks the codes, masks, names and script
// traces that result. A THotKeyNode parses its text into one key code and a modifier mask, and
// runs its scripts only when the desktop's mask for the held keys is equal to its own. Pressed
// keys also reach scripts by name, through iGame.ParseCheatCode and KeyButton. The last two tests
// call the name and scan code functions directly, without a desktop.
TEST_F(InterfaceTest, HotKeyTextsGiveCodeAndModifierMask) {
  Run({"insert", "H", "desktop", "", "THotKeyNode"});
  auto* h = static_cast<THotKeyNode*>(Node("H"));
  struct Case {
    const char* text;
    int code;
    int mask;
    const char* fault;
  };
  // The cases run in order on one node, so a failed parse shows an earlier code: F4 sets 62, and
  // the three faulty texts after it leave that in place. The mask is built anew from the prefixes
  // read before the fault, hence 0x10 for LALT+X+F5. An empty key part gives -1.
  const Case cases[] = {
      {"lctrl+s", 31, 0x08, ""},
      {"RSHIFT", 54, 0x44, ""},
      {"LSHIFT", 42, 0x60, ""},
      {"JOYSTICK_BUTTON7", 1007, 0, ""},
      {"LCTRL+LALT+F12", 88, 0x18, ""},
      {"RCTRL+RALT+\\", 43, 0x03, ""},
      {"np_enter", 156, 0, ""},
      {"JOYSTICK_SLIDER1_DOWN", 1035, 0, ""},
      {"", -1, 0, ""},
      {"LCTRL+", -1, 0x08, ""},
      {"F4", 62, 0, ""},
      {"LCTRL+NOSUCHKEY", 62, 0x08, ""},  // an unknown name keeps the previous code
      {"CTRL+S", 62, 0, "THotKeyNode.SetHotKey fault - wrong param: CTRL+S"},
      {"LALT+X+F5", 62, 0x10, "THotKeyNode.SetHotKey fault - wrong param: X+F5"},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    Run({"H::HOTKEY", c.text});
    EXPECT_EQ(h->HotKeyCode(), c.code) << c.text;
    EXPECT_EQ(h->ModifierMask(), c.mask) << c.text;
    // The property returns the text as written, even when the parser refused it.
    EXPECT_EQ(Get("H", "HOTKEY"), c.text);
    EXPECT_EQ(LastBox(), c.fault) << c.text;
  }
}

TEST_F(InterfaceTest, HotKeysMatchTheHeldModifiersExactly) {
  Run({"insert", "Save", "desktop", "", "THotKeyNode"});
  Run({"update", "Save", "HOTKEY", "LCTRL+S", "ONKEYDOWN", "trace('save')", "ONKEYUP", "trace('saved')"});
  Run({"insert", "Shift", "desktop", "", "THotKeyNode"});
  // A modifier can itself be the hot key: RSHIFT parses to mask 0x44, the same bits that pressing
  // it sets in the desktop, so the exact comparison holds.
  Run({"update", "Shift", "HOTKEY", "RSHIFT", "ONKEYDOWN", "trace('rshift')"});
  const int lctrl = 29, lshift = 42, rshift = 54, s = 31;
  DeskTop->KeyEvent(lctrl, true);
  EXPECT_EQ(DeskTop->modifiers, 0x08);
  DeskTop->KeyEvent(s, true);
  DeskTop->KeyEvent(s, false);
  DeskTop->KeyEvent(lshift, true);
  EXPECT_EQ(DeskTop->modifiers, 0x68);
  DeskTop->KeyEvent(s, true);  // nothing matches with shift held too
  DeskTop->KeyEvent(lshift, false);
  DeskTop->KeyEvent(lctrl, false);
  EXPECT_EQ(DeskTop->modifiers, 0);
  DeskTop->KeyEvent(s, true);  // nor without control
  DeskTop->KeyEvent(rshift, true);
  EXPECT_EQ(DeskTop->modifiers, 0x44);
  DeskTop->KeyEvent(rshift, false);
  EXPECT_EQ(Seen(), "save saved rshift");
}

TEST_F(InterfaceTest, KeyPressesReachTheScriptsByNameThroughTheCApi) {
  LuaMachine->RunCommand("iGame = { ParseCheatCode = function(name) trace('[' .. name .. ']') end }");
  // Letters arrive in upper case even without shift, although KeyCodeToName gives q for an
  // unshifted 16. Code 58 has no name, yet the function is still called, with an empty string.
  for (int key : {43, 40, 30, 1007, 58}) DeskTop->KeyEvent(key, true);
  EXPECT_EQ(Seen(), "[\\] ['] [A] [JOYSTICK_BUTTON7] []") << "the backslash key is one backslash";
  DeskTop->KeyEvent(56, true);
  EXPECT_EQ(script_GetVar("KeyButton"), "LALT");
  DeskTop->KeyEvent(56, false);
  EXPECT_EQ(script_GetVar("KeyButton"), "space");
  // A failing cheat parser is logged and changes nothing else.
  LuaMachine->RunCommand("iGame.ParseCheatCode = function(name) error('bad ' .. name) end");
  DeskTop->KeyEvent(16, true);
  EXPECT_TRUE(LogMentions("bad Q"));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(InterfaceTest, AGuardOnTheGlobalsCannotRaiseThroughSlfOrKeyButton) {
  // Set through lua_setglobal, a raising __newindex of _G escaped through C++ frames and
  // ended the program.
  RunAll({{"insert", "A", "desktop", "", "THotKeyNode"}, {"update", "A", "ONMOUSECLICK", "trace(slf)"}});
  // Lua calls __newindex only for names the table does not hold yet, so the guard catches the
  // first write of a global.
  LuaMachine->RunCommand("a = '' setmetatable(_G, { __newindex = function(t, k) error('no new global ' .. k) end })");
  Run({"A::ONMOUSECLICK"});
  DeskTop->KeyEvent(56, true);
  const std::string seen = Seen(), keyButton = script_GetVar("KeyButton");
  DeskTop->KeyEvent(56, false);
  LuaMachine->RunCommand("setmetatable(_G, nil)");
  EXPECT_EQ(seen, "A");
  EXPECT_EQ(keyButton, "LALT");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(KeyCodes, NamesAndCharactersOfCodes) {
  struct Case {
    int code;
    bool shift;
    const char* name;
    char ch;
  };
  // Name and character are separate results: 41 is named ~ but types a backquote, and ESC has a
  // name but no character. Shift turns 30 into A and leaves the keypad's 71 alone. Code 1036 is
  // one past JOYSTICK_SLIDER1_DOWN and has no name.
  const Case cases[] = {
      {1, false, "ESC", 0},          {2, false, "1", '1'},       {2, true, "!", '!'},
      {11, false, "0", '0'},         {13, true, "+", '+'},       {16, false, "q", 'q'},
      {30, true, "A", 'A'},          {40, true, "\"", '"'},      {41, false, "~", '`'},
      {43, false, "\\\\", 0},        {53, true, "?", '?'},       {55, false, "NP_STAR", '*'},
      {57, false, "SPACE", ' '},     {58, false, "", 0},         {71, true, "NP_7", '7'},
      {141, false, "NP_EQUALS", '='}, {183, false, "", 0},       {211, false, "DELETE", 0},
      {1000, false, "JOYSTICK_BUTTON0", 0}, {1031, false, "JOYSTICK_BUTTON31", 0},
      {1033, false, "JOYSTICK_SLIDER0_DOWN", 0}, {1036, false, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeToName(c.code, c.shift), c.name) << c.code;
    EXPECT_EQ(KeyCodeToChar(c.code, c.shift), c.ch) << c.code;
  }
}

TEST(KeyCodes, SdlKeysBecomeTheEnginesScanCodes) {
  struct Case {
    SDL_Scancode sdl;
    int code;
  };
  // Right-hand and keypad twins are the base code plus 128: ENTER 28 gives 156 and left control 29
  // gives 157. Keys without an engine code give 0.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},   {SDL_SCANCODE_0, 11},        {SDL_SCANCODE_S, 31},
      {SDL_SCANCODE_GRAVE, 41},   {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_LALT, 56},
      {SDL_SCANCODE_F10, 68},     {SDL_SCANCODE_F11, 87},      {SDL_SCANCODE_KP_ENTER, 156},
      {SDL_SCANCODE_RCTRL, 157},  {SDL_SCANCODE_RALT, 184},    {SDL_SCANCODE_PRINTSCREEN, 183},
      {SDL_SCANCODE_UP, 200},     {SDL_SCANCODE_DELETE, 211},  {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_UNKNOWN, 0},  {SDL_SCANCODE_F24, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::ScanCodeFromSdl(c.sdl), c.code) << int(c.sdl);
  // Numbers outside SDL's range give 0 too, like an unknown key.
  EXPECT_EQ(plat::ScanCodeFromSdl(-1), 0);
  EXPECT_EQ(plat::ScanCodeFromSdl(100000), 0);
}

}  // namespace
