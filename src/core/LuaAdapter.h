#pragma once
// Lets the model builders walk the sub-object names of one entry of the Lua "mesh" table
// and read the entry's name and path without knowing Lua.
#include <cstdint>
#include <string>

// The game's object tree answers these (it lives above the core): the identifier of the
// child of the "mesh" list with a name (0 for none), and the text of one of its
// parameters. The entry is held by identifier, so an entry that ended reads as none.
struct MeshEntryAccess {
  uint32_t (*findEntry)(const std::string& meshName) = nullptr;
  std::string (*readParam)(uint32_t entryId, const std::string& param) = nullptr;
  // The ini-table parameter "showBSpheres".
  std::string (*iniParam)(const std::string& name) = nullptr;
};
void SetMeshEntryAccess(const MeshEntryAccess& access);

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
