#include "core/LuaMachine.h"

#include <cstring>

#include <lua.hpp>

#include <cstdio>
#include <unordered_map>

#include "core/EngineError.h"
#include "core/Paths.h"
#include "core/ScriptCallbacks.h"
#include "core/FastLog.h"
#include "core/StringFiles.h"
#include "platform/win/paths.h"

TLuaMachine* LuaMachine = nullptr;

namespace {

// What the machine is running, so a fault inside an engine function can be reported
// with the script or command it came from.
struct RunContext {
  enum Kind { Script, Command, Expression } kind;
  const std::string* text;
};
std::vector<RunContext> g_contexts;

std::vector<LuaRegistrar>& Registrars() {
  static std::vector<LuaRegistrar> registrars;
  return registrars;
}

// Bounded cache of compiled "a=<expression>" chunks, keyed by the expression text, kept
// in the registry so the collector sees them.
constexpr int kChunkCacheLimit = 512;
const char* const kChunkCacheKey = "vantrel.chunkcache";
int g_chunkCacheCount = 0;
// Numbers each Lua state the machine makes, so that key strings kept in one are never
// taken for another's.
uint64_t g_stateSerial = 0;

// How often one and the same error is logged. A script error in a function the engine
// calls every frame would otherwise grow the in-memory engine log without end.
constexpr int kSameErrorReports = 3;
constexpr size_t kErrorMemory = 256;
std::unordered_map<std::string, int> g_errorCounts;

void LogLuaError(lua_State* L, const char* what) {
  const char* msg = lua_tostring(L, -1);
  std::string line = std::string("Lua error (") + what + "): " + (msg ? msg : "(no message)");
  if (g_errorCounts.size() >= kErrorMemory) g_errorCounts.clear();
  int seen = ++g_errorCounts[line];
  if (seen <= kSameErrorReports) {
    if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (seen == kSameErrorReports) {
    const std::string note = "(the error above keeps happening; it is not logged again)";
    if (FastLogClass* log = EngineLogOrNull()) log->Add(note);
    std::fprintf(stderr, "%s\n", note.c_str());
  }
  // Scripts that define _ALERT hear of every error, as they did with the older machine.
  // A raw read: a guard on the globals table must not raise outside a protected call.
  lua_pushliteral(L, "_ALERT");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, -2);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
  }
}

std::string FaultText(const RunContext& ctx) {
  if (ctx.kind == RunContext::Script) return "TLuaMachine.RunScript fault - script: " + *ctx.text;
  const std::string command = ctx.kind == RunContext::Expression ? "a=" + *ctx.text : *ctx.text;
  // No debug hook fills the call and line records: their texts are empty.
  const std::string record = " name: , namewhat, what: , source: , currentline: 0";
  return "TLuaMachine.RunCommand - error while running script: " + command + ", HOOKCALL: " + record +
         ", HOOKLINE: " + record;
}

void ReportFault() {
  if (g_contexts.empty()) {
    EngineError("TLuaMachine: fault in an engine function called from Lua", "mhl");
    return;
  }
  RunContext ctx = g_contexts.back();
  EngineError(FaultText(ctx), "mhl");
  if (ctx.kind != RunContext::Script) WriteLog("Error in RUNCMD:" + *ctx.text);
}

int Trampoline(lua_State* L) {
  auto fn = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
  try {
    return fn(L);
  } catch (...) {
    // A C++ fault never unwinds through Lua frames: report it and give Lua no results.
  }
  ReportFault();
  return 0;
}

// Resolves `name` into `buf`. The std::string the resolver returns lives only in here:
// the callers below go on to calls where Lua can raise, whose longjmp would skip its
// destructor. False when the resolved path does not fit.
bool ResolveInto(const char* name, char* buf, size_t size) noexcept {
  try {
    std::string path = plat::ResolvePath(name);
    if (path.size() >= size) return false;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return true;
  } catch (...) {
    return false;
  }
}

// dofile and loadfile go through the path resolver, like every file the engine opens.
// No C++ object with a destructor is alive in either: Lua may raise anywhere in them.
int ResolvedLoadfile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  char path[4096];
  if (name && !ResolveInto(name, path, sizeof path)) {
    lua_pushnil(L);
    lua_pushfstring(L, "cannot open %s: path too long", name);
    return 2;
  }
  if (luaL_loadfile(L, name ? path : nullptr) != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

int ResolvedDofile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  char path[4096];
  if (name && !ResolveInto(name, path, sizeof path)) return luaL_error(L, "cannot open %s: path too long", name);
  int base = lua_gettop(L);
  if (luaL_loadfile(L, name ? path : nullptr) != 0) lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - base;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// Runs the chunk on top of the stack (popping it); logs a failure. True on success.
bool CallChunk(lua_State* L, const char* what) {
  if (lua_pcall(L, 0, 0, 0) != 0) {
    LogLuaError(L, what);
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Pushes the compiled "a=<expression>" chunk, or nothing (false) when it does not compile.
bool PushEvalChunk(lua_State* L, const std::string& expression) {
  lua_getfield(L, LUA_REGISTRYINDEX, kChunkCacheKey);
  lua_pushlstring(L, expression.data(), expression.size());
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 1);
  std::string source = "a=" + expression;
  if (luaL_loadbuffer(L, source.data(), source.size(), source.c_str()) != 0) {
    LogLuaError(L, "expression");
    lua_pop(L, 2);
    return false;
  }
  if (g_chunkCacheCount >= kChunkCacheLimit) {
    // Full: start over. Expressions are few and repeat, so this is rare.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kChunkCacheKey);
    g_chunkCacheCount = 0;
    lua_getfield(L, LUA_REGISTRYINDEX, kChunkCacheKey);
    lua_replace(L, -3);
  }
  lua_pushlstring(L, expression.data(), expression.size());
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  ++g_chunkCacheCount;
  lua_remove(L, -2);
  return true;
}

// What the reads keep in the registry of the current state, made once per state: the key
// "a", and the clearing and the reading of "a" as functions to run protected.
struct ReadRefs {
  uint64_t serial = 0;
  int aKey = LUA_NOREF;
  int clearA = LUA_NOREF;
  int readA = LUA_NOREF;
};
ReadRefs g_readRefs;

int ClearA(lua_State* L) {
  lua_pushliteral(L, "");
  lua_setglobal(L, "a");
  return 0;
}

int ReadA(lua_State* L) {
  lua_getglobal(L, "a");
  return 1;
}

const ReadRefs& ReadRefsOf(lua_State* L) {
  if (g_readRefs.serial != g_stateSerial) {
    lua_pushliteral(L, "a");
    g_readRefs.aKey = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, ClearA);
    g_readRefs.clearA = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, ReadA);
    g_readRefs.readA = luaL_ref(L, LUA_REGISTRYINDEX);
    g_readRefs.serial = g_stateSerial;
  }
  return g_readRefs;
}

// A script may guard its globals with a metatable; then a write or a read of "a" may run
// script code, which may raise, and only a protected call may meet that.
bool GlobalsGuarded(lua_State* L) {
  if (!lua_getmetatable(L, LUA_GLOBALSINDEX)) return false;
  lua_pop(L, 1);
  return true;
}

// Runs the registry function `ref` protected, leaving `results` values (nils when it
// fails, which is logged).
void CallProtected(lua_State* L, int ref, int results) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (lua_pcall(L, 0, results, 0) != 0) {
    LogLuaError(L, "expression");
    lua_pop(L, 1);
    for (int i = 0; i < results; ++i) lua_pushnil(L);
  }
}

// a="" then a=<expression>; leaves the value of the global "a" on the stack. A failure is
// logged.
void Evaluate(lua_State* L, const std::string& expression) {
  // A guard's script code may call engine functions too: a fault in one names the command
  // that was running, the clearing one or the expression's.
  static const std::string kClearCommand = "a=\"\"";
  const bool guarded = GlobalsGuarded(L);
  if (guarded) {
    g_contexts.push_back({RunContext::Command, &kClearCommand});
    CallProtected(L, ReadRefsOf(L).clearA, 0);
    g_contexts.pop_back();
  } else {
    lua_pushliteral(L, "");
    lua_setglobal(L, "a");
  }
  g_contexts.push_back({RunContext::Expression, &expression});
  if (PushEvalChunk(L, expression)) CallChunk(L, "expression");
  // The chunk may have put the guard on or taken it off.
  if (guarded || GlobalsGuarded(L)) CallProtected(L, ReadRefsOf(L).readA, 1);
  else lua_getglobal(L, "a");
  g_contexts.pop_back();
}

struct StackGuard {
  explicit StackGuard(lua_State* l) : L(l), top(lua_gettop(l)) {}
  ~StackGuard() { lua_settop(L, top); }
  lua_State* L;
  int top;
};

}  // namespace

TLuaMachine::~TLuaMachine() {
  if (L_) lua_close(L_);
}

void TLuaMachine::Init() {
  L_ = luaL_newstate();
  if (!L_) {
    EngineError("TLuaMachine.Init: cannot create the Lua state", "mhl");
    return;
  }
  OpenLibrary(L_, luaopen_base, "");
  OpenLibrary(L_, luaopen_io, LUA_IOLIBNAME);
  OpenLibrary(L_, luaopen_string, LUA_STRLIBNAME);
  OpenLibrary(L_, luaopen_debug, LUA_DBLIBNAME);
  OpenLibrary(L_, luaopen_table, LUA_TABLIBNAME);
  OpenLibrary(L_, luaopen_math, LUA_MATHLIBNAME);
  OpenLibrary(L_, luaopen_os, LUA_OSLIBNAME);
  // Scripts never start programs.
  lua_getglobal(L_, LUA_IOLIBNAME);
  lua_pushnil(L_);
  lua_setfield(L_, -2, "popen");
  lua_pop(L_, 1);
  lua_pushcfunction(L_, ResolvedDofile);
  lua_setglobal(L_, "dofile");
  lua_pushcfunction(L_, ResolvedLoadfile);
  lua_setglobal(L_, "loadfile");

  lua_newtable(L_);
  lua_setfield(L_, LUA_REGISTRYINDEX, kChunkCacheKey);
  g_chunkCacheCount = 0;
  ++g_stateSerial;

  RegisterStringFileFunctions(L_);
  for (LuaRegistrar r : Registrars()) r(L_);
}

void TLuaMachine::RunScript(const std::string& relativeName) {
  if (!L_) return;
  StackGuard guard(L_);
  std::string path = ConvertPathSPTS(DataPath + relativeName);
  std::string native = plat::ResolvePath(path);
  g_contexts.push_back({RunContext::Script, &path});
  if (luaL_loadfile(L_, native.c_str()) != 0) {
    LogLuaError(L_, path.c_str());
  } else {
    CallChunk(L_, path.c_str());
  }
  g_contexts.pop_back();
}

void TLuaMachine::RunCommand(const std::string& text) {
  if (!L_) return;
  StackGuard guard(L_);
  g_contexts.push_back({RunContext::Command, &text});
  if (luaL_loadbuffer(L_, text.data(), text.size(), text.c_str()) != 0) {
    LogLuaError(L_, "command");
  } else {
    CallChunk(L_, "command");
  }
  g_contexts.pop_back();
}

void LUA_Init() {
  if (!LuaMachine) LuaMachine = new TLuaMachine;
  LuaMachine->Init();
}

void RegisterLuaFunction(lua_State* L, const char* name, lua_CFunction fn) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
  lua_pushcclosure(L, Trampoline, 1);
  lua_setglobal(L, name);
}

void ReportLuaError(lua_State* L, const char* what) { LogLuaError(L, what); }

void AddLuaRegistrar(LuaRegistrar registrar) { Registrars().push_back(registrar); }

std::string LuaQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 32 || c == 127) {
          // Three digits always, so a following digit cannot extend the escape.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03u", unsigned(c));
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// A read of a plain path - a global name followed by ".name", ["text"] or [digits] - is
// answered by indexing the tables from C, with the path parsed once per expression text:
// no chunk is run and no string is built. It gives exactly what "a=<expression>" gives
// as long as nothing but raw lookups can happen: the globals have no metatable, every
// table on the way holds the next key itself (a metatable is only asked for a missing
// one) and no key reads the cleared "a" of the globals; anything else is evaluated as a
// chunk, which also reports the errors.
struct PathKey {
  bool number = false;
  double n = 0;
  std::string text;
};
struct ReadPath {
  bool plain = false;
  std::vector<PathKey> keys;  // the first is the global's name
};

// Longer paths are evaluated as chunks: the walk holds every table of the path on the stack.
constexpr size_t kMaxPathKeys = 64;

bool IsLuaKeyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {"and",   "break", "do",       "else", "elseif", "end",
                                                "false", "for",   "function", "if",   "in",     "local",
                                                "nil",   "not",   "or",       "repeat", "return", "then",
                                                "true",  "until", "while"};
  for (std::string_view k : kWords)
    if (w == k) return true;
  return false;
}

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

ReadPath ParseReadPath(const std::string& e) {
  ReadPath out;
  size_t i = 0;
  const auto name = [&](std::string& into) {
    if (i >= e.size() || !IsNameStart(e[i])) return false;
    const size_t start = i;
    while (i < e.size() && IsNameChar(e[i])) ++i;
    into.assign(e, start, i - start);
    return !IsLuaKeyword(into);
  };
  PathKey first;
  if (!name(first.text)) return {};
  // "a" is cleared before the expression runs: a path through it reads that.
  if (first.text == "a") return {};
  out.keys.push_back(std::move(first));
  while (i < e.size()) {
    if (out.keys.size() >= kMaxPathKeys) return {};
    PathKey k;
    if (e[i] == '.') {
      ++i;
      if (!name(k.text)) return {};
    } else if (e[i] == '[' && i + 1 < e.size() && (e[i + 1] == '"' || e[i + 1] == '\'')) {
      const char quote = e[i + 1];
      const size_t start = i + 2;
      const size_t end = e.find(quote, start);
      if (end == std::string::npos || end + 1 >= e.size() || e[end + 1] != ']') return {};
      k.text.assign(e, start, end - start);
      // Escapes and line breaks are the chunk's to read.
      for (char c : k.text)
        if (c == '\\' || c == '\n' || c == '\r') return {};
      i = end + 2;
    } else if (e[i] == '[') {
      size_t j = i + 1;
      while (j < e.size() && e[j] >= '0' && e[j] <= '9') ++j;
      if (j == i + 1 || j - i > 10 || j >= e.size() || e[j] != ']') return {};
      k.number = true;
      k.n = std::stod(e.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      return {};
    }
    out.keys.push_back(std::move(k));
  }
  out.plain = true;
  return out;
}

// A path key as a value kept in the registry, and whether it is the text "a" (which, asked
// of the globals again, reads the cleared slot).
struct KeyRef {
  int ref;
  bool isA;
};

// The parsed paths, in slots picked by a cheap mix of the text's length and its first
// and last bytes; a slot holds one text (compared in full) and is taken over by another
// text that falls into it. Bounded whatever a script asks.
constexpr size_t kPathSlots = 256;
struct PathSlot {
  std::string text;
  bool filled = false;
  ReadPath path;
  // The path's keys kept in the registry of state `serial` (string keys made once there,
  // not at every read); empty until the first read in that state.
  std::vector<KeyRef> refs;
  uint64_t serial = 0;
};

size_t PathSlotOf(const std::string& e) {
  uint64_t head = 0, tail = 0;
  const size_t n = e.size();
  std::memcpy(&head, e.data(), std::min<size_t>(n, 8));
  if (n > 8) std::memcpy(&tail, e.data() + n - std::min<size_t>(n - 8, 8), std::min<size_t>(n - 8, 8));
  uint64_t h = (head * 0x9e3779b97f4a7c15ull) ^ (tail + n) * 0xc2b2ae3d27d4eb4full;
  h ^= h >> 29;
  return size_t(h) & (kPathSlots - 1);
}

// The texts of a path are short: compared a word at a time here, not through a library call.
bool SameText(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n < 8) return std::memcmp(p, q, n) == 0;
  uint64_t x, y;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, p + n - 8, 8);
  std::memcpy(&y, q + n - 8, 8);
  return x == y;
}

void DropRefs(lua_State* L, PathSlot& slot) {
  if (slot.serial == g_stateSerial)
    for (const KeyRef& k : slot.refs) luaL_unref(L, LUA_REGISTRYINDEX, k.ref);
  slot.refs.clear();
  slot.serial = 0;
}

// The slot of the expression with its parsed path and, for a plain path, its keys kept in
// this state's registry.
PathSlot& PathSlotFor(lua_State* L, const std::string& expression) {
  static PathSlot* slots = new PathSlot[kPathSlots];
  PathSlot& slot = slots[PathSlotOf(expression)];
  if (!slot.filled || !SameText(slot.text, expression)) {
    DropRefs(L, slot);
    slot.text = expression;
    slot.path = ParseReadPath(expression);
    slot.filled = true;
  }
  if (slot.path.plain && slot.serial != g_stateSerial) {
    slot.refs.clear();
    for (const PathKey& k : slot.path.keys) {
      if (k.number) lua_pushnumber(L, k.n);
      else lua_pushlstring(L, k.text.data(), k.text.size());
      slot.refs.push_back({luaL_ref(L, LUA_REGISTRYINDEX), !k.number && k.text == "a"});
    }
    slot.serial = g_stateSerial;
  }
  return slot;
}

// Pushes the value of a plain path read by raw lookups and sets the global "a" to it
// (true), or leaves the stack at `top` (false).
bool PushPlainPath(lua_State* L, const std::string& expression, int top) {
  if (expression.empty()) return false;
  const PathSlot& slot = PathSlotFor(L, expression);
  if (!slot.path.plain) return false;
  const KeyRef* key = slot.refs.data();
  const KeyRef* const last = key + slot.refs.size() - 1;
  if (!lua_checkstack(L, int(slot.refs.size()) + 2) || lua_getmetatable(L, LUA_GLOBALSINDEX)) {
    lua_settop(L, top);
    return false;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, key->ref);
  lua_rawget(L, LUA_GLOBALSINDEX);
  while (key != last) {
    ++key;
    // Indexing anything but a table runs metamethods or raises: the chunk's to do.
    if (lua_type(L, -1) != LUA_TTABLE || (key->isA && lua_rawequal(L, -1, LUA_GLOBALSINDEX))) {
      lua_settop(L, top);
      return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, key->ref);
    lua_rawget(L, -2);
  }
  // A missing last key is asked of the table's metatable, if it has one.
  if (lua_type(L, -1) == LUA_TNIL && key != slot.refs.data() && lua_getmetatable(L, -2)) {
    lua_settop(L, top);
    return false;
  }
  // Nothing ran since the globals were seen without a metatable: a raw write is the write.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ReadRefsOf(L).aKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
  return true;
}

// Leaves the expression's value on the stack and in the global "a", as the evaluation of
// "a=<expression>" does.
void PushExpressionValue(lua_State* L, const std::string& expression, int top) {
  if (!PushPlainPath(L, expression, top)) Evaluate(L, expression);
}

}  // namespace

std::string script_GetVar(const std::string& expression) {
  if (!LuaMachine || !LuaMachine->State()) return "";
  lua_State* L = LuaMachine->State();
  StackGuard guard(L);
  PushExpressionValue(L, expression, guard.top);
  // Text of strings and numbers only; anything else has none.
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  return s ? std::string(s, len) : std::string();
}

std::string script_GetValue(const std::string& expression) { return script_GetVar(expression); }

bool script_GetBool(const std::string& expression) {
  if (!LuaMachine || !LuaMachine->State()) return true;
  lua_State* L = LuaMachine->State();
  StackGuard guard(L);
  PushExpressionValue(L, expression, guard.top);
  return lua_toboolean(L, -1) != 0;
}

std::vector<std::string> SplitCaretList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t pos; (pos = text.find('^', start)) != std::string::npos; start = pos + 1)
    items.push_back(text.substr(start, pos - start));
  return items;
}

std::vector<std::string> script_GetList(const std::string& expression) {
  return SplitCaretList(script_GetValue(expression));
}

std::vector<std::string> script_GetGameTable(const std::string& name) {
  return script_GetList("GetGameTable(" + LuaQuote(name) + ")");
}

void script_objTick(int milliseconds) { CallScript("obj_Tick", {ScriptArg::Number(milliseconds)}); }

void script_Init() {
  if (LuaMachine) LuaMachine->RunScript("Scripts/main.lua");
}
