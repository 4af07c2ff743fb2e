/*
 * Carries the life of a scene-tree unit: set-up, matrices, child lists, searches, copies,
 * tear-down and its entries in the render lists. A transform walk multiplies local matrices down
 * the tree and uses version numbers to skip subtrees that would not change, so whatever writes a
 * matrix or a child list must also touch or unsettle it. Removal has stages: Kill only marks a
 * unit, a cleaning pass discards it and empties its slot, and packing then closes the gaps, which
 * keeps child indexes usable in between. Copies share the model tree and the render-object list
 * with their source, while services such as the rotator or the render states are made on demand or
 * copied one by one. Drawing does not happen in the walks: they queue a draw entry, then the
 * children, then a restore entry.
 */
#include "scene/BaseRenderUnit.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/Core.h"
#include "core/CoreHelpers.h"
#include "core/EngineMath.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/BRUTickMan.h"
#include "scene/EngineClass.h"
#include "scene/LightClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/RenderList.h"
#include "scene/MultiroleBRU.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Fog.h"
#include "scene/GameOps.h"
#include "scene/Killer.h"
#include "scene/PhysicOps.h"
#include "scene/RenderOps.h"
#include "scene/Rotator.h"
#include "scene/BSphere.h"
#include "scene/FXConfigurator.h"
#include "scene/Helpers.h"
#include "scene/UHelpers.h"
#include "scene/SimpleKeyAnimation.h"

namespace {

const char kFatal[] = "mhl";

// A unit lets go of its model tree. The owner frees it when no other unit holds it, and
// otherwise leaves it to the last holder; a unit sharing the tree frees it only as that
// last holder.
void LetGoOfTree(CMTreeClass* tree, bool owner) {
  // The hold is dropped before the branch, so each caller gives up exactly one. With an owner A
  // and a copy B: if A leaves first, it only marks the tree, and B, as the last holder, frees it.
  // If B leaves first, nothing happens until A finds itself last and frees the tree.
  const bool last = tree->DropHolder();
  if (owner) {
    if (last)
      tree->Free();
    else
      tree->MarkOwnerGone();
  } else if (last && tree->OwnerGone()) {
    tree->Free();
  }
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The classes whose world-matrix walk is the plain one: the product of the local matrix
// and the parent's world (helper containers take the parent unscaled, always), then the
// children; spheres also keep a radius that follows only the world and their own or, for a
// container, the parent's box, each of which unsettles them when it changes. The exact
// class, so that a subclass with a walk of its own is never passed over.
bool IsPlainWalkClass(const std::type_info& type) {
  return type == typeid(TBaseRenderUnit) || type == typeid(MultiroleBRUClass) || type == typeid(HelperClass) ||
         type == typeid(HelpersContainerClass) || type == typeid(UHelpersContainerClass) ||
         type == typeid(BSphereClass) || type == typeid(BSpheresContainerClass);
}

// Writes only the translation row, so rotation and scale stay. The caller must mark the matrix as
// changed, as nothing is touched here.
void SetTranslation(D3DMATRIX& m, const D3DVECTOR& v) {
  m._41 = v.x;
  m._42 = v.y;
  m._43 = v.z;
}

}  // namespace

// The list FindFXTemplate uses when it is given none. It may be null, which counts as an empty
// list there.
std::vector<TBaseRenderUnit*>* FXTemplates = nullptr;

TBaseRenderUnit::~TBaseRenderUnit() = default;

// Must run on a finished object: inside the base constructor both typeid and the virtual Init
// would see only the base class, and plainWalk_ would be wrong for each subclass.
void TBaseRenderUnit::Construct(TBaseRenderUnit* parent) {
  plainWalk_ = IsPlainWalkClass(typeid(*this));
  parent_ = parent;
  children_.reset();
  renderObjects_.reset();
  extraSpheres_.reset();
  template_ = nullptr;
  sortKey_ = 1.0f;
  Init(parent);
}

// The notice goes out before the subscribers are forgotten, or nobody would hear it. A unit that
// hears it clears its pointers to the sender in Message.
void TBaseRenderUnit::EndPooledLife() {
  NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  ForgetAllSubscribers();
}

// Brings a used unit back to its starting state. It only drops pointers and releases nothing
// behind them, so children and services must have been let go before, as DiscardBRU does. The
// ship-like test comes first because it walks the child list that is cleared next.
void TBaseRenderUnit::Reinit(TBaseRenderUnit* parent) {
  if (children_ && HoldsShipLike()) ++shipLikeEpoch_;
  children_.reset();
  renderObjects_.reset();
  extraSpheres_.reset();
  mainSphere_.reset();
  template_ = nullptr;
  sortKey_ = 1.0f;
  strID_.clear();
  radius_ = 0;
  localCentre_ = worldCentre_ = {};
  renderStates_ = nullptr;
  fogOps_ = nullptr;
  collisionEvent_ = nullptr;
  physicOps_ = nullptr;
  gameOps_ = nullptr;
  renderOps_ = nullptr;
  rotator_ = nullptr;
  killer_ = nullptr;
  helpers_ = nullptr;
  uhelpers_ = nullptr;
  sphereContainer_ = nullptr;
  keyAnimation_ = nullptr;
  lights_ = nullptr;
  Init(parent);
}

// Sets the link up to the parent but does not enter the unit in the parent's child list; AddChild
// does that. Without a parent the viewport is -1, for which the unit expects no camera until it is
// given another.
void TBaseRenderUnit::Init(TBaseRenderUnit* parent) {
  parent_ = parent;
  attachCount_ = 0;
  SetFlagWord(0);
  flags2_ = 0;
  SetFlags(BRU_VISIBLE);
  name_.clear();
  viewportID_ = parent ? parent->viewportID_ : -1;
  sphereFrame_ = kSphereFrameNever;
  D3DXMatrixIdentity(&initialMatrix_);
  D3DXMatrixIdentity(&localMatrix_);
  D3DXMatrixIdentity(&worldMatrix_);
  // Forgets any earlier walk, so the first walk visits the children whatever version the new world
  // matrix gets.
  kidsSettledAt_ = 0;
  TouchLocal();
  TouchWorld();
  D3DXMatrixIdentity(&drawnMatrix_);
  D3DXMatrixIdentity(&billboardMatrix_);
  homeParent_ = nullptr;
  poolSlot_ = nullptr;
  physicsUnit_ = nullptr;
  lightMask_ = 4;
  boxMax_ = {1, 1, 1};
  boxMin_ = {-1, -1, -1};
  screenPos_ = {};
  screenDepth_ = 1.0f;
  layer_ = 0;
  skipCount_ = 0;
  rootCache_ = nullptr;
}

// ---------------------------------------------------------------- identity

std::string TBaseRenderUnit::GetDebugName() const {
  return "[" + ClassName() + ", name: " + Quote(name_) + ", strID: " + Quote(strID_) + "]";
}

// Null without an engine. The callers here also allow for a null camera.
CameraClass* TBaseRenderUnit::GetCamera() const {
  return TEngine ? TEngine->Viewports().GetCamera(viewportID_) : nullptr;
}

// ---------------------------------------------------------------- drawing and position

void TBaseRenderUnit::Render() {
  // The matrix is recorded after the drawing, so a transform the unit makes while it draws itself
  // is included.
  RenderSelf();
  drawnMatrix_ = worldMatrix_;
}

void TBaseRenderUnit::SetVisible(bool on) {
  if (on)
    SetFlags(BRU_VISIBLE);
  else
    ClearFlags(BRU_VISIBLE);
}

// Writes the local matrix only; the world matrix is not written here and follows with a transform
// walk. GetCenter is called for its side effect, the recalculated bounding sphere, and its result
// is dropped.
void TBaseRenderUnit::SetPosition(const D3DVECTOR& v) {
  SetTranslation(localMatrix_, v);
  TouchLocal();
  GetCenter();
}

D3DVECTOR TBaseRenderUnit::GetPosition() const { return {worldMatrix_._41, worldMatrix_._42, worldMatrix_._43}; }

// Moves the world matrix directly and leaves the local one alone, so the position lasts only until
// the world matrix is next computed from the local matrix. The unit is unsettled so that the next
// walk does not pass over it and its children.
void TBaseRenderUnit::SetWorldPosition(const D3DVECTOR& v) {
  SetTranslation(worldMatrix_, v);
  TouchWorld();
  UnsettleWalk();
}

// Not a plain getter: each call recalculates the bounding sphere, which leaves the centre in
// worldCentre_.
D3DVECTOR TBaseRenderUnit::GetCenter() {
  CalcBoundingSphere(nullptr, nullptr, nullptr);
  return worldCentre_;
}

// ---------------------------------------------------------------- walks

void TBaseRenderUnit::SmartTransform(const D3DMATRIX* parentWorld) { TransformAndWalk(parentWorld, false); }

void TBaseRenderUnit::TransformAndWalk(const D3DMATRIX* parentWorld, bool unscaledParent) {
  // Only a product of the unit's own local matrix and its parent's world (or the local
  // matrix alone) can be kept; a matrix passed from elsewhere, or turned by a rotator, is
  // computed at every walk.
  const bool fromParent = parentWorld && parent_ && parentWorld == &parent_->worldMatrix_;
  // A rotator turns the matrix without changing any version number, so its result can't be
  // recognised as current and is never kept.
  const bool keepable = !rotator_ && (!parentWorld || fromParent);
  // Zero stands for a world matrix made without the parent's. Say the local version is 7 and the
  // parent's is 12: both are stored after the product, and the next walk skips the multiplication.
  // When the parent moves on to 13, the stored 12 no longer matches and the product is made again.
  const uint64_t from = fromParent ? parent_->worldVersion_ : 0;
  // Cleared before the work, not after it, so that a request for another walk made during this one
  // is still standing at the end.
  walkPending_ = false;
  if (!keepable || worldFromLocal_ != localVersion_ || worldFromParent_ != from) {
    if (parentWorld && unscaledParent) {
      // The parent's matrix is normalised in a copy, because its other children still need the
      // scale.
      D3DMATRIX unscaled = *parentWorld;
      MatrixNormalizeColumns(unscaled);
      D3DXMatrixMultiply(&worldMatrix_, &localMatrix_, &unscaled);
    } else if (parentWorld) {
      D3DXMatrixMultiply(&worldMatrix_, &localMatrix_, parentWorld);
    } else
      worldMatrix_ = localMatrix_;
    // Applied to the finished product, so the turn acts on the world matrix and the children
    // inherit it.
    if (rotator_) rotator_->Apply(worldMatrix_);
    TouchWorld();
    if (keepable) {
      worldFromLocal_ = localVersion_;
      worldFromParent_ = from;
    } else {
      // Not the kept product: the parent's children are not settled.
      UnsettleWalk();
    }
  }
  // Outside the version test on purpose: the billboard matrix also depends on the camera, which
  // can turn while the unit's own world matrix stays the same.
  if (_Is(BRU_BILLBOARD)) CalcBillboardMatrix();
  if (!children_) return;
  if (_Is2(BRU2_DETACHCHILDREN)) {
    // Detached children take an identity matrix for their parent's world, so their local matrices
    // place them directly in world space. As this is not the parent's own matrix, a child's
    // transform does not count as keepable, and this path never marks the list as settled.
    D3DMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (size_t i = 0; i < children_->size(); ++i)
      if (TBaseRenderUnit* child = (*children_)[i]) child->SmartTransform(&identity);
    return;
  }
  // Every child would leave itself as it is.
  if (kidsSettledAt_ == worldVersion_) return;
  // The count at the start of the walk. A child found settled early on can be unsettled by a later
  // sibling; the changed count then keeps the whole list from being marked as settled.
  const uint64_t marks = settleMarks_;
  bool settled = true;
  // By index: a child added during the walk is walked too, and no iterator is invalidated.
  PrefetchFirstChildren(*children_);
  for (size_t i = 0; i < children_->size(); ++i) {
    PrefetchAhead(*children_, i);
    TBaseRenderUnit* child = (*children_)[i];
    if (!child || child->SettledUnder(this)) continue;
    child->SmartTransform(&worldMatrix_);
    // Asked again after the child's walk, since a child with a rotator is still unsettled then.
    // One such child makes the list be walked again next time, though its settled siblings are
    // still skipped one by one.
    settled = settled && child->SettledUnder(this);
  }
  // The mark is the unit's own world version, so a new world matrix makes it stale without anyone
  // having to clear it.
  if (settled && marks == settleMarks_) kidsSettledAt_ = worldVersion_;
}

// Marks the direct children only. Grandchildren need no mark: if a child's world matrix changes,
// its new version makes it walk its own children.
void TBaseRenderUnit::UnsettleChildrenWalk() {
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child) child->walkPending_ = true;
  UnsettleKids();
}

// For a unit with rotation Q, uniform scale 2 and position p, R is Q, and its inverse times the
// world matrix leaves scale 2 and position p. Multiplying by the camera's orientation then gives
// that size and place, turned to the viewer.
const D3DMATRIX& TBaseRenderUnit::CalcBillboardMatrix() {
  // R: the world matrix without translation and scale; R⁻¹ × World leaves the unit's own
  // scale and position, which the camera's orientation then turns to face the viewer.
  D3DMATRIX r = worldMatrix_;
  r._41 = r._42 = r._43 = 0;
  for (int c = 0; c < 3; ++c) {
    float len = std::sqrt(r.m[0][c] * r.m[0][c] + r.m[1][c] * r.m[1][c] + r.m[2][c] * r.m[2][c]);
    // An axis of zero length is left as it is instead of being divided by zero. R then has no
    // inverse, and the identity takes its place below.
    if (len > 0)
      for (int row = 0; row < 3; ++row) r.m[row][c] /= len;
  }
  D3DMATRIX inverse, unrotated;
  if (!D3DXMatrixInverse(&inverse, nullptr, &r)) D3DXMatrixIdentity(&inverse);
  D3DXMatrixMultiply(&unrotated, &inverse, &worldMatrix_);
  D3DMATRIX orientation;
  if (CameraClass* camera = GetCamera())
    orientation = camera->GetOrientationMatrix();
  else
    D3DXMatrixIdentity(&orientation);
  D3DXMatrixMultiply(&billboardMatrix_, &orientation, &unrotated);
  return billboardMatrix_;
}

// The base unit has only its rotator to advance. The pause is asked for through QueryInterface, so
// a subclass that offers the interface can hold the rotation still.
void TBaseRenderUnit::Tick(float dt) {
  if (!rotator_) return;
  void* found = nullptr;
  if (QueryInterface(IID_IRenderPause, &found) == S_OK && found && static_cast<IRenderPause*>(found)->IsPaused())
    return;
  rotator_->Tick(dt);
}

// The unit ticks before its children. The loop goes by index and reads the size anew, so a child
// added during a tick is ticked in the same pass and no iterator breaks. An override can shut off
// its whole subtree, as the sphere container does.
void TBaseRenderUnit::MakeTicks(float dt) {
  Tick(dt);
  if (!children_) return;
  for (size_t i = 0; i < children_->size(); ++i)
    if (TBaseRenderUnit* child = (*children_)[i]) child->MakeTicks(dt);
}

// ---------------------------------------------------------------- tree

void TBaseRenderUnit::AddChild(TBaseRenderUnit* unit) {
  if (!children_) children_ = std::make_unique<std::vector<TBaseRenderUnit*>>();
  // Duplicates are not looked for, and parent_ is not set here: the caller has set it already.
  // listedIn_ records the list that really holds the unit, which may differ from parent_ for a
  // while.
  children_->push_back(unit);
  if (unit) unit->listedIn_ = this;
  UnsettleKids();
  // This counter moves at each addition. The ship-like and killed counters move only when the
  // added subtree holds such a unit, which costs a walk through that subtree.
  ++addEpoch_;
  if (unit && unit->HoldsShipLike()) ++shipLikeEpoch_;
  if (unit && unit->HoldsKilled()) ++killEpoch_;
  // Comes last, so that the unit is already listed and the counters are up to date when its own
  // hook runs.
  unit->OnAdded(this);
}

bool TBaseRenderUnit::GetParent(TBaseRenderUnit*& out) const {
  if (!parent_) return false;
  out = parent_;
  return true;
}

// A slot emptied by the cleaning pass still counts as a child: the answer is then true with a null
// unit. When the answer is false, out is left untouched.
bool TBaseRenderUnit::GetChild(int32_t index, TBaseRenderUnit*& out) const {
  if (index < 0 || index >= ChildCount()) return false;
  out = (*children_)[size_t(index)];
  return true;
}

// The full way into the tree: it also counts the attachment, sets the parent and enters the unit
// with the tick manager. The count is 0 or 1. A unit listed through AddChild alone keeps 0, and
// Detach refuses it.
void TBaseRenderUnit::Attach(TBaseRenderUnit* unit) {
  if (!unit) {
    EngineError("TBaseRenderUnit.Attach: tbru = nil: " + GetDebugName(), kFatal);
    return;
  }
  if (unit->attachCount_ > 0) {
    EngineError("TBaseRenderUnit[" + GetDebugName() + "].Attach: " + unit->GetDebugName() + " already Attached", kFatal);
    return;
  }
  ++unit->attachCount_;
  unit->UnsettleWalk();
  unit->parent_ = this;
  AddChild(unit);
  unit->OnAttach(this);
  if (BRUTickMan) BRUTickMan->AddObject(unit, unit->tickSlot_);
}

void TBaseRenderUnit::Detach() {
  if (attachCount_ <= 0) {
    EngineError("TBaseRenderUnit[" + GetDebugName() + "].Detach: already Detached", kFatal);
    return;
  }
  --attachCount_;
  // Called while parent_ still stands and the unit is still listed, so that an override can reach
  // the parent it is leaving.
  OnDetach();
  if (parent_) {
    parent_->RemoveChild(this);
    parent_ = nullptr;
    if (BRUTickMan) BRUTickMan->RemoveObject(tickSlot_);
  }
}

// Here a missing unit is an error that gets reported; ReplaceChildWithNull does the same work but
// answers false without a report.
void TBaseRenderUnit::RemoveChild(TBaseRenderUnit* unit) {
  if (!children_) {
    EngineError("TBaseRenderUnit.RemoveChild: ChildsBRU<>nil, " + GetDebugName(), kFatal);
    return;
  }
  auto it = std::find(children_->begin(), children_->end(), unit);
  if (it == children_->end()) {
    EngineError("TBaseRenderUnit.RemoveChild: ChildsBRU.IndexOf(tbru) = -1, " + GetDebugName(), kFatal);
    return;
  }
  // A placeholder instead of a deletion: positions held elsewhere stay valid until the
  // next packing.
  if (unit && unit->HoldsShipLike()) ++shipLikeEpoch_;
  // Cleared only when it names this list, because the unit may have been entered in another one
  // already.
  if (unit && unit->listedIn_ == this) unit->listedIn_ = nullptr;
  *it = CreateNullBRU();
  (*it)->listedIn_ = this;
  UnsettleKids();
}

// The placeholder is killed at birth, so the next cleaning pass discards it and packing removes
// its slot: unit, placeholder, null, gone. Creating it must not add anything to children_, since
// both callers hold an iterator into that list across this call.
TBaseRenderUnit* TBaseRenderUnit::CreateNullBRU() {
  TBaseRenderUnit* null = CreateUnit<MultiroleBRUClass>(this);
  null->Kill();
  null->SetName("null");
  return null;
}

bool TBaseRenderUnit::ReplaceChildWithNull(TBaseRenderUnit* unit) {
  if (!children_) return false;
  auto it = std::find(children_->begin(), children_->end(), unit);
  if (it == children_->end() || !unit) return false;
  if (unit->HoldsShipLike()) ++shipLikeEpoch_;
  if (unit->listedIn_ == this) unit->listedIn_ = nullptr;
  *it = CreateNullBRU();
  (*it)->listedIn_ = this;
  UnsettleKids();
  return true;
}

// Moves a unit between lists without the attach count, the attach hooks or the tick manager. Its
// local matrix is unchanged, so it now stands relative to the new parent. The home given here is
// where ReturnChildren will send it back.
void TBaseRenderUnit::TakeChild(TBaseRenderUnit* unit, TBaseRenderUnit* home) {
  if (!unit || !unit->parent_) return;
  unit->parent_->ReplaceChildWithNull(unit);
  unit->parent_ = this;
  unit->homeParent_ = home;
  AddChild(unit);
}

void TBaseRenderUnit::ReturnChildren() {
  // A killed unit stays where it is, for the cleaning pass. This also stops at the placeholders
  // that returned units leave in their old slots.
  if (_Is(BRU_KILLED)) return;
  // Taken back with a null home, so a second call finds nothing to return.
  if (homeParent_) homeParent_->TakeChild(this, nullptr);
  if (!children_) return;
  // The list may grow while it is walked (a home taking a unit back that is one of its
  // own descendants), hence by index.
  for (size_t i = 0; i < children_->size(); ++i)
    if (TBaseRenderUnit* child = (*children_)[i]) child->ReturnChildren();
}

// ---------------------------------------------------------------- searches

TBaseRenderUnit* TBaseRenderUnit::FindChild(const std::string& name) {
  // A discarded unit hides its whole subtree from the search. Otherwise the unit itself is tried
  // first, then its children depth first, and the first match wins, so later units of the same
  // name are not found.
  if (_Is(BRU_UNDEFINED)) return nullptr;
  if (SameTextUpper(name_, name)) return this;
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child)
        if (TBaseRenderUnit* hit = child->FindChild(name)) return hit;
  return nullptr;
}

TBaseRenderUnit* TBaseRenderUnit::FindChildByStrID(const std::string& strID) {
  if (_Is(BRU_UNDEFINED)) return nullptr;
  if (SameTextUpper(strID_, strID)) return this;
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child)
        if (TBaseRenderUnit* hit = child->FindChildByStrID(strID)) return hit;
  return nullptr;
}

// Looks at direct children only, unlike the searches by name and strID.
TBaseRenderUnit* TBaseRenderUnit::FindChildOfClass(BRUClass cls) {
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child && child->IsClassType(cls)) return child;
  return nullptr;
}

// Starts with the unit itself. A discarded unit on the way up ends the search, even if an ancestor
// above it would match.
TBaseRenderUnit* TBaseRenderUnit::FindAncestorWithFlags(uint64_t mask) {
  for (TBaseRenderUnit* u = this; u; u = u->parent_) {
    if (u->_Is(BRU_UNDEFINED)) return nullptr;
    if (u->_Is(mask)) return u;
  }
  return nullptr;
}

// The unit looked for is only compared by address and never read. Null is found in no tree.
bool TBaseRenderUnit::HasInTree(const TBaseRenderUnit* unit) const {
  if (unit == this) return true;
  if (children_)
    for (const TBaseRenderUnit* child : *children_)
      if (child && child->HasInTree(unit)) return true;
  return false;
}

// The parent's cached root is taken without a walk; the unit's own cache is only written here, for
// its children to use. For root A, child B and grandchild C with empty caches, a call on C climbs
// to A and stores it in C, and a child of C then answers at once.
TBaseRenderUnit* TBaseRenderUnit::GetRoot() {
  if (parent_ && parent_->rootCache_) {
    rootCache_ = parent_->rootCache_;
    return rootCache_;
  }
  // The answer when no unit on the way up is flagged as root: a unit without a parent counts as
  // its own root, while one with a parent gets null.
  TBaseRenderUnit* answer = (_Is(BRU_ROOT) || !parent_) ? this : nullptr;
  try {
    for (TBaseRenderUnit* u = this; u; u = u->parent_) {
      // A unit that is its own parent would keep this loop going for ever.
      if (u->parent_ == u) {
        EngineError("TBaseRenderUnit.GetRoot: PParent = self, against conception", kFatal);
        return answer;
      }
      if (u->_Is(BRU_ROOT)) {
        rootCache_ = u;
        return u;
      }
    }
  } catch (...) {
    EngineError("TBaseRenderUnit.GetRoot AV: " + GetDebugName(), kFatal);
  }
  return answer;
}

// Counts the unit itself as well as its descendants. It walks the tree at each call, so it has to
// be asked before a child list is cleared or a unit discarded.
bool TBaseRenderUnit::HoldsShipLike() const {
  if (_Is(BRU_SHIPLIKE)) return true;
  if (children_)
    for (const TBaseRenderUnit* child : *children_)
      if (child && child->HoldsShipLike()) return true;
  return false;
}

bool TBaseRenderUnit::HoldsKilled() const {
  if (_Is(BRU_KILLED)) return true;
  if (children_)
    for (const TBaseRenderUnit* child : *children_)
      if (child && child->HoldsKilled()) return true;
  return false;
}

// The unit comes before its children, and a false from the callback ends the entire walk, not just
// one branch. The callback may add children, as the loop goes by index, but must not free the unit
// it is given, whose list is read afterwards.
bool TBaseRenderUnit::ForEach(ForEachFn fn, void* data) {
  if (!fn(this, data)) return false;
  if (children_)
    for (size_t i = 0; i < children_->size(); ++i)
      if (TBaseRenderUnit* child = (*children_)[i])
        if (!child->ForEach(fn, data)) return false;
  return true;
}

// The caller owns the returned list and must delete it. It is never null, only empty when nothing
// matches.
std::vector<TBaseRenderUnit*>* TBaseRenderUnit::CollectWithFlags(uint64_t mask) {
  auto* list = new std::vector<TBaseRenderUnit*>();
  CollectWithFlags(mask, *list);
  return list;
}

void TBaseRenderUnit::CollectWithFlags(uint64_t mask, std::vector<TBaseRenderUnit*>& out) {
  out.clear();
  std::pair<uint64_t, std::vector<TBaseRenderUnit*>*> request(mask, &out);
  // ForEach carries its context in a plain pointer, so the mask and the output list travel
  // together as a pair, which lives on this stack frame for the length of the walk.
  ForEach(
      [](TBaseRenderUnit* u, void* data) {
        const auto* m = static_cast<std::pair<uint64_t, std::vector<TBaseRenderUnit*>*>*>(data);
        if (u->_Is(m->first) && !u->_Is(BRU_UNDEFINED)) m->second->push_back(u);
        return true;
      },
      &request);
}

// ---------------------------------------------------------------- small tree operations

void TBaseRenderUnit::SortChildren() {
  if (!children_) return;
  // Nil slots go last. Stable, so units of equal key keep their order from tick to tick
  // (overlapping blended units would flicker otherwise); an insertion sort, as the list is
  // sorted already on almost every tick and a tick allocates nothing.
  auto before = [](const TBaseRenderUnit* a, const TBaseRenderUnit* b) {
    // Any unit goes before a null slot and a null slot goes before nothing. Keys 2, null, 1
    // therefore become 1, 2, null: the unit with key 1 passes the null slot and then the larger
    // key.
    if (!a || !b) return a != nullptr && b == nullptr;
    return a->sortKey_ < b->sortKey_;
  };
  std::vector<TBaseRenderUnit*>& c = *children_;
  for (size_t i = 1; i < c.size(); ++i) {
    TBaseRenderUnit* unit = c[i];
    size_t j = i;
    for (; j > 0 && before(unit, c[j - 1]); --j) c[j] = c[j - 1];
    c[j] = unit;
    // Only a unit holding ship-like units that passed others changes their walk order.
    if (j != i && unit && unit->HoldsShipLike()) ++shipLikeEpoch_;
  }
}

void TBaseRenderUnit::SetVisibleTree(bool on) {
  SetVisible(on);
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child) child->SetVisibleTree(on);
}

void TBaseRenderUnit::SetLayerTree(int16_t layer) {
  layer_ = layer;
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child) child->SetLayerTree(layer);
}

void TBaseRenderUnit::ValidateTree() const {
  // Touches every node, so that a freed one is met inside the debug dump's guard (and
  // by the sanitizers) rather than later in a walk.
  if (children_)
    for (const TBaseRenderUnit* child : *children_)
      if (child) {
        [[maybe_unused]] volatile const TBaseRenderUnit* parent = child->parent_;
        child->ValidateTree();
      }
}

void TBaseRenderUnit::SetSkipCountTree(int32_t n) {
  skipCount_ = n;
  if (children_)
    for (TBaseRenderUnit* child : *children_)
      if (child) child->SetSkipCountTree(n);
}

// With a count of 2 the first two calls answer false and the third and later ones true. Zero is
// the resting state and is never counted below.
bool TBaseRenderUnit::CountDownSkip() {
  if (skipCount_ == 0) return true;
  --skipCount_;
  return false;
}

// ---------------------------------------------------------------- end of life

void TBaseRenderUnit::Kill() {
  // A second call does nothing, so the physics unit is told only once from here. Killing only
  // marks the unit: it stays in its parent's list, with its children, until the cleaning pass
  // discards it.
  if (_Is(BRU_KILLED)) return;
  SetFlags(BRU_KILLED);
  if (physicsUnit_) physicsUnit_->BeforeDetach();
}

void TBaseRenderUnit::SyncBRUWithBPU() {
  if (physicsUnit_) physicsUnit_->UpdateBRUMatrix();
}

// Slots are emptied but not erased, so indexes into the list hold until PackChildLists runs. A
// killed child is not searched further, because its DiscardBRU takes its whole subtree down.
void TBaseRenderUnit::CleanAndRemoveZeroElementsFromChildsBRUList() {
  if (!children_) return;
  for (size_t i = 0; i < children_->size(); ++i) {
    TBaseRenderUnit* child = (*children_)[i];
    if (!child) continue;
    if (child->_Is(BRU_KILLED)) {
      // Both steps need the child as it was: discarding it wipes its flags and its child list.
      if (child->HoldsShipLike()) ++shipLikeEpoch_;
      if (child->listedIn_ == this) child->listedIn_ = nullptr;
      try {
        // A unit whose DiscardBRU answers false is not released here, though it leaves the list
        // all the same. The slot is also emptied after an exception, so a failing unit is not
        // tried again on the next pass.
        if (child->DiscardBRU()) child->Release();
      } catch (...) {
        EngineError("TBaseRenderUnit.CleanAndRemoveZeroElementsFromChildsBRUList AV: " + Quote(name_) + "[" +
                        ObjToHex(this) + "] try release child: [" + ObjToHex(child) + "]",
                    kFatal);
      }
      (*children_)[i] = nullptr;
      UnsettleKids();
    } else {
      child->CleanAndRemoveZeroElementsFromChildsBRUList();
    }
  }
}

// Shifts the positions in the list, so no index into it may be kept across this call.
void TBaseRenderUnit::PackChildLists() {
  if (!children_) return;
  const size_t before = children_->size();
  children_->erase(std::remove(children_->begin(), children_->end(), nullptr), children_->end());
  if (children_->size() != before) UnsettleKids();
  // No null test is needed, as the null slots have just been erased.
  for (TBaseRenderUnit* child : *children_) child->PackChildLists();
}

// Takes the unit apart but does not free it; the true result tells the caller to release it.
// Removals that can fail are wrapped in guarded steps, so that an exception in one is reported and
// the rest still run.
bool TBaseRenderUnit::DiscardBRU() {
  auto step = [this](const char* word, auto&& fn) {
    try {
      fn();
    } catch (...) {
      EngineError("TBaseRenderUnit.DiscardBRU AV: " + Quote(name_) + "[" + ObjToHex(this) + "]: " + word, kFatal);
    }
  };
  step("list", [&] {
    // The camera's list is left first, while the flag and the viewport that lead to it are still
    // intact.
    if (_Is(BRU_OPAQUE))
      if (CameraClass* camera = GetCamera()) camera->RemoveObjBRU(this);
  });
  step("BaseAIUnit", [&] {
    if (BaseAIUnitClass* physics = physicsUnit_) {
      // The link is cut on both sides before the physics unit is freed, so that neither can reach
      // the other during Free.
      physics->BeforeDetach();
      physics->SetOwnerBRU(nullptr);
      physicsUnit_ = nullptr;
      physics->Free();
    }
  });
  if (children_) {
    step("ChildsBRU", [&] {
      if (HoldsShipLike()) ++shipLikeEpoch_;
    });
    for (size_t i = 0; i < children_->size(); ++i) {
      TBaseRenderUnit* child = (*children_)[i];
      // The child forgets this list before it is discarded, and its slot is emptied straight
      // after. Anything that walks the list while later children are discarded then meets null and
      // not a freed unit.
      if (child && child->listedIn_ == this) child->listedIn_ = nullptr;
      step("bru.free", [&] {
        if (child && child->DiscardBRU()) child->Release();
      });
      step("bru.DiscardBRU", [&] { (*children_)[i] = nullptr; });
    }
    step("ChildsBRU", [&] { children_.reset(); });
    kidsSettledAt_ = 0;
  }
  // The list is shared with copies through its holders; a unit lets go of its hold
  // either way, and the render objects themselves belong to the model cache.
  renderObjects_.reset();
  // The services are components: they end with the unit itself. The render operations
  // stay with their owner.
  renderStates_ = nullptr;
  gameOps_ = nullptr;
  rotator_ = nullptr;
  fogOps_ = nullptr;
  physicOps_ = nullptr;
  killer_ = nullptr;
  helpers_ = nullptr;
  uhelpers_ = nullptr;
  // The services are components of the unit: they end with it.
  keyAnimation_ = nullptr;
  lights_ = nullptr;
  if (BRUTickMan) BRUTickMan->RemoveObject(tickSlot_);
  tickSlot_ = nullptr;
  if (ManagedObjectClass* slot = poolSlot_) {
    // The field is cleared before the release, so that the slot is given back only once even if
    // the release leads back here.
    poolSlot_ = nullptr;
    slot->Release();
  }
  if (modelTree_) {
    // Has to come before flags2_ is overwritten below, because the shared-tree flag decides
    // whether this unit leaves as the owner or as a mere holder.
    CMTreeClass* tree = modelTree_;
    modelTree_ = nullptr;
    LetGoOfTree(tree, !_Is2(BRU2_SHAREDTREE));
  }
  // The changed names and the undefined flag set below keep a discarded unit that someone still
  // points to from answering a search under its old name.
  name_ = "_deleted_" + name_;
  strID_ = "_deleted_" + strID_;
  SetFlagWord(BRU_UNDEFINED);
  flags2_ = 1;
  homeParent_ = nullptr;
  parent_ = nullptr;
  return true;
}

// ---------------------------------------------------------------- copies

TBaseRenderUnit* TBaseRenderUnit::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  // Copies the unit with its subtree, but does not enter the copy in the parent's child list:
  // SpawnCopy and SpawnEffect2 do that when the copy is ready. A unit that forbids copying is
  // reported and gives null.
  if (_Is(BRU_DONTCREATECOPY)) {
    EngineError("TBaseRenderUnit.CreateCopy: _Is(BRU_DONTCREATECOPY): " + name_ + ", " + ClassName(), kFatal);
    return nullptr;
  }
  TBaseRenderUnit* copy = (cls ? cls : GetClass())(parent);
  // The copy's own address is part of the name, so copies of one template that are alive together
  // have different names.
  copy->name_ = "_copy_of_" + name_ + "_" + ObjToHex(copy);
  copy->initialMatrix_ = initialMatrix_;
  copy->localMatrix_ = localMatrix_;
  copy->TouchLocal();
  copy->extraSpheres_ = extraSpheres_;
  copy->viewportID_ = viewportID_;
  copy->SetFlagWord(flags_);
  // Must come before the SetFlags2 calls below, or the shared marks would be overwritten by the
  // source's flags.
  copy->flags2_ = flags2_;
  copy->lightMask_ = lightMask_;
  copy->radius_ = radius_;
  copy->localCentre_ = localCentre_;
  copy->worldCentre_ = worldCentre_;
  if (modelTree_) {
    // The copy becomes one more holder of the same tree and is marked as sharing it, so its
    // DiscardBRU won't act as the owner. A copy of a copy is handled in the same way.
    copy->modelTree_ = modelTree_;
    modelTree_->AddHolder();
    copy->SetFlags2(BRU2_SHAREDTREE);
  }
  copy->template_ = template_;
  // This is the same list and not a duplicate: a render object added to the copy, or a new sort
  // order, shows up in the source and in its other copies too.
  copy->renderObjects_ = renderObjects_;
  copy->SetFlags2(BRU2_SHAREDROS);
  // Services with a copy operation of their own follow the copy; the rest are made on
  // demand.
  if (gameOps_) copy->gameOps_ = gameOps_->CreateCopy(copy);
  if (renderOps_)
    if (IEngineObject* ops = renderOps_->CreateCopy(copy)) {
      void* found = nullptr;
      if (ops->QueryInterface(IID_IRenderOps, &found) == S_OK) copy->renderOps_ = static_cast<IRenderOps*>(found);
    }
  if (rotator_)
    if (IEngineObject* rotator = rotator_->CreateCopy(copy)) {
      void* found = nullptr;
      if (rotator->QueryInterface(IID_IRotator, &found) == S_OK) copy->rotator_ = static_cast<IRotator*>(found);
    }
  // Needed because the rotator above was set directly; GetRotator, which would have unsettled the
  // unit itself, was not used.
  copy->UnsettleWalk();
  // Takes the unique name, so that a search by strID can tell the copy from its source.
  copy->strID_ = copy->name_;
  // Service objects are duplicated for the copy; a key animation starts from its first key.
  if (keyAnimation_) copy->keyAnimation_ = keyAnimation_->CreateCopy(copy);
  if (lights_) copy->lights_ = lights_->CreateCopy(copy);
  if (children_)
    for (size_t i = 0; i < children_->size(); ++i) {
      TBaseRenderUnit* child = (*children_)[i];
      // Passed over here because the child's own CreateCopy would report an error for it.
      if (!child || child->_Is(BRU_DONTCREATECOPY)) continue;
      if (TBaseRenderUnit* childCopy = child->CreateCopy(child->GetClass(), copy)) copy->AddChild(childCopy);
    }
  return copy;
}

TBaseRenderUnit* TBaseRenderUnit::SpawnCopy(TBaseRenderUnit* templ, const void* record) {
  TBaseRenderUnit* copy = templ->CreateCopy(templ->GetClass(), this);
  if (!copy) return nullptr;
  // Templates stand outside the scene and have no viewport: a copy drawn in one takes the
  // viewport of the unit it is put under, or it would have no camera to face (its sprites
  // would lie flat in the world's axes, unseen from the side).
  if (copy->viewportID_ < 0) copy->viewportID_ = viewportID_;
  copy->template_ = templ;
  // The record is applied before the copy is listed, so that its OnAdded hook and the ticks see a
  // configured unit.
  if (record) copy->SetFromDescStruct(record);
  AddChild(copy);
  if (BRUTickMan) BRUTickMan->AddObject(copy, copy->tickSlot_);
  return copy;
}

// Names are compared exactly, unlike in FindChild. A null list means the global one, and a miss is
// reported and gives null.
TBaseRenderUnit* TBaseRenderUnit::FindFXTemplate(const std::string& name, const std::vector<TBaseRenderUnit*>* list) {
  if (!list) list = FXTemplates;
  if (list)
    for (TBaseRenderUnit* unit : *list)
      if (unit && unit->name_ == name) return unit;
  EngineError("TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"" + name +
                  "\" (see \"data\\fx\\*.lua\")",
              kFatal);
  return nullptr;
}

// ---------------------------------------------------------------- render objects, model tree, spheres

void TBaseRenderUnit::AddRenderObject(TRenderObject* object) {
  // The list is made with the first object. Once copies share it, an addition reaches all of them.
  if (!renderObjects_) renderObjects_ = std::make_shared<std::vector<TRenderObject*>>();
  renderObjects_->push_back(object);
}

TRenderObject* TBaseRenderUnit::AddNewRenderObject(D3DPOOL pool, uint64_t beginStates, uint64_t endStates,
                                                    uint64_t flags, int32_t elements, DWORD usage) {
  auto* object = new TRenderObject;
  object->CreateWithGeometry(pool, beginStates, endStates, flags, 0, elements, usage);
  AddRenderObject(object);
  return object;
}

// Searches from the end, so of several objects with the same name the one added last is found.
TRenderObject* TBaseRenderUnit::FindRenderObject(const std::string& name) const {
  if (!renderObjects_) return nullptr;
  for (auto it = renderObjects_->rbegin(); it != renderObjects_->rend(); ++it)
    if (*it && SameTextUpper((*it)->GetName(), name)) return *it;
  return nullptr;
}

void TBaseRenderUnit::SortRenderObjects() {
  if (!renderObjects_) return;
  std::vector<TRenderObject*>& ros = *renderObjects_;
  // An insertion sort: stable and allocation-free, and the lists are a handful long.
  for (size_t i = 1; i < ros.size(); ++i) {
    TRenderObject* ro = ros[i];
    // A null entry sorts as if its key were 0, both here and in the comparison below.
    const float key = ro ? ro->GetSortKey() : 0.0f;
    size_t j = i;
    for (; j > 0 && key < (ros[j - 1] ? ros[j - 1]->GetSortKey() : 0.0f); --j) ros[j] = ros[j - 1];
    ros[j] = ro;
  }
}

void TBaseRenderUnit::SetROsHighFlag() {
  if (!renderObjects_) return;
  for (TRenderObject* ro : *renderObjects_)
    if (ro) ro->SetFlags(1ull << 63);
}

void TBaseRenderUnit::SetModelTree(CMTreeClass* tree) {
  // Setting the same tree again must do nothing: if this unit were its only holder, letting go
  // would free the tree just before it was held again.
  if (tree == modelTree_) return;
  if (modelTree_) LetGoOfTree(modelTree_, !_Is2(BRU2_SHAREDTREE));
  modelTree_ = tree;
  if (tree) tree->AddHolder();
}


void TBaseRenderUnit::ConvertWToSC() { EngineError("TBaseRenderUnit.ConvertWToSC: not supported", kFatal); }

// ---------------------------------------------------------------- interfaces and services

bool IsEngineRoot(const TBaseRenderUnit* unit) {
  return unit && typeid(*static_cast<const TEngineObject*>(unit)) == typeid(TEngineClass);
}

// Each cast is needed because the interfaces are separate bases with addresses of their own, which
// the caller will use directly. The branches here add no reference to the unit, so their callers
// owe no release for the pointer.
HRESULT TBaseRenderUnit::QueryInterface(REFIID iid, void** out) {
  if (!out) return TEngineObject::QueryInterface(iid, out);
  if (iid == IID_INameInterface) {
    *out = static_cast<INameInterface*>(this);
    return S_OK;
  }
  if (iid == IID_IFlags2) {
    *out = static_cast<IFlags2*>(this);
    return S_OK;
  }
  if (iid == IID_IFlags) {
    *out = static_cast<IFlags*>(this);
    return S_OK;
  }
  if (iid == IID_IUnitMatrices) {
    *out = static_cast<IUnitMatrices*>(this);
    return S_OK;
  }
  if (iid == IID_ICameraDistance) {
    *out = static_cast<ICameraDistance*>(this);
    return S_OK;
  }
  if (iid == IID_ICameraMatrices) {
    *out = static_cast<ICameraMatrices*>(this);
    return S_OK;
  }
  if (iid == IID_IScreenProjection) {
    *out = static_cast<IScreenProjection*>(this);
    return S_OK;
  }
  if (iid == IID_IHelpers) {
    *out = static_cast<IHelpers*>(this);
    return S_OK;
  }
  if (iid == IID_IUHelpers) {
    *out = static_cast<IUHelpers*>(this);
    return S_OK;
  }
  if (iid == IID_IPhysicOps) {
    // Made on the first request, so asking for this interface creates the service and never finds
    // it missing.
    if (!physicOps_) physicOps_ = new PhysicOpsClass(this);
    *out = physicOps_;
    return S_OK;
  }
  if (iid == IID_IDefectFX || iid == IID_IGameRaysInit || iid == IID_IGameRaysController)
    return GetGameOps()->QueryInterface(iid, out);
  return TEngineObject::QueryInterface(iid, out);
}

void TBaseRenderUnit::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    TEngineObject* self = sender->GetSelf();
    // Senders are compared by GetSelf, since an interface pointer can differ from the address of
    // the object behind it. Without this clearing, the unit would keep pointing to a container
    // that is gone.
    if (self && self == helpers_) helpers_ = nullptr;
    if (self && self == uhelpers_) uhelpers_ = nullptr;
    if (self && self == sphereContainer_) sphereContainer_ = nullptr;
  }
  TEngineObject::Message(sender, code, param);
}

IRenderStatesInterface* TBaseRenderUnit::GetRenderStates() {
  if (!renderStates_) renderStates_ = new RenderStateManagerClass(this);
  return renderStates_;
}

// Works through the unit's render states, so the first call also creates their manager when there
// is none yet.
IFogOperationsInterface* TBaseRenderUnit::GetFogOps() {
  if (!fogOps_) fogOps_ = new FogClass(GetRenderStates(), this);
  return fogOps_;
}

IGameInterface* TBaseRenderUnit::GetGameOps() {
  if (!gameOps_) gameOps_ = new GameOpsClass(this);
  return gameOps_;
}

IRenderOps* TBaseRenderUnit::GetRenderOps() {
  if (!renderOps_) renderOps_ = new RenderOpsClass(this);
  return renderOps_;
}

// Asking is not free of effects: once a rotator exists, TransformAndWalk recomputes this unit's
// matrix at every walk. Code that only wants to know whether there is one should not call this.
IRotator* TBaseRenderUnit::GetRotator() {
  if (!rotator_) {
    rotator_ = new RotatorClass(this);
    UnsettleWalk();
  }
  return rotator_;
}

void TBaseRenderUnit::AttachKiller(TBaseRenderUnit* other) {
  if (killer_) {
    EngineError("TBaseRenderUnit.AttachKiller: killer already attached, " + GetDebugName() + ", " +
                    (other ? other->GetDebugName() : std::string("nil")),
                kFatal);
    return;
  }
  killer_ = new KillerClass(this, other);
}

// ---------------------------------------------------------------- helpers

bool TBaseRenderUnit::GetHelper(const std::string& name, TBaseRenderUnit*& helper) {
  if (!helpers_) {
    helper = nullptr;
    return false;
  }
  return helpers_->GetHelper(name, helper);
}

TBaseRenderUnit* TBaseRenderUnit::AddHelper(const std::string& name, const D3DVECTOR& position) {
  // The container joins this unit's children in its own set-up.
  if (!helpers_) helpers_ = CreateUnit<HelpersContainerClass>(this);
  return helpers_->AddHelper(name, position);
}

void TBaseRenderUnit::GetWHelper(const std::string& name, D3DVECTOR& position) {
  // Without a container the position keeps whatever the caller put in it, and nothing is reported.
  if (helpers_) helpers_->GetWHelper(name, position);
}

void TBaseRenderUnit::RemoveHelper(const std::string& name) {
  if (!helpers_) {
    EngineError("TBaseRenderUnit.RemoveHelper: " + name_ + " have no helpers", kFatal);
    return;
  }
  helpers_->RemoveHelper(name);
}

void TBaseRenderUnit::AddHelpersFromCM(CMTreeClass* tree) {
  if (!helpers_) helpers_ = CreateUnit<HelpersContainerClass>(this);
  helpers_->AddHelpersFromCM(tree);
}

void TBaseRenderUnit::ShowHelpers(float size) {
  if (helpers_) helpers_->ShowHelpers(size);
}

bool TBaseRenderUnit::GetUHelper(const std::string& name, TBaseRenderUnit*& helper) {
  if (!uhelpers_) {
    helper = nullptr;
    return false;
  }
  return uhelpers_->GetUHelper(name, helper);
}

bool TBaseRenderUnit::GetUHelperByIndex(int32_t index, TBaseRenderUnit*& helper) {
  if (!uhelpers_) {
    helper = nullptr;
    return false;
  }
  return uhelpers_->GetUHelperByIndex(index, helper);
}

TBaseRenderUnit* TBaseRenderUnit::AddUHelper(const std::string& name, const D3DVECTOR& position, float value) {
  MakeUHelpersContainer();
  return uhelpers_->AddUHelper(name, position, value);
}

// Does nothing when the container exists, so the functions that add helpers can call it each time.
void TBaseRenderUnit::MakeUHelpersContainer() {
  if (uhelpers_) return;
  // The container joins this unit's children in its own set-up.
  uhelpers_ = CreateUnit<UHelpersContainerClass>(this);
  // Gives the new container its place at once, so that world positions asked for before the next
  // walk are not measured from the origin.
  uhelpers_->SmartTransform(&worldMatrix_);
}

void TBaseRenderUnit::AddUHelpersFromCM(CMTreeClass* tree) {
  MakeUHelpersContainer();
  uhelpers_->AddUHelpersFromCM(tree);
}

bool TBaseRenderUnit::RemoveUHelper(TBaseRenderUnit*& helper) {
  if (!uhelpers_) {
    EngineError("TBaseRenderUnit.RemoveUHelper: " + name_ + " have no helpers", kFatal);
    return false;
  }
  return uhelpers_->RemoveUHelper(helper);
}

void TBaseRenderUnit::GetWUHelper(const std::string& name, D3DVECTOR& position) {
  if (uhelpers_) uhelpers_->GetWUHelper(name, position);
}

void TBaseRenderUnit::RemoveUHelperByName(const std::string& name) {
  if (!uhelpers_) {
    EngineError("TBaseRenderUnit.RemoveUHelper: " + name_ + " have no helpers", kFatal);
    return;
  }
  uhelpers_->RemoveUHelperByName(name);
}

// ---------------------------------------------------------------- bounding-sphere container

void TBaseRenderUnit::CreateBSphereContainer() {
  // Unlike the helper containers, which list themselves during their set-up, this one is added to
  // the children here.
  if (sphereContainer_) return;
  sphereContainer_ = CreateUnit<BSpheresContainerClass>(this);
  AddChild(sphereContainer_);
}

// The old container is only killed and leaves at the next cleaning pass. When its end is announced
// later, Message compares it with the new pointer and leaves that alone. Setting the same
// container again returns early, as it would otherwise be killed while in use.
void TBaseRenderUnit::SetBSphereContainer(BSpheresContainerClass* container) {
  if (container == sphereContainer_) return;
  if (sphereContainer_) sphereContainer_->Kill();
  sphereContainer_ = container;
  if (container) AddChild(container);
}

// ---------------------------------------------------------------- effects through a configurator

TBaseRenderUnit* TBaseRenderUnit::SpawnEffect2(IEngineObject* configurator) {
  // This unit serves as the template, and the copy goes under the parent named by the
  // configurator, not under this unit. A configurator without the needed interface is reported and
  // gives null.
  void* found = nullptr;
  if (!configurator || configurator->QueryInterface(IID_IFXConfigBase, &found) != S_OK || !found) {
    EngineError("TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_IFXConfigBase, fCB)<>S_OK: " +
                    GetDebugName(),
                kFatal);
    return nullptr;
  }
  auto* config = static_cast<IFXConfigBase*>(found);
  TBaseRenderUnit* copy = nullptr;
  try {
    TBaseRenderUnit* parent = config->GetParent();
    if (!parent) throw EngineFault("no parent unit");
    copy = CreateCopy(GetClass(), parent);
    if (!copy) throw EngineFault("no copy");
    // The copy is made the configurator's owner and set up before it is listed, so its parent
    // never holds a half-configured effect.
    config->SetOwner(copy);
    copy->SetFromConfig(config);
    parent->AddChild(copy);
    if (BRUTickMan) BRUTickMan->AddObject(copy, copy->tickSlot_);
    // A configurator serves one effect.
    configurator->Release();
  } catch (...) {
    TEngineObject* self = configurator->GetSelf();
    EngineError("TBaseRenderUnit.SpawnEffect2: AV: _fC=" + (self ? ObjToHex(self) : std::string("nil")) +
                    ", ct=" + ClassName() + ", r=" + (copy ? ObjToHex(copy) : std::string("nil")),
                kFatal);
  }
  return copy;
}

// ---------------------------------------------------------------- render passes

bool TBaseRenderUnit::IsHiddenInPass(int32_t pass) {
  // A unit flagged neither blended nor opaque is hidden in every pass, and one flagged as both is
  // hidden in the opaque and in the blended pass. The visible flag is not looked at here.
  const bool blended = _Is(BRU_BLENDED), opaque = _Is(BRU_OPAQUE);
  if (blended && pass == BRU_PASS_OPAQUE) return true;
  if (opaque && pass == BRU_PASS_BLENDED) return true;
  if (!blended && !opaque) return true;
  if (!TEngine || !TEngine->HasEnvironment()) return true;
  return _Is(BRU_KILLED);
}

// Zero means that no list walk is running. The second counter is never reset, so an answer stamped
// in walk 1 can't be mistaken for a current one in walk 2, even though this number returned to
// zero in between.
uint64_t TBaseRenderUnit::listWalk_ = 0;
uint64_t TBaseRenderUnit::lastListWalk_ = 0;

void TBaseRenderUnit::BeginListWalk() { listWalk_ = ++lastListWalk_; }
void TBaseRenderUnit::EndListWalk() { listWalk_ = 0; }

// During a list walk the screen test is made once per unit and its answer kept; outside one it is
// made at every call.
bool TBaseRenderUnit::OnScreenInWalk() {
  if (!listWalk_) return IsOnScreen();
  if (screenWalk_ != listWalk_) {
    screenAnswer_ = IsOnScreen();
    screenWalk_ = listWalk_;
  }
  return screenAnswer_;
}

// True only when both tests agree: the parts' boxes lie outside the view and the ship itself is
// off screen. Any doubt, such as a missing camera or a shape the box doesn't bound, gives false,
// and the part is drawn.
bool TBaseRenderUnit::IsPartOutOfView() {
  // A plain sub-object, which draws its render objects with its world matrix at every
  // frame (no skip count, no transform of its own while drawing, no interface scene);
  // units of other classes draw in their own ways.
  if (!IsClassType(&CreateOfClass<MultiroleBRUClass>) || !_Is(BRU_DRAWROS) || !_Is(BRU_MULTIROLE) ||
      _Is(BRU_VIEWPORTSCENE) || _Is2(BRU2_SELFTRANSFORM) || skipCount_ != 0)
    return false;
  if (!parent_ || !parent_->_Is(BRU_SHIP) || !renderObjects_ || renderObjects_->empty()) return false;
  // In the frame's list walk the ship's own screen test comes first: it is made once for
  // all its parts, and a ship on screen keeps every part. Elsewhere the box test comes
  // first: most parts are in view, and the dearer screen test is then not needed.
  if (listWalk_ && parent_->OnScreenInWalk()) return false;
  CameraClass* camera = GetCamera();
  if (!camera) return false;
  D3DMATRIX toClip;
  // The boxes are in the object's own space, so one combined matrix takes their corners straight
  // to clip space.
  D3DXMatrixMultiply(&toClip, &worldMatrix_, &camera->GetViewProjMatrix());
  for (const TRenderObject* ro : *renderObjects_) {
    if (!ro || ro->_Is(RO_HIDDEN)) continue;
    // Vertices moved by a shader or a morph are not bounded by the object's box.
    if (ro->_Is(RO_VERTEXSHADER) || ro->_Is(RO_MORPHRESULT)) return false;
    // Outside when all eight corners of the box lie beyond one plane of the view volume:
    // nothing of it can reach the screen.
    uint32_t beyondAll = 0x3F;
    // The three low bits of the number choose the corner: 5, binary 101, takes the largest x, the
    // smallest y and the largest z.
    for (int c = 0; c < 8; ++c) {
      const float x = c & 1 ? ro->boxMax.x : ro->boxMin.x;
      const float y = c & 2 ? ro->boxMax.y : ro->boxMin.y;
      const float z = c & 4 ? ro->boxMax.z : ro->boxMin.z;
      const float cx = x * toClip._11 + y * toClip._21 + z * toClip._31 + toClip._41;
      const float cy = x * toClip._12 + y * toClip._22 + z * toClip._32 + toClip._42;
      const float cz = x * toClip._13 + y * toClip._23 + z * toClip._33 + toClip._43;
      const float cw = x * toClip._14 + y * toClip._24 + z * toClip._34 + toClip._44;
      uint32_t beyond = 0;
      // Compared with w before any division, so corners behind the viewer need no special case.
      // Depth runs from 0 to w, while x and y run from -w to w.
      if (cx < -cw) beyond |= 1;
      if (cx > cw) beyond |= 2;
      if (cy < -cw) beyond |= 4;
      if (cy > cw) beyond |= 8;
      if (cz < 0) beyond |= 16;
      if (cz > cw) beyond |= 32;
      // Keeps the planes that every corner so far lies beyond. Corners with 2 and 10 leave 2, so
      // the box may still be outside on the right; corners with 1 and 2 leave 0, and the part is
      // kept, even if the box in fact misses the view.
      beyondAll &= beyond;
      if (!beyondAll) return false;
    }
  }
  // Inside a list walk this repeats the kept answer, already known to be false. Outside one, this
  // is where the ship is tested for the first time.
  return !parent_->OnScreenInWalk();
}

void TBaseRenderUnit::RenderInList(int16_t layer, int32_t pass) {
  // A part of a ship out of view that lies wholly outside the view itself draws nothing
  // on screen: its draw is left out, its children are walked as ever.
  // The layer first: it is a field, and most units of a frame are in another layer in
  // half of its passes.
  const bool drawn = layer_ == layer && !IsHiddenInPass(pass) && !IsPartOutOfView();
  RenderListClass* list = drawn ? GetRenderList() : nullptr;
  // A refused draw entry also cancels the restore entry below, so the two stay paired. The
  // children are walked in either case, because each has its own layer and flags.
  if (list && !list->Add(this, RL_DRAW)) list = nullptr;
  if (children_) {
    PrefetchFirstChildren(*children_);
    for (size_t i = 0; i < children_->size(); ++i) {
      PrefetchAhead(*children_, i);
      if (TBaseRenderUnit* child = (*children_)[i]) child->RenderInList(layer, pass);
    }
  }
  // Comes after the children, so their entries stand between this unit's draw and its restore.
  if (list) list->Add(this, RL_RESTORESTATES);
}

// Bit k stands for entry k of kFramePasses: a unit shown in entries 0 and 2 gives 1 + 4 = 5. A
// unit in a layer that none of the entries has gives 0.
uint32_t TBaseRenderUnit::FramePassesShown() {
  uint32_t shown = 0;
  for (uint32_t k = 0; k < 4; ++k)
    if (layer_ == kFramePasses[k].layer && !IsHiddenInPass(kFramePasses[k].pass)) shown |= 1u << k;
  return shown;
}

void TBaseRenderUnit::AddVisitWhereShown(FramePassLists& lists) {
  const uint32_t shown = FramePassesShown();
  for (uint32_t k = 0; k < 4; ++k)
    if (shown & (1u << k)) lists.pass[k].Add(this, RL_VISIT);
}

// One walk fills all four lists. Each list gets the same nesting of draw, children and restore
// that RenderInList would give it in a walk of its own.
void TBaseRenderUnit::CollectFramePasses(FramePassLists& lists) {
  // The out-of-view test is the same in every pass: asked once, and only for a unit that
  // would be drawn at all.
  uint32_t drawn = FramePassesShown();
  if (drawn && IsPartOutOfView()) drawn = 0;
  // A list that refuses the draw entry loses its bit, so the last loop adds no restore entry
  // without a draw before it.
  for (uint32_t k = 0; k < 4; ++k)
    if ((drawn & (1u << k)) && !lists.pass[k].Add(this, RL_DRAW)) drawn &= ~(1u << k);
  if (children_) {
    PrefetchFirstChildren(*children_);
    for (size_t i = 0; i < children_->size(); ++i) {
      PrefetchAhead(*children_, i);
      if (TBaseRenderUnit* child = (*children_)[i]) child->CollectFramePasses(lists);
    }
  }
  for (uint32_t k = 0; k < 4; ++k)
    if (drawn & (1u << k)) lists.pass[k].Add(this, RL_RESTORESTATES);
}

void TBaseRenderUnit::SetRenderStates() {
  // The ambient colour is set first, so a begin state of the unit's own for the same setting would
  // win. If no environment is available, the colour is left as it is.
  if (_Is2(BRU2_PLANETAMBIENT)) {
    TEnvironmentSet* settings = nullptr;
    if (RE_GetEnvironmentSet(settings)) RE_SetRenderState(D3DRS_AMBIENT, settings->SceneColour);
  }
  GetRenderStates()->ApplyBeginStates();
}

void TBaseRenderUnit::RestoreRenderStates() { GetRenderStates()->ApplyEndStates(); }

RenderListClass* TBaseRenderUnit::GetRenderList() { return TEngine ? TEngine->GetRenderListOfEngine() : nullptr; }

// Without the core the tick still runs, with a time step of zero.
void TBaseRenderUnit::MakeTicksNow() { MakeTicks(Core ? Core->GetFrameTime() : 0.0f); }

namespace {

// Any technique not listed counts as opaque, so a new blended one has to be added here or its
// units will be drawn in the opaque pass.
bool IsBlendedTechnique(int32_t technique) {
  switch (technique) {
    case 50: case 51: case 60: case 61: case 62: case 70: case 80: case 81: case 82:
    case 90: case 100: case 101: case 102: case 110: case 111: case 112:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The first material decides for the whole object. The flags go to the unit passed in, which need
// not be this one, and the blended and opaque flags are kept exclusive. Without an object or a
// first material the answer is false and the flags stay as they were.
bool TBaseRenderUnit::CheckBlendStatus(TRenderObject* object, TBaseRenderUnit* flags) {
  ROMaterialClass* first = nullptr;
  if (!object || !object->TryGetMaterial(0, first) || !first) return false;
  const bool blended = IsBlendedTechnique(first->GetTechnique());
  if (blended) {
    flags->ClearFlags(BRU_OPAQUE);
    flags->SetFlags(BRU_BLENDED);
    if (IRenderStatesInterface* states = object->GetRenderStates()) {
      // Any earlier begin state for depth writing is removed first, so that repeated checks don't
      // leave two values for it. Blended surfaces must not write depth, or they would hide what is
      // drawn behind them later.
      states->RemoveBeginState(D3DRS_ZWRITEENABLE);
      states->AddBeginState(D3DRS_ZWRITEENABLE, 0);
      states->AddEndState(D3DRS_ZWRITEENABLE, 0xFFFFFFFFu);
    }
  } else {
    flags->ClearFlags(BRU_BLENDED);
    flags->SetFlags(BRU_OPAQUE);
  }
  // Materials that disagree with the first are only logged and change nothing. Mark [1] is a
  // blended material in an opaque object, [2] an opaque one in a blended object.
  for (size_t i = 0; i < object->MaterialCount(); ++i) {
    ROMaterialClass* group = object->GetMaterial(i);
    if (!group) continue;
    const bool groupBlended = IsBlendedTechnique(group->GetTechnique());
    if (groupBlended == blended) continue;
    WriteLog(std::string("TBaseRenderUnit.CheckBlendStatus: can not mix blends and meshes ") +
             (groupBlended ? "[1]" : "[2]") + ": " + GetDebugName() + ", geomobj: " + object->GetName() +
             ", material: " + group->GetName());
  }
  return blended;
}
