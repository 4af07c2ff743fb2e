#pragma once
// Collision detection: each tick a moving unit sweeps its position along twice the way it
// moved in the last frame and tests that segment against the bounding-sphere trees of the
// other units; for large targets, also against the triangles of the sphere it hit.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"

class BSphereClass;
class IDynamicTargetPosition;
class IMeshGeometry;
class TBaseRenderUnit;

// {8DC748E3-11E4-4DB3-905A-4B9FB2B947F4}
constexpr GUID IID_IBRUCollisionInfo = {0x8DC748E3, 0x11E4, 0x4DB3, {0x90, 0x5A, 0x4B, 0x9F, 0xB2, 0xB9, 0x47, 0xF4}};
// {A496A019-06C8-41E6-B1E6-C4AD895A82F7}
constexpr GUID IID_IColliseDetect = {0xA496A019, 0x06C8, 0x41E6, {0xB1, 0xE6, 0xC4, 0xAD, 0x89, 0x5A, 0x82, 0xF7}};

// The physics kind a detector never tests.
constexpr int32_t kPhKindFieldNsc = 128;
// A physics unit at most this fast is resting.
constexpr float kRestingSpeed = 1e-4f;
// Targets at least this large are confirmed by their triangles.
constexpr float kTriangleTestRadius = 100.0f;

class IBRUCollisionInfo : public virtual IEngineObject {
 public:
  virtual void GetContactPoint(D3DVECTOR& out) = 0;
  virtual void GetTarget(TBaseRenderUnit*& out) = 0;
  virtual void GetNormal(D3DVECTOR& out) = 0;

 protected:
  ~IBRUCollisionInfo() = default;
};

// What a unit is told of a collision: the other unit, the contact point and the normal.
class CollisionInformatorClass : public ClamClass, public IBRUCollisionInfo {
 public:
  CollisionInformatorClass(IEngineObject* carrier, TBaseRenderUnit* other, const D3DVECTOR& contact,
                           const D3DVECTOR& normal);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void CarrierLost() override { DropTarget(); }
  void Free() override;

  void GetContactPoint(D3DVECTOR& out) override { out = contact_; }
  void GetTarget(TBaseRenderUnit*& out) override;
  void GetNormal(D3DVECTOR& out) override { out = normal_; }

 protected:
  ~CollisionInformatorClass() override = default;

 private:
  void DropTarget();
  IDynamicTargetPosition* target_ = nullptr;
  D3DVECTOR contact_{}, normal_{};
};

// One collision record.
class CollDataClass : public TEngineObject {
 public:
  // The normal is stored reversed and of unit length, or (1, 0, 0) when it has none.
  static CollDataClass* Create(TBaseRenderUnit* target, const D3DVECTOR& end, const D3DVECTOR& start,
                               const D3DVECTOR& normal, const D3DVECTOR* contact);

  void Free() override;

  IDynamicTargetPosition* GetTarget() const { return target_; }
  // The followed unit; nullptr once it has gone.
  TBaseRenderUnit* GetTargetUnit() const;
  // Nullptr after a reported fault (no target unit).
  IBRUCollisionInfo* CreateInformator(IEngineObject* carrier);
  void ComputeLocalContact();

  D3DVECTOR start{}, end{}, offset{}, contact{}, localContact{}, normal{};
  float distance = 0;

  // Live records and detectors.
  static int32_t LiveCount();

 protected:
  CollDataClass() = default;
  ~CollDataClass() override = default;

 private:
  IDynamicTargetPosition* target_ = nullptr;
};

// A triangle set tested against one segment.
class ColliseDetectorTriangles {
 public:
  ColliseDetectorTriangles(const D3DVECTOR* positions, float tmax, float tmin, int32_t indexCount,
                           const uint32_t* indices, const D3DVECTOR* normals)
      : positions_(positions), normals_(normals), indices_(indices), indexCount_(indexCount), tmin_(tmin),
        tmax_(tmax) {}
  // The nearest front face the segment o + d t (t in [tmin, tmax]) crosses.
  bool IntersectSegment(const D3DVECTOR& o, const D3DVECTOR& d, D3DVECTOR& normal, D3DVECTOR& point) const;

 private:
  const D3DVECTOR* positions_;
  const D3DVECTOR* normals_;
  const uint32_t* indices_;
  int32_t indexCount_;
  float tmin_, tmax_;
};

class IColliseDetect : public virtual IEngineObject {
 public:
  // A hit gives a record the caller owns.
  virtual bool CheckCollision(CollDataClass*& out) = 0;
  virtual int32_t PrepareStaticContacts(intptr_t spare, const D3DVECTOR& direction, float length,
                                        const std::vector<TBaseRenderUnit*>& candidates) = 0;
  virtual int32_t CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const D3DVECTOR& direction,
                                                 const std::vector<TBaseRenderUnit*>& candidates, float length) = 0;
  virtual void EnableAllTargets() = 0;
  virtual void AddIgnoredUnits(TBaseRenderUnit* unit) = 0;

 protected:
  ~IColliseDetect() = default;
};

class CollDetectorClass : public TEngineObject, public IColliseDetect {
 public:
  // The world's units a detector tests; connected by whoever keeps that list (nullptr:
  // none). The render engine connects its ship-like units: while a source is connected,
  // CheckCollision takes them from the grid of the engine's ship-like units near the
  // sweep (in the list's order) instead of walking the list.
  using WorldUnitsSource = std::function<const std::vector<TBaseRenderUnit*>*()>;
  static void SetWorldUnitsSource(WorldUnitsSource source);
  // The connected list, or nullptr.
  static const std::vector<TBaseRenderUnit*>* WorldUnits();
  // Off: CheckCollision walks the connected list (the reference the grid is compared
  // with). On by default.
  static void SetUseGrid(bool on);
  static bool UseGrid();

  explicit CollDetectorClass(TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;

  // Against the world's units, with the last frame's time.
  bool CheckCollision(CollDataClass*& out) override;
  // The same against the given units and frame time (milliseconds).
  bool CheckCollisionAmong(CollDataClass*& out, const std::vector<TBaseRenderUnit*>& candidates, float frameMs);
  int32_t PrepareStaticContacts(intptr_t spare, const D3DVECTOR& direction, float length,
                                const std::vector<TBaseRenderUnit*>& candidates) override;
  int32_t CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const D3DVECTOR& direction,
                                         const std::vector<TBaseRenderUnit*>& candidates, float length) override;
  void EnableAllTargets() override { checkAll_ = true; }
  void AddIgnoredUnits(TBaseRenderUnit* unit) override;

  // Kind 1 resting, 2 moving (every one with the check-all flag), 3 all; never kind 128
  // nor an ignored unit.
  std::vector<TBaseRenderUnit*> Candidates(const std::vector<TBaseRenderUnit*>& units, int kind) const;
  const std::vector<CollDataClass*>& Contacts() const { return contacts_; }
  const std::vector<TBaseRenderUnit*>& IgnoreList() const { return ignore_; }
  bool CheckAll() const { return checkAll_; }

  // The segment a..b against a sphere in world space; the point is written also when the
  // test fails.
  static bool IsSegmentIntersectSphere(BSphereClass* sphere, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point);
  // The deepest sphere of the tree the segment hits, nearest child first.
  static bool IsRayIntersectObject(BSphereClass* sphere, const D3DVECTOR& a, BSphereClass*& hit, D3DVECTOR& normal,
                                   D3DVECTOR& point, const D3DVECTOR& b);

 protected:
  ~CollDetectorClass() override = default;

 private:
  void AddIgnored(TBaseRenderUnit* unit);
  void FreeContacts();
  void CollectCandidates(const std::vector<TBaseRenderUnit*>& units, int kind,
                         std::vector<TBaseRenderUnit*>& out) const;
  // Units nullptr: the engine's units near the sweep, from the grid.
  bool CheckAmong(CollDataClass*& out, const std::vector<TBaseRenderUnit*>* units, float frameMs);
  const std::vector<TBaseRenderUnit*>& NearSweep(const D3DVECTOR& a, const D3DVECTOR& b);

  std::vector<TBaseRenderUnit*> ignore_;
  TBaseRenderUnit* unit_;
  std::vector<CollDataClass*> contacts_;
  bool checkAll_ = false;
  D3DVECTOR lastStart_{}, lastEnd_{};
  // Reused each check, so that a steady tick allocates nothing.
  std::vector<TBaseRenderUnit*> candidates_, near_;
  std::vector<uint32_t> nearIndices_;
  uint64_t gridGeneration_ = 0;
};
