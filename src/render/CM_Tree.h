#pragma once
// A .cm model file loaded into memory, and the process-wide cache of loaded models.
//
// Model files are outside input: the reader checks every header size, count, index and
// string it meets, and reports a broken file through the error routine, naming the file
// and the chunk. Every reader error is fatal in the game; when the error routine returns
// (tests), loading stops and LoadFromFile answers false.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "render/CM_Builders.h"
#include "render/CM_File.h"

class ROManagerClass;
class TRenderObject;

struct CMInfoRecord {
  std::string name, name2, name3;
  int32_t value1 = 0, value2 = 0;
};

struct CMKeyRecord {
  uint32_t spare1 = 0;
  uint32_t value1 = 0;
  float weights[4] = {};  // the key's weight / 100, four times
  uint32_t value2 = 0;
  uint32_t spare2 = 0;
  D3DMATRIX matrix{};
  uint32_t values[4] = {};
  uint32_t last = 0;
};

struct CMAnimationRecord {
  std::string name, name2, name3;
  uint32_t values[3] = {};
  int32_t keyCount = 0;
  std::vector<CMKeyRecord> keys;
};

// A map: (map name, map file name).
struct CMMapRecord {
  std::string name, file;
};

struct CMMaterialRecord {
  std::string name, name2;
  int32_t value = 0;
  D3DCOLOR colors[3] = {};
  std::optional<CMMapRecord> maps[3];
  int32_t reserved = 0;
  int32_t indexCount = 0;
  std::vector<uint32_t> indices;
};

struct CMTexCoord {
  float u, v;
};

struct CMObjectRecord {
  std::string name, name2, name3;
  D3DVECTOR vector1{}, boxMin{}, boxMax{}, position{}, vector5{};
  D3DMATRIX matrix{};
  int32_t vertexCount = 0;
  std::vector<D3DVERTEX> vertices;
  std::optional<std::vector<CMTexCoord>> secondUV;  // one per vertex, or none
  std::optional<std::vector<CMMaterialRecord>> materials;  // none when no material had indices
  D3DCOLOR color = 0;
  std::optional<CMInfoRecord> info;
  std::optional<CMAnimationRecord> animation;
  std::vector<uint32_t> indices;
  int32_t indexCount = 0;
};

struct CMHelperRecord {
  std::string name, name2, name3;
  D3DVECTOR position{};
  D3DMATRIX matrix{};
  std::optional<CMAnimationRecord> animation;
};

struct CMLightRecord {
  std::string name, name2, name3;
  D3DVECTOR position{};
  uint32_t value = 0;
  D3DCOLORVALUE color{};
  std::optional<CMAnimationRecord> animation;
};

struct CMShapeRecord {
  std::string name, name2, name3;
  D3DVECTOR center{};
  float radius = 0;
  D3DMATRIX matrix{};
};

struct CMCameraRecord {
  std::string name, name2, name3, name4;
  float values[3] = {};
  D3DMATRIX matrix{};
  float tail[4] = {};  // the last is the field of view
  std::optional<CMAnimationRecord> animation;
};

struct CMPointListRecord {
  std::string name, name2, name3, name4;
  uint32_t values[6] = {};
  D3DMATRIX matrix{};
  int32_t pointCount = 0;
  std::vector<D3DVECTOR> points;
};

struct CMUHelperRecord {
  std::string name;
  D3DVECTOR position{};
  D3DMATRIX matrix{};
  uint32_t value = 0;  // a shape's radius (its bits), else 0
};

class CMTreeClass {
 public:
  static CMTreeClass* Create() { return new CMTreeClass(); }
  // Frees the tree and takes its entry out of the cache when it has one.
  void Free() { delete this; }

  // Loads the file; false after a reported error (the tree then holds what was read).
  bool LoadFromFile(const std::string& fileName);
  // The same for a file the caller can do without (a cache): a broken file is no error
  // report, only false with the reason in `error`.
  bool LoadFromFileQuiet(const std::string& fileName, std::string& error);

  bool GetObjectByName(const std::string& name, const CMObjectRecord*& out) const;
  bool GetHelper(const std::string& name, const CMHelperRecord*& out) const;
  bool GetLight(const std::string& name, const CMLightRecord*& out) const;
  bool GetCamera(const std::string& name, const CMCameraRecord*& out) const;
  bool GetAnimation(const std::string& name, const CMAnimationRecord*& out) const;
  bool GetShapeObject(const std::string& name, const CMShapeRecord*& out) const;

  // These compare names exactly and report an unknown name as a fatal error (false when
  // the error routine returns).
  bool GetLightPosition(const std::string& lightName, D3DVECTOR& out) const;
  bool GetLightColor(const std::string& lightName, D3DCOLORVALUE& out) const;
  bool GetObjectMatrix(const std::string& objectName, D3DMATRIX& out) const;
  // Case ignored; an unknown name is fatal.
  bool GetUniversalHelper(const std::string& name, D3DVECTOR& position, uint32_t& value) const;

  // A static render object of the object (found ignoring case; none is fatal). The
  // first build of a name is kept in this tree's cache and handed to every later caller,
  // whatever flags it passes; the first caller's transform flags change the object's
  // vertices in place for every later reader. The tree owns these objects and frees them
  // with itself.
  TRenderObject* CreateRO(const std::string& name, bool reserved, uint64_t flags);
  // A morph render object with one stream per object of the same vertex count; never
  // cached: it belongs to the caller.
  TRenderObject* CreateMorphRO(const std::string& name, bool reserved, uint64_t flags);
  // The levels of detail of `baseName`: the object of that name at distance 100, and
  // each "<...>_lod_<digits>" object whose name plus "_lod_" holds the base name, at
  // its digits; nullptr when nothing matched.
  std::unique_ptr<LODList> GetLODList(const std::string& baseName, uint64_t flags);
  // The render objects built so far, by object name.
  const ROManagerClass& RenderObjects() const { return *roCache_; }
  // Render units holding the tree: a unit that owns the tree destroys it only when it
  // is the last holder, so a tree two live units use outlives the first of them.
  void AddHolder() { ++holders_; }
  // One holder fewer; true when none is left.
  bool DropHolder() { return holders_ <= 0 || --holders_ == 0; }
  int HolderCount() const { return holders_; }
  // The unit that owned the tree has gone while others still hold it: the last of them
  // frees it.
  void MarkOwnerGone() { ownerGone_ = true; }
  bool OwnerGone() const { return ownerGone_; }

  D3DCOLOR GetSceneColor() const { return sceneColor_; }
  const std::string& GetSceneName() const { return sceneName_; }
  const std::string& GetFileName() const { return fileName_; }
  int64_t GetFileDate() const { return fileDate_; }
  bool CubeMode() const { return cubeMode_; }

  const std::vector<std::string>& Strings() const { return strings_; }
  const std::vector<CMObjectRecord>& Objects() const { return objects_; }
  // Objects may be changed in place by the render-object builders (vertex transforms).
  std::vector<CMObjectRecord>& MutableObjects() { return objects_; }
  const std::vector<CMHelperRecord>& Helpers() const { return helpers_; }
  const std::vector<CMLightRecord>& Lights() const { return lights_; }
  const std::vector<CMShapeRecord>& Shapes() const { return shapes_; }
  const std::vector<CMCameraRecord>& Cameras() const { return cameras_; }
  const std::vector<CMPointListRecord>& PointLists() const { return pointLists_; }
  const std::vector<CMUHelperRecord>& UniversalHelpers() const { return uhelpers_; }
  const std::optional<CMInfoRecord>& SceneInfo() const { return sceneInfo_; }
  const std::vector<CMAnimationRecord>& Animations() const { return animations_; }

 private:
  friend class CMReader;
  CMTreeClass();
  ~CMTreeClass();
  void BuildUniversalHelpers();
  CMObjectRecord* FindObject(const std::string& name);

  std::string sceneName_;
  std::string fileName_;
  D3DCOLOR sceneColor_ = 0;
  std::vector<std::string> strings_;
  bool cubeMode_ = false;
  int64_t fileDate_ = -1;
  std::vector<CMObjectRecord> objects_;
  std::vector<CMHelperRecord> helpers_;
  std::vector<CMLightRecord> lights_;
  std::vector<CMShapeRecord> shapes_;
  std::vector<CMCameraRecord> cameras_;
  std::vector<CMPointListRecord> pointLists_;
  std::vector<CMUHelperRecord> uhelpers_;
  std::optional<CMInfoRecord> sceneInfo_;
  std::vector<CMAnimationRecord> animations_;
  std::unique_ptr<ROManagerClass> roCache_;
  int holders_ = 0;
  bool ownerGone_ = false;
  std::string* quietError_ = nullptr;
};

// The process-wide cache: a model file is read once and its tree shared by every caller
// that names it. Names compare ignoring case, on the name as given (so "ship" and
// "ship.cm" are two entries and load the file twice).
class CMTreeManagerClass {
 public:
  CMTreeManagerClass() = default;
  ~CMTreeManagerClass();
  CMTreeManagerClass(const CMTreeManagerClass&) = delete;
  CMTreeManagerClass& operator=(const CMTreeManagerClass&) = delete;

  // The cached tree, or a newly loaded one; nullptr when loading failed (the error was
  // reported; such a tree is not cached).
  CMTreeClass* GetCMTree(const std::string& fileName);
  void ReleaseCMTree(const std::string& fileName);

  size_t Count() const { return entries_.size(); }
  // Frees every cached tree (end of run, tests).
  void Clear();
  // Takes the tree's entry out (a tree being freed). False when it had none.
  bool Forget(const CMTreeClass* tree);

 private:
  struct Entry {
    std::string name;
    CMTreeClass* tree;
  };
  std::vector<Entry> entries_;
};

extern CMTreeManagerClass CMTreeManager;
