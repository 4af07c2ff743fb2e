// The player's ship against the hulls near it: which ships are looked at closely, which
// triangle is touched, where, and by whom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "physics/PlayerCollision.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/MeshGeometry.h"
#include "scene/PhysicOps.h"
#include "support/RecordingSink.h"

namespace {

using Unit = TBaseRenderUnit;

template <class I>
I* Query(IEngineObject* obj, REFIID iid) {
  void* out = nullptr;
  if (obj->QueryInterface(iid, &out) != S_OK) return nullptr;
  return static_cast<I*>(out);
}

class PlayerCollisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollDetectorClass::SetWorldUnitsSource([this]() -> const std::vector<Unit*>* { return &world_; });
    // The player's box: the default unit box, 2 wide, so half extents 1, at the origin.
    player_ = Make("player", {0, 0, 0});
    owner_ = OwnerOf(player_);
  }
  void TearDown() override {
    CollDetectorClass::SetWorldUnitsSource(nullptr);
    for (Unit* u : roots_) {
      u->DiscardBRU();
      u->Free();
    }
    EODestroyManager().Process();
  }

  // A unit at `at`; in the world's ship list unless told otherwise.
  Unit* Make(const std::string& name, D3DVECTOR at, bool inWorld = true) {
    Unit* u = Unit::CreateUnit<Unit>(nullptr);
    u->SetName(name);
    D3DMATRIX m;
    D3DXMatrixTranslation(&m, at.x, at.y, at.z);
    u->SetLocalMatrix(m);
    u->SmartTransform(nullptr);
    roots_.push_back(u);
    if (inWorld) world_.push_back(u);
    return u;
  }
  static IOwnerBRU* OwnerOf(Unit* u) {
    IPhysicOps* ops = Query<IPhysicOps>(u, IID_IPhysicOps);
    IOwnerBRU* owner = nullptr;
    ops->GetOwnerBRU(owner);
    return owner;
  }
  // World-space triangles for a unit's collision mesh.
  static void SetTriangles(Unit* u, const std::vector<D3DVECTOR>& points, std::vector<uint32_t> indices) {
    IPhysicOps* ops = Query<IPhysicOps>(u, IID_IPhysicOps);
    IMeshGeometry* g = nullptr;
    ops->GetMeshGeometry(g);
    auto* mesh = static_cast<MeshGeometryClass*>(g->GetSelf());
    mesh->MutableIndices() = std::move(indices);
    std::vector<D3DVECTOR> normals(points.size(), D3DVECTOR{0, 0, 1});
    mesh->SetVertexData(points, points, normals, normals, int32_t(points.size()));
  }
  // An extra sphere round the unit's own origin.
  static void AddSphere(Unit* u, float radius, D3DVECTOR local = {0, 0, 0}) {
    u->AddExtraSphere({local, radius});
    u->SmartTransform(nullptr);
    u->TransformSpheres(u->GetWorldMatrix());
  }

  RecordingSink sink_;
  std::vector<Unit*> world_;
  std::vector<Unit*> roots_;
  Unit* player_ = nullptr;
  IOwnerBRU* owner_ = nullptr;
};

}  // namespace

TEST_F(PlayerCollisionTest, TheBoxFollowsTheOwnerAndSpheresTouchItByTheirDistanceToTheBox) {
  D3DMATRIX turn, place, world;
  D3DXMatrixRotationY(&turn, 0.5f);
  D3DXMatrixTranslation(&place, 10, 0, 0);
  D3DXMatrixMultiply(&world, &turn, &place);
  player_->SetLocalMatrix(world);
  player_->SmartTransform(nullptr);
  TCollisionComponet c;
  c.Init(owner_);
  c.Check();
  const TOBBClass& box = *c.Box();
  EXPECT_FLOAT_EQ(box.Centre().x, 10.0f);
  EXPECT_FLOAT_EQ(box.Matrix()._41, 0.0f);
  EXPECT_FLOAT_EQ(box.HalfExtents().y, 1.0f);
  EXPECT_NEAR(box.Radius(), std::sqrt(3.0f), 1e-5f);
  // Corner 0 is centre + X + Y + Z, corner 6 its opposite.
  const D3DVECTOR x = box.Axis(0), y = box.Axis(1), z = box.Axis(2);
  EXPECT_NEAR(box.Corner(0).x, 10 + x.x + y.x + z.x, 1e-5f);
  EXPECT_NEAR(box.Corner(6).z, -x.z - y.z - z.z, 1e-5f);

  TOBBClass axisBox(nullptr);
  D3DMATRIX id;
  D3DXMatrixIdentity(&id);
  axisBox.Set(id, {1, 1, 1});
  struct Case {
    D3DVECTOR centre;
    float radius;
    bool overlaps;
  };
  const Case cases[] = {
      {{1.5f, 0, 0}, 0.5f, true},        // touching a face exactly
      {{1.6f, 0, 0}, 0.5f, false},       // just off a face
      {{1.6f, 1.6f, 0}, 0.8f, false},    // off an edge although the face distances would pass
      {{1.5f, 1.5f, 0}, 0.75f, true},    // the edge's reach
      {{0, 0, 0}, 0.1f, true},           // inside
      {{4.0f, 0, 0}, 3.0f, true},        // a big sphere reaching in
  };
  for (const Case& k : cases)
    EXPECT_EQ(axisBox.SphereOverlaps(k.centre, k.radius), k.overlaps) << k.centre.x << "," << k.centre.y;
}

TEST_F(PlayerCollisionTest, TheSeparatingAxesDecideWhetherATriangleTouchesTheBox) {
  TOBBClass box(nullptr);
  D3DMATRIX m;
  D3DXMatrixRotationZ(&m, 0.7853982f);  // turned 45 degrees
  box.Set(m, {1, 1, 1});
  struct Case {
    const char* what;
    D3DVECTOR a, b, c;
    bool overlaps;
  };
  const float r2 = std::sqrt(2.0f);
  const Case cases[] = {
      {"through the centre", {-3, -3, 0}, {3, -3, 0}, {0, 3, 0}, true},
      {"beyond a box axis", {0, 0, 1.2f}, {1, 0, 1.2f}, {0, 1, 1.2f}, false},
      {"separated by its own normal", {-5, -5, 2}, {5, -5, 2}, {0, 5, 2}, false},
      // Near the turned box's corner on x: the axis-aligned bounds would overlap, the box does not.
      {"beside a turned corner", {r2 + 0.05f, 0.5f, -1}, {r2 + 0.05f, 0.5f, 1}, {r2 + 0.5f, 1.5f, 0}, false},
      {"grazing the corner", {r2 - 0.01f, 0, -1}, {r2 - 0.01f, 0, 1}, {r2 + 1, 0, 0}, true},
  };
  for (const Case& k : cases) EXPECT_EQ(box.TriangleOverlaps(k.a, k.b, k.c), k.overlaps) << k.what;
  // Past an edge of an upright box: the box axes and the normal all overlap; only the cross
  // of the box's z axis with the triangle's long edge separates them.
  TOBBClass upright(nullptr);
  D3DXMatrixIdentity(&m);
  upright.Set(m, {1, 1, 1});
  EXPECT_FALSE(upright.TriangleOverlaps({1.6f, 0.5f, 0}, {0.5f, 1.6f, 0}, {1.6f, 1.6f, 0}));
  EXPECT_TRUE(upright.TriangleOverlaps({1.4f, 0.5f, 0}, {0.5f, 1.4f, 0}, {1.6f, 1.6f, 0}));
}

TEST_F(PlayerCollisionTest, OnlyTheFirstTenShipsWithATouchingExtraSphereAreLookedAtClosely) {
  // A unit whose main sphere touches but no extra sphere does, and one without extra spheres.
  Unit* farSpheres = Make("far spheres", {0, 0, 0});
  AddSphere(farSpheres, 0.5f, {30, 0, 0});
  Make("no spheres", {0, 0, 0});
  std::vector<Unit*> near;
  for (int i = 0; i < 11; ++i) {
    Unit* u = Make("near" + std::to_string(i), {0.5f, 0, 0});
    AddSphere(u, 1.0f);
    near.push_back(u);
  }
  TCollisionComponet c;
  c.Init(owner_);
  c.Check();
  ASSERT_EQ(c.CandidateCount(), TSphereCollision::kMaxCandidates);
  for (int i = 0; i < c.CandidateCount(); ++i) {
    IOwnerBRU* o = nullptr;
    c.Candidate(i)->GetOwnerBRU(o);
    EXPECT_EQ(o->GetBRU(), near[size_t(i)]) << i;
  }
  c.ClearCandidates();
  EXPECT_EQ(c.Candidate(0), nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(PlayerCollisionTest, TheFirstTouchedTriangleGivesTheContactAndTheUnitHitIsTheOneReported) {
  // The first candidate has triangles far away; the second's triangle cuts the box.
  Unit* first = Make("first", {0, 0, 0});
  AddSphere(first, 5.0f);
  SetTriangles(first, {{20, 0, 0}, {21, 0, 0}, {20, 1, 0}}, {0, 1, 2});
  Unit* second = Make("second", {0, 0, 0});
  AddSphere(second, 5.0f);
  // Two triangles in the plane z = 0.5, the second touching the first; only the first counts.
  SetTriangles(second, {{-3, -3, 0.5f}, {3, -3, 0.5f}, {0, 3, 0.5f}, {3, 3, 0.5f}}, {0, 1, 2, 1, 3, 2});
  TCollisionComponet c;
  c.Init(owner_);
  c.Check();
  ASSERT_EQ(c.CandidateCount(), 2);
  ASSERT_TRUE(c.HasContact());
  Unit* hit = nullptr;
  c.GetContactUnit(hit);
  EXPECT_EQ(hit, second);  // not merely the first candidate
  EXPECT_FLOAT_EQ(c.Contact().c.y, 3.0f);
  EXPECT_FLOAT_EQ(c.Contact().c.x, 0.0f);  // the first triangle's third corner
  D3DVECTOR n, p;
  c.GetNormal(n);
  EXPECT_FLOAT_EQ(n.z, 36.0f);  // (B - A) x (C - A), not normalised
  c.GetContactPoint(p);
  // Edge 0-1 lies in z = 1, parallel to the triangle, and crosses nothing; edge 1-2 runs
  // from z = 1 to z = -1 at x = -1, y = 1 and is the first that crosses it.
  EXPECT_FLOAT_EQ(p.x, -1.0f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  EXPECT_FLOAT_EQ(p.z, 0.5f);
  EXPECT_TRUE(sink_.boxes.empty());

  // Moved away, nothing is touched and the contact is gone.
  D3DMATRIX away;
  D3DXMatrixTranslation(&away, 0, 0, 40);
  player_->SetLocalMatrix(away);
  player_->SmartTransform(nullptr);
  c.Check();
  EXPECT_FALSE(c.HasContact());
  c.GetContactUnit(hit);
  EXPECT_EQ(hit, nullptr);
  c.GetNormal(n);
  EXPECT_EQ(n.z, 0.0f);
}

TEST_F(PlayerCollisionTest, ATriangleInsideTheBoxIsTouchedWhereItComesNearestTheCentre) {
  Unit* wall = Make("wall", {0, 0, 0});
  AddSphere(wall, 5.0f);
  SetTriangles(wall, {{-0.2f, -0.2f, 0.3f}, {0.2f, -0.2f, 0.3f}, {0, 0.2f, 0.3f}}, {0, 1, 2});
  TCollisionComponet c;
  c.Init(owner_);
  c.Check();
  ASSERT_TRUE(c.HasContact());
  D3DVECTOR p;
  c.GetContactPoint(p);
  // Small and inside the box: no edge reaches it, the point nearest the centre is taken.
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.z, 0.3f);
}

TEST_F(PlayerCollisionTest, AnIndexPastTheVerticesIsReportedOnceAndItsTriangleLeftOut) {
  Unit* broken = Make("broken", {0, 0, 0});
  AddSphere(broken, 5.0f);
  // Three vertices; the first triangle names a fourth, the second is sound but far away.
  SetTriangles(broken, {{-3, -3, 0.5f}, {3, -3, 0.5f}, {0, 3, 0.5f}}, {0, 1, 3, 0, 1, 2});
  TCollisionComponet c;
  c.Init(owner_);
  for (int i = 0; i < 3; ++i) c.Check();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text.rfind("TCollisionComponet.CalcIntersection: AV while read create triangle: pv: ", 0),
            0u);
  EXPECT_NE(sink_.boxes[0].text.find(", ic: 6, cur: 0"), std::string::npos) << sink_.boxes[0].text;
  // The sound triangle after it still counts.
  EXPECT_TRUE(c.HasContact());
}

TEST_F(PlayerCollisionTest, AnOwnerWithoutBoxInformationIsRefusedByName) {
  TCollisionComponet c;
  c.Init(nullptr);
  c.Check();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TSphereCollision.Init : c_OwnerBRU.GetBBInterface( OwnerBBInfo) <> S_OK");
  EXPECT_FALSE(c.HasContact());
}
