/*
 * Reads fields of a script table in one protected walk and returns them as text. The request is
 * first flattened into plain views; a C function under lua_pcall then walks from the global to the
 * node and leaves its results on the Lua stack, and they become strings once that call is over.
 * The views borrow the request's strings, so the request must stay unchanged until then.
 */
#include "render/RE_LuaFields.h"

#include <lua.hpp>

#include "core/LuaMachine.h"

namespace {

// Plain views of the request, so that nothing with a destructor lives where Lua can raise.
struct RawKey {
  const char* text;
  size_t length;
  bool isIndex;
  lua_Integer index;
};

struct RawRequest {
  const char* global;
  const RawKey* path;
  size_t pathLength;
  const RawKey* leaves;
  size_t leafCount;
  bool withLength;
};

// Lua keeps the integer 2 and the string "2" as different keys, so the kind of key must survive up
// to here.
void PushKey(lua_State* L, const RawKey& key) {
  if (key.isIndex)
    lua_pushinteger(L, key.index);
  else
    lua_pushlstring(L, key.text, key.length);
}

// Replaces the table on top by its field `key`, or by nil when it is no table.
void Step(lua_State* L, const RawKey& key) {
  if (lua_istable(L, -1)) {
    PushKey(L, key);
    lua_gettable(L, -2);
  } else {
    lua_pushnil(L);
  }
  lua_remove(L, -2);
}

// Protected: leaves the length, its error (both nil unless asked for), then one value per
// leaf (or the node itself).
int ReadProtected(lua_State* L) {
  const auto* r = static_cast<const RawRequest*>(lua_touserdata(L, 1));
  lua_getglobal(L, r->global);
  for (size_t i = 0; i < r->pathLength; ++i) Step(L, r->path[i]);
  // Step swaps the top value in place, so the node sits at the same stack position however long
  // the path is. The two nils fix the slots after it: node + 1 for the length, node + 2 for its
  // error.
  const int node = lua_gettop(L);
  lua_pushnil(L);  // length
  lua_pushnil(L);  // its error
  if (r->withLength) {
    lua_getglobal(L, "length");
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, node);
      // A nested protected call keeps an error in length() apart: it lands in its own slot and the
      // leaves are still read.
      if (lua_pcall(L, 1, 1, 0) == 0)
        lua_replace(L, node + 1);
      else
        lua_replace(L, node + 2);
    } else {
      lua_pop(L, 1);
    }
  }
  if (r->leafCount == 0) {
    lua_pushvalue(L, node);
  } else {
    for (size_t i = 0; i < r->leafCount; ++i) {
      lua_pushvalue(L, node);
      Step(L, r->leaves[i]);
    }
  }
  return int(r->leafCount == 0 ? 1 : r->leafCount) + 2;
}

std::string TextAt(lua_State* L, int index) {
  const int t = lua_type(L, index);
  // Other types are refused: lua_tolstring gives null for a table, a boolean or nil.
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return "";
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return std::string(s, len);
}

RawKey Raw(const LuaKey& key) { return {key.text.data(), key.text.size(), key.isIndex, lua_Integer(key.index)}; }

}  // namespace

void AppendKeyPath(std::vector<LuaKey>& path, const std::string& dotted) {
  size_t p = 0;
  const size_t end = dotted.size();
  while (p < end) {
    if (dotted[p] == '.') {
      ++p;
      continue;
    }
    LuaKey key;
    if (dotted[p] == '[') {
      key.isIndex = true;
      // Digits stop counting once the index reaches 2^40, so a long run of them cannot overflow;
      // they are still skipped.
      for (++p; p < end && dotted[p] >= '0' && dotted[p] <= '9'; ++p)
        if (key.index < (int64_t(1) << 40)) key.index = key.index * 10 + (dotted[p] - '0');
      if (p < end && dotted[p] == ']') ++p;
    } else {
      const size_t start = p;
      while (p < end && dotted[p] != '.' && dotted[p] != '[') ++p;
      key.text.assign(dotted, start, p - start);
    }
    path.push_back(std::move(key));
  }
}

bool ReadLuaFields(const LuaFieldRead& request, LuaFieldTexts& out, std::string& error) {
  out = LuaFieldTexts{};
  error.clear();
  // Reading the node itself counts as one value, so out.leaves is never empty on return and
  // callers may take its front.
  const size_t values = request.leaves.empty() ? 1 : request.leaves.size();
  if (!LuaMachine || !LuaMachine->State()) {
    out.leaves.assign(values, std::string());
    return true;
  }
  lua_State* L = LuaMachine->State();
  std::vector<RawKey> path, leaves;
  path.reserve(request.path.size());
  for (const LuaKey& k : request.path) path.push_back(Raw(k));
  leaves.reserve(request.leaves.size());
  for (const std::string& leaf : request.leaves) leaves.push_back({leaf.data(), leaf.size(), false, 0});
  const RawRequest raw{request.global, path.data(), path.size(), leaves.data(), leaves.size(), request.withLength};
  const int results = int(values) + 2;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, &ReadProtected);
  lua_pushlightuserdata(L, const_cast<RawRequest*>(&raw));
  if (lua_pcall(L, 1, results, 0) != 0) {
    error = TextAt(L, -1);
    if (error.empty()) error = "(no message)";
    lua_settop(L, top);
    out.leaves.assign(values, std::string());
    return false;
  }
  out.length = TextAt(L, top + 1);
  out.lengthError = TextAt(L, top + 2);
  for (int i = top + 3; i <= top + results; ++i) out.leaves.push_back(TextAt(L, i));
  lua_settop(L, top);
  return true;
}
