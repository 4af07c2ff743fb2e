/*
 * Implements the tree of collision spheres: a container holds child spheres, and each may own the
 * part of a source mesh that touches it. AddSpheresFromCM creates the children from the model's
 * shapes, then BSMeshBuilderClass fills their meshes, either from a cache file beside the model or
 * by clipping the source with the segment test and exporting the result as the new cache. A null
 * mesh means that a sphere has no triangles, and clipping and cache loading both keep to that. The
 * drawing code serves only the low-poly debug view.
 */
#include "scene/BSphere.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "core/Core.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "core/VectorOps.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/CM_Builders.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "scene/FXBase.h"
#include "scene/MeshGeometry.h"
#include "scene/RenderList.h"

using namespace vecops;

namespace {

std::atomic<int32_t> g_liveSpheres{0};
// Counts Clip calls, so a build answered from the cache leaves it unchanged.
std::atomic<int64_t> g_clipCount{0};


const BSSectionIntersectionDetectorClass g_sectionDetector;

bool FinitePoint(const D3DVECTOR& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Gives null for a null mesh and for any IMeshGeometry whose object is not a MeshGeometryClass;
// callers treat both as no mesh.
MeshGeometryClass* AsMesh(IMeshGeometry* mesh) {
  return mesh ? dynamic_cast<MeshGeometryClass*>(mesh->GetSelf()) : nullptr;
}

}  // namespace

int32_t BSphereClass::LiveCount() { return g_liveSpheres.load(); }
bool& BSphereClass::ShowLowPolyFlag() { return LowPolySwitch; }
int64_t BSMeshBuilderClass::ClipCount() { return g_clipCount.load(); }

// Each interface is a separate base with its own address inside the object, so the pointer is cast
// to that base before it is stored as void*. Other ids, and a null out, go to the base class.
HRESULT BSphereClass::QueryInterface(REFIID iid, void** out) {
  if (out) {
    if (iid == IID_IBoundingSphere2) {
      *out = static_cast<IBoundingSphere2*>(this);
      return S_OK;
    }
    if (iid == IID_IBSphereName) {
      *out = static_cast<IBSphereName*>(this);
      return S_OK;
    }
    if (iid == IID_IBSphereLinks) {
      *out = static_cast<IBSphereLinks*>(this);
      return S_OK;
    }
    if (iid == IID_IBSphereBuilder) {
      *out = static_cast<IBSphereBuilder*>(this);
      return S_OK;
    }
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

// May run more than once on the same object: the mesh is made only if absent, and counted_ keeps
// the sphere from being counted twice. The low-poly switch is read here, so changing it later does
// not reach spheres already initialised.
void BSphereClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  showLowPoly_ = LowPolySwitch;
  if (!mesh_) mesh_ = new MeshGeometryClass(this, GetDebugName());
  if (!counted_) {
    counted_ = true;
    ++g_liveSpheres;
  }
}

void BSphereClass::Free() {
  if (mesh_) {
    IMeshGeometry* mesh = mesh_;
    // Cleared before the mesh is freed, so nothing that runs during that Free can reach the mesh
    // through this sphere.
    mesh_ = nullptr;
    mesh->GetSelf()->Free();
  }
  if (debugObject_) {
    debugObject_->Free();
    debugObject_ = nullptr;
  }
  // Deletes the list alone; the linked objects belong to others.
  delete linked_;
  linked_ = nullptr;
  if (counted_) {
    counted_ = false;
    --g_liveSpheres;
  }
  TBaseRenderUnit::Free();
}

bool BSphereClass::DiscardBRU() {
  delete linked_;
  linked_ = nullptr;
  return TBaseRenderUnit::DiscardBRU();
}

void BSphereClass::SmartTransform(const D3DMATRIX* parentWorld) {
  TBaseRenderUnit::SmartTransform(parentWorld);
  // The world's largest axis is measured again only when the world matrix was written.
  if (scaleFromWorld_ != WorldVersion()) {
    const D3DMATRIX& w = GetWorldMatrix();
    float largest = 0;
    // Takes the longest of the three columns. An unrotated world matrix scaling by 2, 3 and 1
    // gives 3, so a sphere of radius 5 gets a world radius of 15.
    for (int c = 0; c < 3; ++c)
      largest = std::max(largest, std::sqrt(w.m[0][c] * w.m[0][c] + w.m[1][c] * w.m[1][c] + w.m[2][c] * w.m[2][c]));
    worldScale_ = largest;
    scaleFromWorld_ = WorldVersion();
  }
  // Done on every call, outside the version test, because sphereRadius_ can change while the world
  // matrix does not.
  worldRadius_ = sphereRadius_ * worldScale_;
}

// The base class makes the unit, and the sphere's own data is added only if the result is a
// BSphereClass.
TBaseRenderUnit* BSphereClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* sphere = dynamic_cast<BSphereClass*>(copy)) {
    sphere->sphereRadius_ = sphereRadius_;
    sphere->worldRadius_ = worldRadius_;
    sphere->sphereName_ = sphereName_;
    sphere->showLowPoly_ = showLowPoly_;
    // Stays null when this sphere has no mesh, so that a sphere emptied by clipping is copied as
    // empty.
    IMeshGeometry* own = nullptr;
    if (MeshGeometryClass* mesh = AsMesh(mesh_)) own = mesh->CreateCopyFor(sphere);
    // The copy's fresh empty mesh is replaced by the copy of ours (or dropped).
    if (sphere->mesh_) {
      IMeshGeometry* fresh = sphere->mesh_;
      sphere->mesh_ = nullptr;
      fresh->GetSelf()->Free();
    }
    sphere->mesh_ = own;
    if (debugObject_) sphere->BuildDebugObject(0);
  }
  return copy;
}

// Never writes container itself: it asks the spheres above this one, nearest first, so the answer
// has to come from an override in a derived class. Running out of parents is reported as an error
// and gives false.
bool BSphereClass::GetContainer(BSphereClass*& container) {
  try {
    for (TBaseRenderUnit* p = Parent();; p = p->Parent()) {
      if (!p) {
        EngineError(plat::Utf8ToCp1251("BSphereClass.GetContainer: par=nil; БЫТЬ ТАКОГО НЕ МОЖЕТ!!!, ") + GetDebugName(),
                    "mhl");
        return false;
      }
      if (auto* sphere = dynamic_cast<BSphereClass*>(p))
        if (sphere->GetContainer(container)) return true;
    }
  } catch (...) {
    EngineError("BSphereClass.GetContainer: AV: " + GetDebugName(), "mhl");
  }
  return false;
}

void BSphereClass::GetLocalCenter(D3DVECTOR& out) {
  const D3DMATRIX& m = GetLocalMatrix();
  out = {m._41, m._42, m._43};
}

// Advances the iterator past whatever it examines, so the next call resumes behind the sphere
// returned. The exact type comparison skips children of classes derived from BSphereClass as well
// as effects such as the test sphere. On false, sphere keeps its old value.
bool BSphereClass::NextChild(int32_t& iterator, IBoundingSphere2*& sphere) {
  TBaseRenderUnit* child = nullptr;
  while (GetChild(iterator, child)) {
    ++iterator;
    if (child && typeid(*static_cast<TEngineObject*>(child)) == typeid(BSphereClass)) {
      sphere = static_cast<BSphereClass*>(child);
      return true;
    }
  }
  return false;
}

// Takes over the mesh and releases the previous one. Storing the mesh already held is refused,
// because the release would hit the very object being kept; GetSelf is compared since interface
// pointers to one object can differ.
void BSphereClass::SetMeshGeometry(IMeshGeometry* mesh) {
  if (mesh_ && mesh && mesh_->GetSelf() == mesh->GetSelf()) {
    EngineError("BSphereClass.SetMeshGeometry: fMeshGeometry.GetSelf = _fMesh.GetSelf", "mhl");
    return;
  }
  if (mesh_) mesh_->Release();
  mesh_ = mesh;
}

void BSphereClass::ReleaseMeshGeometry() {
  if (mesh_) mesh_->Release();
  mesh_ = nullptr;
}

// The list is created on first use. Pointers are kept in the order added, duplicates included, and
// are not owned.
void BSphereClass::AddLinkedObject(IEngineObject* object) {
  if (!linked_) linked_ = new std::vector<IEngineObject*>();
  linked_->push_back(object);
}

// An index out of range returns false and leaves object unchanged, so callers can count up from 0
// until it fails.
bool BSphereClass::GetLinkedObject(int32_t index, IEngineObject*& object) {
  if (!linked_ || index < 0 || size_t(index) >= linked_->size()) return false;
  object = (*linked_)[size_t(index)];
  return true;
}

void BSphereClass::SetCenter(const D3DVECTOR& v) {
  // Works on a copy of the local matrix so that rotation and scale survive; only the translation,
  // which GetLocalCenter reads back, is replaced.
  D3DMATRIX m = GetLocalMatrix();
  m._41 = v.x;
  m._42 = v.y;
  m._43 = v.z;
  SetLocalMatrix(m);
  SetWorldPosition(v);
}

void BSphereClass::SpawnTestSphere() {
  TBaseRenderUnit* templ = FindFXTemplate("fx_testsphere", nullptr);
  if (!templ) return;
  TBaseRenderUnit* fx = templ->CreateCopy(templ->GetClass(), this);
  if (!fx) return;
  FXDescrStruct d;
  d.SphereBRU = this;
  d.SphereRadius = sphereRadius_;
  d.SphereScale = 1.0f;
  // White with a mesh, green without one. A sphere shown straight from AddSphere still has the
  // mesh made by Init.
  d.SphereColor = mesh_ ? 0xFFFFFFu : 0x00FF00u;
  fx->SetFromDescStruct(&d);
  AddChild(fx);
}

BSphereClass* BSphereClass::AddSphere(const D3DVECTOR& centre, bool show, float radius) {
  auto* sphere = CreateUnit<BSphereClass>(this);
  sphere->SetCenter(centre);
  sphere->SetRadius(radius);
  sphere->TBaseRenderUnit::SetName("bs_" + ObjToHex(sphere));
  AddChild(sphere);
  if (show) sphere->SpawnTestSphere();
  return sphere;
}

// The children are created and named first, because the builder clips once per child and finds
// cached meshes by sphere name. Debug objects come last, since they are made from the finished
// meshes.
void BSphereClass::AddSpheresFromCM(CMTreeClass* tree, IMeshGeometry* source, bool show) {
  if (!tree) return;
  for (const CMShapeRecord& shape : tree->Shapes()) {
    BSphereClass* sphere = AddSphere(shape.center, show, shape.radius);
    sphere->SetSphereName(shape.name);
  }
  if (source) {
    auto* builder = new BSMeshBuilderClass();
    builder->SetSourceDate(tree->GetFileDate());
    // The cache lies beside the model with a 2 appended: "ship.cm" gives "ship.cm2". The model's
    // date decides whether that cache still matches.
    builder->SetCacheFile(tree->GetFileName() + "2");
    builder->Build(this, source);
    builder->Free();
  }
  if (show) SpawnTestSphere();
  if (showLowPoly_) {
    BuildDebugObject(0x00FF00);
    int32_t it = 0;
    IBoundingSphere2* child = nullptr;
    FirstChild(it);
    while (NextChild(it, child)) static_cast<BSphereClass*>(child->GetSelf())->BuildDebugObject(0);
  }
}

// Replaces any earlier debug object. A sphere without vertices or indices ends up with none, and
// RenderSelf then draws nothing.
void BSphereClass::BuildDebugObject(int32_t colorMode) {
  if (debugObject_) {
    debugObject_->Free();
    debugObject_ = nullptr;
  }
  debugVertexCount_ = 0;
  if (!mesh_ || mesh_->GetVertexCount() == 0 || mesh_->GetIndexCount() == 0) return;
  SetFlags(BRU_OPAQUE);
  debugObject_ = new TRenderObject;
  debugObject_->CreateWithGeometry(D3DPOOL_DEFAULT, 0x10015, 0, 0, 0, 0, 0);
  MeshGeometryArrays arrays;
  // World positions go into the buffer because RenderSelf draws with an identity world matrix.
  mesh_->GetWorldArrays(arrays.positions, arrays.normals, arrays.indexCount, arrays.indices);
  arrays.vertexCount = mesh_->GetVertexCount();
  ROMeshGeometyFactory factory;
  if (colorMode != 0) factory.SetColorMode(colorMode);
  factory.Build(debugObject_, arrays);
  debugVertexCount_ = arrays.vertexCount;
}

void BSphereClass::RenderInList(int16_t layer, int32_t pass) {
  if (!showLowPoly_) {
    EngineError("BSphereClass.RenderInList: bShowLowpoly", "mhl");
    return;
  }
  TBaseRenderUnit::RenderInList(layer, pass);
}

void BSphereClass::CollectFramePasses(FramePassLists& lists) {
  if (showLowPoly_) return TBaseRenderUnit::CollectFramePasses(lists);
  // Refused in every pass, as each pass's walk refuses it.
  for (RenderListClass& list : lists.pass) list.Add(this, RL_VISIT);
}

void BSphereClass::RenderSelf() {
  if (!debugObject_) return;
  D3DMATRIX identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &identity);
  SetupLights(2);
  SetRenderStates();
  // The buffer was sized for debugVertexCount_ vertices, so it is refilled only while the mesh
  // still has that many; otherwise the earlier contents are drawn.
  if (mesh_ && mesh_->GetVertexCount() == debugVertexCount_ && debugVertexCount_ > 0) {
    const D3DVECTOR *positions = nullptr, *normals = nullptr;
    const uint32_t* indices = nullptr;
    int32_t indexCount = 0;
    mesh_->GetWorldArrays(positions, normals, indexCount, indices);
    void* data = nullptr;
    if (positions && normals &&
        SUCCEEDED(debugObject_->LockVB(data, 0, UINT(debugVertexCount_), 0)) && data) {
      auto* out = static_cast<float*>(data);
      // Six floats per vertex: the position, then the normal.
      for (int32_t i = 0; i < debugVertexCount_; ++i, out += 6) {
        out[0] = positions[i].x;
        out[1] = positions[i].y;
        out[2] = positions[i].z;
        out[3] = normals[i].x;
        out[4] = normals[i].y;
        out[5] = normals[i].z;
      }
      debugObject_->UnlockVB();
    }
  }
  debugObject_->Draw();
  RestoreRenderStates();
}

// ---------------------------------------------------------------- container

void BSpheresContainerClass::Init(TBaseRenderUnit* parent) {
  BSphereClass::Init(parent);
  // TryCache looks the container up under this fixed name, and Export writes a container without
  // children under its sphere name, so the two must agree.
  sphereName_ = "main_sphere";
  TBaseRenderUnit::SetName((parent ? parent->GetName() : std::string("NO_PARENT")) + ".BSC_" + ObjToHex(this));
}

void BSpheresContainerClass::SmartTransform(const D3DMATRIX* parentWorld) {
  if (TBaseRenderUnit* parent = Parent()) {
    const D3DVECTOR& hi = parent->GetBoxMax();
    const D3DVECTOR& lo = parent->GetBoxMin();
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    // Half the diagonal of the parent's box, replacing any radius set before: a box of 2 by 4 by 4
    // gives 3. It must precede the base call, which turns this radius into the world radius.
    sphereRadius_ = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  BSphereClass::SmartTransform(parentWorld);
}

void BSpheresContainerClass::OnAdded(TBaseRenderUnit* parent) {
  if (parent) Link(parent);
  BSphereClass::OnAdded(parent);
}

void BSpheresContainerClass::RenderInList(int16_t layer, int32_t pass) {
  // With the debug view off the container skips quietly, whereas a plain sphere reports an error.
  if (showLowPoly_) BSphereClass::RenderInList(layer, pass);
}

void BSpheresContainerClass::CollectFramePasses(FramePassLists& lists) {
  // When the view is off nothing is collected, neither the container nor anything below it.
  if (showLowPoly_) BSphereClass::CollectFramePasses(lists);
}

// ---------------------------------------------------------------- segment against sphere

bool BSSectionIntersectionDetectorClass::IsSectionIntersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point,
                                                            BSphereClass* sphere) const {
  // The centre is the translation of the sphere's local matrix, so a and b must be given in the
  // space of the sphere's parent.
  D3DVECTOR c;
  sphere->GetLocalCenter(c);
  const float r = sphere->GetRadius();
  const D3DVECTOR d = Sub(b, a);
  const float len = Len(d);
  // A segment this short has no usable direction and never counts as a hit.
  if (len <= 1e-6f) return false;
  // Points from b back to a, so the offset added at the end gives the crossing nearer to a.
  const D3DVECTOR u = {-d.x / len, -d.y / len, -d.z / len};
  if (Len(Sub(a, c)) < r) {
    point = a;
    return true;
  }
  if (Len(Sub(b, c)) < r) {
    point = b;
    return true;
  }
  float t = 0;
  D3DVECTOR q;
  ClosestPointOnLine(a, b, c, t, q);
  const float h = Len(Sub(q, c));
  if (h > r) return false;
  const float near = r * 1.4142135623730951f;
  // If both ends are at least r times the square root of 2 away and the closest point lies between
  // them, they span at least 90 degrees seen from the centre. A positive dot product therefore
  // means the sphere lies beyond one end. With r 1 and the centre at 0, ends at x 2 and 3 give 6,
  // no hit; ends at -2 and 2 give -4, and the point found is x -1.
  if (Dot(Sub(a, c), Sub(b, c)) > 0 && Len(Sub(a, c)) >= near && Len(Sub(b, c)) >= near) return false;
  // The max keeps rounding from putting a negative number under the root when the line only
  // touches the sphere.
  const float s = std::sqrt(std::max(0.0f, r * r - h * h));
  point = {q.x + u.x * s, q.y + u.y * s, q.z + u.z * s};
  return true;
}

// ---------------------------------------------------------------- export

bool BSGeometryExporterClass::Export(BSphereClass* container, const std::string& fileName, std::string* error) {
  CMSceneClass* scene = CMSceneClass::Create();
  auto add = [&](BSphereClass* sphere) {
    CMGeomObjClass* object = CMGeomObjClass::Create(scene->GetStrings());
    object->SetNames(sphere->GetSphereName(), "", "");
    if (IMeshGeometry* mesh = sphere->GetMeshGeometry()) {
      const D3DVECTOR *positions = nullptr, *normals = nullptr;
      const uint32_t* indices = nullptr;
      int32_t indexCount = 0;
      mesh->GetLocalArrays(positions, normals, indexCount, indices);
      const int32_t vertexCount = positions && normals ? mesh->GetVertexCount() : 0;
      object->SetVertices(vertexCount);
      for (int32_t i = 0; i < vertexCount; ++i) object->SetVertex(i, positions[i], 0, 0, normals[i]);
      const int32_t n = indices ? indexCount : 0;
      object->SetIndices(n);
      for (int32_t i = 0; i < n; ++i) object->SetIndex(i, indices[i]);
    } else {
      // A sphere without a mesh is still written, as an empty object, because TryCache rejects a
      // cache in which any sphere's name is missing.
      object->SetVertices(0);
      object->SetIndices(0);
    }
    scene->AddGeomObj(object);
  };
  int32_t it = 0;
  IBoundingSphere2* child = nullptr;
  bool any = false;
  container->FirstChild(it);
  while (container->NextChild(it, child)) {
    any = true;
    add(static_cast<BSphereClass*>(child->GetSelf()));
  }
  if (!any) add(container);
  // Written beside the target and renamed into place: a failed write leaves no half file.
  const std::string image = scene->BuildImage();
  scene->Free();
  std::string why;
  if (plat::WriteFileAtomic(fileName, image, &why)) return true;
  if (error) *error = why;
  return false;
}

// ---------------------------------------------------------------- mesh builder

bool BSMeshBuilderClass::CacheInsideData() const {
  const std::string root = DataPath.empty() ? std::string(".") : DataPath;
  return !cacheFile_.empty() && plat::IsInsideFolder(root, cacheFile_);
}

void BSMeshBuilderClass::DeleteCache() const {
  if (!CacheInsideData()) return;
  ::unlink(plat::ResolvePath(cacheFile_).c_str());
}

// Ends early when TryCache has filled the meshes. Otherwise every child is clipped from the
// source, or the container itself if it has none. Trouble with writing the cache is only logged:
// the clipped meshes stay in use.
void BSMeshBuilderClass::Build(BSphereClass* container, IMeshGeometry* source) {
  if (!container) return;
  if (TryCache(container)) return;
  int32_t it = 0;
  IBoundingSphere2* child = nullptr;
  bool any = false;
  container->FirstChild(it);
  while (container->NextChild(it, child)) {
    any = true;
    Clip(static_cast<BSphereClass*>(child->GetSelf()), source);
  }
  if (!any) Clip(container, source);
  if (const int64_t broken = NonFiniteTriangles(source))
    FXLog("BSMeshBuilderClass.Build: \"" + cacheFile_ + "\": " + std::to_string(broken) +
          " triangle(s) with a non-finite corner left out of the collision mesh");

  if (!CacheInsideData()) {
    WriteErrLog("BSMeshBuilderClass.Build: cache \"" + cacheFile_ + "\" is outside the data folder; not written");
    return;
  }
  std::string why;
  BSGeometryExporterClass exporter;
  if (!exporter.Export(container, cacheFile_, &why)) {
    // An old cache must not outlive a failed rewrite: next run clips again.
    DeleteCache();
    WriteErrLog("BSMeshBuilderClass.Build: cache \"" + cacheFile_ + "\" not written: " + why);
    return;
  }
  // The date says the cache is complete and as new as the model: stamped last.
  struct timespec times[2];
  // The file gets the model's date, not the time of writing. A cache made at 5000 for a model
  // dated 1000 is stamped 1000; once the model is saved at 6000 the dates differ and the cache is
  // rebuilt. A cache left unstamped by an interrupted run fails the same comparison.
  times[0].tv_sec = time_t(sourceDate_);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, plat::ResolvePath(cacheFile_).c_str(), times, 0) != 0) {
    DeleteCache();
    WriteErrLog("BSMeshBuilderClass.Build: cache \"" + cacheFile_ + "\" could not be dated; removed");
  }
}

// Returns true only when the meshes have been taken from the cache; on false, Build clips again.
bool BSMeshBuilderClass::TryCache(BSphereClass* container) {
  if (cacheFile_.empty() || !plat::FileExists(cacheFile_)) return false;
  CMTreeClass* tree = CMTreeClass::Create();
  std::string why;
  if (!tree->LoadFromFileQuiet(cacheFile_, why)) {
    // A broken cache is as good as none: it is made again.
    tree->Free();
    WriteErrLog("BSMeshBuilderClass.Build: cache \"" + cacheFile_ + "\" unreadable (" + why + "); rebuilt");
    DeleteCache();
    return false;
  }
  // Any difference counts, older or newer. The outdated file is left in place, since Build is
  // about to replace it.
  if (tree->GetFileDate() != sourceDate_) {
    tree->Free();
    return false;
  }
  // Every mesh is checked before any is taken: a cache is used whole or not at all.
  auto loadInto = [&](BSphereClass* sphere, const std::string& name) -> bool {
    IMeshGeometry* mesh = sphere->GetMeshGeometry();
    // The second pass calls LoadFromCM without a null test, so a sphere that lost its mesh gets a
    // new one here.
    if (!mesh) {
      mesh = new MeshGeometryClass(sphere, sphere->GetDebugName());
      sphere->SetMeshGeometry(mesh);
    }
    const CMObjectRecord* object = nullptr;
    if (!tree->GetObjectByName(name, object) || !object) return false;
    if (!FiniteCorners(*object)) {
      FXLog("BSMeshBuilderClass.Build: cache \"" + cacheFile_ + "\": \"" + name +
            "\" has non-finite positions; rebuilt");
      return false;
    }
    // An index at or past the vertex count would read outside the vertex array, so it rejects the
    // whole cache. The material index lists are separate and are checked the same way.
    for (uint32_t index : object->indices)
      if (index >= object->vertices.size()) return false;
    if (object->materials)
      for (const CMMaterialRecord& m : *object->materials)
        for (uint32_t index : m.indices)
          if (index >= object->vertices.size()) return false;
    return true;
  };
  std::vector<BSphereClass*> children;
  int32_t it = 0;
  IBoundingSphere2* child = nullptr;
  container->FirstChild(it);
  while (container->NextChild(it, child)) children.push_back(static_cast<BSphereClass*>(child->GetSelf()));

  bool complete = true;
  const CMObjectRecord* main = nullptr;
  const bool hasMain = tree->GetObjectByName("main_sphere", main) && main;
  if (hasMain && !loadInto(container, "main_sphere")) complete = false;
  for (BSphereClass* sphere : children)
    if (complete && !loadInto(sphere, sphere->GetSphereName())) complete = false;
  if (!complete) {
    tree->Free();
    DeleteCache();
    return false;
  }
  // A sphere that clipping left empty has no mesh, so a cached run hits what a clipping
  // run hits.
  auto take = [&](BSphereClass* sphere, const std::string& name, bool dropWhenEmpty) {
    if (sphere->GetMeshGeometry()->LoadFromCM(name, *tree) != 0 && dropWhenEmpty) sphere->ReleaseMeshGeometry();
  };
  // A container with children is never clipped, so it keeps its mesh even if the cached one is
  // empty; only a childless one follows the rule for clipped spheres.
  if (hasMain) take(container, "main_sphere", children.empty());
  for (BSphereClass* sphere : children) take(sphere, sphere->GetSphereName(), true);
  tree->Free();
  return true;
}

// Counts for the log message only; Clip does the leaving out. Indices past the vertex list are not
// counted here, though Clip drops those triangles too.
int64_t BSMeshBuilderClass::NonFiniteTriangles(IMeshGeometry* source) {
  const MeshGeometryClass* mesh = AsMesh(source);
  if (!mesh) return 0;
  const std::vector<uint32_t>& indices = mesh->Indices();
  const std::vector<D3DVECTOR>& positions = mesh->LocalPositions();
  int64_t broken = 0;
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    bool finite = true;
    for (size_t k = i; k < i + 3; ++k)
      if (indices[k] < positions.size() && !FinitePoint(positions[indices[k]])) finite = false;
    if (!finite) ++broken;
  }
  return broken;
}

// Looks at all vertices, even ones no triangle uses, and only at positions, not normals. An empty
// object passes.
bool BSMeshBuilderClass::FiniteCorners(const CMObjectRecord& object) {
  for (const D3DVERTEX& v : object.vertices)
    if (!FinitePoint({v.x, v.y, v.z})) return false;
  return true;
}

// Gives the sphere a copy of the source reduced to the triangles that have an edge meeting the
// sphere. A source that is not a MeshGeometryClass leaves the sphere without a mesh.
void BSMeshBuilderClass::Clip(BSphereClass* sphere, IMeshGeometry* source) {
  ++g_clipCount;
  MeshGeometryClass* from = AsMesh(source);
  if (!from) {
    sphere->ReleaseMeshGeometry();
    return;
  }
  MeshGeometryClass* mesh = from->CreateCopyFor(sphere);
  // The sphere owns the copy from here on, so the exits below release it through the sphere and
  // must not free it again.
  sphere->SetMeshGeometry(mesh);
  D3DVECTOR c;
  sphere->GetLocalCenter(c);
  std::vector<uint32_t>& indices = mesh->MutableIndices();
  const std::vector<D3DVECTOR>& positions = mesh->MutableLocalPositions();
  const size_t vertexCount = positions.size();
  bool kept = false;
  // Whole triangles only: a trailing partial triangle is never read.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    bool hit = false;
    // Corners are tested against the vertex count before any position is read; a triangle with a
    // bad index leaves hit false and is dropped.
    const size_t corner[3] = {indices[i], indices[i + 1], indices[i + 2]};
    if (corner[0] < vertexCount && corner[1] < vertexCount && corner[2] < vertexCount) {
      // A corner at no place passes every sphere's test: such a triangle is left out.
      const bool finite = FinitePoint(positions[corner[0]]) && FinitePoint(positions[corner[1]]) &&
                          FinitePoint(positions[corner[2]]);
      D3DVECTOR point;
      for (int e = 0; e < 3 && finite && !hit; ++e)
        hit = g_sectionDetector.IsSectionIntersect(positions[corner[e]], positions[corner[(e + 1) % 3]], point, sphere);
    }
    if (hit) {
      kept = true;
    } else {
      // Marked rather than erased, so the loop keeps its step of three and the vector is not
      // shifted for each loss; Collapse then works from the marks.
      indices[i] = indices[i + 1] = indices[i + 2] = kDroppedIndex;
    }
  }
  // Cuts off the partial triangle the loop never judged: 7 indices become 6.
  indices.resize(indices.size() - indices.size() % 3);
  if (!kept) {
    sphere->ReleaseMeshGeometry();
    return;
  }
  mesh->Collapse();
  std::vector<D3DVECTOR>& local = mesh->MutableLocalPositions();
  std::vector<D3DVECTOR>& world = mesh->MutableWorldPositions();
  // The positions are still in the source's space, so they are kept as world positions before the
  // centre is subtracted for the local ones. With the centre at (10, 0, 0), a vertex at (12, 1, 0)
  // keeps that world position and gets (2, 1, 0) as local. Swapping these two steps would shift
  // both sets.
  world = local;
  for (D3DVECTOR& p : local) p = Sub(p, c);
}
