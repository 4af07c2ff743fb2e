#pragma once
// The .cm model file: chunk codes and header layouts, and the writer.
//
// A file is a flat run of chunks, each a header (its first five words common to all) and
// a payload; names are ids into the file's string table. Every integer and real is 32-bit
// little-endian. The writer builds the whole file in memory and hands it to the platform's
// atomic file writer, so a failed write never leaves a truncated model behind: the
// bounding-sphere caches written here are read again on every later start.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

constexpr uint32_t CHUNK_MATERIAL = 0x00000001;
constexpr uint32_t CHUNK_MATERIAL_END = 0x00000002;
constexpr uint32_t CHUNK_GEOMOBJECT = 0x00000004;
constexpr uint32_t CHUNK_GEOMOBJECT_END = 0x00000008;
constexpr uint32_t CHUNK_VERTEX_LIST = 0x00000010;
constexpr uint32_t CHUNK_SCENE = 0x00000020;
constexpr uint32_t CHUNK_STRING = 0x00000040;
constexpr uint32_t CHUNK_INDEX_LIST = 0x00000080;
constexpr uint32_t CHUNK_MATERIAL_LIST_BEGIN = 0x00000200;
constexpr uint32_t CHUNK_MATERIAL_LIST_END = 0x00000400;
constexpr uint32_t CHUNK_HELPER = 0x00000800;
constexpr uint32_t CHUNK_HELPER_END = 0x00001000;
constexpr uint32_t CHUNK_STRING_LIST_BEGIN = 0x00002000;
constexpr uint32_t CHUNK_STRING_LIST_END = 0x00004000;
constexpr uint32_t CHUNK_HELPER_LIST_BEGIN = 0x00008000;
constexpr uint32_t CHUNK_HELPER_LIST_END = 0x00010000;
constexpr uint32_t CHUNK_LIGHT_LIST_BEGIN = 0x00040000;
constexpr uint32_t CHUNK_LIGHT_LIST_END = 0x00080000;
constexpr uint32_t CHUNK_LIGHT = 0x00100000;
constexpr uint32_t CHUNK_LIGHT_END = 0x00200000;
constexpr uint32_t CHUNK_FILE_END = 0x00400000;
constexpr uint32_t CHUNK_SHAPE = 0x00800000;
constexpr uint32_t CHUNK_CAMERA = 0x01000000;
constexpr uint32_t CHUNK_CAMERA_END = 0x02000000;
constexpr uint32_t CHUNK_CAMERA_LIST_BEGIN = 0x04000000;
constexpr uint32_t CHUNK_CAMERA_LIST_END = 0x08000000;
constexpr uint32_t CHUNK_INFO = 0x10000000;
constexpr uint32_t CHUNK_ANIMATION = 0x20000000;
constexpr uint32_t CHUNK_ANIMATION_END = 0x40000000;
constexpr uint32_t CHUNK_POINT_LIST_BEGIN = 0x40000001;
constexpr uint32_t CHUNK_POINT_LIST_END = 0x40000002;
constexpr uint32_t CHUNK_POINTS = 0x40000003;
constexpr uint32_t CHUNK_POINTS_END = 0x40000004;
constexpr uint32_t CHUNK_TCLIST = 0x40000005;
// Older exporters end a file with this code instead of CHUNK_FILE_END.
constexpr uint32_t CHUNK_FILE_END2 = 0x80000000;

// Header sizes: the common part, and what each type needs at least.
constexpr int32_t CM_COMMON_HEADER = 20;
constexpr int32_t CM_SCENE_HEADER = 60;
constexpr int32_t CM_GEOMOBJECT_HEADER = 152;
constexpr int32_t CM_LIST_HEADER = 28;  // vertex and index lists
constexpr int32_t CM_TCLIST_HEADER = 32;
constexpr int32_t CM_MATERIAL_HEADER = 200;
constexpr int32_t CM_INFO_HEADER = 36;
constexpr int32_t CM_ANIMATION_HEADER = 44;
constexpr int32_t CM_HELPER_HEADER = 88;
constexpr int32_t CM_LIGHT_HEADER = 60;
constexpr int32_t CM_SHAPE_HEADER = 92;
constexpr int32_t CM_CAMERA_HEADER = 120;
constexpr int32_t CM_POINTS_HEADER = 108;
constexpr int32_t CM_KEY_SIZE = 88;

// The smallest header the reader accepts for a chunk type (20 for types it does not know).
int32_t CMMinHeaderSize(uint32_t type);
// Types that never carry a payload: the reader reads the next header right behind them.
bool CMChunkHasNoPayload(uint32_t type);

// The vertex of every model: position, normal, one texture coordinate pair.
struct D3DVERTEX {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};
static_assert(sizeof(D3DVERTEX) == 32);

// Rows 1 to 3 of the matrix, three reals each.
void CMMatrixToRows(const D3DMATRIX& m, float rows[9]);
// The packed colour as Direct3D's helpers give it (channels held to 0..1).
D3DCOLOR CMPackColor(float r, float g, float b, float a);

// The caption of the writer's message boxes.
extern const char* const kCMWriterCaption;  // "CM Err"

class CMStringsClass;

// One chunk being written: one zeroed block of header and payload.
class CMHeaderClass {
 public:
  // Nullptr (after a box) when there is no string table to take the own name's id from.
  static CMHeaderClass* Create(CMStringsClass* strings, int32_t reserved, const std::string& ownName,
                               int32_t payloadSize, int32_t headerSize, uint32_t chunkType);
  uint32_t* GetHeader() { return reinterpret_cast<uint32_t*>(block_.data()); }
  uint8_t* GetData() { return reinterpret_cast<uint8_t*>(block_.data()) + headerSize_; }
  // Sets word `index` of the header to the bits of a real.
  void SetReal(int index, float value);
  // Appends header and payload to the file image.
  void WriteToFile(std::string& file) const;
  void Free() { delete this; }

 private:
  CMHeaderClass() = default;
  std::vector<uint32_t> block_;  // whole words: every header and payload here is word-sized
  int32_t headerSize_ = 0;
};

// Pending chunks, written in the order added.
class CMFileStream {
 public:
  ~CMFileStream();
  void Add(CMHeaderClass* chunk);
  void WriteToFile(std::string& file) const;
  void Free() { delete this; }

 private:
  std::vector<CMHeaderClass*> chunks_;
};

// The string table being built.
class CMStringsClass {
 public:
  // Id of the text: the empty text is id 0 once the table has an entry; any other text
  // (and the first, whatever it is) gets the next id, twice-asked texts two ids.
  int32_t AddString(const std::string& text);
  int32_t Count() const { return count_; }
  void WriteToFile(std::string& file);
  void Free() { delete this; }

 private:
  int32_t count_ = 0;
  CMFileStream stream_;
};

// Parts of a model the game's own writes (the bounding-sphere caches) never hold; the
// model generator writes them so that every chunk type can be produced and read back.
struct CMAnimKeyDesc {
  uint32_t value1 = 0;
  float weightPercent = 100.0f;
  uint32_t value2 = 0;
  D3DMATRIX matrix{};  // all four rows are written
  uint32_t values[4] = {};
  uint32_t last = 0;
};
struct CMAnimationDesc {
  std::string name, name2;
  uint32_t values[3] = {};
  std::vector<CMAnimKeyDesc> keys;
};
struct CMInfoDesc {
  std::string name, name2;
  int32_t value1 = 0, value2 = 0;
};
struct CMMaterialDesc {
  std::string name, name2;
  int32_t value = 0;
  D3DCOLORVALUE colors[3] = {};
  std::string mapNames[3], mapFiles[3];  // an empty file name writes "no map"
  std::vector<uint32_t> indices;
};
struct CMHelperDesc {
  std::string name, name2;
  D3DVECTOR position{};
  D3DMATRIX matrix{};
  std::optional<CMAnimationDesc> animation;
};
struct CMLightDesc {
  std::string name, name2;
  D3DVECTOR position{};
  uint32_t value = 0;
  D3DCOLORVALUE color{};
  std::optional<CMAnimationDesc> animation;
};
struct CMShapeDesc {
  std::string name, name2;
  D3DVECTOR center{};
  float radius = 0;
  D3DMATRIX matrix{};
};
struct CMCameraDesc {
  std::string name, name2, name4;
  float values[3] = {};
  D3DMATRIX matrix{};
  float tail[4] = {};  // the last is the field of view
  std::optional<CMAnimationDesc> animation;
};
struct CMPointListDesc {
  std::string name, name2, name4;
  uint32_t values[6] = {};
  D3DMATRIX matrix{};
  std::vector<D3DVECTOR> points;
};

// One object being written.
class CMGeomObjClass : public TEngineObject {
 public:
  static CMGeomObjClass* Create(CMStringsClass* strings);

  // Only the first two names are written.
  void SetNames(const std::string& first, const std::string& second, const std::string& third);
  void SetVertices(int32_t count);
  void SetVertex(int32_t index, const D3DVECTOR& position, float u, float v, const D3DVECTOR& normal);
  void SetIndices(int32_t count);
  void SetIndex(int32_t position, uint32_t vertexIndex);
  void WriteToFile(std::string& file);
  void Free() override;

  int32_t VertexCount() const { return vertexCount_; }
  int32_t IndexCount() const { return indexCount_; }

  // Model generator only. The object matrix keeps the writer's rule: its translation
  // row is not written, the position vector carries where the object stands.
  void SetPosition(const D3DVECTOR& position) { vectors_[3] = position; }
  void SetBounds(const D3DVECTOR& minimum, const D3DVECTOR& maximum);
  void SetMatrix(const D3DMATRIX& m) { matrix_ = m; }
  void SetColor(D3DCOLOR color) { color_ = color; }
  // Materials are written after the object's index list, inside a material list when
  // `inList` is set.
  void AddMaterial(const CMMaterialDesc& material) { materials_.push_back(material); }
  void SetMaterialsInList(bool inList) { materialsInList_ = inList; }
  void SetSecondUV(std::vector<float> uv) { secondUV_ = std::move(uv); }  // u, v per vertex
  void SetInfo(const CMInfoDesc& info) { info_ = info; }
  void SetAnimation(const CMAnimationDesc& animation) { animation_ = animation; }

 private:
  CMGeomObjClass() = default;
  ~CMGeomObjClass() override = default;

  CMStringsClass* strings_ = nullptr;
  std::string names_[3];
  D3DVECTOR vectors_[5] = {};
  D3DMATRIX matrix_{};
  D3DCOLOR color_ = 0;
  std::unique_ptr<D3DVERTEX[]> verts_;
  int32_t vertexCount_ = 0;
  std::unique_ptr<uint32_t[]> inds_;
  int32_t indexCount_ = 0;

  std::vector<CMMaterialDesc> materials_;
  bool materialsInList_ = false;
  std::optional<std::vector<float>> secondUV_;
  std::optional<CMInfoDesc> info_;
  std::optional<CMAnimationDesc> animation_;
};

// One file being written.
class CMSceneClass {
 public:
  static CMSceneClass* Create() { return new CMSceneClass(); }
  CMStringsClass* GetStrings() { return strings_; }
  void AddGeomObj(CMGeomObjClass* object) { objects_.push_back(object); }
  // Writes the file through a temporary file renamed into place. On failure the previous
  // file stays as it was, a box with caption "CM Err" says why, and the result is false
  // with the reason in `error`.
  bool SaveToFile(const std::string& fileName, std::string* error = nullptr);
  // The whole file as SaveToFile writes it. Each call builds chunks anew, so it is meant
  // to be called once per scene (string ids are taken as chunks are built).
  std::string BuildImage();
  void Free() { delete this; }

  // Model generator only: written after the objects, in this order.
  void SetSceneName(const std::string& name) { sceneName_ = name; }
  void SetSceneColor(D3DCOLOR color) { sceneColor_ = color; }
  void AddHelper(const CMHelperDesc& h) { helpers_.push_back(h); }
  void AddLight(const CMLightDesc& l) { lights_.push_back(l); }
  void AddCamera(const CMCameraDesc& c) { cameras_.push_back(c); }
  void AddPointList(const CMPointListDesc& p) { pointLists_.push_back(p); }
  void AddShape(const CMShapeDesc& s) { shapes_.push_back(s); }
  void SetSceneInfo(const CMInfoDesc& info) { sceneInfo_ = info; }
  void AddAnimation(const CMAnimationDesc& a) { animations_.push_back(a); }

 private:
  CMSceneClass();
  ~CMSceneClass();

  std::string sceneName_;
  std::string fileName_;
  D3DCOLOR sceneColor_ = 0;
  CMStringsClass* strings_;
  std::vector<CMGeomObjClass*> objects_;

  std::vector<CMHelperDesc> helpers_;
  std::vector<CMLightDesc> lights_;
  std::vector<CMCameraDesc> cameras_;
  std::vector<CMPointListDesc> pointLists_;
  std::vector<CMShapeDesc> shapes_;
  std::optional<CMInfoDesc> sceneInfo_;
  std::vector<CMAnimationDesc> animations_;
};

// Writer routines shared by the object and the scene: each builds and appends one
// chunk (or a chunk with its members and end).
void CMWriteAnimation(CMStringsClass* strings, const CMAnimationDesc& a, std::string& file);
void CMWriteInfo(CMStringsClass* strings, const CMInfoDesc& info, std::string& file);
