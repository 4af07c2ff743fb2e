/*
 * Forwards reads and writes of mesh entries and ini parameters to function pointers held in two
 * file-wide tables, and walks a mesh's sub-objects by evaluating Lua expressions. The Set...Access
 * functions copy the tables in; until then each pointer is null and calls fall back to 0, empty
 * text, the caller's fallback or no action. The free functions take an entry identifier from the
 * caller, while the adapter class remembers one mesh name with its identifier. A walk needs
 * SetMesh first, then FirstSubObject, then NextSubObject until it returns false.
 */
#include "core/LuaAdapter.h"

#include "core/Conversions.h"
#include "core/LuaMachine.h"

#include <iterator>

namespace {
MeshEntryAccess g_access;
IniFieldAccess g_ini;
}  // namespace

void SetIniFieldAccess(const IniFieldAccess& access) { g_ini = access; }

namespace {
constexpr const char* kIniKeyNames[] = {"turretsEnabled", "showSubtitles", "loadGlobalObjects", "useCollision",
                                        "poorfx",         "nozzlesEnable", "jSensitivity",      "controllerInversion"};
// Checks the number of names only: they must also stay in the order of IniKey, since the key's
// value is the index here.
static_assert(std::size(kIniKeyNames) == size_t(IniKey::Count));

}  // namespace

const char* IniKeyName(IniKey key) {
  return size_t(key) < std::size(kIniKeyNames) ? kIniKeyNames[size_t(key)] : "";
}

namespace {
// Without the game's table (tools, scene tests that answer by text) the text access, if any.
bool ReadIniText(IniKey key, double& value) {
  if (!g_access.iniParam || size_t(key) >= std::size(kIniKeyNames)) return false;
  const std::string text = g_access.iniParam(kIniKeyNames[size_t(key)]);
  if (text.empty()) return false;
  auto number = TryTextToFloat(text);
  if (!number) return false;
  value = *number;
  return true;
}
}  // namespace

int32_t IniParamInt(IniKey key, int32_t fallback) {
  int32_t value = fallback;
  // On a false return the code goes on to the text and then to `fallback` itself, so whatever
  // readInt left in `value` is dropped.
  if (g_ini.readInt && g_ini.readInt(key, value)) return value;
  double text = 0;
  // The cast cuts toward zero: a parsed 2.9 gives 2.
  return ReadIniText(key, text) ? int32_t(text) : fallback;
}

float IniParamFloat(IniKey key, float fallback) {
  float value = fallback;
  if (g_ini.readFloat && g_ini.readFloat(key, value)) return value;
  double text = 0;
  return ReadIniText(key, text) ? float(text) : fallback;
}

void SetMeshEntryAccess(const MeshEntryAccess& access) { g_access = access; }

uint32_t MeshEntryId(const std::string& meshName) { return g_access.findEntry ? g_access.findEntry(meshName) : 0; }

int MeshListCount(uint32_t entryId, const std::string& list) {
  return entryId && g_access.listCount ? g_access.listCount(entryId, list) : 0;
}

std::string MeshListParam(uint32_t entryId, const std::string& list, int index, const std::string& param) {
  return entryId && g_access.readListParam ? g_access.readListParam(entryId, list, index, param) : std::string();
}

void SetMeshListParam(uint32_t entryId, const std::string& list, int index, const std::string& param,
                      const std::string& value) {
  if (entryId && g_access.writeListParam) g_access.writeListParam(entryId, list, index, param, value);
}

std::string MeshParam(uint32_t entryId, const std::string& param) {
  return entryId && g_access.readParam ? g_access.readParam(entryId, param) : std::string();
}

void SetMeshParam(uint32_t entryId, const std::string& param, const std::string& value) {
  if (entryId && g_access.writeParam) g_access.writeParam(entryId, param, value);
}

std::string MeshListItemName(uint32_t entryId, const std::string& list, int index) {
  return entryId && g_access.listItemName ? g_access.listItemName(entryId, list, index) : std::string();
}

std::vector<std::string> MeshListTexts(uint32_t entryId, const std::string& list, int index) {
  return entryId && g_access.listTexts ? g_access.listTexts(entryId, list, index) : std::vector<std::string>();
}

std::string IniParamText(const std::string& name) { return g_access.iniParam ? g_access.iniParam(name) : std::string(); }

void LuaAdapterClass::SetMesh(const std::string& name) {
  // Must run before mesh_ is overwritten. Setting the same name again does no new lookup and keeps
  // the identifier found before, even 0.
  if (name != mesh_) entryId_ = g_access.findEntry ? g_access.findEntry(name) : 0;
  mesh_ = name;
}

bool LuaAdapterClass::NextSubObject(int& index, std::string& name) {
  // The mesh name is data: it goes into the expression quoted.
  const std::string entry = "mesh[" + LuaQuote(mesh_) + "].tesksubobjects";
  // If this evaluation fails, the cleared global "a" reads back as empty text, which ends the
  // walk.
  const std::string lengthExpr = "length(" + entry + ")";
  std::string count = script_GetVar(lengthExpr);
  if (count.empty()) return false;
  // Indices are 1-based and the last one is included: with a count of 3, indices 1 to 3 give names
  // and 4 returns false, leaving `index` and `name` untouched.
  if (tesks2i(count, lengthExpr) < index) return false;
  name = script_GetVar(entry + "[" + std::to_string(index) + "]");
  ++index;
  return true;
}

void LuaAdapterClass::GetMeshName(int, std::string& text) {
  text = entryId_ && g_access.readParam ? g_access.readParam(entryId_, "name") : std::string();
}

void LuaAdapterClass::GetMeshPath(int, std::string& text) {
  text = entryId_ && g_access.readParam ? g_access.readParam(entryId_, "path") : std::string();
}

bool LuaAdapterClass::ShowBSpheres() { return g_access.iniParam && g_access.iniParam("showBSpheres") == "1"; }

// One instance, built on the first call, is shared by all callers, so a SetMesh by one changes the
// mesh the others read.
LuaAdapterClass& LuaAdapter() {
  static LuaAdapterClass adapter;
  return adapter;
}
