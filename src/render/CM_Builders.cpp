/*
 * Turns objects of a model tree into render objects. CreateRO finds the object, answers from the
 * tree's cache if it can, and otherwise maps the flags to states, pool and usage, transforms the
 * vertices in place and runs one builder, which fills vertices first and then materials with their
 * index buffers. CreateMorphRO instead gives the morpher one stream for each object of equal
 * vertex count. GetLODList picks objects by name and calls CreateRO for them. Plain buffers come
 * from BuffersManager, morph buffers straight from the device.
 */
#include "render/CM_Builders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_BufferParams.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"

namespace {

struct GenericVertex {  // 0x112
  float x, y, z, nx, ny, nz, tu, tv;
};
struct LightMapVertex {  // 0x212
  float x, y, z, nx, ny, nz, tu, tv, tu2, tv2;
};
struct MorphVertex {  // 0x16
  float x, y, z, weight, nx, ny, nz;
};
// These structs are written straight into locked vertex memory, so their sizes must equal the
// strides of their formats: 8 floats are 32 bytes, 10 are 40 and 7 are 28.
static_assert(sizeof(GenericVertex) == 32 && sizeof(LightMapVertex) == 40 && sizeof(MorphVertex) == 28);

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Leaves the translation row out. Vertices are multiplied as rows, so column c yields output
// coordinate c, and a matrix that only doubles x gives 2 for column 0.
float ColumnLength(const D3DMATRIX& m, int c) {
  return std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
}

// Scales each of the three upper-left columns by its factor.
void ScaleColumns(D3DMATRIX& m, const float (&f)[3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] *= f[c];
}

// A vertex chunk of the shared pools given to the render object and locked whole.
void* TakeVertices(TRenderObject* ro, UINT count, DWORD fvf, DWORD usage, D3DPOOL pool) {
  if (!BuffersManager) {
    EngineError("ROBuilder.FillVertices: no buffers manager", "mhl");
    return nullptr;
  }
  IVertexBuffer* vb = BuffersManager->GetVB(count, fvf, usage, pool);
  if (!vb) return nullptr;
  ro->SetVB(vb);
  ro->vertexCount = count;
  void* data = nullptr;
  // Offset 0 and size 0 lock the whole chunk. Callers unlock only when they got a pointer; on null
  // they leave at once, and the render object keeps the buffer and count it was given above.
  if (FAILED(ro->LockVB(data, 0, 0, D3DLOCK_NOOVERWRITE)) || !data) {
    EngineError("ROBuilder.FillVertices: ro.LockVB", "mhl");
    return nullptr;
  }
  return data;
}

// An index chunk of the managed pool holding `indices`, given to the group; 16-bit
// unless an index needs more.
void FillIndices(ROMaterialClass* group, const std::vector<uint32_t>& indices, D3DFORMAT format) {
  if (!BuffersManager) return EngineError("ROBuilder.SetMaterialProperties: no buffers manager", "mhl");
  IIndexBuffer* ib = BuffersManager->GetIB(UINT(indices.size()), format, D3DPOOL_MANAGED);
  if (!ib) return;
  group->SetIB(ib);
  void* data = nullptr;
  if (FAILED(ib->Lock(data, 0, 0, 0)) || !data)
    return EngineError("ROBuilder.SetMaterialProperties: ib.Lock", "mhl");
  // Stored one by one through the buffer, not copied as a block, because the source is 32-bit
  // while the buffer may hold 16-bit indices.
  for (size_t i = 0; i < indices.size(); ++i) ib->SetIndex(data, UINT(i), indices[i]);
  ib->Unlock();
  ib->CalcMinMax();
}

// The largest value decides, not the number of indices: 65535 still fits 16 bits, 65536 makes the
// whole buffer 32-bit. An empty list gives the 16-bit format.
D3DFORMAT IndexFormatFor(const std::vector<uint32_t>& indices) {
  for (uint32_t i : indices)
    if (i > 65535) return D3DFMT_INDEX32;
  return D3DFMT_INDEX16;
}

}  // namespace

// ---------------------------------------------------------------- builders

HRESULT ROBuilderBase::QueryInterface(REFIID iid, void** out) {
  // The cast is needed because the IROBuilder part of the object can lie at another address than
  // the object itself. Other interface ids are left to the base class.
  if (out && iid == IID_IROBuilder) {
    *out = static_cast<IROBuilder*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void ROGenericFactory::FillVertices(TRenderObject* ro, const CMObjectRecord& object, D3DPOOL pool, DWORD usage) {
  const UINT n = UINT(object.vertices.size());
  auto* out = static_cast<GenericVertex*>(TakeVertices(ro, n, FVF_POSNORMALTEX, usage, pool));
  if (!out) return;
  for (UINT i = 0; i < n; ++i) {
    const D3DVERTEX& v = object.vertices[i];
    // Model files keep v growing upwards; textures are addressed from the top.
    out[i] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.tu, -v.tv};
  }
  ro->UnlockVB();
}

void ROLightMapFactory::FillVertices(TRenderObject* ro, const CMObjectRecord& object, D3DPOOL pool, DWORD usage) {
  const UINT n = UINT(object.vertices.size());
  auto* out = static_cast<LightMapVertex*>(TakeVertices(ro, n, FVF_POSNORMALTEX2, usage, pool));
  if (!out) return;
  for (UINT i = 0; i < n; ++i) {
    const D3DVERTEX& v = object.vertices[i];
    // A second set that is absent or shorter than the vertex list gives (0, 0) for the missing
    // entries, so each vertex is still written in full.
    const CMTexCoord uv2 = object.secondUV && i < object.secondUV->size() ? (*object.secondUV)[i] : CMTexCoord{0, 0};
    out[i] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.tu, -v.tv, uv2.u, -uv2.v};
  }
  ro->UnlockVB();
}

void ROGenericFactory::SetMaterialProperties(TRenderObject* ro, const CMObjectRecord& object, CMTreeClass*, bool) {
  if (!object.materials) return;  // nothing to draw
  for (const CMMaterialRecord& m : *object.materials) {
    // A record whose first map is unset is looked up as "checker" instead of by its own name.
    const std::string name = m.maps[0] ? m.name : "checker";
    ROMaterialClass* group = ro->AddMaterial();
    group->SetMaterialFromLua(name, "checker");
    FillIndices(group, m.indices, IndexFormatFor(m.indices));
    group->SetPrimitiveCount(int32_t(std::lround(double(m.indices.size()) / 3.0)));
  }
}

void ROCubeModeFactory::FillVertices(TRenderObject* ro, const CMObjectRecord&, D3DPOOL pool, DWORD usage) {
  auto* out = static_cast<GenericVertex*>(TakeVertices(ro, 36, FVF_POSNORMALTEX, usage, pool));
  if (!out) return;
  D3DVECTOR corners[36];
  // The box is read from the render object and not from the record, so boxMin and boxMax must be
  // set before this runs, as CreateRO does.
  BoxTriangles(ro->boxMin, ro->boxMax, corners);
  for (int i = 0; i < 36; ++i) {
    // The normal points from the reference point to the corner, not along the face, so triangles
    // that meet in a corner share one normal there.
    D3DVECTOR n{corners[i].x - ro->referencePoint.x, corners[i].y - ro->referencePoint.y,
                corners[i].z - ro->referencePoint.z};
    VecNormalize(n);
    out[i] = {corners[i].x, corners[i].y, corners[i].z, n.x, n.y, n.z, 0.0f, 0.0f};
  }
  ro->UnlockVB();
}

void ROCubeModeFactory::SetMaterialProperties(TRenderObject* ro, const CMObjectRecord&, CMTreeClass*, bool) {
  ro->AddMaterial();
  ROMaterialClass* group = nullptr;
  if (!ro->TryGetMaterial(0, group)) return EngineError("CMParser.CreateRO: not ro.GetMaterial(i,romat) 1", "mhl");
  std::vector<uint32_t> indices(36);
  // The corners are already laid out triangle by triangle, so index i simply names vertex i, and
  // the 36 indices make 12 triangles, two for each face.
  for (uint32_t i = 0; i < 36; ++i) indices[i] = i;
  // Format 0: the pool picks it from the count (16-bit for 36).
  FillIndices(group, indices, D3DFORMAT(0));
  group->SetPrimitiveCount(12);
  if (!ro->TryGetMaterial(0, group))
    return EngineError("ROCubeModeFactory.SetMaterialProperties: not ro.GetMaterial(0,romat)", "mhl");
  group->SetColors(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 50, 0.0f);
  group->SetTechnique(10);
}

// ---------------------------------------------------------------- collision meshes

void ROMeshGeometyFactory::Build(TRenderObject* ro, const MeshGeometryArrays& mesh) {
  // A negative count is taken as 0. Without vertices no buffer is made, but the material below is
  // still added.
  const UINT n = UINT(std::max(mesh.vertexCount, 0));
  ro->primitiveType = D3DPT_TRIANGLELIST;
  float* out = n ? static_cast<float*>(TakeVertices(ro, n, FVF_POSNORMAL, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT)) : nullptr;
  if (out) {
    for (UINT i = 0; i < n; ++i, out += 6) {
      // A missing position or normal array gives zero vectors, so the six floats of each row are
      // filled either way.
      const D3DVECTOR p = mesh.positions ? mesh.positions[i] : D3DVECTOR{};
      const D3DVECTOR q = mesh.normals ? mesh.normals[i] : D3DVECTOR{};
      const float row[6] = {p.x, p.y, p.z, q.x, q.y, q.z};
      std::memcpy(out, row, sizeof row);
    }
    ro->UnlockVB();
  }
  ROMaterialClass* group = ro->AddMaterial();
  group->SetTechnique(10);
  if (colorMode_ != 0) {
    group->SetColors(0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0.0f);
  } else {
    // A tint per mesh tells neighbouring meshes apart; it only needs to vary.
    static std::minstd_rand tint;
    // Red stays at 255 and the random number, 0 to 65534, fills green and blue. The generator is
    // static, so it moves on from mesh to mesh, and with its default seed it gives the same
    // sequence in each run.
    const D3DCOLOR diffuse = 0x00FF0000u | D3DCOLOR(tint() % 65535u);
    group->SetColors(diffuse, 0x00808080u, 0x00808080u, 0x00808080u, 0.0f);
  }
  ITeskTexture* none = nullptr;
  if (TextureManager) TextureManager->GetDefaultTexture(none);
  group->SetStageTexture(0, none);
  // A null index array becomes an empty list, which skips the index buffer and gives a primitive
  // count of 0.
  const std::vector<uint32_t> indices(mesh.indices, mesh.indices ? mesh.indices + std::max(mesh.indexCount, 0) : nullptr);
  if (!indices.empty()) FillIndices(group, indices, IndexFormatFor(indices));
  // Integer division drops an incomplete last triangle: 8 indices give 2.
  group->SetPrimitiveCount(int32_t(indices.size() / 3));
}

// ---------------------------------------------------------------- vertex transform

void CMTransformObjectVertices(CMObjectRecord& object, uint64_t flags) {
  // The vertices change but the matrix does not, so a second call with the same flags would move
  // them again. CreateRO gets here only when its cache has no entry for the name.
  const D3DMATRIX& o = object.matrix;
  D3DMATRIX m = Identity();
  if (flags & CMB_TO_LOCAL) {
    // The full inverse takes rotation, scale and translation out of the positions at once. Normals
    // are not touched on this path.
    D3DXMatrixInverse(&m, nullptr, &o);
  } else {
    if (!(flags & (CMB_UNROTATE | CMB_CENTER | CMB_REMOVE_SCALE))) return;
    if (flags & CMB_UNROTATE) {
      D3DMATRIX r{};
      D3DXMatrixInverse(&r, nullptr, &o);
      float unit[3];
      for (int c = 0; c < 3; ++c) {
        // For a matrix that scales and then rotates, the columns of the inverse have the lengths
        // 1/scale. With a scale of 2 a column is 0.5 long and is multiplied by 2, which leaves the
        // inverse rotation alone. A column of length 0 keeps the factor 1, to avoid dividing by
        // zero.
        const float l = ColumnLength(r, c);
        unit[c] = l != 0.0f ? 1.0f / l : 1.0f;
      }
      ScaleColumns(r, unit);
      // With the translation cleared, the added fourth-row terms in the normal loop below are 0
      // and normals are only turned.
      r._41 = r._42 = r._43 = 0.0f;
      D3DXMatrixMultiply(&m, &m, &r);
      // Normals go through R as points (w = 1, no division).
      for (D3DVERTEX& v : object.vertices) {
        const float x = v.nx, y = v.ny, z = v.nz;
        v.nx = x * r._11 + y * r._21 + z * r._31 + r._41;
        v.ny = x * r._12 + y * r._22 + z * r._32 + r._42;
        v.nz = x * r._13 + y * r._23 + z * r._33 + r._43;
      }
    }
    // With this flag alone, a vertex at x = 12 of an object placed at x = 10 ends at x = 2.
    if (flags & CMB_CENTER) {
      D3DMATRIX t = Identity();
      t._41 = -o._41;
      t._42 = -o._42;
      t._43 = -o._43;
      D3DXMatrixMultiply(&m, &m, &t);
    }
    if (flags & CMB_REMOVE_SCALE) {
      float inv[3];
      for (int c = 0; c < 3; ++c) {
        const float l = ColumnLength(o, c);
        inv[c] = l != 0.0f ? 1.0f / l : 1.0f;
      }
      ScaleColumns(m, inv);
    }
  }
  for (D3DVERTEX& v : object.vertices) {
    D3DVECTOR p{v.x, v.y, v.z};
    // Transforms the position as a point with w = 1, so the translation row counts.
    D3DXVec3TransformCoord(&p, &p, &m);
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
  }
}

// ---------------------------------------------------------------- CMTreeClass entry points

CMObjectRecord* CMTreeClass::FindObject(const std::string& name) {
  // The first match wins when names repeat. The pointer leads into objects_ and holds only while
  // that list is not changed.
  for (CMObjectRecord& o : objects_)
    if (SameTextUpper(o.name, name)) return &o;
  return nullptr;
}

TRenderObject* CMTreeClass::CreateRO(const std::string& name, bool reserved, uint64_t flags) {
  CMObjectRecord* object = FindObject(name);
  if (!object) {
    EngineError("CM.CreateRO: Object not found: " + name, "mhl");
    return nullptr;
  }
  TRenderObject* ro = nullptr;
  // One render object per object name and tree, whatever flags later callers pass.
  if (roCache_->Find(name, ro)) return ro;

  uint64_t begin = RS_ZENABLE_ON | RS_LIGHTING_ON | RS_ZWRITE_ON | RS_CLIPPING_ON;
  uint64_t end = 0;
  // The ON bit is cleared before the OFF bit is set, so the mask does not carry both for one
  // state. Depth writing below follows the same rule.
  if (flags & CMB_NO_LIGHTING) begin = (begin & ~uint64_t(RS_LIGHTING_ON)) | RS_LIGHTING_OFF;
  if (flags & CMB_NO_ZWRITE) begin = (begin & ~uint64_t(RS_ZWRITE_ON)) | RS_ZWRITE_OFF;
  if (flags & CMB_SPECULAR) {
    begin |= RS_SPECULAR_ON;
    // Specular is the one state that also goes into the end set, where it is switched off again.
    end |= RS_SPECULAR_OFF;
  }
  // When both pool flags are given the default pool wins; with neither the buffer is managed.
  const D3DPOOL pool = (flags & CMB_POOL_DEFAULT)     ? D3DPOOL_DEFAULT
                       : (flags & CMB_POOL_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM
                                                      : D3DPOOL_MANAGED;
  DWORD usage = 0;
  if (flags & CMB_DYNAMIC) usage = D3DUSAGE_DYNAMIC;
  if (flags & CMB_WRITEONLY) usage |= D3DUSAGE_WRITEONLY;

  ro = new TRenderObject;
  ro->CreateWithGeometry(pool, begin, end, 0, 0, 0, usage);
  // Cached before it is filled: if a builder fails below, later calls for this name get the same
  // object as it was left.
  roCache_->Add(name, ro);

  ROBuilderBase* builder = nullptr;
  // Cube mode comes first, so it draws the box even for an object with a second coordinate set.
  if (cubeMode_)
    builder = new ROCubeModeFactory;
  else if (object->secondUV)
    builder = new ROLightMapFactory;
  else
    builder = new ROGenericFactory;

  ro->modelName = fileName_;
  ro->SetName("max_name");
  ro->objectName = name;
  ro->primitiveType = D3DPT_TRIANGLELIST;
  // The box must be in place before FillVertices, because the cube builder makes its vertices from
  // it.
  ro->boxMin = object->boxMin;
  ro->boxMax = object->boxMax;
  ro->localMatrix = object->matrix;

  // Has to come before FillVertices, which copies the vertices into the buffer as they are at that
  // moment.
  CMTransformObjectVertices(*object, flags);
  builder->FillVertices(ro, *object, pool, usage);
  builder->SetMaterialProperties(ro, *object, this, reserved);

  ro->primitiveTotal = 0;
  ro->vertexTotal = cubeMode_ ? 36u : UINT(object->vertices.size());
  // Size in bytes: 36 cube vertices of 32 bytes give 1152. Without a buffer the stride counts as
  // 0, and so does the size.
  ro->vertexDataSize = (ro->GetVB() ? ro->GetVB()->GetStride() : 0) * ro->vertexTotal;
  builder->Release();
  return ro;
}

namespace {

// A vertex buffer made directly on the device and locked whole; nullptr after a report.
IDirect3DVertexBuffer9* MorphBuffer(UINT count, UINT stride, DWORD fvf, const std::string& name, void*& data) {
  data = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  if (!d3dd) {
    EngineError("CMParser: d3dd.CreateVertexBuffer(): " + name, "mhl");
    return nullptr;
  }
  HRESULT hr = d3dd->CreateVertexBuffer(count * stride, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr);
  CheckDXResult(hr, "CMParser: d3dd.CreateVertexBuffer(): " + name, "mhl");
  if (FAILED(hr) || !vb) return nullptr;
  hr = vb->Lock(0, 0, &data, 0);
  CheckDXResult(hr, "CMParser.LockVB MSS " + name, "mhl");
  if (FAILED(hr) || !data) {
    // On a failed lock the buffer is dropped here, so a caller that gets null has nothing to
    // release.
    vb->Release();
    return nullptr;
  }
  return vb;
}

// Unlocks, hands the buffer to the morpher (which keeps its own reference) and drops ours.
void AddMorphStream(MorpherClass* morpher, int32_t stream, UINT count, const std::string& name,
                    IDirect3DVertexBuffer9* vb, UINT stride) {
  CheckDXResult(vb->Unlock(), "CMParser.LockVB MSS " + name, "mhl");
  morpher->AddStream(stream, count, name, nullptr, vb, stride);
  vb->Release();
}

// The source's own translation is subtracted, so shapes standing side by side in the scene are
// stored around their own origins: a vertex at x = 53 of an object at x = 50 is stored as 3. The
// output must have room for all the object's vertices.
void FillShape(MorphVertex* out, const CMObjectRecord& o) {
  for (size_t i = 0; i < o.vertices.size(); ++i) {
    const D3DVERTEX& v = o.vertices[i];
    out[i] = {v.x - o.matrix._41, v.y - o.matrix._42, v.z - o.matrix._43, 1.0f, v.nx, v.ny, v.nz};
  }
}

// The declaration of the vertex-shader path: seven shape streams and the texture stream.
std::vector<D3DVERTEXELEMENT9> MorphDeclaration() {
  std::vector<D3DVERTEXELEMENT9> e;
  // The offsets follow MorphVertex: position at 0, weight at 12, normal at 16. The usage index
  // equals the stream number, which keeps the shapes' inputs apart.
  for (BYTE s = 0; s < 7; ++s) {
    e.push_back({s, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, s});
    e.push_back({s, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, s});
    e.push_back({s, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, s});
  }
  e.push_back({7, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 7});
  e.push_back(D3DDECL_END());
  return e;
}

}  // namespace

// Does not use the cache: each call builds a new render object. With CMB_MORPH_RESULT the morpher
// gets a result buffer for the blended vertices; without it the object is set up for a vertex
// shader that reads the shape streams.
TRenderObject* CMTreeClass::CreateMorphRO(const std::string& name, bool reserved, uint64_t flags) {
  CMObjectRecord* object = FindObject(name);
  if (!object) {
    EngineError("CM.CreateRO: Object not found: " + name, "mhl");
    return nullptr;
  }
  auto* ro = new TRenderObject;
  ro->CreateWithGeometry(D3DPOOL_MANAGED, RS_ZENABLE_ON | RS_LIGHTING_ON | RS_ZWRITE_ON | RS_CLIPPING_ON, 0, 0, 0, 0,
                         0);
  const bool twoSets = object->secondUV.has_value();
  // The builder is used only for the materials. The light-map builder inherits that step from the
  // generic one, so both give the same materials.
  ROBuilderBase* builder = twoSets ? static_cast<ROBuilderBase*>(new ROLightMapFactory) : new ROGenericFactory;

  ro->primitiveType = D3DPT_TRIANGLELIST;
  ro->modelName = fileName_;
  ro->SetName(object->name);
  ro->objectName = object->name;
  D3DMATRIX local = object->matrix;
  float unit[3];
  // Brings each column of the local matrix to length 1, where CreateRO hands on the object matrix
  // unchanged.
  for (int c = 0; c < 3; ++c) {
    const float l = ColumnLength(local, c);
    unit[c] = l != 0.0f ? 1.0f / l : 1.0f;
  }
  ScaleColumns(local, unit);
  ro->localMatrix = local;
  ro->boxMin = object->boxMin;
  ro->boxMax = object->boxMax;
  const UINT n = UINT(object->vertices.size());
  ro->vertexCount = n;
  MorpherClass* morpher = ro->GetMorpher();
  auto uv2 = [&](size_t i) {
    return object->secondUV && i < object->secondUV->size() ? (*object->secondUV)[i] : CMTexCoord{0, 0};
  };

  if (flags & CMB_MORPH_RESULT) {
    ro->SetFlags(RO_MORPHRESULT);
    // Position, weight, normal and one coordinate pair are 9 floats or 36 bytes; the second pair
    // makes it 11 floats or 44 bytes.
    const UINT stride = twoSets ? 44 : 36;
    void* data = nullptr;
    if (IDirect3DVertexBuffer9* vb =
            MorphBuffer(n, stride, twoSets ? FVF_MORPH_RESULT2 : FVF_MORPH_RESULT, object->name, data)) {
      auto* out = static_cast<float*>(data);
      for (UINT i = 0; i < n; ++i, out += stride / 4) {
        const D3DVERTEX& v = object->vertices[i];
        const float row[11] = {v.x - object->matrix._41, v.y - object->matrix._42, v.z - object->matrix._43, 1.0f,
                               v.nx, v.ny, v.nz, v.tu, -v.tv, uv2(i).u, -uv2(i).v};
        // The row always holds both pairs; copying only the stride cuts off the second when the
        // format has one.
        std::memcpy(out, row, stride);
      }
      AddMorphStream(morpher, -1, n, "Result", vb, stride);
    }
  } else {
    ro->SetFlags(RO_VERTEXSHADER);
    const std::vector<D3DVERTEXELEMENT9> declaration = MorphDeclaration();
    ro->SetVertexDeclaration(declaration.data());
  }

  int32_t stream = 0;
  auto shapeStream = [&](const CMObjectRecord& source) {
    void* data = nullptr;
    if (IDirect3DVertexBuffer9* vb = MorphBuffer(n, sizeof(MorphVertex), FVF_MORPH_STREAM, source.name, data)) {
      FillShape(static_cast<MorphVertex*>(data), source);
      AddMorphStream(morpher, stream, n, source.name, vb, sizeof(MorphVertex));
    }
    // Counts on even when the buffer could not be made, so the later shapes keep their stream
    // numbers.
    ++stream;
  };
  shapeStream(*object);
  // The object itself is stream 0. Any other object of the tree with the same number of vertices
  // is taken as a further shape, in tree order, and vertex i of one is matched with vertex i of
  // the other.
  for (const CMObjectRecord& other : objects_)
    if (!SameTextUpper(other.name, object->name) && other.vertices.size() == object->vertices.size())
      shapeStream(other);

  {
    // Texture coordinates are the same for all shapes, so they are stored once, under the stream
    // number after the last shape: 8 bytes a vertex, or 16 with two sets.
    const UINT stride = twoSets ? 16 : 8;
    void* data = nullptr;
    if (IDirect3DVertexBuffer9* vb =
            MorphBuffer(n, stride, twoSets ? FVF_MORPH_TEXTURE2 : FVF_MORPH_TEXTURE, object->name, data)) {
      auto* out = static_cast<float*>(data);
      for (UINT i = 0; i < n; ++i, out += stride / 4) {
        const D3DVERTEX& v = object->vertices[i];
        const float row[4] = {v.tu, -v.tv, uv2(i).u, -uv2(i).v};
        std::memcpy(out, row, stride);
      }
      AddMorphStream(morpher, stream, n, object->name, vb, stride);
    }
  }

  builder->SetMaterialProperties(ro, *object, this, reserved);
  morpher->SetModel(fileName_, this);
  ro->primitiveTotal = 0;
  ro->vertexTotal = n;
  ro->vertexDataSize = kMorphVertexDataMarker;
  builder->Release();
  return ro;
}

// Returns null, not an empty list, when no name matches. Entries stand in the order of the tree's
// objects and are not sorted by distance.
std::unique_ptr<LODList> CMTreeClass::GetLODList(const std::string& baseName, uint64_t flags) {
  std::unique_ptr<LODList> list;
  auto append = [&](const std::string& name, float distance) {
    TRenderObject* ro = CreateRO(name, false, flags);
    if (!list) list = std::make_unique<LODList>();
    list->push_back({name, distance, ro});
  };
  // Names are copied: CreateRO may not change the objects' list, but the loop must not
  // depend on that.
  std::vector<std::string> names;
  for (const CMObjectRecord& o : objects_) names.push_back(o.name);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (SameTextUpper(name, baseName)) {
      append(name, 100.0f);
      continue;
    }
    const size_t lod = name.find("_lod_");
    if (lod == std::string::npos || (name + "_lod_").find(baseName) == std::string::npos) continue;
    // The distance is the run of digits after the mark: in "tree_lod_250" the mark is at 4, the
    // digits run from 9 to 12, and the result is 250. Text behind the digits is ignored; a name
    // with no digits is reported and skipped.
    size_t end = lod + 5;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == lod + 5) {
      EngineError("count=0 in lod name: " + name, "mhl");
      continue;
    }
    append(name, float(std::strtod(name.substr(lod + 5, end - lod - 5).c_str(), nullptr)));
  }
  return list;
}
