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

class BaseAIUnitClass;
class CameraClass;
class ManagedObjectClass;
class CMTreeClass;
class TRenderObject;
class TBaseRenderUnit;
class IRenderStatesInterface;
class RenderListClass;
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

// The effect templates, made and filled by the effect loader; nil before it runs.
extern std::vector<TBaseRenderUnit*>* FXTemplates;

// A unit class: makes a created and initialised unit of that class with the parent.
using BRUClass = TBaseRenderUnit* (*)(TBaseRenderUnit* parent);

class TBaseRenderUnit : public TEngineObject {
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
  virtual void Init(TBaseRenderUnit* parent);
  virtual void Render();
  virtual void SetVisible(bool on);
  virtual void AddChild(TBaseRenderUnit* unit);
  virtual void OnAdded(TBaseRenderUnit*) {}
  virtual void OnAttach(TBaseRenderUnit*) {}
  virtual void OnDetach() {}
  virtual void SetPosition(const D3DVECTOR& v);
  virtual D3DVECTOR GetPosition() const;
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
  virtual void SetRenderStates();
  virtual void RestoreRenderStates();
  // Puts `flags` into the pass of the render object's first material: true for the
  // blended pass, which also switches depth writing off while the object draws.
  bool CheckBlendStatus(TRenderObject* object, TBaseRenderUnit* flags);
  // The unit's render-state lists, made on first call.
  IRenderStatesInterface* GetRenderStates();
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

  // --- flags ---
  bool _Is(uint64_t mask) const { return (flags_ & mask) != 0; }
  void SetFlags(uint64_t mask) { flags_ |= mask; }
  void ClearFlags(uint64_t mask) { flags_ &= ~mask; }
  bool _Is2(uint64_t mask) const { return (flags2_ & mask) != 0; }
  void SetFlags2(uint64_t mask) { flags2_ |= mask; }
  void ClearFlags2(uint64_t mask) { flags2_ &= ~mask; }
  uint64_t Flags() const { return flags_; }
  uint64_t Flags2() const { return flags2_; }

  // --- tree ---
  bool GetParent(TBaseRenderUnit*& out) const;
  TBaseRenderUnit* Parent() const { return parent_; }
  void SetParent(TBaseRenderUnit* unit) { parent_ = unit; }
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
  bool IsClassType(BRUClass cls) const { return GetClass() == cls; }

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
  const D3DMATRIX& GetWorldMatrix() const { return worldMatrix_; }
  const D3DMATRIX& GetLocalMatrix() const { return localMatrix_; }
  void SetLocalMatrix(const D3DMATRIX& m) { localMatrix_ = m; }
  void SetInitialMatrix(const D3DMATRIX& m) {
    initialMatrix_ = m;
    localMatrix_ = m;
  }
  const D3DMATRIX& GetInitialMatrix() const { return initialMatrix_; }
  const D3DMATRIX& GetBillboardMatrix() const { return billboardMatrix_; }
  const D3DMATRIX& GetDrawnMatrix() const { return drawnMatrix_; }
  void SetWorldPosition(const D3DVECTOR& v);
  // The world centre: the translation of the matrix the unit was last drawn with.
  D3DVECTOR GetCenter();
  float GetRadius() const { return radius_; }

  // --- physics unit ---
  void SetBPU(BaseAIUnitClass* unit) { physicsUnit_ = unit; }
  // False when the unit has no physics unit.
  bool GetBPU(BaseAIUnitClass*& out) const {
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
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetStrID() const { return strID_; }
  void SetStrID(const std::string& strID) { strID_ = strID; }
  std::string GetDebugName() const;

  // --- render objects ---
  void AddRenderObject(TRenderObject* object);
  TRenderObject* FindRenderObject(const std::string& name) const;
  void SetROsHighFlag();
  // The drawables (shared with copies); nullptr before the first.
  const std::vector<TRenderObject*>* RenderObjects() const { return renderObjects_.get(); }

  // --- model tree ---
  // The unit becomes a holder of the tree: it is destroyed only when its last holder
  // that owns it goes.
  void SetModelTree(CMTreeClass* tree);
  CMTreeClass* GetModelTree() const { return modelTree_; }

  // --- bounding spheres shared with copies ---
  void AddExtraSphere(const BRUSphereRecord& sphere);
  const std::vector<BRUSphereRecord>* ExtraSpheres() const { return extraSpheres_.get(); }

  // --- helpers (the containers are not built yet; a unit has none) ---
  void RemoveHelper(const std::string& name);
  void RemoveUHelper(const std::string& name);
  void RemoveUHelperByName(const std::string& name);
  void ConvertWToSC();

  // --- spawning ---
  TBaseRenderUnit* SpawnCopy(TBaseRenderUnit* templ, const void* record);
  TBaseRenderUnit* GetTemplate() const { return template_; }
  void SetTemplate(TBaseRenderUnit* unit) { template_ = unit; }
  int32_t GetSkipCount() const { return skipCount_; }
  // The pool slot the unit was taken from; the teardown gives it back.
  void SetTickSlot(ManagedObjectClass* slot) { poolSlot_ = slot; }
  // The first unit of the list (the effect templates when nil) named exactly `name`;
  // an unknown name is fatal.
  static TBaseRenderUnit* FindFXTemplate(const std::string& name, const std::vector<TBaseRenderUnit*>* list);

 protected:
  TBaseRenderUnit() = default;
  ~TBaseRenderUnit() override;
  void Construct(TBaseRenderUnit* parent);

 private:
  TBaseRenderUnit* template_ = nullptr;
  uint64_t flags_ = 0;
  uint64_t flags2_ = 0;
  int32_t attachCount_ = 0;
  TBaseRenderUnit* parent_ = nullptr;
  TBaseRenderUnit* rootCache_ = nullptr;
  uint16_t lightMask_ = 4;
  std::string name_;
  int16_t layer_ = 0;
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
  std::shared_ptr<std::vector<BRUSphereRecord>> extraSpheres_;
  CMTreeClass* modelTree_ = nullptr;
  TBaseRenderUnit* homeParent_ = nullptr;
  BaseAIUnitClass* physicsUnit_ = nullptr;
  int32_t skipCount_ = 0;
  void* tickSlot_ = nullptr;
  ManagedObjectClass* poolSlot_ = nullptr;
  std::string strID_;
  std::shared_ptr<std::vector<TRenderObject*>> renderObjects_;
  std::unique_ptr<std::vector<TBaseRenderUnit*>> children_;
  float sortKey_ = 1.0f;
  D3DVECTOR boxMax_{1, 1, 1}, boxMin_{-1, -1, -1};
  D3DVECTOR screenPos_{};
  float screenDepth_ = 1.0f;
  IRenderStatesInterface* renderStates_ = nullptr;
};
