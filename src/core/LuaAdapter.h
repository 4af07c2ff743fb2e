#pragma once
// Lets the model builders walk the sub-object names of one entry of the Lua "mesh" table
// and read the entry's name and path without knowing Lua.
#include <cstdint>
#include <string>
#include <vector>

// The game's object tree answers these (it lives above the core): the identifier of the
// child of the "mesh" list with a name (0 for none), and the text of one of its
// parameters. The entry is held by identifier, so an entry that ended reads as none.
struct MeshEntryAccess {
  uint32_t (*findEntry)(const std::string& meshName) = nullptr;
  std::string (*readParam)(uint32_t entryId, const std::string& param) = nullptr;
  // The ini-table parameter "showBSpheres".
  std::string (*iniParam)(const std::string& name) = nullptr;
  // The entries of one of an entry's lists ("flares"), counted from 0: how many, and the
  // text of a parameter of one of them, read and written.
  int (*listCount)(uint32_t entryId, const std::string& list) = nullptr;
  std::string (*readListParam)(uint32_t entryId, const std::string& list, int index, const std::string& param) =
      nullptr;
  void (*writeListParam)(uint32_t entryId, const std::string& list, int index, const std::string& param,
                         const std::string& value) = nullptr;
  // Writes one of the entry's own parameters as text.
  void (*writeParam)(uint32_t entryId, const std::string& param, const std::string& value) = nullptr;
  // The name of one entry of a list, and the texts of a list of texts: the list itself
  // (index -1) or the list that is its index-th entry ("rays" holds named groups).
  std::string (*listItemName)(uint32_t entryId, const std::string& list, int index) = nullptr;
  std::vector<std::string> (*listTexts)(uint32_t entryId, const std::string& list, int index) = nullptr;
};
void SetMeshEntryAccess(const MeshEntryAccess& access);

// The ini-table keys that engine code reads every frame or every build; they are read by
// field, with no lookup by name and no text.
enum class IniKey : int {
  turretsEnabled,
  showSubtitles,
  loadGlobalObjects,
  useCollision,
  poorfx,
  nozzlesEnable,
  jSensitivity,
  controllerInversion,
  Count
};
// Installed by the game (the table lives above the core): false when there is no table.
struct IniFieldAccess {
  bool (*readInt)(IniKey key, int32_t& value) = nullptr;
  bool (*readFloat)(IniKey key, float& value) = nullptr;
};
void SetIniFieldAccess(const IniFieldAccess& access);
// The key's name in the table ("" past the end).
const char* IniKeyName(IniKey key);
// The key's value; `fallback` while no table is there (tools, bare scene tests).
int32_t IniParamInt(IniKey key, int32_t fallback = 0);
float IniParamFloat(IniKey key, float fallback = 0);

// The same access for the unit builders, entry by entry (0 for an unknown name).
uint32_t MeshEntryId(const std::string& meshName);
int MeshListCount(uint32_t entryId, const std::string& list);
std::string MeshListParam(uint32_t entryId, const std::string& list, int index, const std::string& param);
void SetMeshListParam(uint32_t entryId, const std::string& list, int index, const std::string& param,
                      const std::string& value);
std::string MeshParam(uint32_t entryId, const std::string& param);
void SetMeshParam(uint32_t entryId, const std::string& param, const std::string& value);
std::string MeshListItemName(uint32_t entryId, const std::string& list, int index);
std::vector<std::string> MeshListTexts(uint32_t entryId, const std::string& list, int index = -1);
// An ini-table parameter as text; empty when there is none.
std::string IniParamText(const std::string& name);

class LuaAdapterClass {
 public:
  void SetMesh(const std::string& name);
  void FirstSubObject(int& index) { index = 1; }
  bool NextSubObject(int& index, std::string& name);
  void GetMeshName(int ignored, std::string& text);
  void GetMeshPath(int ignored, std::string& text);
  bool ShowBSpheres();

  const std::string& MeshName() const { return mesh_; }
  uint32_t EntryId() const { return entryId_; }

 private:
  std::string mesh_;
  uint32_t entryId_ = 0;
};

LuaAdapterClass& LuaAdapter();
