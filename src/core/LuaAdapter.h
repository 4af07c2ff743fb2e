#pragma once
// Lets the model builders walk the sub-object names of one entry of the Lua "mesh" table
// and read the entry's name and path without knowing Lua.
#include <string>

class IEngineObject;

// The game's object tree answers these (it lives above the core): the child of the "mesh"
// list with a name, and the text of one of its parameters.
struct MeshEntryAccess {
  IEngineObject* (*findEntry)(const std::string& meshName) = nullptr;
  std::string (*readParam)(IEngineObject* entry, const std::string& param) = nullptr;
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
  IEngineObject* Entry() const { return entry_; }

 private:
  std::string mesh_;
  IEngineObject* entry_ = nullptr;
};

LuaAdapterClass& LuaAdapter();
