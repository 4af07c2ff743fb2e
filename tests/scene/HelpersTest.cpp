// Helpers, universal helpers and the bounding-sphere container of render units.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/Helpers.h"
#include "scene/UHelpers.h"
#include "support/RecordingSink.h"

namespace {

using Unit = TBaseRenderUnit;

// Builds small trees of units without a scene and checks how helpers, universal helpers and
// bounding spheres are added, found, placed and removed. Root makes the parentless units and
// remembers them, a test works on them through the unit's own calls, and TearDown frees them. The
// helper and sphere containers hang below their unit as children, so the tests also check child
// counts and flags. Killing only marks a unit: it leaves the child list when the list is cleaned
// and is destroyed when the destroy manager is processed, in that order.
class HelpersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (Unit* root : roots_) {
      root->DiscardBRU();
      root->Free();
    }
    // The queue is processed after the loop, so what the roots left in it is gone before the next
    // test starts.
    EODestroyManager().Process();
  }
  // The unit has no parent and is freed by TearDown, so a test must not free it itself. Copies
  // made by a test are pushed to roots_ by hand for the same reason.
  Unit* Root(const std::string& name) {
    Unit* unit = Unit::CreateUnit<Unit>(nullptr);
    unit->SetName(name);
    roots_.push_back(unit);
    return unit;
  }
  // The texts come out in the order they were reported, so comparing the whole list also checks
  // the order and that nothing else was reported.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink_.boxes) texts.push_back(box.text);
    return texts;
  }

  RecordingSink sink_;
  std::vector<Unit*> roots_;
};

TEST_F(HelpersTest, HelpersAreFoundByNameIgnoringCaseFirstMadeFirstAndNotAfterRemoval) {
  Unit* ship = Root("ship");
  // Starts non-null so that the null check below proves a failed search clears the caller's
  // pointer.
  Unit* none = ship;
  EXPECT_FALSE(ship->GetHelper("weapon", none));
  EXPECT_EQ(none, nullptr);
  // The value 5 tells an untouched vector from one that was set to zero.
  D3DVECTOR kept{5, 5, 5};
  ship->GetWHelper("weapon", kept);  // no container: nothing happens
  EXPECT_FLOAT_EQ(kept.x, 5.0f);

  Unit* first = ship->AddHelper("weapon", {1, 0, 0});
  // Same name as the first, but x is 2 instead of 1, so the position read later shows which of the
  // two was picked.
  Unit* second = ship->AddHelper("weapon", {2, 0, 0});
  HelpersContainerClass* container = ship->GetHelpersContainer();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(ship->ChildCount(), 1);
  EXPECT_EQ((*ship->Children())[0], container);
  EXPECT_EQ(container->GetName(), "ship.HC_" + ObjToHex(container));
  EXPECT_TRUE(container->_Is(BRU_DONTCREATECOPY));
  EXPECT_EQ(first->GetName(), "weapon_" + ObjToHex(first));
  EXPECT_EQ(static_cast<HelperClass*>(first)->GetHelperName(), "weapon");

  Unit* found = nullptr;
  EXPECT_TRUE(ship->GetHelper("WEAPON", found));
  EXPECT_EQ(found, first);
  // Reached through the interface as well.
  void* out = nullptr;
  // The pointer comes back as void*, so it must be cast to exactly the interface that was asked
  // for; a cast to another base could point into the wrong part of the object.
  ASSERT_EQ(ship->QueryInterface(IID_IHelpers, &out), S_OK);
  EXPECT_TRUE(static_cast<IHelpers*>(out)->GetHelper("Weapon", found));
  EXPECT_EQ(found, first);

  D3DVECTOR position{};
  ship->GetWHelper("weapon", position);
  EXPECT_FLOAT_EQ(position.x, 1.0f);

  ship->RemoveHelper("weapon");
  EXPECT_TRUE(first->_Is(BRU_KILLED));
  // The killed helper is skipped at once, without any cleaning of the child list, and the search
  // moves on to the second one.
  EXPECT_TRUE(ship->GetHelper("weapon", found));
  EXPECT_EQ(found, second);
  ship->RemoveHelper("weapon");
  EXPECT_FALSE(ship->GetHelper("weapon", found));

  // Now a container exists but holds no live helper of that name. Unlike the call made before any
  // container existed, both calls report it.
  ship->GetWHelper("weapon", position);
  ship->RemoveHelper("weapon");
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "HelpersContainerClass.GetWHelper: helper not found in container: \"" +
                             container->GetName() + "\", helpername: \"weapon\"",
                         "HelpersContainerClass.RemoveHelper: not GetHelper(_func,helper): weapon",
                     }));
}

TEST_F(HelpersTest, AHelperAnswersForTheShipItBelongsTo) {
  Unit* ship = Root("ship");
  Unit* helper = ship->AddHelper("muzzle", {0, 0, 0});
  BaseAIUnitClass* physics = nullptr;
  TBaseRenderUnit* found = nullptr;
  // The helper hangs under its container and the container under the ship. Until a unit above it
  // carries BRU_SHIP there is no ship to answer, and the request for physics fails with it.
  EXPECT_FALSE(static_cast<HelperClass*>(helper)->GetParentShip(found));
  EXPECT_FALSE(helper->GetBPU(physics));
  ship->SetFlags(BRU_SHIP);
  auto* own = new BaseAIUnitClass();
  ship->SetBPU(own);
  EXPECT_TRUE(static_cast<HelperClass*>(helper)->GetParentShip(found));
  EXPECT_EQ(found, ship);
  EXPECT_TRUE(helper->GetBPU(physics));
  EXPECT_EQ(physics, own);
  // The ship's teardown frees its physics unit.
}

TEST_F(HelpersTest, HelpersFollowTheOwnersRotationAndPositionButNotItsScale) {
  Unit* ship = Root("ship");
  D3DMATRIX scale, turn, place, m;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  D3DXMatrixRotationZ(&turn, 3.14159265f / 2);
  D3DXMatrixTranslation(&place, 10, 0, 0);
  // Vectors are rows here, so the leftmost matrix acts first: scale, then turn, then move. Another
  // order would turn or scale the offset of 10 too.
  D3DXMatrixMultiply(&m, &scale, &turn);
  D3DXMatrixMultiply(&m, &m, &place);
  ship->SetLocalMatrix(m);
  ship->SmartTransform(nullptr);
  // Placed at once, before any transform walk.
  Unit* nozzle = ship->AddHelper("nozzle", {1, 0, 0});
  D3DVECTOR p = nozzle->GetPosition();
  // The offset (1, 0, 0) turned by 90 degrees about z is (0, 1, 0), and the ship's position makes
  // it (10, 1, 0). Had the scale of 2 been applied, y would be 2.
  EXPECT_NEAR(p.x, 10.0f, 1e-4f);
  EXPECT_NEAR(p.y, 1.0f, 1e-4f);
  // The walk computes the position again and must agree with the one set by AddHelper, or the
  // helper would jump on the first frame.
  ship->SmartTransform(nullptr);
  p = nozzle->GetPosition();
  EXPECT_NEAR(p.x, 10.0f, 1e-4f);
  EXPECT_NEAR(p.y, 1.0f, 1e-4f);
}

TEST_F(HelpersTest, CopiesLeaveTheContainersOutAndHelpersKeepTheirNames) {
  Unit* ship = Root("ship");
  Unit* helper = ship->AddHelper("slot", {0, 0, 0});
  ship->AddUHelper("dock", {0, 0, 0}, 1);
  Unit* copy = ship->CreateCopy(nullptr, nullptr);
  roots_.push_back(copy);
  // Both containers carry BRU_DONTCREATECOPY, so the copy starts with no children although the
  // original has two.
  EXPECT_EQ(copy->ChildCount(), 0);
  Unit* helperCopy = helper->CreateCopy(nullptr, ship);
  // CreateCopy does not link the copy into the ship's child list, so it is freed as a root of its
  // own.
  roots_.push_back(helperCopy);
  EXPECT_EQ(static_cast<HelperClass*>(helperCopy)->GetHelperName(), "slot");
}

TEST_F(HelpersTest, AContainerThatEndsIsForgottenAndMadeAgainOnTheNextAddition) {
  Unit* ship = Root("ship");
  ship->AddHelper("a", {0, 0, 0});
  HelpersContainerClass* old = ship->GetHelpersContainer();
  old->Kill();
  // Kill has only set a mark. The container must leave the ship's list before it is destroyed, or
  // the list would keep a dangling pointer.
  ship->CleanAndRemoveZeroElementsFromChildsBRUList();
  ship->PackChildLists();
  EODestroyManager().Process();
  // The ship's own pointer to the container is cleared when the container is destroyed, so the
  // next addition makes a new one instead of using freed memory.
  EXPECT_EQ(ship->GetHelpersContainer(), nullptr);
  Unit* found = ship;
  EXPECT_FALSE(ship->GetHelper("a", found));
  ship->AddHelper("b", {0, 0, 0});
  ASSERT_NE(ship->GetHelpersContainer(), nullptr);
  EXPECT_EQ(ship->ChildCount(), 1);
}

TEST_F(HelpersTest, UniversalHelpersByNameIndexAndReference) {
  Unit* station = Root("station");
  Unit* dock = station->AddUHelper("DOCK1", {1, 2, 3}, 7.5f);
  Unit* beacon = station->AddUHelper("beacon", {4, 5, 6}, 0);
  UHelpersContainerClass* container = station->GetUHelpersContainer();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetName(), "station.uhelpers_container_" + ObjIdText(container));
  EXPECT_TRUE(container->_Is(BRU_DONTCREATECOPY));
  EXPECT_FLOAT_EQ(static_cast<UniHelperClass*>(dock)->GetValue(), 7.5f);

  Unit* found = nullptr;
  EXPECT_TRUE(station->GetUHelper("Dock1", found));
  EXPECT_EQ(found, dock);
  // Indexes count from 0 in the order of adding: 0 is the dock, 1 the beacon. Index 2 is past the
  // end, fails and clears the pointer.
  EXPECT_TRUE(station->GetUHelperByIndex(1, found));
  EXPECT_EQ(found, beacon);
  EXPECT_FALSE(station->GetUHelperByIndex(2, found));
  EXPECT_EQ(found, nullptr);
  D3DVECTOR p{};
  station->GetWUHelper("beacon", p);
  EXPECT_FLOAT_EQ(p.z, 6.0f);

  // Removal by reference kills the helper the reference names and clears the reference.
  Unit* ref = dock;
  EXPECT_TRUE(station->RemoveUHelper(ref));
  EXPECT_EQ(ref, nullptr);
  EXPECT_TRUE(dock->_Is(BRU_KILLED));
  EXPECT_FALSE(station->GetUHelper("dock1", found));
  Unit* stranger = Root("stranger");
  // The stranger is a live unit but not a helper of this station, so the call must refuse it and
  // leave it alive.
  ref = stranger;
  EXPECT_FALSE(station->RemoveUHelper(ref));
  EXPECT_FALSE(stranger->_Is(BRU_KILLED));

  station->RemoveUHelperByName("beacon");
  EXPECT_TRUE(beacon->_Is(BRU_KILLED));
  // The beacon is already killed, so this removal and the position request after it each leave one
  // report.
  station->RemoveUHelperByName("beacon");
  station->GetWUHelper("beacon", p);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "UHelpersContainerClass.RemoveUHelper: not GetUHelper(_func,uhelper): beacon",
                         "UHelpersContainerClass.GetWUHelper: helper not found in container: \"" +
                             container->GetName() + "\", helpername: \"beacon\"",
                     }));
}

// A sphere's world radius is its radius times the longest axis of its world matrix, with
// whatever changed since the last walk taken into account by the next one.
TEST_F(HelpersTest, ASpheresWorldRadiusFollowsWhatChangedBeforeTheWalk) {
  const auto scaling = [](float x, float y, float z) {
    D3DMATRIX m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
  };
  // The change is applied after a first walk, and radius is the world radius expected after the
  // next one.
  struct Case {
    const char* name;
    std::function<void(Unit* ship, BSphereClass* sphere)> change;
    float radius;
  };
  // The start is radius 1.5 under a ship scaled by 2, which gives 3. Scaling the ship by 3 gives
  // 4.5, a single axis of 4 gives 6, and the sphere's own scale of 0.5 gives 1.5 × 2 × 0.5 = 1.5.
  const Case cases[] = {
      {"nothing", [](Unit*, BSphereClass*) {}, 3.0f},
      {"the ship's scale", [&](Unit* ship, BSphereClass*) { ship->SetLocalMatrix(scaling(3, 3, 3)); }, 4.5f},
      {"the ship's scale on one axis", [&](Unit* ship, BSphereClass*) { ship->SetLocalMatrix(scaling(1, 4, 1)); },
       6.0f},
      {"the sphere's radius", [](Unit*, BSphereClass* sphere) { sphere->SetRadius(0.5f); }, 1.0f},
      {"the same radius set again", [](Unit*, BSphereClass* sphere) { sphere->SetRadius(1.5f); }, 3.0f},
      {"the sphere's centre", [](Unit*, BSphereClass* sphere) { sphere->SetCenter({0, 2, 0}); }, 3.0f},
      {"the sphere's own scale",
       [&](Unit*, BSphereClass* sphere) {
         D3DMATRIX m = scaling(0.5f, 0.5f, 0.5f);
         // SetLocalMatrix replaces the whole matrix, so x = 1, where the sphere was added, is
         // written again. The translation has no part in the radius.
         m._41 = 1;
         sphere->SetLocalMatrix(m);
       },
       1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit* ship = Root("hull");
    ship->SetLocalMatrix(scaling(2, 2, 2));
    ship->CreateBSphereContainer();
    BSphereClass* sphere = ship->GetBSphereContainer()->AddSphere({1, 0, 0}, false, 1.5f);
    ship->SmartTransform(nullptr);
    // Fixes the starting value, so that a wrong result later can only come from the change.
    ASSERT_FLOAT_EQ(sphere->GetWorldRadius(), 3.0f);
    c.change(ship, sphere);
    ship->SmartTransform(nullptr);
    EXPECT_FLOAT_EQ(sphere->GetWorldRadius(), c.radius);
    // Catches a radius that is scaled again from its last result instead of from the sphere's own
    // radius.
    ship->SmartTransform(nullptr);
    EXPECT_FLOAT_EQ(sphere->GetWorldRadius(), c.radius) << "a second walk with nothing changed";
  }
}

TEST_F(HelpersTest, TheSphereContainerCoversTheUnitsBoxAndIsReplacedByKilling) {
  Unit* ship = Root("hull");
  D3DMATRIX scale;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  ship->SetLocalMatrix(scale);
  ship->CreateBSphereContainer();
  BSpheresContainerClass* container = ship->GetBSphereContainer();
  ASSERT_NE(container, nullptr);
  // A second request keeps the existing container and adds no child.
  ship->CreateBSphereContainer();
  EXPECT_EQ(ship->GetBSphereContainer(), container);
  EXPECT_EQ(ship->ChildCount(), 1);
  EXPECT_EQ(container->GetName(), "hull.BSC_" + ObjToHex(container));

  ship->SmartTransform(nullptr);
  // The default box runs from (-1, -1, -1) to (1, 1, 1).
  EXPECT_NEAR(container->GetRadius(), std::sqrt(12.0f) / 2, 1e-5f);
  // The box has sides of 2, so its diagonal is the root of 12 and its half, about 1.73, the local
  // radius. The ship's scale of 2 brings the world radius back to the full diagonal.
  EXPECT_NEAR(container->GetWorldRadius(), std::sqrt(12.0f), 1e-5f);

  // Spheres below find their container; only plain spheres count as its children.
  BSphereClass* sphere = Unit::CreateUnit<BSphereClass>(container);
  container->AddChild(sphere);
  container->AddChild(Unit::CreateUnit<Unit>(container));
  BSphereClass* found = nullptr;
  EXPECT_TRUE(sphere->GetContainer(found));
  EXPECT_EQ(found, container);
  // The cursor belongs to the caller: FirstChild sets it and NextChild moves it on, so both calls
  // must get the same variable.
  int32_t it = 0;
  IBoundingSphere2* next = nullptr;
  container->FirstChild(it);
  EXPECT_TRUE(container->NextChild(it, next));
  EXPECT_EQ(next->GetSelf(), sphere);
  EXPECT_FALSE(container->NextChild(it, next));

  BSpheresContainerClass* other = Unit::CreateUnit<BSpheresContainerClass>(ship);
  ship->SetBSphereContainer(other);
  EXPECT_TRUE(container->_Is(BRU_KILLED));
  EXPECT_EQ(ship->GetBSphereContainer(), other);
  // Setting the container already in use must change nothing; killing the old one without
  // comparing would kill the new one as well.
  ship->SetBSphereContainer(other);
  // The killed container stays in the list until it is cleaned, so it is counted next to its
  // replacement.
  EXPECT_EQ(ship->ChildCount(), 2);
  EXPECT_FALSE(other->_Is(BRU_KILLED));

  // A freed container is forgotten by its unit.
  other->Kill();
  ship->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_EQ(ship->GetBSphereContainer(), nullptr);
}

}  // namespace
