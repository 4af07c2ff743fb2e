// Collision geometry that data can break: a mesh given new vertices keeps its triangles,
// triangles with a corner at no finite place stay out of the sphere meshes, and a sphere
// cache holding such places is made again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/FastLog.h"
#include "core/Paths.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/BSphere.h"
#include "scene/MeshGeometry.h"
#include "scene/SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using Unit = TBaseRenderUnit;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test runs with the engine's folder globals pointed at its own directory. WriteModel puts a
// model file there, Build loads it and returns what the spheres' meshes hold, and LogCount reads
// what the engine said about it. SetUp must have run first, since Build reads model_ and LogCount
// reads the log created there.
class GeometryGuardsTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    savedData_ = DataPath;
    savedLogs_ = LogsFolder;
    // Both globals are redirected before CreateEngineLogs runs, so whatever it takes from them is
    // already the test's folder.
    DataPath = dir_.str() + "/";
    LogsFolder = dir_.str();
    CreateEngineLogs();
    model_ = (dir_ / "ship.cm").string();
    // The cache lies beside the model under the same name with a 2 added: ship.cm gives ship.cm2.
    cache_ = model_ + "2";
  }
  void TearDown() override {
    SceneTest::TearDown();
    // Queued destruction runs while the log objects still exist, so a destructor that writes to
    // the log finds it. The globals are set to null after deletion, or they would dangle until the
    // next SetUp.
    EODestroyManager().Process();
    delete LogProvider;
    LogProvider = nullptr;
    delete FastLogFlushMan;
    FastLogFlushMan = nullptr;
    DataPath = savedData_;
    LogsFolder = savedLogs_;
  }
  // Counts matching lines, not occurrences: a line holding the text twice adds one.
  int LogCount(const std::string& text) const {
    int n = 0;
    for (const std::string& line : EngineLogOrNull()->Lines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  // A model with the low-poly object "lowpoly" of the given corners (one triangle per
  // three) and the spheres s1 at x = -10 and s2 at x = 10, radius 3.
  void WriteModel(const std::string& file, const std::vector<D3DVECTOR>& v) {
    CMSceneClass* scene = CMSceneClass::Create();
    CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
    o->SetNames("lowpoly", "", "");
    o->SetVertices(int32_t(v.size()));
    for (size_t i = 0; i < v.size(); ++i) o->SetVertex(int32_t(i), v[i], 0, 0, {0, 0, 1});
    o->SetIndices(int32_t(v.size()));
    // Index i names vertex i, so triangles share no vertices and v.size() has to be a multiple of
    // three. Six corners give indices 0 to 5, two triangles.
    for (size_t i = 0; i < v.size(); ++i) o->SetIndex(int32_t(i), uint32_t(i));
    scene->AddGeomObj(o);
    // The spheres cover x from -13 to -7 and from 7 to 13. The gap between them lets a small
    // triangle belong to one sphere alone.
    for (const auto& [name, x] : {std::pair{"s1", -10.0f}, std::pair{"s2", 10.0f}}) {
      CMShapeDesc s;
      s.name = name;
      s.center = {x, 0, 0};
      s.radius = 3;
      scene->AddShape(s);
    }
    // A fatal gtest assertion returns from this function alone, so the calling test goes on;
    // Build's load check then reports the missing model.
    ASSERT_TRUE(scene->SaveToFile(file));
    scene->Free();
  }
  // The index counts of the spheres' meshes after building the ship's tree (-1: none).
  std::vector<int32_t> Build(std::vector<std::vector<D3DVECTOR>>* cornersOut = nullptr) {
    CMTreeClass* tree = CMTreeClass::Create();
    // Build returns a value, which rules out the ASSERT macros; its checks are EXPECT and the code
    // runs on after a failure.
    EXPECT_TRUE(tree->LoadFromFile(model_));
    // A new unit, container and tree are made per call, so what a second build can reuse is the
    // cache file on disk, not the first build's spheres.
    Unit* ship = Make(nullptr, "ship");
    auto* source = new MeshGeometryClass(ship, "lowpoly");
    EXPECT_EQ(source->LoadFromCM("lowpoly", *tree), 0);
    ship->CreateBSphereContainer();
    BSpheresContainerClass* container = ship->GetBSphereContainer();
    container->AddSpheresFromCM(tree, source, false);
    std::vector<int32_t> counts;
    int32_t it = 0;
    IBoundingSphere2* s = nullptr;
    container->FirstChild(it);
    while (container->NextChild(it, s)) {
      IMeshGeometry* mesh = s->GetMeshGeometry();
      // -1 keeps a sphere without a mesh apart from one whose mesh is empty, which gives 0.
      counts.push_back(mesh ? mesh->GetIndexCount() : -1);
      if (mesh && cornersOut) {
        const D3DVECTOR *pos = nullptr, *nor = nullptr;
        const uint32_t* idx = nullptr;
        int32_t count = 0;
        mesh->GetLocalArrays(pos, nor, count, idx);
        std::vector<D3DVECTOR> corners;
        // count is the length of the index array, so this yields one corner per index, copied by
        // value; the corners stay usable after source and tree are freed.
        for (int32_t i = 0; i < count; ++i) corners.push_back(pos[idx[i]]);
        cornersOut->push_back(corners);
      }
    }
    source->Free();
    tree->Free();
    return counts;
  }

  TempDir dir_;
  std::string savedData_, savedLogs_, model_, cache_;
};

TEST_F(GeometryGuardsTest, NewVerticesKeepTheTrianglesOfALoadedMesh) {
  WriteModel(model_, {{-11, 0, 0}, {-9, 0, 0}, {-10, 1, 0}, {9, 0, 0}, {11, 0, 0}, {10, 1, 0}});
  CMTreeClass* tree = CMTreeClass::Create();
  ASSERT_TRUE(tree->LoadFromFile(model_));
  Unit* ship = Make(nullptr, "ship");
  auto* mesh = new MeshGeometryClass(ship, "lowpoly");
  ASSERT_EQ(mesh->LoadFromCM("lowpoly", *tree), 0);
  // A copy taken before SetVertexData, so the later comparison is against the old state.
  const std::vector<uint32_t> indices = mesh->Indices();
  ASSERT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // All six corners fall on one point. The triangles lose their area, but the index list must
  // survive even that.
  std::vector<D3DVECTOR> p(6, D3DVECTOR{1, 2, 3});
  std::vector<D3DVECTOR> n(6, D3DVECTOR{0, 0, 1});
  mesh->SetVertexData(p, p, n, n, 6);
  EXPECT_EQ(mesh->Indices(), indices);
  EXPECT_EQ(mesh->GetIndexCount(), 6);
  EXPECT_EQ(mesh->GetVertexCount(), 6);
  mesh->CheckForValid("new vertices");
  mesh->Free();
  tree->Free();
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
}

TEST_F(GeometryGuardsTest, TrianglesWithANonFiniteCornerStayOutOfEverySphere) {
  // One triangle inside each sphere, and three whose one corner is at no finite place.
  WriteModel(model_, {{-11, 0, 0}, {-9, 0, 0}, {-10, 1, 0}, {9, 0, 0}, {11, 0, 0}, {10, 1, 0},
                      {-10, 0, 0}, {kNaN, 0, 0}, {10, 0, 0}, {0, kInf, 0}, {-10, 0, 1}, {10, 0, 1},
                      {-10, 0.5f, 0}, {10, 0.5f, 0}, {0, 0, -kInf}});
  std::vector<std::vector<D3DVECTOR>> corners;
  // Each of the three broken triangles also has a finite corner inside s1 and one inside s2, so
  // dropping them is what keeps the counts at 3. The two whole triangles lie entirely inside their
  // spheres and come through unclipped.
  EXPECT_EQ(Build(&corners), (std::vector<int32_t>{3, 3}));
  // One test covers three components: a NaN or an infinity in any of them makes the sum
  // non-finite, and opposite infinities add up to NaN.
  for (const auto& mesh : corners)
    for (const D3DVECTOR& c : mesh) EXPECT_TRUE(std::isfinite(c.x + c.y + c.z));
  EXPECT_EQ(LogCount("3 triangle(s) with a non-finite corner"), 1) << "once for the object";
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
}

TEST_F(GeometryGuardsTest, ACacheOfNonFinitePositionsIsMadeAgain) {
  const std::vector<D3DVECTOR> good = {{-11, 0, 0}, {-9, 0, 0}, {-10, 1, 0}, {9, 0, 0}, {11, 0, 0}, {10, 1, 0}};
  WriteModel(model_, good);
  ASSERT_EQ(Build(), (std::vector<int32_t>{3, 3}));
  ASSERT_TRUE(std::filesystem::exists(cache_));
  // The date is put back on the forged cache below, so that its contents, not its age, decide
  // whether it is used.
  const auto date = std::filesystem::last_write_time(cache_);
  // A cache of the same date whose meshes are all NaN: it reads well, and is no use.
  {
    CMSceneClass* scene = CMSceneClass::Create();
    // The names match the spheres in the model, and the indices are valid, so nothing but the
    // positions is wrong.
    for (const char* name : {"s1", "s2"}) {
      CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
      o->SetNames(name, "", "");
      o->SetVertices(3);
      for (int32_t i = 0; i < 3; ++i) o->SetVertex(i, {kNaN, kNaN, kNaN}, 0, 0, {0, 0, 1});
      o->SetIndices(3);
      for (int32_t i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
      scene->AddGeomObj(o);
    }
    ASSERT_TRUE(scene->SaveToFile(cache_));
    scene->Free();
    std::filesystem::last_write_time(cache_, date);
  }
  // The counter is static and keeps running across builds, so differences are compared.
  const int64_t clipsBefore = BSMeshBuilderClass::ClipCount();
  std::vector<std::vector<D3DVECTOR>> corners;
  // The forged cache would also give {3, 3}; the clip count and the finite corners are what show a
  // rebuild.
  EXPECT_EQ(Build(&corners), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(BSMeshBuilderClass::ClipCount() - clipsBefore, 2) << "clipped again, not taken from the cache";
  ASSERT_EQ(corners.size(), 2u);
  for (const auto& mesh : corners)
    for (const D3DVECTOR& c : mesh) EXPECT_TRUE(std::isfinite(c.x + c.y + c.z));
  // Both meshes are bad, yet one line is logged for the cache as a whole.
  EXPECT_EQ(LogCount("has non-finite positions; rebuilt"), 1);
  // The cache written in its place serves the next build.
  const int64_t clipsAgain = BSMeshBuilderClass::ClipCount();
  EXPECT_EQ(Build(), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(BSMeshBuilderClass::ClipCount(), clipsAgain);
}

}  // namespace
