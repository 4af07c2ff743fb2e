// Interface 3D views: the multirole unit's own states, the drawing of a viewport scene,
// and the talking head built from a small generated model and its animation model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/LuaAdapter.h"
#include "physics/CameraAdapter.h"
#include "physics/CameraClass.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_ObjManagers.h"
#include "render/ResourceTestSupport.h"
#include "render/VideoRenderer.h"
#include "scene/EngineClass.h"
#include "scene/MorphedAnimatedObj.h"
#include "scene/MultiroleBRU.h"
#include "scene/UpdaterManager.h"

namespace {

// The mesh table as the loaders see it: entries with a path and a name; and the ini table.
std::map<std::string, std::map<std::string, std::string>> g_entries;
// Names in the order they were first asked for; an entry's id is its index here plus one.
std::vector<std::string> g_ids;
std::string g_poorfx = "0";
// Gives out ids from 1, since 0 means that there is no such entry. A name keeps its id once it has
// one: if "head" is asked for first it is 1, and stays 1 until SetUp clears the list.
uint32_t FindEntry(const std::string& name) {
  if (!g_entries.count(name)) return 0;
  for (size_t i = 0; i < g_ids.size(); ++i)
    if (g_ids[i] == name) return uint32_t(i + 1);
  g_ids.push_back(name);
  return uint32_t(g_ids.size());
}
std::string ReadParam(uint32_t id, const std::string& key) {
  if (id == 0 || id > g_ids.size()) return "";
  auto& e = g_entries[g_ids[id - 1]];
  // Checked with count first, because indexing the map with a missing key would add an empty
  // parameter to the entry.
  return e.count(key) ? e[key] : "";
}
// Reads the global at each call, so a test can switch the effects setting between two draws.
std::string IniParam(const std::string& name) { return name == "poorfx" ? g_poorfx : ""; }

// Vectors are rows multiplied from the left, so the offset stands in the fourth row.
D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

// An object of `vertices` points (a fan of triangles) in plain red, or without material.
void AddObject(CMSceneClass* scene, const std::string& name, const std::vector<D3DVECTOR>& points, bool material,
               const D3DMATRIX* matrix = nullptr) {
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames(name, "", "");
  o->SetVertices(int32_t(points.size()));
  for (size_t i = 0; i < points.size(); ++i) o->SetVertex(int32_t(i), points[i], 0, 0, {0, 0, -1});
  std::vector<uint32_t> indices;
  // Four points give the triangles 0, 1, 2 and 0, 2, 3; three give one. Writing the test as i + 1
  // < size keeps an empty list from wrapping round, as size - 2 would.
  for (uint32_t i = 1; i + 1 < points.size(); ++i) indices.insert(indices.end(), {0, i, i + 1});
  o->SetIndices(int32_t(indices.size()));
  for (size_t i = 0; i < indices.size(); ++i) o->SetIndex(int32_t(i), indices[i]);
  // The box is the same for each object and is not worked out from the points, so no test should
  // read an object's size from it.
  o->SetBounds({-2, -2, -2}, {2, 2, 2});
  if (matrix) o->SetMatrix(*matrix);
  if (material) {
    CMMaterialDesc md;
    md.name = "plain_red";
    // The one material takes the whole index list, so it covers all of the object's triangles. An
    // object without material has geometry but nothing to draw it with.
    md.indices = indices;
    o->AddMaterial(md);
  }
  scene->AddGeomObj(o);
}

// A weight track of 31 keys whose record spans frames 0 to 90 (3 s).
CMAnimationDesc Track(const std::string& name, float (*weight)(int)) {
  CMAnimationDesc a;
  a.name = name;
  // The record's fields are raw 32-bit words, so the floats are stored by their bits; a plain
  // conversion would store the integer 90 instead.
  a.values[0] = std::bit_cast<uint32_t>(0.0f);
  a.values[1] = std::bit_cast<uint32_t>(90.0f);
  for (int k = 0; k < 31; ++k) {
    CMAnimKeyDesc key;
    key.value1 = uint32_t(k);
    // Weights are stored in percent: a weight of 0.5 at key 15 becomes 50. Each key's matrix is
    // the identity, so a track changes only the weight and never moves its object.
    key.weightPercent = weight(k) * 100.0f;
    key.matrix = Translation(0, 0, 0);
    a.keys.push_back(key);
  }
  return a;
}

// The wide shape differs from the base only in x and the tall one only in y, so a blended vertex
// shows separately how much of each went in. With both at 0.5, the corner (1, 1) goes to x = 1 +
// 0.5 = 1.5 and y = 1 + 2 * 0.5 = 2.
const std::vector<D3DVECTOR> kBase{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
const std::vector<D3DVECTOR> kWide{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}};
const std::vector<D3DVECTOR> kTall{{-1, -3, 0}, {1, -3, 0}, {1, 3, 0}, {-1, 3, 0}};
const std::vector<D3DVECTOR> kTriangle{{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}};
// Rises evenly from 0 at key 0 to 1 at key 30, so the x of a blended vertex tells which frame was
// used.
float WideWeight(int k) { return float(k) / 30.0f; }
float TallWeight(int) { return 0.5f; }
float One(int) { return 1.0f; }

class ViewportScenesTest : public modeltest::ModelTest {
 protected:
  // Replaces the global pause object and updater manager, creates the engine unit, then writes
  // three small model files into the test's folder and points the mesh table at them. The updater
  // manager is made before the engine and any other unit. ASSERT in here ends only SetUp, with the
  // test then skipped as failed.
  void SetUp() override {
    ModelTest::SetUp();
    savedPause_ = RenderPause;
    RenderPause = new RenderPauseClass(nullptr);
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    const D3DVIEWPORT9 main{0, 0, 64, 48, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), main);
    camera.SetFOV(75);
    // The scene's viewport starts as large as the main one; tests that need a view in a smaller
    // rectangle replace its record and the camera's size.
    viewport = TEngine->Viewports().AddViewport(&main, &camera);

    const std::string folder = dir.str();
    g_entries = {{"head", {{"path", folder}, {"name", "head"}}}, {"helmet_x", {{"path", folder}, {"name", "helmet_x"}}}};
    g_ids.clear();
    g_poorfx = "0";
    MeshEntryAccess access;
    access.findEntry = FindEntry;
    access.readParam = ReadParam;
    access.iniParam = IniParam;
    SetMeshEntryAccess(access);
    // Calling table.getn on something that is no table raises a Lua error, so length returns nil
    // for it first. The mesh table gets an empty entry for the head.
    LuaMachine->RunCommand("function length(t) if type(t) ~= 'table' then return nil end return table.getn(t) end mesh = { head = {} }");

    // The head holds the base face, its two target shapes and the parts around it. The targets
    // have no material, as they serve only as shapes to blend towards; base2 is a second face
    // beside the first.
    CMSceneClass* head = CMSceneClass::Create();
    head->SetSceneColor(0xFF404850);
    AddObject(head, "base", kBase, true);
    AddObject(head, "wide", kWide, false);
    AddObject(head, "tall", kTall, false);
    AddObject(head, "base2", kBase, true);
    AddObject(head, "eye1", kTriangle, true);
    AddObject(head, "eye2", kTriangle, true);
    AddObject(head, "headset_x", kTriangle, true);
    const D3DMATRIX above = Translation(0, 2, 0);
    // Has a matrix but no material: it marks the place of the helmet, whose visible geometry comes
    // from the model file of the same name written below.
    AddObject(head, "helmet_x", kTriangle, false, &above);
    AddObject(head, "background", {{-5, -5, 5}, {5, -5, 5}, {5, 5, 5}, {-5, 5, 5}, {0, 6, 5}}, true);
    ASSERT_TRUE(head->SaveToFile(folder + "/head.cm"));
    head->Free();

    CMSceneClass* helmet = CMSceneClass::Create();
    AddObject(helmet, "base", kTriangle, true);
    ASSERT_TRUE(helmet->SaveToFile(folder + "/helmet_x.cm"));
    helmet->Free();

    // The animation model has tracks for the base, both targets and the first eye. The second eye
    // is left without one on purpose, so that the head test can tell a part with a track from one
    // without.
    CMSceneClass* cma = CMSceneClass::Create();
    cma->AddAnimation(Track("base", One));
    cma->AddAnimation(Track("wide", WideWeight));
    cma->AddAnimation(Track("tall", TallWeight));
    cma->AddAnimation(Track("eye1", One));
    cma->AddLight({"lamp", "", {0, 0, -3}, 0, {1, 1, 1, 1}, std::nullopt});
    // The eye stands at (0, 1, -5) and its target at (0, 1, 0), so the view looks straight along
    // +z. The 50 is the field of view, chosen to differ from the 75 that SetUp gives the view
    // camera.
    cma->AddCamera({"cam_eye", "", "", {}, Translation(0, 1, -5), {0, 0, 0, 50}, std::nullopt});
    cma->AddCamera({"cam_target", "", "", {}, Translation(0, 1, 0), {0, 0, 0, 50}, std::nullopt});
    ASSERT_TRUE(cma->SaveToFile(folder + "/head.cma"));
    cma->Free();
  }
  // Scene roots go first, while the engine unit they hang on still exists, and the destroy manager
  // runs to finish them. It runs again after the engine is freed, for what that released. Only
  // then is the model cache cleared, when no unit holds a model any more, and the mesh access and
  // the global pause object are put back.
  void TearDown() override {
    for (TBaseRenderUnit* u : roots)
      if (u->DiscardBRU()) u->Release();
    EODestroyManager().Process();
    TEngine->Free();
    TEngine = nullptr;
    FreeUpdaterManager();
    EODestroyManager().Process();
    CMTreeManager.Clear();
    SetMeshEntryAccess({});
    RenderPause->Free();
    RenderPause = savedPause_;
    ModelTest::TearDown();
  }
  // The root is kept in the fixture's list and discarded in TearDown, so a test may make several
  // and frees none itself.
  MultiroleBRUClass* Root() {
    auto* root = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(TEngine);
    MultiroleBRUClass::InitViewportScene(root, viewport, 0);
    roots.push_back(root);
    return root;
  }
  // The result vertices of the character's morph object.
  std::vector<D3DVECTOR> Result(TMorphedAnimatedObjClass* c) {
    std::vector<D3DVECTOR> out;
    VertexStreamDataClass* result = nullptr;
    // Gives an empty list when there is no render object or the morpher has no result, so callers
    // should check the size before indexing. It reads the first render object only.
    if (!c->RenderObjects() || !(*c->RenderObjects())[0]->GetMorpher()->GetVertexData(0, result)) return out;
    void* data = nullptr;
    result->Buffer->Lock(0, 0, &data, 0);
    for (UINT i = 0; i < result->VertexCount; ++i) {
      // Steps by the stream's own stride and takes the first three floats, so it relies only on
      // the position standing first in a vertex.
      const float* v = reinterpret_cast<const float*>(static_cast<uint8_t*>(data) + i * result->Stride);
      out.push_back({v[0], v[1], v[2]});
    }
    result->Buffer->Unlock();
    return out;
  }

  RecordingSink sink;
  CameraClass camera;
  int32_t viewport = -1;
  std::vector<TBaseRenderUnit*> roots;

 private:
  RenderPauseClass* savedPause_ = nullptr;
};

TEST_F(ViewportScenesTest, MultiroleRestoresClipPlanesAndFogAndSkipsDraws) {
  MultiroleBRUClass* unit = Root();
  // All flags are cleared first, so that nothing set at creation can change which states the unit
  // touches.
  unit->ClearFlags(~0ull);
  unit->SetFlags(BRU_MULTIROLE | BRU_DRAWROS | BRU_VISIBLE);
  unit->SetFlags2(BRU2_NOCLIPPLANES);
  unit->SetFogEnabled(false);
  unit->SetPosition({7, 8, 9});
  unit->SmartTransform(nullptr);
  RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 5);
  RE_SetRenderState(D3DRS_FOGENABLE, 1);
  unit->RenderSelf();
  DWORD clip = 0, fog = 0;
  d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &clip);
  d3dd->GetRenderState(D3DRS_FOGENABLE, &fog);
  EXPECT_EQ(clip, 5u);
  EXPECT_EQ(fog, 1u);
  // Both were off while the unit drew.
  bool clipOff = false, fogOff = false;
  // The values read back afterwards are the restored ones, so only the recorded calls can show
  // that both states were 0 in between.
  for (const auto& c : dev->renderStates) {
    clipOff |= c.a == D3DRS_CLIPPLANEENABLE && c.b == 0;
    fogOff |= c.a == D3DRS_FOGENABLE && c.b == 0;
  }
  EXPECT_TRUE(clipOff && fogOff);

  // A skip count of 3: the world transform is set on the fourth draw only.
  unit->SetSkipCountTree(3);
  const D3DMATRIX marker = Translation(-1, -1, -1);
  // The marker puts -1 into the transform before each call. A skipped draw leaves it there, while
  // a real one writes the unit's own matrix, whose x is the 7 set above.
  for (int call = 1; call <= 4; ++call) {
    d3dd->SetTransform(D3DTS_WORLD, &marker);
    unit->RenderSelf();
    D3DMATRIX world{};
    d3dd->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._41, call == 4 ? 7.0f : -1.0f) << "call " << call;
  }
}

TEST_F(ViewportScenesTest, OnlyASceneRootResetsTheAmbientLight) {
  MultiroleBRUClass* root = Root();
  auto* plain = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(root);
  root->AddChild(plain);
  // Both units start from the same ambient value: the child must leave it alone, and the root must
  // set it to 0.
  for (auto [unit, expected] : {std::pair<MultiroleBRUClass*, DWORD>{plain, 0x123456u}, {root, 0u}}) {
    RE_SetRenderState(D3DRS_AMBIENT, 0x123456);
    unit->RestoreRenderStates();
    DWORD ambient = 0;
    d3dd->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, expected);
  }
}

TEST_F(ViewportScenesTest, SceneDrawClearsItsViewportThenReturnsToTheMain) {
  // Both runs start from an emptied record, so the calls made while building the root are not
  // counted. The no-clear flag takes away one of two clears, not both, and the last SetViewport is
  // the return to the main viewport.
  for (bool noClear : {false, true}) {
    MultiroleBRUClass* root = Root();
    if (noClear) root->SetFlags2(BRU2_NOCLEAR);
    root->SetAmbient(0xFF203040);
    dev->Reset();
    MultiroleBRUClass::RenderViewportScene(root);
    std::vector<std::string> seen;
    for (const std::string& call : dev->sequence)
      if (call == "SetViewport" || call == "Clear") seen.push_back(call);
    const std::vector<std::string> expected =
        noClear ? std::vector<std::string>{"SetViewport", "Clear", "SetViewport"}
                : std::vector<std::string>{"SetViewport", "Clear", "Clear", "SetViewport"};
    EXPECT_EQ(seen, expected) << "noclear " << noClear;
    std::vector<DWORD> ambient;
    for (const auto& c : dev->renderStates)
      if (c.a == D3DRS_AMBIENT) ambient.push_back(c.b);
    // The root's colour is set for the draw and goes back to 0 after it, so it cannot light what
    // is drawn next.
    EXPECT_EQ(ambient, (std::vector<DWORD>{0xFF203040u, 0u}));
  }
}

TEST_F(ViewportScenesTest, PreviewCameraStandsOneAndAHalfRadiiAway) {
  // Both flags are set beforehand so that the check at the end proves they were cleared. With a
  // radius of 100 the camera must stand 150 from the origin.
  camera.SetFlag(1 | 8);
  MultiroleBRUClass::PlacePreviewCamera(camera, 100);
  D3DVECTOR p;
  camera.GetPos(p);
  EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 150.0f, 0.1f);
  EXPECT_FALSE(camera.HasFlag(1) || camera.HasFlag(8));
}

TEST_F(ViewportScenesTest, HeadIsBuiltFromModelAndAnimation) {
  MultiroleBRUClass* root = Root();
  // The call returns the second face, and the first is reached through its Second(). The tests
  // below that need the first face chain the two calls.
  TMorphedAnimatedObjClass* second = MultiroleBRUClass::AddHead(root, "head", "vpSelf_Head", "", viewport);
  ASSERT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  ASSERT_NE(second, nullptr);
  TMorphedAnimatedObjClass* first = second->Second();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), "vpSelf_Head");
  // The two face objects share one model tree.
  EXPECT_EQ(first->GetModel(), second->GetModel());
  EXPECT_GE(first->GetModel()->HolderCount(), 2);
  EXPECT_FLOAT_EQ(first->Duration(), 3.0f);
  EXPECT_EQ(root->GetAmbient(), 0xFF404850u);

  // Parts: eyes (the second without a track), headset, the helmet from its own model,
  // the background, the model's lamp.
  struct Part {
    const char* name;
    bool withoutTrack;
  };
  for (const Part& p : {Part{"eye1", false}, Part{"eye2", true}, Part{"headset_x", false}, Part{"base", true},
                        Part{"background", false}}) {
    TBaseRenderUnit* found = nullptr;
    // The child list may hold empty places, hence the null check. The two faces are left out so
    // that neither can be taken for a part.
    for (TBaseRenderUnit* c : *root->Children())
      if (c && c->GetName() == p.name && c != first && c != second) found = c;
    ASSERT_NE(found, nullptr) << p.name;
    EXPECT_TRUE(found->_Is(BRU_VISIBLE)) << p.name;
    EXPECT_TRUE(found->_Is2(BRU2_KEEPLIGHTS)) << p.name;
    EXPECT_EQ(found->_Is2(1ull << 2), p.withoutTrack) << p.name;
  }
  EXPECT_NE(root->FindChild("lamp"), nullptr);

  // Loop and pause reach the first object from the second.
  second->SetLoop(true);
  EXPECT_TRUE(first->State() & TMorphedAnimatedObjClass::kLooping);
  second->SetPaused(true);
  EXPECT_TRUE(first->State() & TMorphedAnimatedObjClass::kPaused);
  second->SetPaused(false);

  // 31 keys over 3 s: frame 15 at 1.5 s; the clock wraps when looping.
  first->StartAnimation(1.5f);
  // A tick of 0 works out the frame without moving the time: 1.5 s of 3 s is half, and half of the
  // 30 intervals is frame 15.
  first->Tick(0);
  EXPECT_EQ(first->Frame(), 15);
  EXPECT_FLOAT_EQ(first->Progress(), 0.5f);
  // Starts are given in seconds but ticks in milliseconds: 1.5 s plus 1500 ms lands exactly on the
  // 3 s duration, which already counts as wrapped and gives 0.
  first->Tick(1500);
  EXPECT_FLOAT_EQ(first->Time(), 0.0f);
}

TEST_F(ViewportScenesTest, MorphBlendsTargetsAndPoorEffectsFreezeIt) {
  MultiroleBRUClass* root = Root();
  TMorphedAnimatedObjClass* first = MultiroleBRUClass::AddHead(root, "head", "vpSelf_Head", "", viewport)->Second();
  ASSERT_NE(first, nullptr);
  root->SetVisibleTree(true);
  first->StartAnimation(1.5f);  // frame 15: wide 0.5, tall 0.5
  first->Tick(0);
  // The transform comes before the draw, and the blend itself is made by RenderSelf, so the result
  // is read only after both.
  first->SmartTransform(nullptr);
  first->RenderSelf();
  std::vector<D3DVECTOR> got = Result(first);
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // Each target adds its weighted distance from the base, and the base itself is not scaled
    // down. The weights therefore need not add up to 1.
    const float x = kBase[i].x + (kWide[i].x - kBase[i].x) * 0.5f + (kTall[i].x - kBase[i].x) * 0.5f;
    const float y = kBase[i].y + (kWide[i].y - kBase[i].y) * 0.5f + (kTall[i].y - kBase[i].y) * 0.5f;
    EXPECT_NEAR(got[i].x, x, 1e-5f) << i;
    EXPECT_NEAR(got[i].y, y, 1e-5f) << i;
  }
  // Reduced effects: the time runs on, the face keeps its last shape.
  g_poorfx = "1";
  first->Tick(600);
  // 1.5 s + 0.6 s = 2.1 s, and 2.1 / 3 of 30 intervals is frame 21, so the time went on although
  // the shape is frozen.
  EXPECT_EQ(first->Frame(), 21);
  first->RenderSelf();
  std::vector<D3DVECTOR> frozen = Result(first);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(frozen[i].x, got[i].x);
  g_poorfx = "0";
  first->RenderSelf();
  // With full effects back, frame 21 has a wide weight of 0.7, which puts the first vertex at x =
  // -1.7, where the frozen shape had -1.5.
  EXPECT_NE(Result(first)[0].x, got[0].x);
}

TEST_F(ViewportScenesTest, TwoModelCamerasDriveTheViewCamera) {
  MultiroleBRUClass* root = Root();
  TMorphedAnimatedObjClass* first = MultiroleBRUClass::AddHead(root, "head", "vpSelf_Head", "", viewport)->Second();
  ASSERT_NE(first, nullptr);
  CameraAdapterClass* adapter = first->CameraAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_FALSE(camera.HasFlag(1) || camera.HasFlag(8));
  // The value comes from the model's camera and replaces the 75 set on the view camera in SetUp.
  EXPECT_FLOAT_EQ(camera.GetFOV(), 50.0f);
  // The order matters: drawing the scene brings the camera units to their places,
  // ProcessCameraData passes their data on, and the adapter's Update then writes it into the view
  // camera.
  MultiroleBRUClass::RenderViewportScene(root);
  first->ProcessCameraData();
  adapter->Update();
  D3DVECTOR pos, dir;
  camera.GetPos(pos);
  camera.GetDir(dir);
  // The direction is divided by its length before the comparison, so the test does not depend on
  // the camera returning a unit vector.
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  EXPECT_NEAR(pos.x, 0, 1e-4f);
  EXPECT_NEAR(pos.y, 1, 1e-4f);
  EXPECT_NEAR(pos.z, -5, 1e-4f);
  EXPECT_NEAR(dir.z / len, 1, 1e-4f);
}

TEST_F(ViewportScenesTest, FaultsOfTheLoadAreReported) {
  // No scene root above the character.
  auto* plain = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(TEngine);
  roots.push_back(plain);
  auto* lost = TBaseRenderUnit::CreateUnit<TMorphedAnimatedObjClass>(plain);
  // The character hangs under a plain unit that was never set up as a viewport scene, so the
  // search upwards finds no root. Comparing find with 0 asks that the message begin with this
  // text.
  lost->Load("head", "lost", 0, false, "base", "");
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes.back().text.find("TMorphedAnimatedObjClass.Load: VPCH not found"), 0u)
      << sink.boxes.back().text;

  // A render object that is no morph result.
  sink.boxes.clear();
  MultiroleBRUClass* root = Root();
  TMorphedAnimatedObjClass* first = MultiroleBRUClass::AddHead(root, "head", "vpSelf_Head", "", viewport)->Second();
  ASSERT_TRUE(sink.boxes.empty());
  // The eye is an ordinary render object with no morph output, and the face's draw accepts only
  // morph results.
  first->AddRenderObject(first->GetModel()->CreateRO("eye1", false, 0));
  first->SetVisible(true);
  first->RenderSelf();
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes.back().text.find("Unknown type of RO... 3D Engine crash"), 0u) << sink.boxes.back().text;

  // A zero-length record: progress and frame stay 0.
  auto* fresh = TBaseRenderUnit::CreateUnit<TMorphedAnimatedObjClass>(root);
  root->AddChild(fresh);
  // Nothing was loaded, so the duration is zero, and progress must not be worked out by dividing
  // by it.
  fresh->StartAnimation(1);
  fresh->Tick(100);
  EXPECT_EQ(fresh->Progress(), 0.0f);
  EXPECT_EQ(fresh->Frame(), 0);
}


// ---------------------------------------------------------------- views in a rectangle

constexpr D3DCOLOR kFill = 0xFF00FF;  // what the interface drew behind the view
// The middle quarter of the 64 by 48 target. InRect repeats its edges as plain numbers, 16 to 47
// across and 12 to 35 down, so the two must be changed together.
const D3DVIEWPORT9 kRect{16, 12, 32, 24, 0.0f, 1.0f};
bool InRect(int x, int y) { return x >= 16 && x < 48 && y >= 12 && y < 36; }

class EndCounter final : public TEngineObject, public IClipEndEvent {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IClipEndEvent) {
      *out = static_cast<IClipEndEvent*>(this);
      return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
  }
  void Event() override { ++fired; }
  int fired = 0;
};

// The interface's fill over the whole target, then the view drawn into its rectangle.
std::vector<D3DCOLOR> DrawOverFill(TBaseRenderUnit* root) {
  // The fill colour has no alpha bits, so they are added for the clear; the pixel checks compare
  // only red, green and blue.
  d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | kFill, 1.0f, 0);
  d3dd->BeginScene();
  MultiroleBRUClass::RenderViewportScene(root);
  d3dd->EndScene();
  return rendertest::ReadPixels();
}

TEST_F(ViewportScenesTest, AHeadViewClearsItsRectangleOnly) {
  TEngine->Viewports().SetViewportRecord(viewport, kRect);
  // The camera's size has to follow the record, since its projection is made for this size and not
  // for the main viewport's.
  camera.SetViewportSize(32, 24);
  MultiroleBRUClass* root = Root();
  ASSERT_NE(MultiroleBRUClass::AddHead(root, "head", "vpSelf_Head", "", viewport), nullptr);
  root->SetVisibleTree(true);
  const std::vector<D3DCOLOR> pixels = DrawOverFill(root);
  int outsideKept = 0, insideFill = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // A tolerance of 2 in each colour allows for rounding on the way through the render target.
      const bool fill = rendertest::NearRgb(rendertest::PixelAt(pixels, x, y), kFill, 2);
      if (InRect(x, y))
        insideFill += fill;
      else
        outsideKept += fill;
    }
  // 3072 pixels in the target less 768 in the rectangle leaves 2304, each of which must still show
  // the fill.
  EXPECT_EQ(outsideKept, 64 * 48 - 32 * 24) << "the fill around the view stays";
  EXPECT_EQ(insideFill, 0) << "the view's rectangle is cleared";
  EXPECT_TRUE(sink.boxes.empty());
}

// The view's camera stands where the model's eye camera is, frame after frame: the view
// the device draws the head with looks from the eye camera's place at the target camera's,
// not from wherever the camera was last fixed.
TEST_F(ViewportScenesTest, AHeadViewIsDrawnFromTheModelsEyeCamera) {
  TEngine->Viewports().SetViewportRecord(viewport, kRect);
  camera.SetViewportSize(32, 24);
  MultiroleBRUClass* root = Root();
  ASSERT_NE(MultiroleBRUClass::AddHead(root, "head", "vpSelf_Head", "", viewport), nullptr);
  root->SetVisibleTree(true);
  // The first frame places the model cameras' units; the adapter follows them from then on.
  GetUpdaterManager()->Update(100, nullptr);
  DrawOverFill(root);
  // Several frames are drawn because a camera that is right only in the first one would pass a
  // single check.
  for (int frame = 1; frame < 4; ++frame) {
    GetUpdaterManager()->Update(100, nullptr);
    DrawOverFill(root);
    D3DMATRIX view{};
    d3dd->GetTransform(D3DTS_VIEW, &view);
    // Eye (0, 1, -5) looking along +z: the eye goes to the origin of the view.
    D3DVECTOR eye{0, 1, -5}, seen{};
    // Multiplies the eye as a row vector by the view matrix and adds its fourth row. For an eye at
    // (0, 1, -5) looking along +z that row is (0, -1, 5), so the three sums come to 0.
    seen.x = eye.x * view._11 + eye.y * view._21 + eye.z * view._31 + view._41;
    seen.y = eye.x * view._12 + eye.y * view._22 + eye.z * view._32 + view._42;
    seen.z = eye.x * view._13 + eye.y * view._23 + eye.z * view._33 + view._43;
    EXPECT_NEAR(std::hypot(seen.x, seen.y, seen.z), 0, 1e-3f) << "frame " << frame;
    EXPECT_NEAR(view._33, 1, 1e-4f) << "frame " << frame << ": the view looks along +z";
    D3DVECTOR pos{};
    camera.GetPos(pos);
    EXPECT_NEAR(pos.z, -5, 1e-4f) << "frame " << frame << ": the camera left the eye camera's place";
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ViewportScenesTest, AnItemTakesBackgroundAndSceneColourFromTheItemsSceneAndLoops) {
  // Only this test adds the entry, and SetUp rebuilds the table, so it does not reach the other
  // tests.
  g_entries["items_scene"] = {{"path", dir.str()}, {"name", "items_scene"}};
  CMSceneClass* scene = CMSceneClass::Create();
  scene->SetSceneColor(0xFF102030);
  D3DMATRIX wide = Translation(0, 0, 0);
  wide._11 = 3;  // told apart from the head's own background by its matrix
  AddObject(scene, "background", {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}}, true, &wide);
  scene->AddAnimation(Track("base", One));
  ASSERT_TRUE(scene->SaveToFile(dir.str() + "/items_scene.cm"));
  scene->Free();

  MultiroleBRUClass* root = Root();
  TMorphedAnimatedObjClass* item = MultiroleBRUClass::AddItem(root, "head", "vpSelf_Item", "", viewport);
  ASSERT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(root->GetAmbient(), 0xFF102030u) << "the colour of the items scene, not of the head's model";
  int backgrounds = 0;
  // Exactly one background may be found: the head's model has one of the same name, and the matrix
  // entry of 3 proves which of the two was taken.
  for (TBaseRenderUnit* c : *root->Children())
    if (c && c->GetName() == "background") {
      ++backgrounds;
      EXPECT_FLOAT_EQ(c->GetLocalMatrix()._11, 3.0f) << "the items scene's background";
    }
  EXPECT_EQ(backgrounds, 1);
  EXPECT_EQ(std::count(root->Children()->begin(), root->Children()->end(), item), 1) << "added once";
  EXPECT_TRUE(item->State() & TMorphedAnimatedObjClass::kLooping);
  EXPECT_FLOAT_EQ(item->Duration(), 3.0f);
  item->Tick(2000);
  // The two ticks add up to 3.5 s, past the 3 s duration, so a clip that did not loop would have
  // ended here.
  item->Tick(1500);
  EXPECT_TRUE(item->State() & TMorphedAnimatedObjClass::kPlaying) << "looping: still playing";
  EXPECT_LT(item->Time(), 3.0f);
}

TEST_F(ViewportScenesTest, AClipUnderCinematicsReplacesTheModelInProbeOrder) {
  // The rows together fix the order: .avi wins over .wmv and .ogg, .wmv wins over .ogg, and .mpg
  // is not looked for, so the head falls back to its model.
  struct Case {
    const char* mesh;
    std::vector<const char*> present;
    const char* chosen;  // nullptr: the model
  } cases[] = {
      {"all", {".ogg", ".wmv", ".avi"}, ".avi"},
      {"wmv_ogg", {".ogg", ".wmv"}, ".wmv"},
      {"ogg", {".ogg"}, ".ogg"},
      {"avi_ogg", {".ogg", ".avi"}, ".avi"},
      {"head", {".mpg"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh);
    // The head already has its entry from SetUp; the other names get one here, though no model
    // file exists for them.
    if (!g_entries.count(c.mesh)) g_entries[c.mesh] = {{"path", dir.str()}, {"name", c.mesh}};
    // Each file is a copy of the same clip whatever its extension, so only the name can decide
    // which one is chosen.
    for (const char* ext : c.present)
      data->Copy(std::string(VANTREL_CLIP_FIXTURES) + "/colours.avi", std::string("cinematics/") + c.mesh + ext);
    MultiroleBRUClass* root = Root();
    TMorphedAnimatedObjClass* head = MultiroleBRUClass::AddHead(root, c.mesh, "vpSelf_Head", "", viewport);
    ASSERT_NE(head, nullptr);
    if (!c.chosen) {
      EXPECT_EQ(head->Video(), nullptr);
      EXPECT_NE(head->GetModel(), nullptr);
      continue;
    }
    ASSERT_NE(head->Video(), nullptr);
    const std::string file = head->Video()->FileName();
    const std::string tail = std::string(c.mesh) + c.chosen;
    // Compares the end of the path only. The min keeps the start from wrapping below zero when the
    // file name is empty or shorter than the expected tail.
    EXPECT_EQ(file.substr(file.size() - std::min(file.size(), tail.size())), tail) << file;
    EXPECT_EQ(head->Second(), nullptr) << "a clip has no second face";
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ViewportScenesTest, AClipHeadStaysInItsRectangleAndSignalsItsEndOnce) {
  // Sends the clip to the updater manager, so that the updates at the end of this test tick it as
  // they would in a running scene.
  SetVideoUpdaterSource(&GetUpdaterManager);
  g_entries["talker"] = {{"path", dir.str()}, {"name", "talker"}};
  data->Copy(std::string(VANTREL_CLIP_FIXTURES) + "/colours.avi", "cinematics/talker.avi");
  TEngine->Viewports().SetViewportRecord(viewport, kRect);
  MultiroleBRUClass* root = Root();
  TMorphedAnimatedObjClass* head = MultiroleBRUClass::AddHead(root, "talker", "vpSelf_Head", "", viewport);
  ASSERT_NE(head, nullptr);
  VideoRendererClass* video = head->Video();
  ASSERT_NE(video, nullptr);
  auto* end = new EndCounter;
  MultiroleBRUClass::SetVideoEvent(root, end);
  root->SetVisibleTree(true);
  // Ticks the clip once by hand before the scene is drawn, so that a new frame can be taken first.
  video->_Tick(20);
  const std::vector<D3DCOLOR> pixels = DrawOverFill(root);
  int outsideKept = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (!InRect(x, y)) outsideKept += rendertest::NearRgb(rendertest::PixelAt(pixels, x, y), kFill, 2);
  EXPECT_EQ(outsideKept, 64 * 48 - 32 * 24) << "nothing drawn outside the view's rectangle";
  // Played to its end: the event fires once, and not again on later ticks.
  EXPECT_EQ(end->fired, 0);
  video->SetPosition(video->GetDuration());
  int32_t steps = 0;
  // Each update of 20 ms is one full step. The first finds the clip at its end and fires the
  // event; the other two must add nothing.
  for (int i = 0; i < 3; ++i) GetUpdaterManager()->Update(20, &steps);
  EXPECT_EQ(end->fired, 1);
  // The event is detached before it is freed, because the root and its clip live on until TearDown
  // and must not keep a pointer to it.
  MultiroleBRUClass::SetVideoEvent(root, nullptr);
  end->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
