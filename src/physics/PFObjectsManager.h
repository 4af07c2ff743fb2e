#pragma once
// What a computer-flown ship steers around without a path search: big objects and fields
// marked for path finding near it (static obstacles, gathered again whenever the ship has
// moved far enough) and the other ships registered with it (dynamic obstacles). Every
// listed render unit is linked with the manager, so a unit that goes away leaves both
// lists by itself. Each step the close obstacles become records, and each record one
// sideways force away from the obstacle.
//
// The lists keep their meaning (who may be an obstacle of whom), but the close ones are
// found through the grid of the engine's ship-like units: membership of the dynamic list
// is a lookup, and the found units are taken in list order, so the records are those of
// a walk over the whole list.
#include <cstdint>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "scene/UnitGrid.h"

class IOwnerPhObj;
class TBaseRenderUnit;
class BaseAIUnitClass;
class BasePhysicUnitClass;
class TNPCPhysicComponent;
struct BoundingSphereStruct;
struct TShipPhysicParams;

// Kinds gathered as static obstacles: big, field and field_nsc.
constexpr int32_t PF_STATIC_KINDS = 168;

// One close obstacle of this step.
struct TPFObstacleRecord {
  BaseAIUnitClass* unit = nullptr;
  // Between the own main sphere centre and the obstacle sphere centre.
  float distance = 0;
  // Margin + the obstacle sphere's radius (its collision radius for a station's extra sphere).
  float influence = 0;
  // Own radius + obstacle radius + 50.
  float contact = 0;
  // speed x mass x 6 / AccelerateTime.
  float strength = 0;
  // Own centre - obstacle centre.
  D3DVECTOR offset{0, 0, 0};
  // From the dynamic list (another ship) rather than the static one.
  bool dynamic = false;
};

class TPFObjectsManager : public TEngineObject {
 public:
  // The search radius is searchFactor x MaxVelocity of the owner's parameters.
  static TPFObjectsManager* Create(IOwnerPhObj* owner, TShipPhysicParams* params, float searchFactor);

  // Code 1 from a listed unit takes it out of both lists.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  // Reads the search radius from the parameters again: they are filled after the
  // controller that owns the manager is made.
  void ReadParams();
  float SearchRadius() const { return searchRadius_; }

  // Gathers the static list around the position on the first call and whenever the
  // position has left the search radius of the last gathering.
  void UpdatePosition(const D3DVECTOR& position);
  const D3DVECTOR& GatherPosition() const { return gatherPosition_; }

  // A unit without a main sphere is a fault; one already listed is passed by.
  void AddDynamicObj(TBaseRenderUnit* unit);

  int StaticCount() const { return int(static_.size()); }
  int DynamicCount() const { return int(dynamic_.size()); }
  // Nil past the end.
  TBaseRenderUnit* GetStatic(int index) const;
  TBaseRenderUnit* GetDynamic(int index) const;
  // False past the end or without a main sphere.
  bool GetStaticSphere(int index, BoundingSphereStruct*& sphere) const;
  bool GetDynamicSphere(int index, BoundingSphereStruct*& sphere) const;

  // Starts reading what a step of the owner reads here: the manager, or (`deeper`) the
  // storage its lists keep.
  void Prefetch(bool deeper) const;

  // This step's close obstacles of the controller, replacing the last step's.
  void CollectObstacles(BasePhysicUnitClass* self);
  const std::vector<TPFObstacleRecord>& Records() const { return records_; }
  // One force per record, through the controller's force list.
  void AddForces(BasePhysicUnitClass* self) const;
  // Both in one, the records discarded afterwards: the NPC step's avoidance.
  void AvoidanceStep(BasePhysicUnitClass* self);

  // Off: gathering and collecting walk the whole lists, and a new ship finds the ships to
  // register with by a walk of the scene (the references the grid and the engine's list
  // of live controllers are compared with). On by default.
  static void SetUseGrid(bool on);
  static bool UseGrid();

 protected:
  TPFObjectsManager(IOwnerPhObj* owner, TShipPhysicParams* params, float searchFactor);
  ~TPFObjectsManager() override = default;

 private:
  void Gather();
  // Into the emptied static list; `previous` (the last gathering's) are linked already.
  void GatherStatic(const std::vector<TBaseRenderUnit*>& previous);
  void LinkUnit(TBaseRenderUnit* unit);
  void UnlinkUnit(TBaseRenderUnit* unit);
  void CollectDynamic(TNPCPhysicComponent* self, const D3DVECTOR& centre, float radius, float strength);
  void CollectDynamicUnit(TBaseRenderUnit* unit, TNPCPhysicComponent* self, TNPCPhysicComponent* leader,
                          const D3DVECTOR& centre, float radius, float strength);
  void GatherUnit(TBaseRenderUnit* unit, float reach, const std::vector<TBaseRenderUnit*>& previous);
  bool InDynamic(const TBaseRenderUnit* unit) const;
  // The grid answers for this manager's dynamic units; refreshed for this step.
  bool GridReady(bool step);
  void CollectStatic(const D3DVECTOR& centre, float radius, float strength);

  std::vector<TBaseRenderUnit*> static_;
  std::vector<TBaseRenderUnit*> dynamic_;
  TShipPhysicParams* params_;
  IOwnerPhObj* owner_;
  float searchFactor_;
  D3DVECTOR gatherPosition_{0, 0, 0};
  float searchRadius2_ = 0;
  float searchRadius_ = 0;
  D3DVECTOR position_{0, 0, 0};
  // The gather point starts at the origin, where nothing has been gathered yet.
  bool gathered_ = false;
  std::vector<TPFObstacleRecord> records_;
  // Gathering candidates, kept so that a gathering reuses the storage.
  std::vector<TBaseRenderUnit*> candidates_;
  // Dynamic list membership: unit -> its insertion number, which orders as the list does.
  TPtrIndexMap dynamicOrder_;
  uint64_t nextOrder_ = 0;
  // The engine the dynamic units found through the grid belong to; units of any other
  // tree, or not ship-like, are listed here and read every step.
  TBaseRenderUnit* gridRoot_ = nullptr;
  std::vector<TBaseRenderUnit*> offGrid_;
  uint64_t gridGeneration_ = 0;
  // The owner's entry in the grid, as looked up at that grid layout.
  uint64_t ownLayout_ = 0;
  int64_t ownIndex_ = -1;
  TBaseRenderUnit* ownIndexed_ = nullptr;
  // Whether the owner is in its own dynamic list, as found for that owner since the list
  // last changed.
  bool ownListed_ = false;
  TBaseRenderUnit* ownChecked_ = nullptr;
  std::vector<uint32_t> near_;
  std::vector<std::pair<uint64_t, TBaseRenderUnit*>> nearUnits_;
};
