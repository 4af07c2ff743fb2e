// Dialog files on any bytes: the input loads as a dialog, then a few answers are chosen.
// The Lua machine runs the file's scripts with only stand-ins for the game's functions:
// the file system, the process and the engine's globals are out of reach, every chunk has
// an instruction budget and the state a memory ceiling, so a script can neither hang the
// run nor take the machine's memory.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "fuzz_input.h"
#include "mission/GameDialog.h"

namespace {

constexpr size_t kLuaMemoryCeiling = 64u << 20;
size_t g_luaBytes = 0;
lua_Alloc g_plainAlloc = nullptr;
void* g_plainUd = nullptr;

void* CappedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  (void)ud;
  if (nsize > osize && g_luaBytes + (nsize - osize) > kLuaMemoryCeiling) return nullptr;
  void* p = g_plainAlloc(g_plainUd, ptr, osize, nsize);
  if (p || nsize == 0) g_luaBytes = g_luaBytes - osize + nsize;
  return p;
}

// Once spent, every further instruction fails too, so a script that catches the error
// cannot loop on.
void Budget(lua_State* L, lua_Debug*) {
  lua_sethook(L, Budget, LUA_MASKCOUNT, 1);
  luaL_error(L, "instruction budget spent");
}

// Re-armed before every chunk the dialog runs; the count hook fires once the budget is used.
void ArmBudget(lua_State* L) { lua_sethook(L, Budget, LUA_MASKCOUNT, 200000); }

int StubGetPersFace(lua_State* L) {
  ArmBudget(L);
  std::string out = std::string(luaL_optstring(L, 1, "")) + "^head^duty^";
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int StubDialogVar(lua_State* L) {
  ArmBudget(L);
  lua_pushstring(L, "[v]");
  return 1;
}

void InitLua() {
  LUA_Init();
  lua_State* L = LuaMachine->State();
  g_plainAlloc = lua_getallocf(L, &g_plainUd);
  lua_setallocf(L, CappedAlloc, nullptr);
  // Only the pure libraries stay.
  LuaMachine->RunCommand(
      "local keep = {string=1, table=1, math=1, type=1, tostring=1, tonumber=1, pairs=1, ipairs=1, "
      "select=1, error=1, pcall=1, next=1, _G=1, unpack=1, assert=1}\n"
      "for k in pairs(_G) do if not keep[k] then _G[k] = nil end end");
  lua_register(L, "getPersFace", StubGetPersFace);
  lua_register(L, "DialogVar", StubDialogVar);
  ArmBudget(L);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    InitLua();
    SeedMathRandom(1);
    return true;
  }();
  (void)ready;
  fuzzinput::WriteInput(data, size, "fuzz.txt");
  // The answer files a dialog names come from the same input.
  fuzzinput::WriteInput(data, size, "NORMAL.TXT");
  static TGameDialog dialog;
  dialog.SetDialogPath(fuzzinput::Folder() + "/");
  GameDialog = &dialog;
  ArmBudget(LuaMachine->State());
  if (dialog.LoadDialog("fuzz.txt", "pers", "face") == 0) {
    for (int step = 0; step < 8 && dialog.AnswerCount() > 0; ++step) {
      ArmBudget(LuaMachine->State());
      (void)dialog.StateText();
      if (dialog.SelectAnswer(step % dialog.AnswerCount()) == 0) break;
    }
  }
  return 0;
}
