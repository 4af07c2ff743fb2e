// Collision meshes, bounding-sphere trees with their model cache, and the collision
// detector: segment tests against spheres and triangles, the candidates of a sweep, and
// the contacts it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "physics/BaseAIUnit.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/CollDetector.h"
#include "scene/FXBase.h"
#include "scene/MeshGeometry.h"
#include "scene/SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using Unit = TBaseRenderUnit;
using scenetest::SceneTest;

std::vector<std::string> Texts(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& b : sink.boxes) out.push_back(b.text);
  return out;
}

void ExpectVec(const D3DVECTOR& got, const D3DVECTOR& want, const std::string& what, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// A mesh of fixed world positions (the world arrays are kept as given).
MeshGeometryClass* FixedMesh(IUnitMatrices* owner, const std::vector<D3DVECTOR>& world,
                             const std::vector<uint32_t>& indices) {
  auto* mesh = new MeshGeometryClass(owner, "fixed");
  std::vector<D3DVECTOR> normals(world.size(), D3DVECTOR{0, 0, 1});
  mesh->SetVertexData(world, world, normals, normals, int32_t(world.size()));
  mesh->MutableIndices() = indices;
  return mesh;
}

class CollisionTest : public SceneTest {
 protected:
  void TearDown() override {
    SceneTest::TearDown();
    for (TRenderObject* ro : boxes_) ro->Free();
    EODestroyManager().Process();
  }

  // A unit with a physics unit of the given kind and velocity (units per second).
  Unit* Body(const std::string& name, const D3DVECTOR& at, int32_t kind, const D3DVECTOR& velocity) {
    Unit* u = Make(nullptr, name);
    u->SetPosition(at);
    auto* bpu = new BaseAIUnitClass();
    TShipPhysicParams params;
    params.Kind = kind;
    bpu->SetPhysicParams(params);
    bpu->SetVelocity(velocity);
    bpu->SetOwnerBRU(u);
    u->SetBPU(bpu);
    u->SmartTransform(nullptr);
    return u;
  }

  // A target whose box is +-3 about its position, with one child sphere of radius 3 at
  // its centre carrying a square wall at world x = wallX facing -x (y and z in +-5).
  Unit* Target(const std::string& name, const D3DVECTOR& at, float radius, int32_t kind = 2,
               D3DVECTOR velocity = {0, 0, 1}) {
    Unit* u = Body(name, at, kind, velocity);
    auto* ro = new TRenderObject;
    ro->boxMin = {-3, -3, -3};
    ro->boxMax = {3, 3, 3};
    boxes_.push_back(ro);
    u->AddRenderObject(ro);
    NextFrame();  // the box is read once a frame
    u->CalcBoundingSphere(nullptr, nullptr, nullptr);
    u->CreateBSphereContainer();
    BSphereClass* sphere = u->GetBSphereContainer()->AddSphere({0, 0, 0}, false, 3);
    const float x = at.x - 1;
    sphere->SetMeshGeometry(FixedMesh(sphere, {{x, -5, -5}, {x, -5, 5}, {x, 5, -5}, {x, 5, 5}}, {0, 1, 2, 1, 3, 2}));
    u->SmartTransform(nullptr);
    u->SetRadius(radius);
    return u;
  }

  std::vector<TRenderObject*> boxes_;
};

// ---------------------------------------------------------------- mesh geometry

TEST_F(CollisionTest, CollapseMovesTheLastUsedVerticesIntoTheHoles) {
  Unit* u = Make(nullptr, "u");
  auto* mesh = new MeshGeometryClass(u, "m");
  std::vector<D3DVECTOR> p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  std::vector<D3DVECTOR> n = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}};
  mesh->SetVertexData(p, p, n, n, 5);
  mesh->MutableIndices() = {0, 3, 4, kDroppedIndex, kDroppedIndex, kDroppedIndex};
  mesh->Collapse();
  ASSERT_EQ(mesh->GetVertexCount(), 3);
  const D3DVECTOR *pos = nullptr, *nor = nullptr;
  const uint32_t* idx = nullptr;
  int32_t count = 0;
  mesh->GetLocalArrays(pos, nor, count, idx);
  ASSERT_EQ(count, 3);
  // Vertex 4 went to slot 1, vertex 3 to slot 2; the normals moved with them.
  EXPECT_EQ(std::vector<uint32_t>(idx, idx + 3), (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(pos[1].x, 4.0f);
  EXPECT_EQ(pos[2].x, 3.0f);
  EXPECT_EQ(nor[1].y, 4.0f);
  EXPECT_EQ(nor[2].y, 3.0f);
  mesh->CheckForValid("after collapse");

  // All indices dropped: no indices, the vertices stay.
  mesh->MutableIndices() = {kDroppedIndex, kDroppedIndex, kDroppedIndex};
  mesh->Collapse();
  EXPECT_EQ(mesh->GetIndexCount(), 0);
  EXPECT_EQ(mesh->GetVertexCount(), 3);
  EXPECT_TRUE(sink.boxes.empty());

  // An index past the vertices is refused, by Collapse and by the check.
  mesh->MutableIndices() = {0, 1, 7};
  mesh->CheckForValid("step");
  mesh->Collapse();
  EXPECT_EQ(Texts(sink), (std::vector<std::string>{"MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, step",
                                                   "MeshGeometryClass.Collapse: pindices[i] > verticesCount: 7"}));
  mesh->Free();
}

TEST_F(CollisionTest, MeshesLoadFromModelsAndFollowTheirOwnerOncePerFrame) {
  TempDir dir;
  CMSceneClass* scene = CMSceneClass::Create();
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames("hull", "", "");
  o->SetVertices(4);
  o->SetVertex(0, {3, 4, 0}, 0, 0, {0, 0, 1});
  o->SetVertex(1, {1, 0, 0}, 0, 0, {0, 0, 1});
  o->SetVertex(2, {0, 1, 0}, 0, 0, {0, 0, 1});
  o->SetVertex(3, {0, 0, 1}, 0, 0, {0, 0, 1});
  CMMaterialDesc first, second;
  first.name = "a";
  first.indices = {0, 1, 2, 1, 2, 3};
  second.name = "b";
  second.indices = {3, 2, 0};
  o->AddMaterial(first);
  o->AddMaterial(second);
  scene->AddGeomObj(o);
  const std::string path = (dir / "m.cm").string();
  ASSERT_TRUE(scene->SaveToFile(path));
  scene->Free();
  CMTreeClass* tree = CMTreeClass::Create();
  ASSERT_TRUE(tree->LoadFromFile(path));

  Unit* u = Make(nullptr, "u");
  u->SmartTransform(nullptr);
  auto* mesh = new MeshGeometryClass(u, "m");
  EXPECT_EQ(mesh->LoadFromCM("missing", *tree), 1);
  ASSERT_EQ(mesh->LoadFromCM("HULL", *tree), 0);
  EXPECT_EQ(mesh->GetIndexCount(), 9);
  EXPECT_NEAR(mesh->GetRadius(), 5.0f, 1e-6f);
  const D3DVECTOR *pos = nullptr, *nor = nullptr;
  const uint32_t* idx = nullptr;
  int32_t count = 0;
  mesh->GetLocalArrays(pos, nor, count, idx);
  EXPECT_EQ(std::vector<uint32_t>(idx, idx + count), (std::vector<uint32_t>{0, 1, 2, 1, 2, 3, 3, 2, 0}));

  NextFrame();
  scenetest::PlaceAndDraw(u, {10, 0, 0});
  mesh->GetWorldArrays(pos, nor, count, idx);
  ExpectVec(pos[0], {13, 4, 0}, "first call of the frame");
  scenetest::PlaceAndDraw(u, {20, 0, 0});
  mesh->GetWorldArrays(pos, nor, count, idx);
  ExpectVec(pos[0], {13, 4, 0}, "same frame: not recomputed");
  NextFrame();
  mesh->GetWorldArrays(pos, nor, count, idx);
  ExpectVec(pos[0], {23, 4, 0}, "next frame");

  // Fixed world arrays stay as given whatever the owner does.
  auto* fixed = FixedMesh(u, {{7, 7, 7}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  NextFrame();
  fixed->GetWorldArrays(pos, nor, count, idx);
  ExpectVec(pos[0], {7, 7, 7}, "fixed");
  fixed->SetVertexData({}, {}, {}, {}, 3);
  EXPECT_EQ(Texts(sink), (std::vector<std::string>{"MeshGeometryClass.SetVertexData: invalid data, fixed"}));
  fixed->Free();
  mesh->Free();
  tree->Free();
}

// ---------------------------------------------------------------- segment tests

TEST_F(CollisionTest, SegmentAgainstSphere) {
  Unit* root = Make(nullptr, "root");
  root->CreateBSphereContainer();
  BSphereClass* s = root->GetBSphereContainer()->AddSphere({0, 0, 0}, false, 1.0f);
  root->SmartTransform(nullptr);
  struct Case {
    const char* what;
    D3DVECTOR a, b;
    bool collision;  // the sweep's test, which keeps the nearest point within the segment
    bool clipping;   // the clipping test, which does not
    D3DVECTOR point;
  };
  const Case cases[] = {
      {"degenerate", {0.5f, 0, 0}, {0.5f, 0, 0}, false, false, {}},
      {"start inside", {0.5f, 0, 0}, {5, 0, 0}, true, true, {0.5f, 0, 0}},
      {"end inside", {-5, 0, 0}, {0, 0.5f, 0}, true, true, {0, 0.5f, 0}},
      {"through", {-5, 0.6f, 0}, {5, 0.6f, 0}, true, true, {-0.8f, 0.6f, 0}},
      {"passes by", {-5, 1.2f, 0}, {5, 1.2f, 0}, false, false, {}},
      // The nearest point lies past the end; the end is within r*1.414 of the centre.
      {"t above 1", {-5, 0.5f, 0}, {-1.3f, 0.5f, 0}, false, true, {}},
      // Both ends beyond r*1.414 on one side.
      {"1.414 rule", {-5, 0.5f, 0}, {-1.45f, 0.5f, 0}, false, false, {}},
  };
  BSSectionIntersectionDetectorClass clip;
  for (const Case& c : cases) {
    D3DVECTOR p{};
    EXPECT_EQ(CollDetectorClass::IsSegmentIntersectSphere(s, c.a, c.b, p), c.collision) << c.what;
    if (c.collision) ExpectVec(p, c.point, c.what);
    EXPECT_EQ(clip.IsSectionIntersect(c.a, c.b, p, s), c.clipping) << c.what;
  }
}

TEST_F(CollisionTest, SegmentAgainstTriangles) {
  // Two walls facing -x at x = 2 and x = 4, and a degenerate triangle at x = 1.
  const std::vector<D3DVECTOR> p = {{2, -5, -5}, {2, -5, 5}, {2, 5, -5}, {4, -5, -5}, {4, -5, 5},
                                    {4, 5, -5},  {1, 0, 0},  {1, 1, 1},  {1, 2, 2}};
  struct Case {
    const char* what;
    std::vector<uint32_t> indices;
    D3DVECTOR o, d;
    bool hit;
    D3DVECTOR point;
  };
  const Case cases[] = {
      {"front face", {0, 1, 2}, {0, -1, -1}, {10, 0, 0}, true, {2, -1, -1}},
      {"back face", {0, 1, 2}, {10, -1, -1}, {-10, 0, 0}, false, {}},
      {"degenerate", {6, 7, 8}, {0, 1, 1}, {10, 0, 0}, false, {}},
      {"outside an edge", {0, 1, 2}, {0, 1, 1}, {10, 0, 0}, false, {}},
      {"beyond the end", {0, 1, 2}, {0, -1, -1}, {1, 0, 0}, false, {}},
      {"nearer of two", {3, 4, 5, 0, 1, 2}, {0, -1, -1}, {10, 0, 0}, true, {2, -1, -1}},
  };
  for (const Case& c : cases) {
    ColliseDetectorTriangles t(p.data(), 1.0f, 0.0f, int32_t(c.indices.size()), c.indices.data(), nullptr);
    D3DVECTOR n{}, x{};
    ASSERT_EQ(t.IntersectSegment(c.o, c.d, n, x), c.hit) << c.what;
    if (c.hit) {
      ExpectVec(x, c.point, c.what);
      ExpectVec(n, {-1, 0, 0}, c.what);
    }
  }
}

// ---------------------------------------------------------------- the sweep

TEST_F(CollisionTest, CandidatesByKind) {
  Unit* self = Body("self", {0, 0, 0}, 2, {1, 0, 0});
  Unit* resting = Body("resting", {0, 0, 0}, 2, {0, 0, 0});
  Unit* moving = Body("moving", {0, 0, 0}, 2, {0, 0.01f, 0});
  Unit* field = Body("field", {0, 0, 0}, kPhKindFieldNsc, {0, 0, 0});
  Unit* ignored = Body("ignored", {0, 0, 0}, 2, {0, 1, 0});
  Unit* plain = Make(nullptr, "no physics");
  const std::vector<Unit*> all = {self, resting, moving, field, ignored, plain};
  auto* d = new CollDetectorClass(self);
  d->AddIgnoredUnits(ignored);  // not opaque: nothing under it is added
  ignored->SetFlags(BRU_OPAQUE);
  d->AddIgnoredUnits(ignored);
  struct Case {
    int kind;
    bool checkAll;
    std::vector<Unit*> want;
  };
  const Case cases[] = {{1, false, {resting}}, {2, false, {moving}}, {3, false, {resting, moving}},
                        {2, true, {resting, moving}}};
  for (const Case& c : cases) {
    if (c.checkAll) d->EnableAllTargets();
    EXPECT_EQ(d->Candidates(all, c.kind), c.want) << "kind " << c.kind << (c.checkAll ? " check-all" : "");
  }
  d->Free();
}

TEST_F(CollisionTest, SweepHitsSpheresOfSmallTargetsAndFacesOfLargeOnes) {
  struct Case {
    const char* what;
    float radius;
    D3DVECTOR start, velocity;
    bool hit;
    D3DVECTOR point, normal;
  };
  // The target stands at x = 10; its wall is at x = 9. One frame of 1000 ms sweeps
  // twice the velocity.
  const Case cases[] = {
      {"small: the sphere is enough", 99, {5, -1, -1}, {1.5f, 0, 0}, true, {8, -1, -1}, {}},
      {"large: sphere touched, wall not reached", 100, {5, -1, -1}, {1.5f, 0, 0}, false, {}, {}},
      {"large: the wall is crossed", 100, {0, -1, -1}, {5, 0, 0}, true, {9, -1, -1}, {1, 0, 0}},
      {"zero step", 99, {8, -1, -1}, {0, 0, 0}, false, {}, {}},
  };
  for (const Case& c : cases) {
    Unit* target = Target("target", {10, 0, 0}, c.radius);
    Unit* mover = Body("mover", c.start, 2, c.velocity);
    auto* d = new CollDetectorClass(mover);
    CollDataClass* record = nullptr;
    EXPECT_EQ(d->CheckCollisionAmong(record, {mover, target}, 1000.0f), c.hit) << c.what;
    if (record) {
      EXPECT_EQ(record->GetTargetUnit(), target) << c.what;
      ExpectVec(record->contact, c.point, c.what);
      if (c.radius >= 100) ExpectVec(record->normal, c.normal, c.what);
      ExpectVec(record->start, c.start, c.what);
      EXPECT_NEAR(record->distance, std::sqrt((c.point.x - c.start.x) * (c.point.x - c.start.x)), 1e-4f) << c.what;
      record->Free();
    }
    d->Free();
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(CollisionTest, SweepSkipsIgnoredFieldAndRestingUnitsUnlessAllAreChecked) {
  Unit* resting = Target("resting", {10, 0, 0}, 50, 2, {0, 0, 0});
  Unit* mover = Body("mover", {5, -1, -1}, 2, {1.5f, 0, 0});
  auto* d = new CollDetectorClass(mover);
  CollDataClass* record = nullptr;
  EXPECT_FALSE(d->CheckCollisionAmong(record, {mover, resting}, 1000.0f));
  d->EnableAllTargets();
  ASSERT_TRUE(d->CheckCollisionAmong(record, {mover, resting}, 1000.0f));
  record->Free();
  d->Free();

  Unit* field = Target("field", {10, 0, 0}, 50, kPhKindFieldNsc);
  Unit* ignored = Target("ignored", {10, 0, 0}, 50);
  ignored->SetFlags(BRU_OPAQUE);
  d = new CollDetectorClass(mover);
  d->AddIgnoredUnits(ignored);
  d->EnableAllTargets();
  EXPECT_FALSE(d->CheckCollisionAmong(record, {mover, field, ignored}, 1000.0f));
  d->Free();
}

TEST_F(CollisionTest, KeptContactsAreTestedFirstAndALostOneDoesNotEndTheCheck) {
  Unit* gone = Target("gone", {10, 0, 0}, 50, 2, {0, 0, 0});
  Unit* kept = Target("kept", {10, 0, 0}, 50, 2, {0, 0, 0});
  Unit* mover = Body("mover", {5, -1, -1}, 2, {1.5f, 0, 0});
  auto* d = new CollDetectorClass(mover);
  d->PrepareStaticContacts(0, {1, 0, 0}, 3, {mover, gone, kept});
  ASSERT_EQ(d->Contacts().size(), 2u);
  // The first contact's target loses its tree; the resting targets are no candidates of a
  // plain sweep, so only the second contact can give the hit.
  gone->SetBSphereContainer(nullptr);
  CollDataClass* record = nullptr;
  ASSERT_TRUE(d->CheckCollisionAmong(record, {mover, gone, kept}, 1000.0f));
  EXPECT_EQ(record->GetTargetUnit(), kept);
  EXPECT_TRUE(d->Contacts().empty());
  record->Free();

  // A large contact confirmed by its faces is the kept record itself, normal as found.
  Unit* wall = Target("wall", {10, 0, 0}, 100, 2, {0, 0, 0});
  Unit* fast = Body("fast", {0, -1, -1}, 2, {5, 0, 0});
  auto* f = new CollDetectorClass(fast);
  f->PrepareStaticContacts(0, {1, 0, 0}, 10, {wall});
  ASSERT_EQ(f->Contacts().size(), 1u);
  CollDataClass* keptRecord = f->Contacts()[0];
  ASSERT_TRUE(f->CheckCollisionAmong(record, {fast}, 1000.0f));
  EXPECT_EQ(record, keptRecord);
  ExpectVec(record->normal, {-1, 0, 0}, "as found");
  ExpectVec(record->offset, {10, 0, 0}, "the step");
  record->Free();
  f->Free();
  d->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(CollisionTest, ALargeCandidateWhoseFacesAreMissedDoesNotEndTheSweep) {
  // Both are touched; the first (large) has its wall out of reach, the second is small.
  Unit* big = Target("big", {10, 0, 0}, 100);
  Unit* small = Target("small", {10, 0, 0}, 99);
  Unit* mover = Body("mover", {5, -1, -1}, 2, {1.5f, 0, 0});
  auto* d = new CollDetectorClass(mover);
  CollDataClass* record = nullptr;
  ASSERT_TRUE(d->CheckCollisionAmong(record, {mover, big, small}, 1000.0f));
  EXPECT_EQ(record->GetTargetUnit(), small);
  record->Free();
  d->Free();
}

TEST_F(CollisionTest, RecordsReverseTheirNormalAndFallBackToX) {
  Unit* t = Make(nullptr, "t");
  const D3DVECTOR p{1, 2, 3};
  struct Case {
    D3DVECTOR n, want;
  };
  for (const Case& c : {Case{{0, 0, 2}, {0, 0, -1}}, Case{{0, 0, 0}, {1, 0, 0}}, Case{{1e-6f, 0, 0}, {1, 0, 0}}}) {
    CollDataClass* r = CollDataClass::Create(t, {4, 0, 0}, {0, 0, 0}, c.n, &p);
    ExpectVec(r->normal, c.want, "normal");
    ExpectVec(r->offset, {-4, 0, 0}, "offset");
    r->Free();
  }
  EXPECT_EQ(CollDataClass::Create(t, {}, {}, {}, nullptr), nullptr);
  EXPECT_EQ(Texts(sink), (std::vector<std::string>{"CollDataClass.Init: _pvColl = nil"}));
}

// ---------------------------------------------------------------- the model cache

class SphereCacheTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    savedData_ = DataPath;
    DataPath = dir_.str() + "/";
    model_ = (dir_ / "ship.cm").string();
    cache_ = model_ + "2";
    WriteModel();
  }
  void TearDown() override {
    DataPath = savedData_;
    CollisionTest::TearDown();
  }

  // Two spheres, s1 at x = -10 and s2 at x = 10 (radius 3), and a low-poly mesh of four
  // triangles: one inside each sphere, one whose corners are all outside s1 but whose
  // first edge passes through it, and one far from both.
  void WriteModel() {
    CMSceneClass* scene = CMSceneClass::Create();
    CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
    o->SetNames("lowpoly", "", "");
    const std::vector<D3DVECTOR> v = {{-11, 0, 0}, {-9, 0, 0},  {-10, 1, 0}, {9, 0, 0},   {11, 0, 0},  {10, 1, 0},
                                      {-20, 1, 0}, {0, 1, 0},   {-10, 30, 0}, {50, 50, 50}, {51, 50, 50}, {50, 51, 50}};
    o->SetVertices(int32_t(v.size()));
    for (size_t i = 0; i < v.size(); ++i) o->SetVertex(int32_t(i), v[i], 0, 0, {0, 0, 1});
    o->SetIndices(12);
    for (int32_t i = 0; i < 12; ++i) o->SetIndex(i, uint32_t(i));
    scene->AddGeomObj(o);
    for (const auto& [name, x] : {std::pair{"s1", -10.0f}, std::pair{"s2", 10.0f}}) {
      CMShapeDesc s;
      s.name = name;
      s.center = {x, 0, 0};
      s.radius = 3;
      scene->AddShape(s);
    }
    ASSERT_TRUE(scene->SaveToFile(model_));
    scene->Free();
  }

  static int64_t Date(const std::string& file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
  }
  static void SetDate(const std::string& file, int64_t date) {
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() +
                  std::chrono::seconds(date - std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count()));
  }

  // Builds a ship's tree from the model; gives the clippings it took and the index
  // counts of its spheres' meshes (-1 for none).
  std::pair<int64_t, std::vector<int32_t>> Build() {
    CMTreeClass* tree = CMTreeClass::Create();
    EXPECT_TRUE(tree->LoadFromFile(model_));
    Unit* ship = Make(nullptr, "ship");
    auto* source = new MeshGeometryClass(ship, "lowpoly");
    EXPECT_EQ(source->LoadFromCM("lowpoly", *tree), 0);
    ship->CreateBSphereContainer();
    BSpheresContainerClass* container = ship->GetBSphereContainer();
    const int64_t before = BSMeshBuilderClass::ClipCount();
    container->AddSpheresFromCM(tree, source, false);
    const int64_t clips = BSMeshBuilderClass::ClipCount() - before;
    ship->SmartTransform(nullptr);
    std::vector<int32_t> counts;
    int32_t it = 0;
    IBoundingSphere2* s = nullptr;
    container->FirstChild(it);
    while (container->NextChild(it, s)) {
      IMeshGeometry* mesh = s->GetMeshGeometry();
      counts.push_back(mesh ? mesh->GetIndexCount() : -1);
      if (mesh) {
        mesh->CheckForValid("cache test");
        // Stored relative to the sphere's centre, the world arrays are in the ship's space.
        const D3DVECTOR *pos = nullptr, *nor = nullptr;
        const uint32_t* idx = nullptr;
        int32_t count = 0;
        NextFrame();
        mesh->GetWorldArrays(pos, nor, count, idx);
        for (int32_t i = 0; i < count; ++i) EXPECT_LT(std::fabs(pos[idx[i]].z), 1e-4f);
        if (counts.size() == 1) ExpectVec(pos[idx[0]], {-11, 0, 0}, "first corner of s1");
      }
    }
    source->Free();
    tree->Free();
    return {clips, counts};
  }

  // Public: the spoiling cases of the tests reach them.
 public:
  TempDir dir_;
  std::string savedData_, model_, cache_;
};

TEST_F(SphereCacheTest, TheFirstBuildClipsAndWritesTheCacheWithTheModelsDate) {
  const auto [clips, counts] = Build();
  EXPECT_EQ(clips, 2);
  // s1 keeps its own triangle and the one its edge crosses; s2 its own.
  EXPECT_EQ(counts, (std::vector<int32_t>{6, 3}));
  ASSERT_TRUE(std::filesystem::exists(cache_));
  EXPECT_EQ(Date(cache_), Date(model_));

  const auto [again, cached] = Build();
  EXPECT_EQ(again, 0);
  EXPECT_EQ(cached, counts);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SphereCacheTest, AStaleIncompleteOrBrokenCacheIsRebuilt) {
  struct Case {
    const char* what;
    void (*spoil)(SphereCacheTest&);
  };
  const Case cases[] = {
      {"model touched", [](SphereCacheTest& t) { SetDate(t.model_, Date(t.model_) + 100); }},
      {"a sphere missing",
       [](SphereCacheTest& t) {
         CMSceneClass* scene = CMSceneClass::Create();
         CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
         o->SetNames("s1", "", "");
         scene->AddGeomObj(o);
         ASSERT_TRUE(scene->SaveToFile(t.cache_));
         scene->Free();
         SetDate(t.cache_, Date(t.model_));
       }},
      {"truncated",
       [](SphereCacheTest& t) {
         std::filesystem::resize_file(t.cache_, std::filesystem::file_size(t.cache_) / 2);
         SetDate(t.cache_, Date(t.model_));
       }},
      {"garbage",
       [](SphereCacheTest& t) {
         t.dir_.Write("ship.cm2", std::string(64, '\x7f'));
         SetDate(t.cache_, Date(t.model_));
       }},
  };
  ASSERT_EQ(Build().first, 2);
  for (const Case& c : cases) {
    c.spoil(*this);
    const auto [clips, counts] = Build();
    EXPECT_EQ(clips, 2) << c.what;
    EXPECT_EQ(counts, (std::vector<int32_t>{6, 3})) << c.what;
    EXPECT_EQ(Date(cache_), Date(model_)) << c.what;
    EXPECT_EQ(Build().first, 0) << c.what;
  }
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

TEST_F(SphereCacheTest, ACacheOutsideTheDataFolderIsNeitherWrittenNorDeleted) {
  TempDir elsewhere;
  DataPath = elsewhere.str() + "/";
  EXPECT_EQ(Build().first, 2);
  EXPECT_FALSE(std::filesystem::exists(cache_));
  // One that is there, broken, stays: only the data folder's files are deleted.
  dir_.Write("ship.cm2", "broken");
  EXPECT_EQ(Build().first, 2);
  EXPECT_EQ(dir_.Read("ship.cm2"), "broken");
}

}  // namespace

namespace {

TEST_F(SphereCacheTest, ClippingReadsWholeTrianglesOnly) {
  // Two triangles and two stray indices: the strays are no triangle and are never read
  // as one.
  Unit* ship = Make(nullptr, "ship");
  auto* source = new MeshGeometryClass(ship, "lowpoly");
  std::vector<D3DVECTOR> p = {{-11, 0, 0}, {-9, 0, 0}, {-10, 1, 0}, {40, 0, 0}, {41, 0, 0}, {40, 1, 0}};
  std::vector<D3DVECTOR> n(p.size(), D3DVECTOR{0, 0, 1});
  source->SetVertexData(p, p, n, n, int32_t(p.size()));
  source->MutableIndices() = {0, 1, 2, 3, 4, 5, 0, 1};
  ship->CreateBSphereContainer();
  BSpheresContainerClass* container = ship->GetBSphereContainer();
  BSphereClass* s = container->AddSphere({-10, 0, 0}, false, 3);
  s->SetSphereName("s1");
  auto* builder = new BSMeshBuilderClass();
  builder->SetCacheFile(cache_);
  builder->SetSourceDate(Date(model_));
  builder->Build(container, source);
  builder->Free();
  ASSERT_NE(s->GetMeshGeometry(), nullptr);
  EXPECT_EQ(s->GetMeshGeometry()->GetIndexCount(), 3);
  EXPECT_EQ(s->GetMeshGeometry()->GetVertexCount(), 3);
  source->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace

namespace {

// Stands in the effect list for the test sphere effect: each copy keeps what it was told.
class TestSphereFX : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TestSphereFX>; }
  void SetFromDescStruct(const void* d) override {
    const auto* desc = static_cast<const FXDescrStruct*>(d);
    told.push_back({desc->SphereBRU, desc->SphereRadius, desc->SphereScale, desc->SphereColor});
  }
  struct Told {
    TBaseRenderUnit* sphere;
    float radius;
    float scale;
    D3DCOLOR color;
  };
  static inline std::vector<Told> told;

 protected:
  friend class TBaseRenderUnit;
  TestSphereFX() = default;
};

TEST_F(SphereCacheTest, ShownSpheresGetATestSphereWhiteWithAMeshGreenWithout) {
  Unit* templ = TBaseRenderUnit::CreateUnit<TestSphereFX>(nullptr);
  roots.push_back(templ);
  templ->SetName("fx_testsphere");
  std::vector<TBaseRenderUnit*> list = {templ};
  std::vector<TBaseRenderUnit*>* saved = FXTemplates;
  FXTemplates = &list;
  TestSphereFX::told.clear();

  CMTreeClass* tree = CMTreeClass::Create();
  ASSERT_TRUE(tree->LoadFromFile(model_));
  Unit* ship = Make(nullptr, "ship");
  auto* source = new MeshGeometryClass(ship, "lowpoly");
  source->LoadFromCM("lowpoly", *tree);
  ship->CreateBSphereContainer();
  BSpheresContainerClass* container = ship->GetBSphereContainer();
  container->AddSpheresFromCM(tree, source, true);
  FXTemplates = saved;

  // Both spheres before clipping, while their empty meshes exist; the container after it,
  // which left the container (with children) its own empty mesh.
  ASSERT_EQ(TestSphereFX::told.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(TestSphereFX::told[i].sphere, container);
    EXPECT_EQ(TestSphereFX::told[i].radius, 3.0f);
    EXPECT_EQ(TestSphereFX::told[i].scale, 1.0f);
    EXPECT_EQ(TestSphereFX::told[i].color, 0xFFFFFFu);
  }
  EXPECT_EQ(TestSphereFX::told[2].sphere, container);
  EXPECT_EQ(TestSphereFX::told[2].color, 0xFFFFFFu);
  source->Free();
  tree->Free();

  // A model without sphere shapes clips into the container alone; when nothing of the
  // mesh is near it, its test sphere is green.
  CMSceneClass* scene = CMSceneClass::Create();
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames("lowpoly", "", "");
  o->SetVertices(3);
  o->SetVertex(0, {50, 50, 50}, 0, 0, {0, 0, 1});
  o->SetVertex(1, {51, 50, 50}, 0, 0, {0, 0, 1});
  o->SetVertex(2, {50, 51, 50}, 0, 0, {0, 0, 1});
  o->SetIndices(3);
  for (int32_t i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
  scene->AddGeomObj(o);
  const std::string bare = (dir_ / "bare.cm").string();
  ASSERT_TRUE(scene->SaveToFile(bare));
  scene->Free();
  tree = CMTreeClass::Create();
  ASSERT_TRUE(tree->LoadFromFile(bare));
  Unit* rock = Make(nullptr, "rock");
  source = new MeshGeometryClass(rock, "lowpoly");
  source->LoadFromCM("lowpoly", *tree);
  rock->CreateBSphereContainer();
  BSpheresContainerClass* alone = rock->GetBSphereContainer();
  alone->SetRadius(2);
  TestSphereFX::told.clear();
  FXTemplates = &list;
  alone->AddSpheresFromCM(tree, source, true);
  FXTemplates = saved;
  ASSERT_EQ(TestSphereFX::told.size(), 1u);
  EXPECT_EQ(TestSphereFX::told[0].sphere, alone);
  EXPECT_EQ(TestSphereFX::told[0].radius, 2.0f);
  EXPECT_EQ(TestSphereFX::told[0].color, 0x00FF00u);
  EXPECT_EQ(alone->GetMeshGeometry(), nullptr);
  source->Free();
  tree->Free();
  EXPECT_TRUE(sink.boxes.empty());

  // An unknown effect is fatal.
  std::vector<TBaseRenderUnit*> empty;
  FXTemplates = &empty;
  container->AddSphere({0, 0, 0}, true, 2);
  FXTemplates = saved;
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("fx_testsphere"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(SphereCacheTest, ACacheThatCannotBeWrittenIsClippedAgainNextTime) {
  // A folder where the cache would go: the write fails, the build goes on.
  std::filesystem::create_directories(cache_ + "/in_the_way");
  const auto [clips, counts] = Build();
  EXPECT_EQ(clips, 2);
  EXPECT_EQ(counts, (std::vector<int32_t>{6, 3}));
  EXPECT_EQ(Build().first, 2);
  EXPECT_TRUE(std::filesystem::is_directory(cache_));
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
