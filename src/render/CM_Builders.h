#pragma once
// Turning one object of a model tree into a render object: the build flags callers pass,
// the builders that fill vertices and materials, and the in-place vertex transform.
// The tree's own entry points (CreateRO, CreateMorphRO, GetLODList) are CMTreeClass's.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3d9.h"

class TRenderObject;
class CMTreeClass;
struct CMObjectRecord;

// Build flags.
constexpr uint64_t CMB_REMOVE_SCALE = 1;
constexpr uint64_t CMB_CENTER = 2;
constexpr uint64_t CMB_UNROTATE = 4;
constexpr uint64_t CMB_TO_LOCAL = 8;  // overrides the three above
constexpr uint64_t CMB_NO_LIGHTING = 16;
constexpr uint64_t CMB_NO_ZWRITE = 32;
constexpr uint64_t CMB_SPECULAR = 64;
constexpr uint64_t CMB_POOL_DEFAULT = 128;
constexpr uint64_t CMB_POOL_SYSTEMMEM = 256;
constexpr uint64_t CMB_DYNAMIC = 512;
constexpr uint64_t CMB_WRITEONLY = 1024;
constexpr uint64_t CMB_MORPH_RESULT = 0x20000000;  // CreateMorphRO only

// What a morph render object holds in its vertex-data size: it has no single vertex
// buffer to measure.
constexpr UINT kMorphVertexDataMarker = 0xABCDEF00u;

// Formats of morph streams.
constexpr DWORD FVF_MORPH_STREAM = 0x16;        // position, blend weight, normal
constexpr DWORD FVF_MORPH_RESULT = 0x116;       // and tu, tv
constexpr DWORD FVF_MORPH_RESULT2 = 0x216;      // and tu, tv, tu2, tv2
constexpr DWORD FVF_MORPH_TEXTURE = 0x100;      // tu, tv
constexpr DWORD FVF_MORPH_TEXTURE2 = 0x200;     // tu, tv, tu2, tv2

// {BAF65888-64A2-42EF-B018-39915A1B79AB}
constexpr GUID IID_IROBuilder = {0xBAF65888, 0x64A2, 0x42EF, {0xB0, 0x18, 0x39, 0x91, 0x5A, 0x1B, 0x79, 0xAB}};

class IROBuilder : public virtual IEngineObject {
 public:
  // Creates and fills the render object's vertex buffer.
  virtual void FillVertices(TRenderObject* ro, const CMObjectRecord& object, D3DPOOL pool, DWORD usage) = 0;
  // Creates the render object's materials and their index buffers. `reserved` is
  // passed through from the caller and has no meaning here.
  virtual void SetMaterialProperties(TRenderObject* ro, const CMObjectRecord& object, CMTreeClass* tree,
                                     bool reserved) = 0;

 protected:
  ~IROBuilder() = default;
};

class ROBuilderBase : public TEngineObject, public IROBuilder {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;

 protected:
  ~ROBuilderBase() override = default;
};

// Position, normal, tu and minus tv (format 0x112); one material per material record.
class ROGenericFactory : public ROBuilderBase {
 public:
  void FillVertices(TRenderObject* ro, const CMObjectRecord& object, D3DPOOL pool, DWORD usage) override;
  void SetMaterialProperties(TRenderObject* ro, const CMObjectRecord& object, CMTreeClass* tree,
                             bool reserved) override;
};

// As the generic builder, with the second coordinate set (format 0x212).
class ROLightMapFactory : public ROGenericFactory {
 public:
  void FillVertices(TRenderObject* ro, const CMObjectRecord& object, D3DPOOL pool, DWORD usage) override;
};

// Every object drawn as its bounding box: 36 vertices, one white material.
class ROCubeModeFactory : public ROBuilderBase {
 public:
  void FillVertices(TRenderObject* ro, const CMObjectRecord& object, D3DPOOL pool, DWORD usage) override;
  void SetMaterialProperties(TRenderObject* ro, const CMObjectRecord& object, CMTreeClass* tree,
                             bool reserved) override;
};

// What the mesh builder reads of a collision mesh: its arrays and counts. The collision
// meshes' own interface will fill one; until it lands, callers hand over their arrays.
struct MeshGeometryArrays {
  const D3DVECTOR* positions = nullptr;
  const D3DVECTOR* normals = nullptr;
  const uint32_t* indices = nullptr;
  int32_t indexCount = 0;
  int32_t vertexCount = 0;
};

// A plain render object of a collision mesh, for the debug display: position and normal
// (format 0x12), one untextured material, red-ish with a random tint in colour mode 0,
// white in any other.
class ROMeshGeometyFactory : public TEngineObject {
 public:
  void SetColorMode(int32_t mode) { colorMode_ = mode; }
  int32_t ColorMode() const { return colorMode_; }
  void Build(TRenderObject* ro, const MeshGeometryArrays& mesh);

 private:
  int32_t colorMode_ = 0;
};

// Moves the object's vertices (and under CMB_UNROTATE its normals) in place by the
// object matrix as the flags ask; nothing happens without transform flags.
void CMTransformObjectVertices(CMObjectRecord& object, uint64_t flags);

// One level of detail: the render object to draw up to `distance`.
struct LODEntry {
  std::string name;
  float distance = 0;
  TRenderObject* renderObject = nullptr;  // not owned: the tree's cache holds it
};
using LODList = std::vector<LODEntry>;
