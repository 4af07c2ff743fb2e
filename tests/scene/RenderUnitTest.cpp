// The render unit on trees built in memory: transforms, ticks, the end of a frame, copies,
// attach and detach, searches, roots and the fatal paths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_RenderObject.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/SceneClass.h"
#include "support/RecordingSink.h"

namespace {

using Unit = TBaseRenderUnit;

// Records the order of ticks.
class TickingUnit : public TBaseRenderUnit {
 public:
  // The class id is the address of the factory function for this type. FindChildOfClass is handed
  // the same address to look the unit up, so a subclass that did not override this could not be
  // told apart by it.
  BRUClass GetClass() const override { return &CreateOfClass<TickingUnit>; }
  // Does nothing until a test sets `log`. The step is cut to a whole number, so a tick of 16.0f on
  // unit "a" is logged as "a:16".
  void Tick(float dt) override {
    if (log) log->push_back(GetName() + ":" + std::to_string(int(dt)));
  }
  std::vector<std::string>* log = nullptr;

 protected:
  // The constructor is protected, so units come from the base's creation templates, which need
  // this friendship to call it.
  friend class TBaseRenderUnit;
  TickingUnit() = default;
};

// A unit whose teardown faults.
class FaultingUnit : public TBaseRenderUnit {
 public:
  // Throws before any base teardown has run, so the unit keeps its state and its place in the
  // tree. Whoever uses it has to call the base DiscardBRU by its qualified name afterwards.
  bool DiscardBRU() override { throw EngineFault("teardown"); }

 protected:
  friend class TBaseRenderUnit;
  FaultingUnit() = default;
};

// Counts what the render unit tells its physics unit.
class CountingPhysics : public BaseAIUnitClass {
 public:
  // The log belongs to the test and must outlive this object, which writes to it as late as its
  // own Free.
  explicit CountingPhysics(std::vector<std::string>* log) : log_(log) {}
  void BeforeDetach() override { log_->push_back("before detach"); }
  // Logs first, because the owner has to be read before the base Free ends the object. The text
  // shows whether the render unit cut the link back to itself before freeing.
  void Free() override {
    log_->push_back(GetOwnerBRU() ? "freed with owner" : "freed");
    BaseAIUnitClass::Free();
  }

 private:
  std::vector<std::string>* log_;
};

// Compares cell by cell with an absolute tolerance of 1e-4, since chained float products differ in
// their last digits depending on how they were grouped.
void ExpectMatrixNear(const D3DMATRIX& a, const D3DMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << "row " << r << " column " << c;
}

D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// With row vectors the left factor acts first. Scaling by 2 and then moving by (0, 5, 0) keeps the
// move at 5; with the factors swapped it would become 10.
D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX m;
  D3DXMatrixMultiply(&m, &a, &b);
  return m;
}

// Holds the units a test builds and the sink that collects fatal messages as boxes. Tests use
// `sink_.boxes` both to check a message and to show that nothing was reported.
class RenderUnitTest : public ::testing::Test {
 protected:
  // Each root is discarded, which takes its subtree down, and only then freed. A unit that is
  // neither in `roots_` nor in some unit's child list is not reached from here, so the test that
  // made it must end it.
  void TearDown() override {
    for (Unit* root : roots_) {
      root->DiscardBRU();
      root->Free();
    }
    // Units released by a clean stay readable until the destroy manager runs, so it runs after the
    // last teardown.
    EODestroyManager().Process();
  }
  // A unit under `parent`, added to its children; roots are torn down at the end.
  template <class T = Unit>
  T* Make(Unit* parent, const std::string& name) {
    // CreateUnit records the parent but does not touch the parent's child list, hence the separate
    // AddChild below. Without it the unit would know its parent while walks from the root missed
    // it.
    T* unit = Unit::CreateUnit<T>(parent);
    unit->SetName(name);
    if (parent)
      parent->AddChild(unit);
    else
      roots_.push_back(unit);
    return unit;
  }
  std::vector<std::string> ChildNames(Unit* unit) {
    std::vector<std::string> names;
    // "nil" stands for an empty slot left by a clean. It differs from "null", the name of the real
    // placeholder unit that Detach and TakeChild leave behind.
    for (Unit* child : *unit->Children()) names.push_back(child ? child->GetName() : "nil");
    return names;
  }

  RecordingSink sink_;
  std::vector<Unit*> roots_;
};

TEST_F(RenderUnitTest, CreationLeavesTheParentAloneAndSetsTheInitialState) {
  Unit* root = Make(nullptr, "root");
  // Made without the fixture's Make, which would add it to the children and hide what is being
  // checked here.
  Unit* loose = Unit::CreateUnit<Unit>(root);
  EXPECT_EQ(root->ChildCount(), 0);
  EXPECT_EQ(loose->Parent(), root);
  EXPECT_EQ(loose->Flags(), BRU_VISIBLE);
  EXPECT_EQ(loose->GetLightMask(), 4);
  EXPECT_FLOAT_EQ(loose->GetSortKey(), 1.0f);
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  ExpectMatrixNear(loose->GetWorldMatrix(), identity);
  // The root's child list does not hold this unit, so the fixture's teardown would never find it.
  loose->DiscardBRU();
  loose->Free();
}

TEST_F(RenderUnitTest, WorldIsLocalTimesParentWorld) {
  Unit* root = Make(nullptr, "root");
  Unit* child = Make(root, "child");
  Unit* grandchild = Make(child, "grandchild");
  D3DMATRIX rotation, scale;
  D3DXMatrixRotationZ(&rotation, 0.5f);
  D3DXMatrixScaling(&scale, 2, 2, 2);
  root->SetLocalMatrix(Mul(rotation, Translation(10, 0, 0)));
  // Setting the initial matrix sets the local one too; the comparison of the two after the walk
  // depends on that.
  child->SetInitialMatrix(Mul(scale, Translation(0, 5, 0)));
  grandchild->SetPosition({1, 2, 3});
  // The walk starts at the root with no parent matrix, so the root's world matrix is just its
  // local one, and every level below multiplies onto the result of the level above.
  root->SmartTransform(nullptr);
  ExpectMatrixNear(root->GetWorldMatrix(), root->GetLocalMatrix());
  ExpectMatrixNear(child->GetWorldMatrix(), Mul(child->GetLocalMatrix(), root->GetWorldMatrix()));
  // The point (1, 2, 3) is doubled and moved by the child to (2, 9, 6), then turned by 0.5 radians
  // and moved by 10 along x by the root.
  ExpectMatrixNear(grandchild->GetWorldMatrix(), Mul(Translation(1, 2, 3), child->GetWorldMatrix()));
  ExpectMatrixNear(child->GetInitialMatrix(), child->GetLocalMatrix());

  // A position written into the world matrix lasts until the next walk.
  grandchild->SetWorldPosition({7, 7, 7});
  EXPECT_FLOAT_EQ(grandchild->GetPosition().x, 7);
  root->SmartTransform(nullptr);
  // The walk rebuilds the world matrix from the locals, which gives x = 2 cos 0.5 - 9 sin 0.5 +
  // 10, about 7.44. That is far enough from 7 for the inequality to mean something.
  EXPECT_NE(grandchild->GetPosition().x, 7);
}

TEST_F(RenderUnitTest, DetachedChildrenGetTheIdentity) {
  Unit* root = Make(nullptr, "root");
  Unit* portal = Make(root, "portal");
  Unit* inside = Make(portal, "inside");
  root->SetLocalMatrix(Translation(100, 0, 0));
  portal->SetLocalMatrix(Translation(0, 50, 0));
  inside->SetLocalMatrix(Translation(1, 2, 3));
  // The flag affects what the children receive, not the portal itself. The portal still lands at
  // (100, 50, 0), while `inside` stays at (1, 2, 3) instead of moving to (101, 52, 3).
  portal->SetFlags2(BRU2_DETACHCHILDREN);
  root->SmartTransform(nullptr);
  ExpectMatrixNear(portal->GetWorldMatrix(), Translation(100, 50, 0));
  ExpectMatrixNear(inside->GetWorldMatrix(), inside->GetLocalMatrix());
}

TEST_F(RenderUnitTest, BillboardKeepsScaleAndPositionAndTakesTheCameraOrientation) {
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  CameraClass camera;
  D3DMATRIX orientation;
  D3DXMatrixRotationY(&orientation, 1.2f);
  camera.SetOrientationMatrix(orientation);
  // The billboard needs only the camera's orientation, so the entry is added without a viewport
  // rectangle.
  int32_t entry = TEngine->Viewports().AddViewport(nullptr, &camera);

  Unit* root = Make(nullptr, "root");
  // Set on the root alone, before the child is made, so that the child's entry can only have come
  // from its parent.
  root->SetViewportID(entry);
  Unit* sun = Make(root, "sun");
  EXPECT_EQ(sun->GetViewportID(), entry);  // the parent's entry
  sun->SetFlags(BRU_BILLBOARD);
  D3DMATRIX scale, spin;
  D3DXMatrixScaling(&scale, 3, 3, 3);
  D3DXMatrixRotationZ(&spin, 0.7f);
  // The spin of 0.7 is there to be lost: the expected matrix has the same scale and translation,
  // with the camera's orientation where the spin was.
  sun->SetLocalMatrix(Mul(Mul(scale, spin), Translation(4, 5, 6)));
  root->SmartTransform(nullptr);
  ExpectMatrixNear(sun->GetBillboardMatrix(), Mul(Mul(scale, orientation), Translation(4, 5, 6)));
  // Calculating the matrix on demand must agree with the one the walk stored.
  ExpectMatrixNear(sun->CalcBillboardMatrix(), sun->GetBillboardMatrix());
  TEngine->Free();
}

TEST_F(RenderUnitTest, TicksWalkThePreOrderAndKilledUnitsStillTick) {
  std::vector<std::string> log;
  auto* a = Make<TickingUnit>(nullptr, "a");
  auto* b = Make<TickingUnit>(a, "b");
  auto* c = Make<TickingUnit>(b, "c");
  auto* d = Make<TickingUnit>(a, "d");
  for (TickingUnit* u : {a, b, c, d}) u->log = &log;
  // Kill only marks the unit. Neither it nor its child "c" leaves the walk before a clean.
  b->Kill();
  a->MakeTicks(16);
  // "c" comes before "d" because a unit's whole subtree is ticked before its next sibling.
  EXPECT_EQ(log, (std::vector<std::string>{"a:16", "b:16", "c:16", "d:16"}));
}

TEST_F(RenderUnitTest, KillCleanAndPackKeepSiblingOrder) {
  Unit* root = Make(nullptr, "root");
  Unit* mid = Make(root, "mid");
  Make(mid, "one");
  Unit* two = Make(mid, "two");
  Make(two, "two's child");
  Make(mid, "three");
  Make(root, "last");
  two->Kill();
  // A repeated Kill must be harmless, since the unit stays reachable after the first one.
  two->Kill();
  EXPECT_TRUE(two->_Is(BRU_KILLED));
  EXPECT_EQ(mid->FindChild("two"), two);  // still in the tree until the frame ends

  // Called on the root, yet it releases a grandchild: the clean goes down the tree. It empties the
  // slot instead of erasing it, so the siblings keep their indexes until the lists are packed.
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  EXPECT_EQ(ChildNames(mid), (std::vector<std::string>{"one", "nil", "three"}));
  // `two` is already released here and is read only because the destroy manager has not run yet.
  // These checks have to stay above the call to Process.
  EXPECT_EQ(two->GetName(), "_deleted_two");
  EXPECT_EQ(two->Flags(), BRU_UNDEFINED);
  EXPECT_EQ(two->Flags2(), 1u);
  EXPECT_EQ(two->Parent(), nullptr);
  EXPECT_TRUE(two->IsReleased());

  // Packing drops the empty slots at every level and closes the gaps without changing the order of
  // the units that remain.
  root->PackChildLists();
  EXPECT_EQ(ChildNames(mid), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"mid", "last"}));
  EODestroyManager().Process();
  EXPECT_TRUE(sink_.boxes.empty());
}

// Overlapping blended units draw in child order: units of equal key must keep it from
// tick to tick, however many there are (a sort that is not stable reorders lists of more
// than 16).
TEST_F(RenderUnitTest, SortingChildrenKeepsTheOrderOfEqualKeys) {
  Unit* root = Make(nullptr, "root");
  std::vector<std::string> expected;
  // The equal keys are added in two runs, 40 and then 20, with other keys between them, so the
  // sort has to join the runs without mixing them.
  for (int i = 0; i < 40; ++i) Make(root, "glow" + std::to_string(i))->SetSortKey(0.99f);
  Make(root, "environment")->SetSortKey(0.0f);
  Make(root, "lens")->SetSortKey(1000010.0f);
  for (int i = 40; i < 60; ++i) Make(root, "glow" + std::to_string(i))->SetSortKey(0.99f);
  // Only 0.0001 above the glow key, so a comparison that rounded or used a coarse tolerance would
  // count it as equal.
  Make(root, "dust")->SetSortKey(0.9901f);
  Unit* killed = Make(root, "killed");
  killed->Kill();
  // An empty slot has no key to read; the sort must cope with it and place it at the end.
  root->CleanAndRemoveZeroElementsFromChildsBRUList();  // leaves a nil slot
  expected.push_back("environment");
  for (int i = 0; i < 60; ++i) expected.push_back("glow" + std::to_string(i));
  expected.push_back("dust");
  expected.push_back("lens");
  expected.push_back("nil");
  // Each round sorts the result of the one before, so an order that drifts a little per sort would
  // show up within the ten rounds.
  for (int tick = 0; tick < 10; ++tick) {
    root->SortChildren();
    ASSERT_EQ(ChildNames(root), expected) << "tick " << tick;
  }
  EODestroyManager().Process();
}

// Render objects draw in the order of their own sort keys once the unit sorts them;
// objects without a key keep the order they were added in.
TEST_F(RenderUnitTest, RenderObjectsSortByTheirKeysKeepingTheOrderOfEqualOnes) {
  Unit* unit = Make(nullptr, "unit");
  unit->SortRenderObjects();  // none yet: nothing to do
  struct Made {
    const char* name;
    float key;
  };
  // The three stars share the key 0.11 but are not added next to each other: "sky tops" and "point
  // stars" come between them. Sorted, they must still read a, b, c, after 0.1 and before 0.2.
  const Made made[] = {{"big stars", 0.3f}, {"sky", 0.0f}, {"star a", 0.11f}, {"point stars", 0.2f},
                       {"sky tops", 0.1f},  {"star b", 0.11f}, {"star c", 0.11f}};
  std::vector<TRenderObject*> objects;
  for (const Made& m : made) {
    auto* ro = new TRenderObject;
    ro->SetName(m.name);
    ro->SetSortKey(m.key);
    unit->AddRenderObject(ro);
    objects.push_back(ro);
  }
  auto* fresh = new TRenderObject;
  // The default key is zero, so an object that was never given one sorts level with "sky", ahead
  // of any positive key.
  EXPECT_FLOAT_EQ(fresh->GetSortKey(), 0.0f);
  fresh->Free();
  unit->SortRenderObjects();
  std::vector<std::string> names;
  for (TRenderObject* ro : *unit->RenderObjects()) names.push_back(ro->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"sky", "sky tops", "star a", "star b", "star c", "point stars",
                                             "big stars"}));
  for (TRenderObject* ro : objects) ro->Free();
}

TEST_F(RenderUnitTest, CopiesShareResourcesSkipHelperContainersAndGoWithoutTouchingTheSource) {
  Unit* root = Make(nullptr, "root");
  Unit* gun = Make(root, "gun");
  gun->SetStrID("ship_1");
  gun->SetFlags(BRU_OPAQUE);
  gun->SetLocalMatrix(Translation(1, 2, 3));
  gun->AddExtraSphere({{0, 0, 1}, 2});
  auto* ro = new TRenderObject;
  gun->AddRenderObject(ro);
  CMTreeClass* tree = CMTreeClass::Create();
  gun->SetModelTree(tree);
  Make(gun, "barrel");
  Make(gun, "helpers")->SetFlags(BRU_DONTCREATECOPY);

  // Builds the copy and, recursively, copies of the children, except those flagged
  // BRU_DONTCREATECOPY. The second argument becomes the parent, but its child list is left alone.
  Unit* copy = gun->CreateCopy(gun->GetClass(), root);
  EXPECT_EQ(root->ChildCount(), 1);  // the caller adds the copy
  root->AddChild(copy);
  // The object's own address in hex makes the name unique, so several copies of one unit can be
  // told apart.
  EXPECT_EQ(copy->GetName(), "_copy_of_gun_" + ObjToHex(copy));
  EXPECT_TRUE(std::regex_match(copy->GetName(), std::regex("_copy_of_gun_[0-9A-F]{8}")));
  // The copy does not inherit "ship_1"; a search by that id still leads to the source alone.
  EXPECT_EQ(copy->GetStrID(), copy->GetName());
  // These compare pointers, not contents: the copy uses the very same lists. A render object added
  // through one unit would therefore be seen by the other.
  EXPECT_EQ(copy->RenderObjects(), gun->RenderObjects());
  EXPECT_EQ(copy->ExtraSpheres(), gun->ExtraSpheres());
  EXPECT_EQ(copy->GetModelTree(), tree);
  // These flags record that the lists and the tree are borrowed, which matters once the copy is
  // torn down while the source lives on.
  EXPECT_TRUE(copy->_Is2(BRU2_SHAREDROS) && copy->_Is2(BRU2_SHAREDTREE));
  EXPECT_TRUE(copy->_Is(BRU_OPAQUE));
  ExpectMatrixNear(copy->GetLocalMatrix(), gun->GetLocalMatrix());
  ASSERT_EQ(copy->ChildCount(), 1);
  TBaseRenderUnit* barrelCopy = nullptr;
  ASSERT_TRUE(copy->GetChild(0, barrelCopy));
  EXPECT_EQ(barrelCopy->GetName().rfind("_copy_of_barrel_", 0), 0u);
  EXPECT_EQ(barrelCopy->Parent(), copy);

  // The full end of a frame for the copy alone: mark, release, pack, destroy. Everything checked
  // after it belongs to the source and must have survived.
  copy->Kill();
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  root->PackChildLists();
  EODestroyManager().Process();
  ASSERT_NE(gun->RenderObjects(), nullptr);
  EXPECT_EQ(gun->RenderObjects()->size(), 1u);
  // The object has no name, so the result is nullptr, but the search has to read through the list
  // and so shows that it is still usable.
  EXPECT_EQ(gun->FindRenderObject("anything"), nullptr);
  EXPECT_EQ(gun->GetModelTree(), tree);
  EXPECT_EQ(tree->HolderCount(), 1);
  EXPECT_EQ(gun->ChildCount(), 2);
  EXPECT_TRUE(sink_.boxes.empty());
  ro->Free();  // render objects belong to the model cache, never to a unit
}

TEST_F(RenderUnitTest, ATreeSharedByTwoUnitsOutlivesTheFirstTeardown) {
  // A talking head loads two trees from one file through the cache: both units hold
  // the same tree without being copies of each other.
  Unit* root = Make(nullptr, "root");
  Unit* base = Make(root, "base");
  Unit* base2 = Make(root, "base2");
  CMTreeClass* tree = CMTreeClass::Create();
  // Each SetModelTree adds a holder, giving two here. The teardown of `base` takes one away, and
  // the tree is freed only when none is left.
  base->SetModelTree(tree);
  base2->SetModelTree(tree);
  base->Kill();
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_EQ(base2->GetModelTree(), tree);
  EXPECT_EQ(tree->HolderCount(), 1);
  EXPECT_TRUE(tree->GetFileName().empty());  // still readable
  // The lists are not packed in between, so this second clean also has to step over the empty slot
  // that `base` left.
  base2->Kill();
  root->CleanAndRemoveZeroElementsFromChildsBRUList();  // the last holder frees it
  EODestroyManager().Process();

  // A copy that outlives the unit it was copied from keeps the tree and frees it last.
  Unit* source = Make(root, "source");
  CMTreeClass* tree2 = CMTreeClass::Create();
  source->SetModelTree(tree2);
  Unit* copy = source->CreateCopy(source->GetClass(), root);
  root->AddChild(copy);
  source->Kill();
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_EQ(tree2->HolderCount(), 1);
  // The source is gone but the copy still holds the tree, so the tree remembers that its owner has
  // left while the count stays at 1. After the copy's teardown `tree2` must not be touched.
  EXPECT_TRUE(tree2->OwnerGone());
  copy->Kill();
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
}

TEST_F(RenderUnitTest, AttachAndDetachLeaveKilledPlaceholders) {
  Unit* ship = Make(nullptr, "ship");
  Make(ship, "hull");
  // Kept out of `roots_` because it ends up with no parent after Detach; the test frees it itself
  // at the end.
  Unit* wing = Unit::CreateUnit<Unit>(nullptr);
  wing->SetName("wing");
  // Unlike CreateUnit, Attach does both halves at once: it sets the parent and adds the unit to
  // the child list.
  ship->Attach(wing);
  EXPECT_EQ(wing->GetAttachCount(), 1);
  EXPECT_EQ(wing->Parent(), ship);
  EXPECT_EQ(ChildNames(ship), (std::vector<std::string>{"hull", "wing"}));

  // The slot is filled with a new killed unit named "null" instead of being erased, so index 1
  // stays valid for anyone walking the children.
  wing->Detach();
  EXPECT_EQ(wing->GetAttachCount(), 0);
  EXPECT_EQ(wing->Parent(), nullptr);
  TBaseRenderUnit* null = nullptr;
  ASSERT_TRUE(ship->GetChild(1, null));
  EXPECT_EQ(null->GetName(), "null");
  EXPECT_TRUE(null->_Is(BRU_KILLED));
  EXPECT_TRUE(null->IsClassType(&Unit::CreateOfClass<MultiroleBRUClass>));
  // The placeholder needs no special handling: it is already marked killed, so the ordinary clean
  // releases it and packing removes its slot.
  ship->CleanAndRemoveZeroElementsFromChildsBRUList();
  ship->PackChildLists();
  EXPECT_EQ(ChildNames(ship), (std::vector<std::string>{"hull"}));
  EXPECT_TRUE(sink_.boxes.empty());
  wing->DiscardBRU();
  wing->Free();
}

TEST_F(RenderUnitTest, TeardownLetsGoOfThePhysicsUnitAndTheCamera) {
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  CameraClass camera;
  int32_t entry = TEngine->Viewports().AddViewport(nullptr, &camera);
  Unit* root = Make(nullptr, "root");
  root->SetViewportID(entry);
  Unit* ship = Make(root, "ship");
  ship->SetFlags(BRU_OPAQUE);
  camera.AddObjBRU(ship);
  std::vector<std::string> log;
  auto* physics = new CountingPhysics(&log);
  // The link is made in both directions, one call for each side. Teardown has to undo both.
  physics->SetOwnerBRU(ship);
  ship->SetBPU(physics);
  BaseAIUnitClass* bound = nullptr;
  EXPECT_TRUE(ship->GetBPU(bound));
  EXPECT_EQ(bound, physics);

  ship->Kill();
  ship->Kill();
  // The second Kill sends no further notice; only the first one, which changes the state, does.
  EXPECT_EQ(log, (std::vector<std::string>{"before detach"}));
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  // Teardown gives the notice once more by itself, so BeforeDetach must tolerate being called
  // twice. The last entry is "freed" and not "freed with owner", which means the owner link was
  // cleared before Free.
  EXPECT_EQ(log, (std::vector<std::string>{"before detach", "before detach", "freed"}));
  EXPECT_TRUE(camera.ObjsBRUList().empty());
  EXPECT_FALSE(ship->GetBPU(bound));
  EODestroyManager().Process();
  TEngine->Free();
}

TEST_F(RenderUnitTest, TakeChildAndReturnChildren) {
  Unit* root = Make(nullptr, "root");
  Unit* home = Make(root, "home");
  Unit* other = Make(root, "other");
  Unit* part = Make(home, "part");
  // Moves the unit and remembers where it came from. The old parent gets a "null" placeholder, so
  // its other children keep their indexes.
  other->TakeChild(part, home);
  EXPECT_EQ(part->Parent(), other);
  EXPECT_EQ(part->GetHomeParent(), home);
  EXPECT_EQ(ChildNames(home), (std::vector<std::string>{"null"}));
  EXPECT_EQ(ChildNames(other), (std::vector<std::string>{"part"}));

  // Called on the root, it finds moved units anywhere below and sends each back to its remembered
  // home.
  root->ReturnChildren();
  EXPECT_EQ(part->Parent(), home);
  EXPECT_EQ(part->GetHomeParent(), nullptr);
  // The returned unit is appended, not put back in its old slot, which the placeholder still
  // occupies. With more children the order could therefore differ from before the move.
  EXPECT_EQ(ChildNames(home), (std::vector<std::string>{"null", "part"}));
  EXPECT_EQ(ChildNames(other), (std::vector<std::string>{"null"}));
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  root->PackChildLists();
  EXPECT_EQ(ChildNames(home), (std::vector<std::string>{"part"}));
  EXPECT_EQ(other->ChildCount(), 0);
}

TEST_F(RenderUnitTest, SearchesFollowTheirCaseAndSkipRules) {
  Unit* root = Make(nullptr, "Root");
  Unit* a = Make(root, "Engine");
  Unit* a1 = Make(a, "Nozzle");
  Unit* b = Make(root, "nozzle");
  auto* t = Make<TickingUnit>(root, "ticker");
  a1->SetStrID("Ship_7");
  a->SetFlags(BRU_SHIP);
  a1->SetFlags(BRU_LAMP);
  b->SetFlags(BRU_LAMP);

  EXPECT_EQ(root->FindChild("NOZZLE"), a1);  // pre-order: the first hit is inside "Engine"
  EXPECT_EQ(root->FindChildByStrID("ship_7"), a1);
  EXPECT_EQ(root->FindChild("none"), nullptr);
  EXPECT_EQ(a1->FindAncestorWithFlags(BRU_SHIP), a);
  // The search begins with the unit itself, so a unit that carries the flag is its own answer.
  EXPECT_EQ(a1->FindAncestorWithFlags(BRU_LAMP), a1);
  EXPECT_EQ(a1->FindAncestorWithFlags(BRU_ROOT), nullptr);
  EXPECT_TRUE(root->HasInTree(a1));
  EXPECT_FALSE(a->HasInTree(b));
  EXPECT_EQ(root->FindChildOfClass(&Unit::CreateOfClass<TickingUnit>), t);
  EXPECT_EQ(root->FindChildOfClass(&Unit::CreateOfClass<SceneClass>), nullptr);
  // One matching flag is enough: `a` has only the ship flag, `a1` and `b` only the lamp flag. The
  // caller owns the returned vector, hence the unique_ptr.
  std::unique_ptr<std::vector<Unit*>> lamps(root->CollectWithFlags(BRU_LAMP | BRU_SHIP));
  EXPECT_EQ(*lamps, (std::vector<Unit*>{a, a1, b}));

  a->SetFlags(BRU_UNDEFINED);  // a discarded unit hides its subtree from searches
  EXPECT_EQ(root->FindChild("nozzle"), b);
  EXPECT_EQ(root->FindChildByStrID("ship_7"), nullptr);
  EXPECT_EQ(a1->FindAncestorWithFlags(BRU_SHIP), nullptr);
  // Collecting differs from the searches by name: it leaves out the discarded unit but still goes
  // below it, so `a1` is listed here although FindChild no longer reaches it.
  lamps.reset(root->CollectWithFlags(BRU_LAMP | BRU_SHIP));
  EXPECT_EQ(*lamps, (std::vector<Unit*>{a1, b}));
}

TEST_F(RenderUnitTest, GetRootStopsAtTheNearestRootAndCachesIt) {
  Unit* engine = Make(nullptr, "engine");
  engine->SetFlags(BRU_ROOT);
  auto* scene = Make<SceneClass>(engine, "scene");
  Unit* ship = Make(scene, "ship");
  Unit* part = Make(ship, "part");
  Unit* world = Make(engine, "world");
  // The scene counts as a root and is nearer than the engine, so it wins; `world`, outside the
  // scene, gets the engine.
  EXPECT_EQ(part->GetRoot(), scene);
  EXPECT_EQ(world->GetRoot(), engine);
  Unit* lone = Make(nullptr, "lone");
  Unit* below = Make(lone, "below");
  EXPECT_EQ(lone->GetRoot(), lone);
  // Having no parent makes `lone` its own root but not a root for others. Without the root flag
  // above it, `below` gets nullptr, which callers have to expect.
  EXPECT_EQ(below->GetRoot(), nullptr);
  // A scene is never released by its parent's teardown: its owner ends it.
  EXPECT_FALSE(scene->DiscardBRU());
  // A teardown would have put "_deleted_" in front of the name, so the unchanged name shows that
  // the refusal left the scene intact.
  EXPECT_EQ(scene->GetName(), "scene");
  // The scene has to leave the engine's child list before it is freed, or the engine's teardown at
  // the end would reach it again. The qualified call that follows bypasses the scene's own
  // refusal.
  EXPECT_TRUE(engine->ReplaceChildWithNull(scene));
  scene->TBaseRenderUnit::DiscardBRU();
  scene->Free();
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(RenderUnitTest, ROsHighFlagMarksEveryRenderObject) {
  Unit* unit = Make(nullptr, "unit");
  auto* a = new TRenderObject;
  auto* b = new TRenderObject;
  a->SetName("Glass");
  // The names differ only in case, so the lookup for "GLASS" matches both and shows which of them
  // wins.
  b->SetName("glass");
  unit->AddRenderObject(a);
  unit->AddRenderObject(b);
  unit->SetROsHighFlag();
  EXPECT_TRUE(a->_Is(1ull << 63) && b->_Is(1ull << 63));
  EXPECT_EQ(unit->FindRenderObject("GLASS"), b);  // the last match
  a->Free();
  b->Free();
}

TEST_F(RenderUnitTest, ANewRenderObjectIsBuiltFromItsParametersAndAppended) {
  Unit* unit = Make(nullptr, "unit");
  auto* first = new TRenderObject;
  // An object is already in the list, so the checks can tell appending from replacing.
  unit->AddRenderObject(first);
  // A flag that names no preset gives one empty material group.
  TRenderObject* made = unit->AddNewRenderObject(D3DPOOL_MANAGED, 0, 0, 1ull << 2, 0, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(unit->RenderObjects()->size(), 2u);
  EXPECT_EQ(unit->RenderObjects()->back(), made);
  EXPECT_EQ(made->MaterialCount(), 1u);
  first->Free();
  made->Free();
}

TEST_F(RenderUnitTest, EffectTemplatesAreFoundByTheirExactName) {
  Unit* holder = Make(nullptr, "holder");
  Unit* spark = Make(holder, "Spark");
  Unit* smoke = Make(holder, "smoke");
  const std::vector<Unit*> list = {spark, smoke};
  EXPECT_EQ(Unit::FindFXTemplate("smoke", &list), smoke);
  EXPECT_EQ(Unit::FindFXTemplate("Spark", &list), spark);
  EXPECT_TRUE(sink_.boxes.empty());
  // Effect names are matched by exact case, unlike those in FindChild. A miss returns nullptr and
  // also reports a box, so the lookups that succeed are checked for silence first.
  EXPECT_EQ(Unit::FindFXTemplate("spark", &list), nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text,
            "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"spark\" (see \"data\\fx\\*.lua\")");

  // A spawned copy hangs under the spawner and remembers its template.
  Unit* spawned = holder->SpawnCopy(smoke, nullptr);
  EXPECT_EQ(spawned->GetTemplate(), smoke);
  EXPECT_EQ(spawned->Parent(), holder);
  // SpawnCopy adds the copy to the spawner's children itself, whereas CreateCopy leaves that to
  // its caller.
  EXPECT_EQ(ChildNames(holder).back(), spawned->GetName());
}

TEST_F(RenderUnitTest, FatalPathsReportTheirMessages) {
  Unit* p = Make(nullptr, "p");
  p->SetStrID("obj");
  Unit* c = Make(p, "c");
  Unit* stranger = Make(nullptr, "s");
  const std::string pd = "[TBaseRenderUnit, name: \"p\", strID: \"obj\"]";
  const std::string cd = "[TBaseRenderUnit, name: \"c\", strID: \"\"]";
  // Checked up front because nearly all the expected messages are put together from these debug
  // names.
  ASSERT_EQ(p->GetDebugName(), pd);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  Unit* attached = Unit::CreateUnit<Unit>(nullptr);
  // Attached before the table runs, so that the second Attach in it fails. From here on `p` owns
  // the unit and its teardown ends it.
  p->Attach(attached);
  const std::string ad = attached->GetDebugName();
  const std::vector<Case> cases = {
      {[&] { p->Attach(nullptr); }, "TBaseRenderUnit.Attach: tbru = nil: " + pd},
      {[&] { p->Attach(attached); }, "TBaseRenderUnit[" + pd + "].Attach: " + ad + " already Attached"},
      {[&] { c->Detach(); }, "TBaseRenderUnit[" + cd + "].Detach: already Detached"},
      {[&] { c->RemoveChild(p); }, "TBaseRenderUnit.RemoveChild: ChildsBRU<>nil, " + cd},
      {[&] { p->RemoveChild(stranger); }, "TBaseRenderUnit.RemoveChild: ChildsBRU.IndexOf(tbru) = -1, " + pd},
      {[&] {
         // The flag stays set on `c` for the rest of the table, which runs in order on shared
         // units; a later case that copied `c` would fail because of it.
         c->SetFlags(BRU_DONTCREATECOPY);
         EXPECT_EQ(c->CreateCopy(c->GetClass(), p), nullptr);
       },
       "TBaseRenderUnit.CreateCopy: _Is(BRU_DONTCREATECOPY): c, TBaseRenderUnit"},
      {[&] { p->RemoveHelper("h"); }, "TBaseRenderUnit.RemoveHelper: p have no helpers"},
      {[&] {
         // A local copy of the pointer, so that whatever the call does to its argument leaves
         // `stranger` alone.
         Unit* ref = stranger;
         p->RemoveUHelper(ref);
       },
       "TBaseRenderUnit.RemoveUHelper: p have no helpers"},
      {[&] { p->RemoveUHelperByName("h"); }, "TBaseRenderUnit.RemoveUHelper: p have no helpers"},
      {[&] { p->ConvertWToSC(); }, "TBaseRenderUnit.ConvertWToSC: not supported"},
  };
  for (const Case& test : cases) {
    // Each case must produce exactly one box of its own, so those of the previous case are dropped
    // first.
    sink_.boxes.clear();
    test.call();
    ASSERT_EQ(sink_.boxes.size(), 1u) << test.message;
    EXPECT_EQ(sink_.boxes[0].text, test.message);
  }
}

TEST_F(RenderUnitTest, FaultsInTeardownAndRootSearchAreFatal) {
  Unit* root = Make(nullptr, "root");
  Unit* mid = Make(root, "mid");
  auto* bad = Make<FaultingUnit>(mid, "bad");
  bad->Kill();
  // The exception is caught inside the clean and turned into a box that names the parent and gives
  // both addresses. The faulting unit stays in its parent's slot.
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TBaseRenderUnit.CleanAndRemoveZeroElementsFromChildsBRUList AV: \"mid\"[" +
                                     ObjToHex(mid) + "] try release child: [" + ObjToHex(bad) + "]");

  sink_.boxes.clear();
  Unit* owner = Make(nullptr, "owner");
  auto* bad2 = Make<FaultingUnit>(owner, "bad2");
  // `bad2` was never killed: here the fault arises while the parent discards its children, and
  // that path has its own message.
  owner->DiscardBRU();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TBaseRenderUnit.DiscardBRU AV: \"owner\"[" + ObjToHex(owner) + "]: bru.free");

  sink_.boxes.clear();
  Unit* loop = Make(nullptr, "loop");
  Unit* child = Make(loop, "child");
  // A unit that is its own parent would make the climb to the root endless, so GetRoot has to
  // notice it and report.
  child->SetParent(child);
  child->GetRoot();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TBaseRenderUnit.GetRoot: PParent = self, against conception");
  // Restored so that the teardown at the end of the test meets a proper tree again.
  child->SetParent(loop);

  // The faulting units never tore down; end them here.
  for (Unit* u : {static_cast<Unit*>(bad), static_cast<Unit*>(bad2)}) u->TBaseRenderUnit::DiscardBRU();
  // Its owner has already been torn down, so nothing else will free this unit.
  bad2->Free();
  // `bad` stays in mid's slot until the teardown at the end of the test; its base
  // teardown already ran, so it is only freed.
  bad->Free();
}

}  // namespace
