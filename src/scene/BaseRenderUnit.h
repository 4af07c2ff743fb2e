#pragma once
// The node of the scene graph. Every drawable or positioned thing of the 3D world is a
// render unit: it has a parent, an ordered list of children, two flag sets, a name and the
// name of the game object that owns it (StrID), its matrices, and the render objects that
// draw it.
//
// Life cycle: a unit is created (not yet in any child list), added to its parent, killed
// (hidden, still walked until the frame ends), discarded by the frame-end cleanup and
// released to the destroy queue. Walks iterate child lists by index; a unit leaving the
// tree during a walk is killed, so its slot stays until the frame-end packing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "render/RE_NameInterface.h"
#include "scene/BRUInterfaces.h"
#include "scene/HelperInterfaces.h"

class BaseAIUnitClass;
class CameraClass;
class ManagedObjectClass;
class CMTreeClass;
class TRenderObject;
class TBaseRenderUnit;
class IRenderStatesInterface;
class IFogOperationsInterface;
class IGameCollisionEvent;
class IGameInterface;
class IPhysicOps;
class IRenderOps;
class IRotator;
class HelpersContainerClass;
class TLampClass;
class UHelpersContainerClass;
class BSpheresContainerClass;
class IFXConfigBase;
class ILights;
class IKeyAnimation;
struct D3DXVECTOR4;
class RenderListClass;
struct FramePassLists;
class MultiroleBRUClass;

// First flag set.
constexpr uint64_t BRU_UNDEFINED = 1ull << 0;
constexpr uint64_t BRU_TURRET = 1ull << 1;
constexpr uint64_t BRU_SHIP = 1ull << 2;
constexpr uint64_t BRU_LAMP = 1ull << 4;
constexpr uint64_t BRU_ROOT = 1ull << 6;
constexpr uint64_t BRU_PARTICLE = 1ull << 7;
constexpr uint64_t BRU_ROCKET = 1ull << 8;
constexpr uint64_t LAMP_SINUS = 1ull << 10;
constexpr uint64_t LAMP_BLINK = 1ull << 11;
constexpr uint64_t BRU_BILLBOARD = 1ull << 12;
constexpr uint64_t BRU_DONTCREATECOPY = 1ull << 13;
constexpr uint64_t BRU_BURST = 1ull << 14;
constexpr uint64_t BRU_ANIMATED = 1ull << 15;
constexpr uint64_t BRU_DUST = 1ull << 16;
constexpr uint64_t BRU_TURRETSLOT = 1ull << 17;
constexpr uint64_t BRU_WING = 1ull << 18;
constexpr uint64_t BRU_OPAQUE = 1ull << 19;
constexpr uint64_t BRU_KILLED = 1ull << 21;
constexpr uint64_t BRU_BLENDED = 1ull << 23;
constexpr uint64_t LAMP_FLICKER = 1ull << 27;
constexpr uint64_t BRU_LASER = 1ull << 30;
constexpr uint64_t BRU_FX = 1ull << 31;
constexpr uint64_t BRU_JET = 1ull << 32;
constexpr uint64_t BRU_JETEMIT = 1ull << 33;
constexpr uint64_t BRU_JETFINISH = 1ull << 34;
constexpr uint64_t BRU_PORTAL = 1ull << 35;
constexpr uint64_t BRU_ATMOSPHERE = 1ull << 36;
constexpr uint64_t BRU_PART = 1ull << 37;
constexpr uint64_t BRU_FXSOUND = 1ull << 38;
constexpr uint64_t LAMP_STATIC = 1ull << 40;
constexpr uint64_t BRU_PLANET = 1ull << 42;
constexpr uint64_t BRU_STARS = 1ull << 43;
constexpr uint64_t BRU_SUNS = 1ull << 44;
constexpr uint64_t BRU_VISIBLE = 1ull << 49;
constexpr uint64_t BRU_CYLINDER = 1ull << 53;
constexpr uint64_t BRU_SHIELD = 1ull << 54;
constexpr uint64_t BRU_ENVIRONMENT = 1ull << 56;
constexpr uint64_t BRU_LENSFLARE = 1ull << 59;
constexpr uint64_t BRU_MORPH = 1ull << 60;
constexpr uint64_t BRU_MULTIROLE = 1ull << 61;
constexpr uint64_t BRU_VIEWPORTSCENE = 1ull << 62;
constexpr uint64_t BRU_DRAWROS = 1ull << 63;
// Units that behave like ships (ships, turrets, wings).
constexpr uint64_t BRU_SHIPLIKE = 0x40006;

// Second flag set.
constexpr uint64_t BRU2_PLANETAMBIENT = 1ull << 4;
constexpr uint64_t BRU2_PARENTLIGHTS = 1ull << 9;
constexpr uint64_t BRU2_KEEPLIGHTS = 1ull << 10;
constexpr uint64_t BRU2_ROTATEALL = 1ull << 15;
constexpr uint64_t BRU2_SHAREDROS = 1ull << 16;
constexpr uint64_t BRU2_SHAREDTREE = 1ull << 20;
constexpr uint64_t BRU2_NOCLIPPLANES = 1ull << 23;
constexpr uint64_t BRU2_SPHERES = 1ull << 24;
constexpr uint64_t BRU2_DETACHCHILDREN = 1ull << 25;
constexpr uint64_t BRU2_NOCLEAR = 1ull << 31;
constexpr uint64_t BRU2_SELFTRANSFORM = 1ull << 62;

// Layers.
constexpr int16_t BRU_LAYER_WORLD = 0;
constexpr int16_t BRU_LAYER_ENVIRONMENT = 1;
constexpr int16_t BRU_LAYER_VIEWPORTSCENES = 2;

// Render passes: the blended pass is walked after the opaque one.
constexpr int32_t BRU_PASS_BLENDED = 1;
constexpr int32_t BRU_PASS_OPAQUE = 2;

// A frame number never reached: the bounding sphere was never computed.
constexpr uint64_t kSphereFrameNever = 0xFFFFFFFFFull;

struct BRUSphereRecord {
  D3DVECTOR centre{};
  float radius = 0;
};

// A bounding sphere of a unit: its centre and radius in unit space and where the last
// transform put them in the world.
struct BoundingSphereStruct {
  std::string Name, Name2, Name3;
  D3DVECTOR Centre{};
  D3DVECTOR WorldCentre{};
  float Radius = 0;
  float WorldRadius = 0;
  // 0: not yet computed; fixed at the first transform once a physics unit is attached.
  float CollisionRadius = 0;
};

// The effect templates, made and filled by the effect loader; nil before it runs.
extern std::vector<TBaseRenderUnit*>* FXTemplates;

// A unit class: makes a created and initialised unit of that class with the parent.
using BRUClass = TBaseRenderUnit* (*)(TBaseRenderUnit* parent);

class TBaseRenderUnit : public TEngineObject,
                        public INameInterface,
                        public IFlags2,
                        public IFlags,
                        public IUnitMatrices,
                        public ICameraDistance,
                        public ICameraMatrices,
                        public IScreenProjection,
                        public IHelpers,
                        public IUHelpers {
 public:
  // Create (class, parent): the object, then the virtual Init, so a subclass's set-up
  // runs after the base one. The unit is not put into the parent's child list.
  template <class T>
  static T* CreateUnit(TBaseRenderUnit* parent) {
    T* unit = new T();
    static_cast<TBaseRenderUnit*>(unit)->Construct(parent);
    return unit;
  }
  template <class T>
  static TBaseRenderUnit* CreateOfClass(TBaseRenderUnit* parent) {
    return CreateUnit<T>(parent);
  }
  // The class of this unit, for copies; every subclass that can be copied names itself.
  virtual BRUClass GetClass() const { return &CreateOfClass<TBaseRenderUnit>; }

  // --- virtual operations ---
  virtual void RenderSelf() {}
  virtual void SmartTransform(const D3DMATRIX* parentWorld);
  // SmartTransform's own work: the world from the local matrix and `parentWorld`, with
  // the parent's axes brought to unit length first when `unscaledParent`, then the
  // children. A unit always takes its parent's world the same way, so a kept world stays
  // right either way.
  void TransformAndWalk(const D3DMATRIX* parentWorld, bool unscaledParent);
  virtual void Init(TBaseRenderUnit* parent);
  virtual void Render();
  virtual void SetVisible(bool on);
  virtual void AddChild(TBaseRenderUnit* unit);
  virtual void OnAdded(TBaseRenderUnit*) {}
  virtual void OnAttach(TBaseRenderUnit*) {}
  virtual void OnDetach() {}
  void SetPosition(const D3DVECTOR& v) override;
  D3DVECTOR GetPosition() const override;
  virtual int32_t LoadFromMesh(int32_t, const std::string&, void*) { return 0; }
  // Tears the unit down; false from units their parent must not release.
  virtual bool DiscardBRU();
  virtual void Kill();
  virtual void SetFromDescStruct(const void*) {}
  virtual TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent);
  virtual void Tick(float dt);
  virtual void MakeTicks(float dt);
  virtual const D3DMATRIX& CalcBillboardMatrix();

  // --- render passes: the frame walks the tree into its render list, then runs it ---
  // A unit is drawn in exactly the pass its pass bit names, and only while an
  // environment exists and it is alive.
  virtual bool IsHiddenInPass(int32_t pass);
  // Appends a draw entry before and a restore entry after the subtree of a unit drawn in
  // this layer and pass; children are walked either way.
  virtual void RenderInList(int16_t layer, int32_t pass);
  // The frame's one walk: what RenderInList would append for each of the frame's four
  // (layer, pass) walks goes into that pass's list of `lists`, in the same order. A class
  // that changes RenderInList changes this with it (AddVisitWhereShown hands a unit's own
  // walk to the pass lists unchanged).
  virtual void CollectFramePasses(FramePassLists& lists);
  // The frame passes this unit is drawn in (bit k: kFramePasses[k]) by its layer and its
  // pass bits, before any test of the view.
  uint32_t FramePassesShown();
  // A visit entry in each frame pass the unit is shown in: its RenderInList runs there
  // when the passes are put together, in the order the four walks would have run it.
  void AddVisitWhereShown(FramePassLists& lists);
  // A part (a sub-object drawing its render objects with its world matrix) of a ship that
  // is not on screen, whose render objects' boxes all lie outside the view volume of its
  // camera: drawing it could not change a pixel.
  bool IsPartOutOfView();
  // While a frame's list walk runs, a unit's screen test is made once (its answer kept for
  // the rest of the walk): nothing the test reads changes during the walk.
  static void BeginListWalk();
  static void EndListWalk();
  virtual void SetRenderStates();
  virtual void RestoreRenderStates();
  // Puts `flags` into the pass of the render object's first material: true for the
  // blended pass, which also switches depth writing off while the object draws.
  bool CheckBlendStatus(TRenderObject* object, TBaseRenderUnit* flags);
  // The render engine's per-frame render list; nullptr without an engine.
  static RenderListClass* GetRenderList();
  // MakeTicks with the frame time of the core.
  void MakeTicksNow();

  // --- content from models ---
  // A unit drawing the named object of the tree (not yet added to `parent`).
  MultiroleBRUClass* CreateSubObject(TBaseRenderUnit* parent, const std::string& objectName, CMTreeClass* tree,
                                     uint64_t buildFlags);
  // The sub-units the mesh entry lists under "tesksubobjects", added to `parent`.
  void AddSubObjects(TBaseRenderUnit* parent, const std::string& meshName, CMTreeClass* tree);
  // A lamp child at a position in this unit's space; killed at once with reduced effects
  // ("poorfx" 1), so it never draws.
  TLampClass* AddLamp(const std::string& name, const D3DVECTOR& position, float size);
  // A static lighting lamp at every light of the model, moving with the light's track.
  void AddLampsFromCM(CMTreeClass* tree);
  // The lamps of the mesh entry's "flares", placed and coloured by the model's lights
  // when a tree is given.
  void AddLampsFromMesh(CMTreeClass* tree, const std::string& meshName);

  // --- flags ---
  bool _Is(uint64_t mask) const final { return (flags_ & mask) != 0; }
  void SetFlags(uint64_t mask) final {
    if (mask & BRU_SHIPLIKE & ~flags_) ++shipLikeEpoch_;
    if (mask & BRU_KILLED & ~flags_) ++killEpoch_;
    if (mask & BRU_BILLBOARD & ~flags_) UnsettleWalk();
    flags_ |= mask;
  }
  void ClearFlags(uint64_t mask) final {
    if (mask & BRU_SHIPLIKE & flags_) ++shipLikeEpoch_;
    if (mask & BRU_BILLBOARD & flags_) UnsettleWalk();
    flags_ &= ~mask;
  }
  bool _Is2(uint64_t mask) const final { return (flags2_ & mask) != 0; }
  void SetFlags2(uint64_t mask) final {
    if (mask & BRU2_DETACHCHILDREN & ~flags2_) UnsettleWalk();
    flags2_ |= mask;
  }
  void ClearFlags2(uint64_t mask) final {
    if (mask & BRU2_DETACHCHILDREN & flags2_) UnsettleWalk();
    flags2_ &= ~mask;
  }
  uint64_t Flags() const { return flags_; }
  uint64_t Flags2() const { return flags2_; }

  // --- tree ---
  bool GetParent(TBaseRenderUnit*& out) const;
  TBaseRenderUnit* Parent() const { return parent_; }
  void SetParent(TBaseRenderUnit* unit) {
    UnsettleWalk();
    parent_ = unit;
    UnsettleWalk();
  }
  bool GetChild(int32_t index, TBaseRenderUnit*& out) const;
  int32_t ChildCount() const { return children_ ? int32_t(children_->size()) : 0; }
  // The child slots (nil slots included); nullptr before the first child.
  const std::vector<TBaseRenderUnit*>* Children() const { return children_.get(); }
  void Attach(TBaseRenderUnit* unit);
  void Detach();
  void RemoveChild(TBaseRenderUnit* unit);
  void TakeChild(TBaseRenderUnit* unit, TBaseRenderUnit* home);
  void ReturnChildren();
  void SetHomeParent(TBaseRenderUnit* unit) { homeParent_ = unit; }
  TBaseRenderUnit* GetHomeParent() const { return homeParent_; }
  bool ReplaceChildWithNull(TBaseRenderUnit* unit);
  TBaseRenderUnit* CreateNullBRU();
  int32_t GetAttachCount() const { return attachCount_; }

  TBaseRenderUnit* FindChild(const std::string& name);
  TBaseRenderUnit* FindChildByStrID(const std::string& strID);
  TBaseRenderUnit* FindChildOfClass(BRUClass cls);
  TBaseRenderUnit* FindAncestorWithFlags(uint64_t mask);
  bool HasInTree(const TBaseRenderUnit* unit) const;
  TBaseRenderUnit* GetRoot();
  using ForEachFn = bool (*)(TBaseRenderUnit* unit, void* data);
  bool ForEach(ForEachFn fn, void* data);
  // A new list the caller owns.
  std::vector<TBaseRenderUnit*>* CollectWithFlags(uint64_t mask);
  // The same into the caller's storage (cleared first), which a walk repeated in a steady
  // scene can reuse instead of allocating.
  void CollectWithFlags(uint64_t mask, std::vector<TBaseRenderUnit*>& out);
  bool IsClassType(BRUClass cls) const { return GetClass() == cls; }
  // Moves on whenever the ship-like units that a walk of any tree reaches, or their order,
  // may have changed: a child list gains, loses or reorders a unit that is or holds a
  // ship-like unit, or a unit's ship-like flags change. What a walk for ship-like units
  // found stays true while this stays the same (units freed aside, which their
  // subscribers hear of).
  static uint64_t ShipLikeEpoch() { return shipLikeEpoch_; }
  // The unit or one of its descendants is ship-like.
  bool HoldsShipLike() const;
  // Moves on whenever a unit is killed or a killed unit is added to a child list: while it
  // stays the same, the frame-end cleanup would find nothing to discard or pack.
  static uint64_t KillEpoch() { return killEpoch_; }
  // Moves on whenever a unit is added to a child list.
  static uint64_t AddEpoch() { return addEpoch_; }
  // The unit or one of its descendants is killed.
  bool HoldsKilled() const;

  void SortChildren();
  void SetSortKey(float value) { sortKey_ = value; }
  float GetSortKey() const { return sortKey_; }
  void SetVisibleTree(bool on);
  void SetLayer(int16_t layer) { layer_ = layer; }
  int16_t GetLayer() const { return layer_; }
  void SetLayerTree(int16_t layer);
  void ValidateTree() const;
  void CleanAndRemoveZeroElementsFromChildsBRUList();
  void PackChildLists();
  void SetSkipCountTree(int32_t n);
  bool CountDownSkip();

  // --- matrices and position ---
  const D3DMATRIX& GetWorldMatrix() const final { return worldMatrix_; }
  // Moves on with every write of the world matrix: while it stays, so does the matrix.
  uint64_t WorldVersion() const { return worldVersion_; }
  const D3DMATRIX& GetLocalMatrix() const final { return localMatrix_; }
  void SetLocalMatrix(const D3DMATRIX& m) final {
    localMatrix_ = m;
    TouchLocal();
  }
  void SetInitialMatrix(const D3DMATRIX& m) final {
    initialMatrix_ = m;
    localMatrix_ = m;
    TouchLocal();
  }
  const D3DMATRIX& GetInitialMatrix() const final { return initialMatrix_; }
  const D3DMATRIX& GetBillboardMatrix() const { return billboardMatrix_; }
  const D3DMATRIX& GetDrawnMatrix() const { return drawnMatrix_; }
  void SetWorldPosition(const D3DVECTOR& v) final;
  // The world centre: the translation of the matrix the unit was last drawn with.
  D3DVECTOR GetCenter() final;
  float GetRadius() const final { return radius_; }

  // --- physics unit ---
  void SetBPU(BaseAIUnitClass* unit) { physicsUnit_ = unit; }
  // False when the unit has no physics unit.
  virtual bool GetBPU(BaseAIUnitClass*& out) const {
    if (!physicsUnit_) return false;
    out = physicsUnit_;
    return true;
  }
  void SyncBRUWithBPU();

  // --- lights and viewport ---
  void AddLightMask(uint16_t bits) { lightMask_ |= bits; }
  uint16_t GetLightMask() const { return lightMask_; }
  void SetViewportID(int32_t id) { viewportID_ = id; }
  int32_t GetViewportID() const { return viewportID_; }
  CameraClass* GetCamera() const;

  // --- identity ---
  std::string GetName() const { return name_; }
  std::string GetName() final { return name_; }
  void SetName(const std::string& name) final { name_ = name; }
  const std::string& GetStrID() const { return strID_; }
  void SetStrID(const std::string& strID) { strID_ = strID; }
  std::string GetDebugName() const;

  // --- render objects ---
  void AddRenderObject(TRenderObject* object);
  // A render object made from the buffer parameters (as `TRenderObject::CreateWithGeometry`
  // takes them) and appended; like every render object of a unit, it is not the unit's to
  // free.
  TRenderObject* AddNewRenderObject(D3DPOOL pool, uint64_t beginStates, uint64_t endStates, uint64_t flags,
                                    int32_t elements, DWORD usage);
  TRenderObject* FindRenderObject(const std::string& name) const;
  void SetROsHighFlag();
  // Orders the render objects by their sort keys, smaller first; equal keys keep the
  // order they were added in.
  void SortRenderObjects();
  // The drawables (shared with copies); nullptr before the first.
  const std::vector<TRenderObject*>* RenderObjects() const { return renderObjects_.get(); }

  // --- model tree ---
  // The unit becomes a holder of the tree: it is destroyed only when its last holder
  // that owns it goes.
  void SetModelTree(CMTreeClass* tree);
  CMTreeClass* GetModelTree() const { return modelTree_; }

  // --- bounding spheres shared with copies ---
  void AddExtraSphere(const BRUSphereRecord& sphere) { AddBoundingSphere(sphere.centre, sphere.radius, 0); }
  const std::vector<BoundingSphereStruct>* ExtraSpheres() const { return extraSpheres_.get(); }

  void ConvertWToSC() override;

  // --- spawning ---
  TBaseRenderUnit* SpawnCopy(TBaseRenderUnit* templ, const void* record);
  TBaseRenderUnit* GetTemplate() const { return template_; }
  void SetTemplate(TBaseRenderUnit* unit) { template_ = unit; }
  int32_t GetSkipCount() const { return skipCount_; }
  // The pool slot the unit was taken from; the teardown gives it back.
  void SetTickSlot(ManagedObjectClass* slot) { poolSlot_ = slot; }
  ManagedObjectClass* PoolSlot() const { return poolSlot_; }
  // A pooled unit's end of life: what listens to it hears the end as on freeing, and
  // forgets it. The object stays for the next life.
  void EndPooledLife();
  // A pooled unit's next life: everything of the last one is dropped, then Init.
  void Reinit(TBaseRenderUnit* parent);
  // The first unit of the list (the effect templates when nil) named exactly `name`;
  // an unknown name is fatal.
  static TBaseRenderUnit* FindFXTemplate(const std::string& name, const std::vector<TBaseRenderUnit*>* list);

  // --- interfaces and service objects ---
  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Forgets the helper and sphere containers when they end.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  // Each is made on the first call, with the unit as its owner.
  IRenderStatesInterface* GetRenderStates();
  // The draw list's look-ahead: the unit's own state lists, or nullptr when none were made
  // (they are not made here).
  IRenderStatesInterface* RenderStatesIfMade() const { return renderStates_; }
  IFogOperationsInterface* GetFogOps();
  IGameInterface* GetGameOps();
  IRenderOps* GetRenderOps();
  IRotator* GetRotator();
  // Without making them.
  IRotator* Rotator() const { return rotator_; }
  IRenderOps* RenderOps() const { return renderOps_; }
  IPhysicOps* PhysicOps() const { return physicOps_; }
  IEngineObject* Killer() const { return killer_; }
  IGameCollisionEvent* GetCollisionEvent() const { return collisionEvent_; }
  void SetCollisionEvent(IGameCollisionEvent* event) { collisionEvent_ = event; }
  // The unit is killed when `other` is freed; one killer per unit.
  void AttachKiller(TBaseRenderUnit* other);
  void SetRadius(float r) { radius_ = r; }
  const D3DVECTOR& GetBoxMax() const { return boxMax_; }
  const D3DVECTOR& GetBoxMin() const { return boxMin_; }

  // --- helpers: the containers are made on the first addition and answer these
  // themselves ---
  bool GetHelper(const std::string& name, TBaseRenderUnit*& helper) override;
  TBaseRenderUnit* AddHelper(const std::string& name, const D3DVECTOR& position) override;
  // Does nothing on a unit without helpers.
  void GetWHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveHelper(const std::string& name) override;
  void AddHelpersFromCM(CMTreeClass* tree) override;
  void ShowHelpers(float size) override;
  bool GetUHelper(const std::string& name, TBaseRenderUnit*& helper) override;
  bool GetUHelperByIndex(int32_t index, TBaseRenderUnit*& helper) override;
  TBaseRenderUnit* AddUHelper(const std::string& name, const D3DVECTOR& position, float value) override;
  void AddUHelpersFromCM(CMTreeClass* tree) override;
  bool RemoveUHelper(TBaseRenderUnit*& helper) override;
  void GetWUHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveUHelperByName(const std::string& name) override;
  HelpersContainerClass* GetHelpersContainer() const { return helpers_; }
  UHelpersContainerClass* GetUHelpersContainer() const { return uhelpers_; }

  // --- bounding-sphere container, a child of the unit ---
  void CreateBSphereContainer();
  BSpheresContainerClass* GetBSphereContainer() const { return sphereContainer_; }
  // Kills the container held before, if another.
  void SetBSphereContainer(BSpheresContainerClass* container);

  // --- effects spawned through a configurator ---
  // Effects configure themselves from the configurator; the base does nothing.
  virtual void SetFromConfig(IFXConfigBase*) {}
  // On an effect template: a copy under the configurator's parent unit, configured by it;
  // the configurator is released.
  TBaseRenderUnit* SpawnEffect2(IEngineObject* configurator);
  // ---------------------------------------------------------------------------------
  // Geometry and screen queries (BaseRenderUnitGeometry.cpp)
  //
  // Bounding sphere, computed at most once per render frame: its centre is where the
  // unit was last drawn, its radius the first render object's box scaled by the local
  // x scale. Outputs may be nullptr.
  virtual void CalcBoundingSphere(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius);
  float GetRadiusSingle() const { return radius_; }
  // The main sphere, made on first request.
  virtual BoundingSphereStruct* GetMainSphere();
  void AddBoundingSphere(const D3DVECTOR& centre, float radius, float collisionRadius);
  virtual void AddBoundingSpheresFromCM(CMTreeClass* tree);
  // The extra spheres after the bounding sphere is brought up to date; nullptr when none.
  std::vector<BoundingSphereStruct>* GetBoundingSpheres();
  virtual void TransformSphere(BoundingSphereStruct& sphere, const D3DMATRIX& m);
  void TransformSpheres(const D3DMATRIX& m);
  // Whether the segment a-b hits the main sphere and, when there are extra spheres, one
  // of them.
  virtual bool IsSectionIntersect(const D3DVECTOR& a, const D3DVECTOR& b);

  // How the unit lies relative to its viewport's camera.
  float GetDistanceToCamera() override;
  // The unit's position seen through the view matrix: false (cos and sin 0) on the
  // camera's vertical axis. Angles in radians; heading and elevation may be nullptr.
  virtual bool GetSphericalCoords(const D3DMATRIX& view, float& cosH, float& sinH, float& yRatio, float& distance,
                                  float* heading, float* elevation);
  float EstimateScreenSize(const D3DVECTOR& a, const D3DVECTOR& b, float size, float scale) override;
  void FaceCameraMatrix(D3DMATRIX& out);

  // The unit's origin through its viewport's camera: the clip coordinates, and the
  // position in pixels relative to the viewport's corner (z the clip z). False, with
  // nothing written, when the unit has no camera or viewport.
  bool ProjectToScreen(D3DXVECTOR4& clip, D3DVECTOR* screen = nullptr, D3DMATRIX* projection = nullptr,
                       D3DMATRIX* view = nullptr, CameraClass** camera = nullptr) override;
  bool IsOnScreen() override;
  void UpdateScreenPos() override;
  void GetScreenPos(D3DVECTOR& out) override { out = screenPos_; }
  float GetScreenDepth() override { return screenDepth_; }

  // The matrices of the viewport camera; false (identity) without a camera.
  bool GetViewMatrix(D3DMATRIX& out) const override;
  bool GetProjMatrix(D3DMATRIX& out) const override;
  bool GetOrientationMatrix(D3DMATRIX& out) const override;
  bool GetInvViewMatrix(D3DMATRIX& out) const override;
  const D3DVIEWPORT9* GetViewportRecord() const;

  // Hardware lights for drawing: the unit's scene lights, the suns (mask 2) and the
  // lighting lamps among its children (mask 4), into the viewport's light manager.
  virtual void SetupLights(uint16_t mask);
  void RemoveUnitLights();
  void SetLights(ILights* lights) { lights_ = lights; }
  ILights* GetLights() const { return lights_; }

  // Key-frame animation: the model's track of that name (an object, helper, light,
  // camera or top-level animation) played on this unit. False, with the animation
  // cleared, when there is no tree, no such name or no track.
  bool AttachKeyAnimation(CMTreeClass* tree, const std::string& name);
  IKeyAnimation* GetKeyAnimation() const { return keyAnimation_; }
  // Replaces the animation; the one held before ends.
  void SetKeyAnimation(IKeyAnimation* animation);
  // ---------------------------------------------------------------------------------

 protected:
  TBaseRenderUnit() = default;
  ~TBaseRenderUnit() override;
  void Construct(TBaseRenderUnit* parent);
  // A class whose walk reads more than the matrices calls this when what it reads changes:
  // the next world-matrix walk then walks the unit again.
  void UnsettleWalk() {
    walkPending_ = true;
    UnsettleFrom(listedIn_);
  }
  // The same for what the walks of this unit's children read of it.
  void UnsettleChildrenWalk();

 private:
  static inline uint64_t shipLikeEpoch_ = 1;
  static inline uint64_t killEpoch_ = 1;
  static inline uint64_t addEpoch_ = 1;
  // Every write of a unit's local or world matrix takes a fresh number from one count, so
  // equal numbers mean the same matrix of the same unit. A world matrix computed from the
  // local one and the parent's world is kept while neither has changed since: the product
  // would be the same.
  static inline uint64_t matrixVersion_ = 0;
  void TouchLocal() {
    localVersion_ = ++matrixVersion_;
    UnsettleWalk();
  }
  // The walk's own write of the world; a write from elsewhere also unsettles the unit.
  void TouchWorld() {
    worldVersion_ = ++matrixVersion_;
    worldFromLocal_ = 0;
  }
  // The whole flag word at once (a reset, a copy).
  void SetFlagWord(uint64_t flags) {
    if ((flags ^ flags_) & BRU_SHIPLIKE) ++shipLikeEpoch_;
    if (flags & BRU_KILLED & ~flags_) ++killEpoch_;
    if ((flags ^ flags_) & BRU_BILLBOARD) UnsettleWalk();
    flags_ = flags;
  }

  // What every frame's walks read of every unit comes first, so that a unit whose world is
  // kept and whose draw is left out costs the walk two cache lines past its header.
  uint64_t flags_ = 0;
  uint64_t flags2_ = 0;
  TBaseRenderUnit* parent_ = nullptr;
  std::unique_ptr<std::vector<TBaseRenderUnit*>> children_;
  IRotator* rotator_ = nullptr;
  uint64_t localVersion_ = 0, worldVersion_ = 0;
  // The numbers of the local matrix and the parent's world (0: none) the world was last
  // computed from; 0 when it was not computed from them.
  uint64_t worldFromLocal_ = 0, worldFromParent_ = 0;
  // --- settled subtrees of the world-matrix walk ---
  // A child is settled under its parent when walking it again would change nothing: its
  // class's walk is the plain product (plainWalk_), its world is the kept product of its
  // local matrix and the parent's present world, nothing makes it compute more (rotator,
  // billboard, detached children) and its own children are settled. kidsSettledAt_ is the
  // number of this unit's world with which all its children were last found settled (0:
  // not); the walk passes over the children while the world still has that number. Every
  // change that could unsettle a child clears the number up the parent chain (stopping at
  // the first cleared one: a unit whose children are not all settled has no settled
  // ancestor), and counts in settleMarks_, so a walk that met a change below it does not
  // call its children settled.
  uint64_t kidsSettledAt_ = 0;
  bool plainWalk_ = false;
  // Something the unit's walk reads besides the matrices changed since its last walk.
  bool walkPending_ = true;
  // The unit whose child list holds this one (whose walk meets it), while it does: marks go
  // up through these, never through a parent pointer that may outlive its unit.
  TBaseRenderUnit* listedIn_ = nullptr;
  static inline uint64_t settleMarks_ = 0;
  static void UnsettleFrom(TBaseRenderUnit* unit) {
    ++settleMarks_;
    for (; unit && unit->kidsSettledAt_; unit = unit->listedIn_) unit->kidsSettledAt_ = 0;
  }
  bool SettledUnder(const TBaseRenderUnit* parent) const {
    return plainWalk_ && parent_ == parent && worldFromParent_ == parent->worldVersion_ &&
           worldFromLocal_ == localVersion_ && !rotator_ && !(flags_ & BRU_BILLBOARD) &&
           !(flags2_ & BRU2_DETACHCHILDREN) && !walkPending_ && (!children_ || kidsSettledAt_ == worldVersion_);
  }
  // The unit's child list changed.
  void UnsettleKids() {
    kidsSettledAt_ = 0;
    UnsettleFrom(listedIn_);
  }
  int16_t layer_ = 0;
  int32_t skipCount_ = 0;
  std::shared_ptr<std::vector<TRenderObject*>> renderObjects_;
  IRenderStatesInterface* renderStates_ = nullptr;

  TBaseRenderUnit* template_ = nullptr;
  int32_t attachCount_ = 0;
  TBaseRenderUnit* rootCache_ = nullptr;
  uint16_t lightMask_ = 4;
  std::string name_;
  int32_t viewportID_ = -1;
  D3DMATRIX initialMatrix_{};
  D3DMATRIX localMatrix_{};
  D3DMATRIX worldMatrix_{};
  D3DMATRIX billboardMatrix_{};
  D3DMATRIX drawnMatrix_{};
  float radius_ = 0;
  D3DVECTOR localCentre_{}, worldCentre_{};
  uint64_t sphereFrame_ = kSphereFrameNever;
  // Lists shared with copies live as long as their last holder (see DiscardBRU).
  std::shared_ptr<std::vector<BoundingSphereStruct>> extraSpheres_;
  std::unique_ptr<BoundingSphereStruct> mainSphere_;
  ILights* lights_ = nullptr;
  IKeyAnimation* keyAnimation_ = nullptr;
  CMTreeClass* modelTree_ = nullptr;
  TBaseRenderUnit* homeParent_ = nullptr;
  BaseAIUnitClass* physicsUnit_ = nullptr;
  void* tickSlot_ = nullptr;
  ManagedObjectClass* poolSlot_ = nullptr;
  std::string strID_;
  float sortKey_ = 1.0f;
  D3DVECTOR boxMax_{1, 1, 1}, boxMin_{-1, -1, -1};
  D3DVECTOR screenPos_{};
  float screenDepth_ = 1.0f;
  // The list walk whose screen test is kept in screenAnswer_ (0: none).
  uint64_t screenWalk_ = 0;
  bool screenAnswer_ = false;
  // The running list walk (0 between walks) and the last one begun.
  static uint64_t listWalk_, lastListWalk_;
  bool OnScreenInWalk();

  // Service objects: components of the unit, which end with it.
  IFogOperationsInterface* fogOps_ = nullptr;
  IGameCollisionEvent* collisionEvent_ = nullptr;
  IPhysicOps* physicOps_ = nullptr;
  IGameInterface* gameOps_ = nullptr;
  IRenderOps* renderOps_ = nullptr;
  IEngineObject* killer_ = nullptr;
  HelpersContainerClass* helpers_ = nullptr;
  UHelpersContainerClass* uhelpers_ = nullptr;
  BSpheresContainerClass* sphereContainer_ = nullptr;

  void MakeUHelpersContainer();
};

// True when the unit is the render engine object itself.
bool IsEngineRoot(const TBaseRenderUnit* unit);
