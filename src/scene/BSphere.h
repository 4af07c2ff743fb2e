#pragma once
// The bounding-sphere tree of a render unit that can be hit: a container whose radius
// covers the unit, with one sphere per sphere shape of its model below it. The spheres
// are units, so they follow the unit's world matrix. Each sphere keeps the part of the
// unit's low-poly mesh that touches it; the clipped meshes are cached beside the model.
#include <cstdint>
#include <string>
#include <vector>

#include "scene/BaseRenderUnit.h"

class CMTreeClass;
class IMeshGeometry;
class TRenderObject;

// {A62FEBD3-CB1D-428F-AD29-683B07A13F62}
constexpr GUID IID_IBoundingSphere2 = {0xA62FEBD3, 0xCB1D, 0x428F, {0xAD, 0x29, 0x68, 0x3B, 0x07, 0xA1, 0x3F, 0x62}};
// {0D296FF2-96D0-486A-8559-49ACE81DB111}
constexpr GUID IID_IBSphereName = {0x0D296FF2, 0x96D0, 0x486A, {0x85, 0x59, 0x49, 0xAC, 0xE8, 0x1D, 0xB1, 0x11}};
// {D88E08FD-3568-476C-BE11-2E49E88F33B5}
constexpr GUID IID_IBSphereLinks = {0xD88E08FD, 0x3568, 0x476C, {0xBE, 0x11, 0x2E, 0x49, 0xE8, 0x8F, 0x33, 0xB5}};
// {DF72EEA1-84B1-47DA-89A5-25EFE49126EC}
constexpr GUID IID_IBSphereBuilder = {0xDF72EEA1, 0x84B1, 0x47DA, {0x89, 0xA5, 0x25, 0xEF, 0xE4, 0x91, 0x26, 0xEC}};

class IBoundingSphere2 : public virtual IEngineObject {
 public:
  virtual float GetWorldRadius() = 0;
  virtual void GetWorldCenter(D3DVECTOR& out) = 0;
  virtual void GetLocalCenter(D3DVECTOR& out) = 0;
  virtual float GetRadius() = 0;
  // Walks the child spheres: FirstChild starts, NextChild gives one per call.
  virtual void FirstChild(int32_t& iterator) = 0;
  virtual bool NextChild(int32_t& iterator, IBoundingSphere2*& sphere) = 0;
  // The sphere's clipped mesh; nullptr when clipping left nothing.
  virtual IMeshGeometry* GetMeshGeometry() = 0;
  virtual void SetMeshGeometry(IMeshGeometry* mesh) = 0;
  virtual void ReleaseMeshGeometry() = 0;
  virtual void Kill() = 0;

 protected:
  ~IBoundingSphere2() = default;
};

class BSphereClass;

class IBSphereName : public virtual IEngineObject {
 public:
  // The sphere name (the unit name is the unit's own).
  virtual void GetSphereName(std::string& out) = 0;

 protected:
  ~IBSphereName() = default;
};

class IBSphereLinks : public virtual IEngineObject {
 public:
  virtual void AddLinkedObject(IEngineObject* object) = 0;
  virtual IEngineObject* GetNothing() = 0;
  virtual bool GetLinkedObject(int32_t index, IEngineObject*& object) = 0;

 protected:
  ~IBSphereLinks() = default;
};

class IBSphereBuilder : public virtual IEngineObject {
 public:
  virtual BSphereClass* AddSphere(const D3DVECTOR& centre, bool show, float radius) = 0;
  virtual void AddSpheresFromCM(CMTreeClass* tree, IMeshGeometry* source, bool show) = 0;
  virtual void SetCenter(const D3DVECTOR& v) = 0;
  virtual void SetRadius(float r) = 0;
  virtual void SetSphereName(const std::string& name) = 0;

 protected:
  ~IBSphereBuilder() = default;
};

class BSphereClass : public TBaseRenderUnit,
                     public IBoundingSphere2,
                     public IBSphereName,
                     public IBSphereLinks,
                     public IBSphereBuilder {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<BSphereClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  bool DiscardBRU() override;
  void RenderSelf() override;
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  void Kill() override { TBaseRenderUnit::Kill(); }
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The nearest container: the sphere itself or an ancestor.
  virtual bool GetContainer(BSphereClass*& container);

  float GetWorldRadius() override { return worldRadius_; }
  void GetWorldCenter(D3DVECTOR& out) override { out = GetPosition(); }
  void GetLocalCenter(D3DVECTOR& out) override;
  float GetRadius() override { return sphereRadius_; }
  void FirstChild(int32_t& iterator) override { iterator = 0; }
  bool NextChild(int32_t& iterator, IBoundingSphere2*& sphere) override;
  IMeshGeometry* GetMeshGeometry() override { return mesh_; }
  void SetMeshGeometry(IMeshGeometry* mesh) override;
  void ReleaseMeshGeometry() override;

  void GetSphereName(std::string& out) override { out = sphereName_; }
  void AddLinkedObject(IEngineObject* object) override;
  IEngineObject* GetNothing() override { return nullptr; }
  bool GetLinkedObject(int32_t index, IEngineObject*& object) override;

  BSphereClass* AddSphere(const D3DVECTOR& centre, bool show, float radius) override;
  void AddSpheresFromCM(CMTreeClass* tree, IMeshGeometry* source, bool show) override;
  // The centre in the parent's space; the world position follows at once.
  void SetCenter(const D3DVECTOR& v) override;
  void SetRadius(float r) override {
    sphereRadius_ = r;
    worldRadius_ = r;
    UnsettleWalk();
  }
  void SetSphereName(const std::string& name) override { sphereName_ = name; }
  const std::string& GetSphereName() const { return sphereName_; }

  // The low-poly display of the sphere's mesh: colour mode 0 tints each mesh, any other
  // draws it white.
  void BuildDebugObject(int32_t colorMode);
  TRenderObject* DebugObject() const { return debugObject_; }
  bool ShowLowPoly() const { return showLowPoly_; }

  // Live spheres (containers included).
  static int32_t LiveCount();
  // The global low-poly display flag spheres copy when they start.
  static bool& ShowLowPolyFlag();

 protected:
  friend class TBaseRenderUnit;
  BSphereClass() = default;
  // The "fx_testsphere" effect on this sphere: white when it has a mesh, green without.
  void SpawnTestSphere();

  std::string sphereName_;
  float sphereRadius_ = 0;
  float worldRadius_ = 0;
  // The largest axis length of the world matrix and the world's number it was measured
  // from (none yet: the largest number).
  float worldScale_ = 0;
  uint64_t scaleFromWorld_ = ~0ull;
  IMeshGeometry* mesh_ = nullptr;
  std::vector<IEngineObject*>* linked_ = nullptr;
  TRenderObject* debugObject_ = nullptr;
  int32_t debugVertexCount_ = 0;
  bool showLowPoly_ = false;
  bool counted_ = false;
};

class BSpheresContainerClass : public BSphereClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<BSpheresContainerClass>; }
  void Init(TBaseRenderUnit* parent) override;
  // Covers the parent's bounding box, then transforms as a sphere.
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  // Each hears when the other goes.
  void OnAdded(TBaseRenderUnit* parent) override;
  // The sphere tree is never ticked.
  void MakeTicks(float) override {}
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override;
  bool GetContainer(BSphereClass*& container) override {
    container = this;
    return true;
  }

 protected:
  friend class TBaseRenderUnit;
  BSpheresContainerClass() = default;
};

// Segment against a sphere in the sphere's parent space. It does not check that the
// nearest point of the line lies between a and b (the collision test does).
class BSSectionIntersectionDetectorClass {
 public:
  bool IsSectionIntersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point, BSphereClass* sphere) const;
};

// Writes the meshes of a container's spheres as one model file.
class BSGeometryExporterClass {
 public:
  // False (the reason in `error`) when the file could not be written; a previous file
  // is then left as it was.
  bool Export(BSphereClass* container, const std::string& fileName, std::string* error = nullptr);
};

struct CMObjectRecord;

// Fills the meshes of a container's spheres, from the cache file when it is as new as
// the model, else by clipping the unit's low-poly mesh and writing the cache.
class BSMeshBuilderClass : public TEngineObject {
 public:
  BSMeshBuilderClass() = default;
  void SetSourceDate(int64_t date) { sourceDate_ = date; }
  void SetCacheFile(const std::string& name) { cacheFile_ = name; }
  void Build(BSphereClass* container, IMeshGeometry* source);

  // Clippings of one sphere done in this process (a cache that works does none).
  static int64_t ClipCount();

 protected:
  ~BSMeshBuilderClass() override = default;

 private:
  bool TryCache(BSphereClass* container);
  void Clip(BSphereClass* sphere, IMeshGeometry* source);
  // Whether every position of a cached mesh is finite.
  static bool FiniteCorners(const CMObjectRecord& object);
  // Triangles of the source with a corner at no finite place.
  static int64_t NonFiniteTriangles(IMeshGeometry* source);
  // The cache may be written and deleted only inside the data folder.
  bool CacheInsideData() const;
  void DeleteCache() const;

  std::string cacheFile_;
  int64_t sourceDate_ = -1;
};
