// A unit keeps the world matrix of its last walk while neither its local matrix nor its
// parent's world has changed. A kept matrix must never be stale: after every kind of change
// a walk leaves each unit with exactly the product a fresh computation gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BaseRenderUnit.h"
#include "scene/Helpers.h"
#include "scene/Rotator.h"
#include "scene/SceneTestSupport.h"

namespace {

class WorldMatrixReuseTest : public scenetest::SceneTest {};

using scenetest::Scaled;

// The world matrices a walk from scratch gives, unit by unit, with their names.
void FreshWorlds(TBaseRenderUnit* unit, const D3DMATRIX* parentWorld,
                 std::vector<std::pair<std::string, D3DMATRIX>>& out) {
  D3DMATRIX world = unit->GetLocalMatrix();
  D3DMATRIX unscaled;
  // A helpers' container is placed by its owner's world without the owner's scale.
  if (parentWorld && dynamic_cast<HelperContainerBase*>(unit)) {
    unscaled = *parentWorld;
    MatrixNormalizeColumns(unscaled);
    parentWorld = &unscaled;
  }
  if (parentWorld) D3DXMatrixMultiply(&world, &unit->GetLocalMatrix(), parentWorld);
  if (IRotator* rotator = unit->Rotator()) rotator->Apply(world);
  out.push_back({unit->GetName(), world});
  if (const auto* children = unit->Children())
    for (TBaseRenderUnit* child : *children)
      if (child && !child->_Is(BRU_KILLED)) FreshWorlds(child, &world, out);
}

void Compare(TBaseRenderUnit* unit, const std::vector<std::pair<std::string, D3DMATRIX>>& expected, size_t& at) {
  ASSERT_LT(at, expected.size());
  EXPECT_EQ(unit->GetName(), expected[at].first);
  EXPECT_EQ(std::memcmp(&unit->GetWorldMatrix(), &expected[at].second, sizeof(D3DMATRIX)), 0)
      << "stale world matrix of " << unit->GetName();
  ++at;
  if (const auto* children = unit->Children())
    for (TBaseRenderUnit* child : *children)
      if (child && !child->_Is(BRU_KILLED)) Compare(child, expected, at);
}

TEST_F(WorldMatrixReuseTest, AWalkLeavesEveryUnitWithTheProductAFreshWalkGives) {
  TBaseRenderUnit* root = Make(nullptr, "root");
  TBaseRenderUnit* a = Make(root, "a");
  TBaseRenderUnit* b = Make(a, "b");
  TBaseRenderUnit* c = Make(root, "c");
  TBaseRenderUnit* d = Make(c, "d");
  a->SetPosition({1, 2, 3});
  b->SetPosition({0, 5, 0});
  c->SetPosition({-4, 0, 0});
  d->SetPosition({0, 0, 7});
  // Helpers under a scaled unit: their container's world is made from an unscaled copy of
  // its owner's, and is kept all the same while the owner's world is unchanged.
  a->SetLocalMatrix(Scaled(2, {1, 2, 3}));
  TBaseRenderUnit* nose = a->AddHelper("nose", {0, 0, 5});
  a->AddHelper("tail", {0, 0, -5});
  ASSERT_TRUE(nose);
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}},
      {"the root moved", [&] { root->SetPosition({10, 0, 0}); }},
      {"a leaf given a new local matrix", [&] { b->SetLocalMatrix(Scaled(2, {1, 1, 1})); }},
      {"a middle unit given an initial matrix", [&] { a->SetInitialMatrix(Scaled(0.5f, {3, 0, 0})); }},
      {"a helpers' owner scaled", [&] { a->SetLocalMatrix(Scaled(3, {1, 2, 3})); }},
      {"a helper moved", [&] { nose->SetPosition({1, 0, 6}); }},
      {"a helpers' owner moved by its parent", [&] { root->SetPosition({0, -10, 0}); }},
      {"a leaf's world position written over", [&] { b->SetWorldPosition({100, 100, 100}); }},
      {"a leaf walked alone from another matrix", [&] {
         const D3DMATRIX other = Scaled(3, {9, 9, 9});
         b->SmartTransform(&other);
         D3DMATRIX expected;
         D3DXMatrixMultiply(&expected, &b->GetLocalMatrix(), &other);
         EXPECT_EQ(std::memcmp(&b->GetWorldMatrix(), &expected, sizeof(D3DMATRIX)), 0) << "walked alone";
       }},
      {"a leaf taken under another unit", [&] { c->TakeChild(b, nullptr); }},
      {"a unit turned by a rotator", [&] {
         c->GetRotator()->SetAxes(ROTATOR_Y);
         c->GetRotator()->SetSpeedY(0.25f);
         c->GetRotator()->Tick(1000);
       }},
      {"the rotator turned on, nothing else changed", [&] { c->GetRotator()->Tick(500); }},
      {"the root's local matrix set to the one it has", [&] { root->SetLocalMatrix(root->GetLocalMatrix()); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    root->SmartTransform(nullptr);
    std::vector<std::pair<std::string, D3DMATRIX>> expected;
    FreshWorlds(root, nullptr, expected);
    size_t at = 0;
    Compare(root, expected, at);
    EXPECT_EQ(at, expected.size());
    // A second walk with nothing changed in between keeps every matrix.
    root->SmartTransform(nullptr);
    at = 0;
    Compare(root, expected, at);
  }
}

}  // namespace
