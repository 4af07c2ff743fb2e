// Ships: the build from a mesh entry and its model, the level-of-detail draw, the ship
// list of the render engine with its searches, the game and target operations of units,
// and the model cache warmer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/Timers.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/clock.h"
#include "render/CM_Tree.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_LOD.h"
#include "render/RE_Materials.h"
#include "scene/BRUBuilder.h"
#include "scene/BRUCacheMan.h"
#include "scene/BSphere.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/GameOps.h"
#include "scene/MeshGeometry.h"
#include "scene/Nozzles.h"
#include "scene/PhysicOps.h"
#include "scene/RayOps.h"
#include "scene/ShipClass.h"
#include "scene/ShipsOps.h"
#include "scene/TargetOps.h"
#include "scene/UpdaterManager.h"
#include "game/GameEvents.h"
#include "support/TempDir.h"

namespace {

using rendertest::ReadPixels;

// The mesh table as the builder sees it: entries by name with their own texts and
// lists of texts.
struct FakeEntry {
  // params holds single texts by key, and texts holds whole lists by list name. The ray groups sit
  // in a vector because they are addressed by index and may have to keep their order.
  std::map<std::string, std::string> params;
  std::map<std::string, std::vector<std::string>> texts;
  std::vector<std::pair<std::string, std::vector<std::string>>> rays;  // named groups
};
// Points at the running test's own map. It is null between tests, and the functions below then
// answer as if no entry existed.
std::map<std::string, FakeEntry>* g_entries = nullptr;
// An id is a position in this list plus one, so names must not be removed or reordered while ids
// are in use.
std::vector<std::string> g_ids;

// Answers 0 for an unknown name. The first known name asked for gets 1, the next new one 2, and
// asking for the first again gives 1 once more.
uint32_t FindEntry(const std::string& name) {
  if (!g_entries || !g_entries->count(name)) return 0;
  auto it = std::find(g_ids.begin(), g_ids.end(), name);
  if (it == g_ids.end()) it = g_ids.insert(g_ids.end(), name);
  return uint32_t(it - g_ids.begin()) + 1;
}
// Accepts ids from 1 to the size of the list. The map's operator[] adds nothing here as long as
// the entries stay, because FindEntry lists only names it found in the map.
FakeEntry* Entry(uint32_t id) { return g_entries && id && id <= g_ids.size() ? &(*g_entries)[g_ids[id - 1]] : nullptr; }
// The key is checked first, so reading a missing one gives an empty text and does not create it.
std::string ReadParam(uint32_t id, const std::string& key) {
  FakeEntry* e = Entry(id);
  return e && e->params.count(key) ? e->params[key] : std::string();
}
// Writes go into the fixture's map, which is how a test can read back the "BSContainer" value
// stored during a build. An unknown id is ignored.
void WriteParam(uint32_t id, const std::string& key, const std::string& value) {
  if (FakeEntry* e = Entry(id)) e->params[key] = value;
}
// For "rays" the number of groups is counted, for other lists the number of texts. One group
// "guns" with five texts would count as 1.
int ListCount(uint32_t id, const std::string& list) {
  FakeEntry* e = Entry(id);
  if (e && list == "rays") return int(e->rays.size());
  return e && e->texts.count(list) ? int(e->texts[list].size()) : 0;
}
// The index selects a group only for "rays". Other lists ignore it and come back whole.
std::vector<std::string> ListTexts(uint32_t id, const std::string& list, int index) {
  FakeEntry* e = Entry(id);
  if (e && list == "rays" && index >= 0 && size_t(index) < e->rays.size()) return e->rays[size_t(index)].second;
  return e && e->texts.count(list) ? e->texts[list] : std::vector<std::string>();
}
// Only ray groups have names; other lists and an index out of range give an empty text.
std::string ListItemName(uint32_t id, const std::string& list, int index) {
  FakeEntry* e = Entry(id);
  return e && list == "rays" && index >= 0 && size_t(index) < e->rays.size() ? e->rays[size_t(index)].first : "";
}

TEnvironmentClass* g_environment = nullptr;
int g_environmentAnswers = 1000;  // how many environment queries answer
// Each successful pass uses up one answer. With g_environmentAnswers at 1 the first query
// succeeds, and the second returns false and leaves the caller's pointer untouched. This lets a
// test break the build at a chosen query.
bool EnvironmentQuery(TBaseRenderUnit*& environment) {
  if (g_environmentAnswers <= 0) return false;
  --g_environmentAnswers;
  environment = g_environment;
  return g_environment != nullptr;
}

// Filled by the builder's step hook, a plain function without access to the fixture. It keeps
// growing over several builds, so a test clears it before the build it wants to compare.
std::vector<std::string> g_steps;
void RecordStep(const char* step) { g_steps.push_back(step); }

// A flat wall over the whole 64 x 48 view at a fixed depth, in one colour: the sky's far
// geometry as the depth buffer sees it.
class FlatWall : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FlatWall>; }
  // Has to run before the first draw. The corners are XYZRHW, already in screen coordinates, so
  // camera and world matrices do not move the wall and the given depth goes into the depth buffer
  // as it is. The two triangles cover x from 0 to 64 and y from 0 to 48.
  void Set(D3DCOLOR colour, float depth) {
    struct Vertex {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    const Vertex corners[6] = {{0, 0, depth, 1, colour},  {64, 0, depth, 1, colour},  {0, 48, depth, 1, colour},
                               {64, 0, depth, 1, colour}, {64, 48, depth, 1, colour}, {0, 48, depth, 1, colour}};
    ASSERT_EQ(d3dd->CreateVertexBuffer(sizeof corners, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb_,
                                       nullptr),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb_->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, corners, sizeof corners);
    vb_->Unlock();
  }
  void RenderSelf() override {
    // Sets the states the wall depends on, since units drawn earlier may have left others. They go
    // through the RE_ functions so that the state caches stay in step with the device. Without
    // culling the winding of the corners does not matter, and selecting the diffuse argument puts
    // the vertex colour on screen unchanged.
    RE_SetRenderState(D3DRS_ZENABLE, 1);
    RE_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    RE_SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    RE_SetRenderState(D3DRS_LIGHTING, 0);
    RE_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    RE_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RE_SetTexture(0, nullptr);
    RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    RE_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    RE_SetPixelShader(nullptr);
    d3dd->SetVertexShader(nullptr);
    RE_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // The stride is the size of Vertex: four floats make 16 bytes and the colour adds 4, giving
    // 20.
    RE_SetStreamSource(0, vb_, 20);
    d3dd->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    // Unbinds the buffer, so no stream still refers to it when Free releases it.
    RE_SetStreamSource(0, nullptr, 0);
  }
  // The buffer is released and the pointer cleared before the base Free, after which this object
  // is not touched again.
  void Free() override {
    if (vb_) vb_->Release();
    vb_ = nullptr;
    TBaseRenderUnit::Free();
  }

 protected:
  // The constructor is protected, and CreateUnit in the base class needs this friendship to make
  // the object.
  friend class TBaseRenderUnit;
  FlatWall() = default;

 private:
  IDirect3DVertexBuffer9* vb_ = nullptr;
};

class ShipsTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Freed and made again, so updaters registered by an earlier test cannot be ticked in this
    // one.
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(64, 48);
    Look({0, 0, 0}, {0, 0, 1});
    // The viewport record, the camera's viewport size and the pixel tests all use 64 x 48;
    // changing one of them means changing the others.
    const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);

    g_environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(nullptr);
    // White scene colour gives full ambient light, so with the lamps off a material reads back in
    // its own colour and can be compared with a constant.
    g_environment->SetSceneColour(0xFFFFFFFFu);
    g_environment->Settings().SkyLuaName = "Sky";
    g_environmentAnswers = 1000;
    RE_SetEnvironmentQuery(EnvironmentQuery);

    // Path and name together lead to the file that ShipFile() returns. Tests add further entries
    // to the same map under other names.
    entries["ship"].params = {{"path", std::string(VANTREL_STAGED_DATA) + "/Models"}, {"name", "demo_ship"}};
    g_entries = &entries;
    g_ids.clear();
    // The access functions are the builder's way to the mesh table, so they are installed before
    // the first ship is added. SetUp builds none itself.
    MeshEntryAccess access;
    access.findEntry = FindEntry;
    access.readParam = ReadParam;
    access.writeParam = WriteParam;
    access.listCount = ListCount;
    access.listTexts = ListTexts;
    access.listItemName = ListItemName;
    SetMeshEntryAccess(access);
    // The length helper answers nil for anything that is not a table. The ship entry lists 'wings'
    // as its sub-object, which the tests later find as a child, and the Sky table carries the name
    // given to SkyLuaName above, with its fog switched off.
    LuaMachine->RunCommand(
        "function length(t) if type(t) ~= 'table' then return nil end return table.getn(t) end "
        "mesh = { ship = { tesksubobjects = { 'wings' } }, Sky = { LocalSkyFog = { fogEnable = '0' } } }");
    g_steps.clear();
    BRUBuilderClass::SetStepHook(RecordStep);
  }
  void TearDown() override {
    // Takes out the hook and resets the global low-poly switch first, so that a test which failed
    // halfway does not pass them on to the next one.
    BRUBuilderClass::SetStepHook(nullptr);
    LowPolySwitch = false;
    // Units made by Root() are not among the engine's children, so they are handled separately.
    // Free follows only when DiscardBRU agrees.
    for (TBaseRenderUnit* u : roots) {
      if (u->DiscardBRU()) u->Free();
    }
    // The list may hold null places, left by ReplaceChildWithNull, which is why each child is
    // checked.
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : *children)
        if (child && child->DiscardBRU()) child->Free();
    // Carries out postponed destruction while the engine still exists. It runs again below for
    // what the engine and the environment leave behind.
    EODestroyManager().Process();
    TEngine->Free();
    TEngine = nullptr;
    // The environment is freed here on its own. A test that adds it to the engine has to remove it
    // again, or the loop above would already have freed it.
    g_environment->DiscardBRU();
    g_environment->Free();
    g_environment = nullptr;
    RE_SetEnvironmentQuery(nullptr);
    EODestroyManager().Process();
    FreeUpdaterManager();
    // The cached models free their render objects.
    CMTreeManager.Clear();
    // Back to empty access functions, and g_entries is cleared because the map it points to ends
    // with the fixture.
    SetMeshEntryAccess(MeshEntryAccess{});
    g_entries = nullptr;
    // The device is shared by the whole test program, so the ambient light set for these scenes is
    // put back to 0.
    RE_SetRenderState(D3DRS_AMBIENT, 0);
    ModelTest::TearDown();
  }
  static std::string ShipFile() { return std::string(VANTREL_STAGED_DATA) + "/Models/demo_ship.cm"; }
  // Position, target and up direction are set before CalcMatrices, which works out the matrices
  // from them. Changing one of them without the last call would leave the old view in force.
  void Look(const D3DVECTOR& from, const D3DVECTOR& at) {
    camera.SetPosAndTarget(from, at);
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  // The texts of the message boxes the sink caught, in order. Most tests end by comparing this
  // with an empty list, which shows that the build and the draw reported nothing.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }
  // A unit of its own class outside the engine, freed at the end.
  template <class T>
  T* Root() {
    // The engine is passed in, but the unit is not added to its children. It is therefore not
    // drawn with the scene, and roots remembers it for the teardown.
    T* u = TBaseRenderUnit::CreateUnit<T>(TEngine);
    roots.push_back(u);
    return u;
  }
  // Draws the engine's scene and reads it back.
  std::vector<D3DCOLOR> DrawScene() {
    // Matrices are updated before drawing, so a position set just before the call takes effect in
    // this picture.
    TEngine->SmartTransform(nullptr);
    // Turns off the eight lamps directly on the device, which leaves the ambient light as the only
    // light and the colours predictable.
    for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    return ReadPixels();
  }

  RecordingSink sink;
  CameraClass camera;
  std::map<std::string, FakeEntry> entries;
  std::vector<TBaseRenderUnit*> roots;
};

TEST_F(ShipsTest, TheBuildRunsItsStepsInOrderForShipsAndWings) {
  struct Case {
    int32_t flags;
    std::vector<std::string> steps;
  };
  // Both builds begin and end alike. The wing takes "base" where the ship takes "lods", and goes
  // without the ship's nozzles, shield, lowpoly, bscontainer, flares and cmlamps. Whole lists are
  // compared, so an extra, missing or swapped step fails the test.
  const Case cases[] = {
      {kBuildShip,
       {"environment", "name", "model", "lods", "helpers", "nozzles", "helpersounds", "shield", "fog", "lowpoly",
        "spheres", "bscontainer", "rays", "flares", "cmlamps", "sphere", "subobjects", "done"}},
      {kBuildWing,
       {"environment", "name", "model", "base", "helpers", "helpersounds", "fog", "spheres", "rays", "sphere",
        "subobjects", "done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_steps.clear();
    auto* unit = Root<ShipClass>();
    auto* builder = new BRUBuilderClass(unit, "ship", "built", c.flags);
    builder->Build();
    builder->Free();
    EXPECT_EQ(g_steps, c.steps);
    EXPECT_EQ(unit->GetName(), "built");
    EXPECT_NE(unit->GetHelpersContainer(), nullptr);
    // "wings" comes from the Lua table set in SetUp, so this checks the "subobjects" step by its
    // result as well as by its name.
    EXPECT_NE(unit->FindChild("wings"), nullptr) << "the listed sub-object";
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, BaseTogetherWithLevelsOfDetailStopsBeforeAnythingIsBuilt) {
  auto* unit = Root<ShipClass>();
  auto* builder = new BRUBuilderClass(unit, "ship", "both", BRUB_CREATE_BASE | BRUB_CREATE_LODS | BRUB_CREATE_HELPERS);
  builder->Build();
  builder->Free();
  EXPECT_EQ(Texts(), std::vector<std::string>{"IsFlagSet(BRUB_CREATE_BASE)and (IsFlagSet(BRUB_CREATE_LODS): both"});
  // The conflict is noticed after the model was loaded and before a base or a level was made, so
  // the unit has neither render objects nor helpers although BRUB_CREATE_HELPERS was asked for.
  EXPECT_EQ(g_steps, (std::vector<std::string>{"environment", "name", "model"}));
  EXPECT_EQ(unit->RenderObjects(), nullptr);
  EXPECT_EQ(unit->GetHelpersContainer(), nullptr);
}

TEST_F(ShipsTest, WithoutAnEnvironmentNothingIsBuilt) {
  struct Case {
    int answers;  // environment queries that still answer
    const char* text;
  };
  // A build asks twice. With 0 answers the first query, for the environment set, fails; with 1
  // that one succeeds and the query for the environment itself fails. The two texts show which was
  // reached.
  const Case cases[] = {
      {0, "BRUBuilderClass.Build: RE_GetEnvironmentSet(pEnvSet)"},
      {1, "BRUBuilderClass.Build: RE_GetEnvironment(envir)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sink.boxes.clear();
    g_environmentAnswers = c.answers;
    auto* unit = Root<ShipClass>();
    unit->LoadFromMesh("ship", "lost", nullptr);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(unit->GetName(), "") << "not even named";
    // An empty model cache shows that the build stopped before it read the model file.
    EXPECT_EQ(CMTreeManager.Count(), 0u);
  }
}

TEST_F(ShipsTest, LevelsOfDetailTakeTheEnvironmentsEmissionAndTheSpecularSource) {
  // The channels have different values, so a mix-up between green and blue would show in the
  // checks below.
  g_environment->Settings().EmissiveColour = {0.25f, 0.5f, 0.75f, 1.0f};
  ShipClass* ship = TEngine->AddShip("ship", "glowing");
  ASSERT_NE(ship->RenderObjects(), nullptr);
  ASSERT_EQ(ship->RenderObjects()->size(), 4u) << "the hull and its three levels";
  TRenderObject* ro = nullptr;
  // GetRO returns false past the last level and so ends the loop. Each level must be the render
  // object at the same index, so both lists have to keep one order.
  for (size_t i = 0; ship->GetLOD()->GetRO(i, ro); ++i) {
    SCOPED_TRACE(ro->objectName);
    EXPECT_EQ((*ship->RenderObjects())[i], ro);
    const D3DMATERIAL9* m = ro->GetMaterial(0)->GetD3DMaterialAddress();
    EXPECT_EQ(m->Emissive.g, 0.5f);
    EXPECT_EQ(m->Emissive.b, 0.75f);
    auto* states = dynamic_cast<RenderStateManagerClass*>(ro->GetRenderStates());
    ASSERT_NE(states, nullptr);
    // Looks for an entry with the given value and an empty tag; a tagged entry for the same state
    // does not count.
    auto has = [](const std::vector<RenderStateEntry>& list, DWORD value) {
      return std::any_of(list.begin(), list.end(), [&](const RenderStateEntry& e) {
        return e.state == D3DRS_SPECULARMATERIALSOURCE && e.value == value && e.tag.empty();
      });
    };
    // The specular colour is taken from the material while the object draws, and the end states
    // put back D3DMCS_COLOR2, Direct3D's default, so later objects are not affected.
    EXPECT_TRUE(has(states->BeginStates(), D3DMCS_MATERIAL));
    EXPECT_TRUE(has(states->EndStates(), D3DMCS_COLOR2));
  }
  EXPECT_TRUE(ship->_Is(BRU_OPAQUE));
  EXPECT_EQ(ship->Parent(), TEngine);
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, TheFirstShipOfAnEntryStoresItsSphereContainerAndLaterOnesCopyIt) {
  ShipClass* first = TEngine->AddShip("ship", "first");
  BSpheresContainerClass* own = first->GetBSphereContainer();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetSphereName(), "main_sphere");
  uint32_t id = 0;
  // The build writes the id of the stored container into the mesh entry as decimal text. Parsing
  // that text and looking up the id leads back to the object.
  ASSERT_TRUE(ObjectIds::ParseId(entries["ship"].params["BSContainer"], id));
  auto* stored = FindById<BSpheresContainerClass>(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, own);
  EXPECT_EQ(stored->Parent(), TEngine) << "the engine owns the stored copy";
  EXPECT_FLOAT_EQ(stored->GetRadius(), own->GetRadius());

  ShipClass* second = TEngine->AddShip("ship", "second");
  BSpheresContainerClass* copied = second->GetBSphereContainer();
  ASSERT_NE(copied, nullptr);
  // The name begins with "_copy_of_" and the stored container's name, which shows that it was
  // copied and not built again. Only the beginning is compared.
  EXPECT_EQ(copied->GetName().rfind("_copy_of_" + stored->GetName(), 0), 0u);
  EXPECT_EQ(copied->Parent(), second);
  EXPECT_EQ(entries["ship"].params["BSContainer"], std::to_string(id)) << "the stored one stays";
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, RayTextsNameTheirMeshAfterThePrefix) {
  struct Case {
    const char* text;
    const char* mesh;  // nullptr: refused
  };
  // The prefix counts in any case but has to stand at the start, and digits at the end are
  // dropped: "mesh:abc12" gives "abc". "mesh:7" is accepted and leaves an empty name, while
  // "xmesh:abc" is refused with a message.
  const Case cases[] = {
      {"mesh:abc12", "abc"}, {"MESH:x", "x"}, {"Mesh:ray", "ray"}, {"mesh:7", ""}, {"abc", nullptr},
      {"xmesh:abc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sink.boxes.clear();
    std::string mesh = "old";
    EXPECT_EQ(BRUBuilderClass::RayMeshId(c.text, mesh), c.mesh != nullptr);
    if (c.mesh) {
      EXPECT_EQ(mesh, c.mesh);
      EXPECT_TRUE(sink.boxes.empty());
    } else {
      EXPECT_EQ(Texts(), std::vector<std::string>{std::string("ShipClass.CreateRays: invalid ray mesh name: ") + c.text});
    }
  }
}

// A small triangle object of a written model.
modeltest::ObjectSpec Triangle(const std::string& name, const D3DVECTOR& at) {
  // The place goes into the translation and into the vertices alike. For {2, 0, 0} the corners are
  // (2, 1, 0), (3, 0, 0) and (1, 0, 0), and the box runs from x = 1 to 3 and from y = 0 to 1. Its
  // depth is zero because the triangle is flat.
  modeltest::ObjectSpec o;
  o.name = name;
  o.translation = at;
  o.vertices = {{at.x, at.y + 1, at.z, 0, 0, -1, 0, 0}, {at.x + 1, at.y, at.z, 0, 0, -1, 1, 0},
                {at.x - 1, at.y, at.z, 0, 0, -1, 0, 1}};
  o.materials = {{"plain_red", false, {0, 1, 2}}};
  o.boxMin = {at.x - 1, at.y, at.z};
  o.boxMax = {at.x + 1, at.y + 1, at.z};
  return o;
}

TEST_F(ShipsTest, RayGroupsMountACannonOfTheNamedMeshInASlotAtTheirObject) {
  // The object "mesh:beam07" links the two models. Without its prefix and final digits it names
  // the mesh "beam", whose model is written next, while its own place at x = 2 is where the slot
  // must appear.
  modeltest::WriteModel(dir.str() + "/raider.cm", {Triangle("base", {0, 0, 0}), Triangle("mesh:beam07", {2, 0, 0})});
  modeltest::WriteModel(dir.str() + "/beam.cm", {Triangle("glow", {0, 0, 0})});
  entries["raider"].params = {{"path", dir.str()}, {"name", "raider"}};
  entries["raider"].rays = {{"guns", {"mesh:beam07"}}};
  // "beam" is described in the Lua table and has no entry in the map. LuaQuote turns the folder
  // into a Lua string, so special characters in the path do not break the command.
  LuaMachine->RunCommand("mesh.raider = {} mesh.beam = { path = " + LuaQuote(dir.str()) +
                         ", tesksubobjects = { 'glow' } }");
  ShipClass* ship = TEngine->AddShip("raider", "raider");
  TBaseRenderUnit* slot = ship->FindChildByStrID("mesh:beam07");
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->_Is(BRU_TURRETSLOT));
  // The object's address in hex at the end of the name keeps slots apart that are mounted at
  // objects of the same name.
  EXPECT_EQ(slot->GetName(), "mesh:beam07slot_" + ObjToHex(slot));
  EXPECT_FLOAT_EQ(slot->GetLocalMatrix()._41, 2.0f) << "placed at its model object";
  ASSERT_EQ(slot->ChildCount(), 1);
  TBaseRenderUnit* cannon = (*slot->Children())[0];
  EXPECT_EQ(cannon->GetName(), "mesh:beam07.CannonClass_" + ObjToHex(cannon));
  EXPECT_EQ(cannon->GetAttachCount(), 1);
  EXPECT_NE(cannon->FindChild("glow"), nullptr) << "the sub-object of the ray's own mesh";
  void* found = nullptr;
  ASSERT_EQ(ship->QueryInterface(IID_IGameRaysController, &found), S_OK);
  // The group was entered as "guns", so the capitals check that group names ignore case.
  static_cast<IGameRaysController*>(found)->EnableRay("GUNS", false);
  EXPECT_FALSE(cannon->_Is(BRU_VISIBLE)) << "the group switches its rays";
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// A part that asks its parent for the jet set-up while the parent is being torn down,
// as a wing detaching from its ship does.
class AskingPart : public TBaseRenderUnit {
 public:
  bool DiscardBRU() override {
    // Starts as a pointer that is not null, so a null afterwards proves that the query cleared it.
    void* found = this;
    // Asked before the base DiscardBRU runs, while the part still has its parent.
    if (TBaseRenderUnit* parent = Parent()) asked = parent->QueryInterface(IID_INozzlesInit, &found);
    answered = found;
    return TBaseRenderUnit::DiscardBRU();
  }
  // Static because the part is gone when the test looks. The first value is S_OK, so a part that
  // was never asked would fail the test instead of passing unnoticed.
  static inline HRESULT asked = S_OK;
  static inline void* answered = nullptr;

 protected:
  friend class TBaseRenderUnit;
  AskingPart() = default;
};

TEST_F(ShipsTest, ATeardownHandsOutNoJetSetUp) {
  ShipClass* ship = TEngine->AddShip("ship", "leaving");
  void* found = nullptr;
  // The same query has to succeed on the living ship; otherwise the refusal during the teardown
  // would prove nothing.
  ASSERT_EQ(ship->QueryInterface(IID_INozzlesInit, &found), S_OK);
  void* jets = nullptr;
  EXPECT_EQ(ship->QueryInterface(IID_INozzles, &jets), S_OK) << "made by the build";
  auto* part = TBaseRenderUnit::CreateUnit<AskingPart>(ship);
  ship->AddChild(part);
  ship->Kill();
  TEngine->RenderScene();  // the frame-end cleanup tears the ship down
  EODestroyManager().Process();
  EXPECT_EQ(AskingPart::asked, E_NOINTERFACE);
  EXPECT_EQ(AskingPart::answered, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, TheLevelDrawnFollowsRadiusOverDistance) {
  entries["ship"].params["name"] = "demo_ship";
  ShipClass* ship = TEngine->AddShip("ship", "measured");
  D3DMATRIX broadside;
  // A quarter turn about the vertical axis shows the ship from its side.
  D3DXMatrixRotationY(&broadside, 3.14159265f / 2);
  struct Case {
    float distance;
    const char* level;
    D3DCOLOR colour;  // the material's colour under full ambient light
  };
  // Radius 3.2: the measure is 320 / (distance + 1).
  const Case cases[] = {
      {20, "base", 0x2060C0},        // 15: between the far level's 8 and the hull's 100
      {60, "base_lod_8", 0x20C0C0},  // 5.2
      {1.5f, "base_lod_200", 0},     // 128, past the hull's 100 (inside the near plane: not looked at)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    D3DMATRIX m = broadside;
    // _43 is the z part of the translation. The camera stands at the origin and looks along +z, so
    // this value is the distance itself.
    m._43 = c.distance;
    ship->SetLocalMatrix(m);
    const std::vector<D3DCOLOR> pixels = DrawScene();
    ASSERT_NE(ship->ChosenRO(), nullptr);
    EXPECT_EQ(ship->ChosenRO()->objectName, c.level);
    if (c.colour) {
      // Column 31, the mirror of 32: the picture is mirrored, and 32 now meets the wing's edge.
      EXPECT_TRUE(rendertest::NearRgb(rendertest::PixelAt(pixels, 31, 24), c.colour, 12));
    }
    // The radius has to stay the same whichever level is drawn, since it goes into the measure
    // that picks the level.
    EXPECT_FLOAT_EQ(ship->GetRadius(), 3.2015622f);
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// The view's 60 degrees are its vertical field: a ship whose centre is 28.5 degrees below
// the axis stands at row 46 of 48 and is drawn there (it was taken for off screen once the
// angle passed 0.375 of the view).
TEST_F(ShipsTest, AShipAtTheLowerEdgeOfTheViewIsDrawn) {
  ShipClass* ship = TEngine->AddShip("ship", "low");
  // At 40 the ship draws its far level, in 0x20C0C0 under full ambient light.
  auto lit = [](const std::vector<D3DCOLOR>& pixels, int fromRow, int toRow) {
    // Counts the pixels near the far level's colour in the rows from fromRow up to, but not
    // including, toRow.
    int n = 0;
    for (int y = fromRow; y < toRow; ++y)
      for (int x = 0; x < 64; ++x)
        if (rendertest::NearRgb(rendertest::PixelAt(pixels, x, y), 0x20C0C0, 12)) ++n;
    return n;
  };
  const float degrees[] = {28.5f, -28.5f};  // below, then above the axis
  for (float elevation : degrees) {
    SCOPED_TRACE(elevation);
    const float a = elevation * 3.14159265f / 180;
    D3DMATRIX m;
    D3DXMatrixRotationY(&m, 3.14159265f / 2);
    // Moves the ship on a circle of radius 40 around the camera, so the distance and with it the
    // level stay the same. For 28.5 degrees y is about -19.1 and z about 35.2. With 30 degrees to
    // the edge, tan 28.5 / tan 30 is about 0.94, and 24 + 24 * 0.94 falls in row 46.
    m._42 = -40 * std::sin(a);
    m._43 = 40 * std::cos(a);
    ship->SetLocalMatrix(m);
    DrawScene();  // the first draw places the bounding sphere
    const std::vector<D3DCOLOR> pixels = DrawScene();
    EXPECT_TRUE(ship->IsOnScreen());
    ASSERT_NE(ship->ChosenRO(), nullptr) << "the ship chose a level to draw";
    EXPECT_EQ(ship->ChosenRO()->objectName, "base_lod_8");
    const bool below = elevation > 0;
    // Below the axis the last eight rows are searched, above it the first eight. The empty middle
    // rows checked next rule out a ship drawn near the centre.
    EXPECT_GT(lit(pixels, below ? 40 : 0, below ? 48 : 8), 0) << "drawn at the edge";
    EXPECT_EQ(lit(pixels, 16, 32), 0) << "nothing in the middle rows";
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// The environment is drawn with its own near view; the depth buffer is cleared after it,
// so a ship 20 away draws over sky geometry that lies nearer in the buffer.
TEST_F(ShipsTest, AShipDrawsOverTheEnvironmentWhateverTheSkysDepth) {
  TEngine->AddChild(g_environment);
  auto* wall = TBaseRenderUnit::CreateUnit<FlatWall>(g_environment);
  // At a depth of 0.05 the wall would win the depth test against a ship 20 away if its depth were
  // still in the buffer.
  wall->Set(0xFF0000FFu, 0.05f);
  wall->SetFlags(BRU_OPAQUE);
  // The layer places the wall with the environment's drawing, ahead of the depth clear this test
  // is about.
  wall->SetLayer(BRU_LAYER_ENVIRONMENT);
  g_environment->AddChild(wall);
  ShipClass* ship = TEngine->AddShip("ship", "near");
  D3DMATRIX m;
  D3DXMatrixRotationY(&m, 3.14159265f / 2);
  m._43 = 20;
  ship->SetLocalMatrix(m);
  const std::vector<D3DCOLOR> pixels = DrawScene();
  // Column 2 of row 2 lies in the corner, away from the ship, so the wall must be visible there.
  EXPECT_TRUE(rendertest::NearRgb(rendertest::PixelAt(pixels, 2, 2), 0x0000FF, 12)) << "the sky is drawn";
  // Column 31 (the mirror of 32, where the mirrored picture puts the wing's edge).
  EXPECT_TRUE(rendertest::NearRgb(rendertest::PixelAt(pixels, 31, 24), 0x2060C0, 12)) << "the ship over it";
  // Without this the teardown would free the environment twice: once as a child of the engine and
  // once through g_environment.
  TEngine->RemoveChild(g_environment);  // torn down by the fixture
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, WithTheLowPolySwitchAShipDrawsNothingOfItsOwnButItsPartsStillDraw) {
  ShipClass* ship = TEngine->AddShip("ship", "hidden");
  D3DMATRIX m;
  D3DXMatrixRotationY(&m, 3.14159265f / 2);
  m._43 = 20;
  ship->SetLocalMatrix(m);
  auto count = [](const std::vector<D3DCOLOR>& pixels, D3DCOLOR colour) {
    return std::count_if(pixels.begin(), pixels.end(), [&](D3DCOLOR p) { return bool(rendertest::NearRgb(p, colour, 12)); });
  };
  const D3DCOLOR hull = 0x2060C0, wing = 0xC04020;
  // The first picture proves that both colours are visible from here, so a count of 0 in the
  // second comes from the switch.
  std::vector<D3DCOLOR> pixels = DrawScene();
  EXPECT_GT(count(pixels, hull), 0);
  EXPECT_GT(count(pixels, wing), 0);
  LowPolySwitch = true;
  pixels = DrawScene();
  EXPECT_EQ(ship->ChosenRO(), nullptr);
  EXPECT_EQ(count(pixels, hull), 0);
  EXPECT_GT(count(pixels, wing), 0) << "the wings are a part of their own";
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, ShipsAreFoundByTheirGameObjectsNameIgnoringCaseOnlyInTheCache) {
  ShipClass* ship = TEngine->AddShip("ship", "alpha");
  // The unit's name is "alpha" and its StrID "Alpha"; the searches below go by the second.
  ship->SetStrID("Alpha");
  EXPECT_EQ(TEngine->GetShipsOps()->GetShips(), std::vector<ShipClass*>{ship});
  TBaseRenderUnit* found = nullptr;
  EXPECT_TRUE(TEngine->FindShipByStrID("ALPHA", found)) << "the first search builds the cache";
  EXPECT_EQ(found, ship);
  ShipClass* later = TEngine->AddShip("ship", "beta");
  later->SetStrID("Beta");
  struct Case {
    const char* strID;
    TBaseRenderUnit* unit;
  };
  // Beta came after the cache was built: the first search misses it case-blind and the
  // exact pass after the rebuild does not take "beta"; from then on it is in the cache.
  const Case cases[] = {{"alpha", ship}, {"beta", nullptr}, {"beta", later}, {"BETA", later}, {"gamma", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strID);
    // Set to a real ship before each search, so a failed one must be seen to clear it.
    found = ship;
    EXPECT_EQ(TEngine->FindShipByStrID(c.strID, found), c.unit != nullptr);
    EXPECT_EQ(found, c.unit);
  }
  TEngine->GetShipsOps()->ClearCache();
  EXPECT_TRUE(TEngine->FindShipByStrID("Beta", found)) << "a fresh cache, the exact spelling";
  EXPECT_EQ(found, later);
  // "et" is found inside "Beta". The capital form fails, although the cached search for the whole
  // name ignores case.
  EXPECT_TRUE(TEngine->GetShipsOps()->FindShipByStrIDPart("et", found));
  EXPECT_EQ(found, later);
  EXPECT_FALSE(TEngine->GetShipsOps()->FindShipByStrIDPart("ET", found)) << "a part counts case";
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, ARememberedShipIsAnsweredOnlyWhileItLives) {
  ShipClass* live = TEngine->AddShip("ship", "live");
  ShipClass* killed = TEngine->AddShip("ship", "killed");
  ShipClass* freed = TEngine->AddShip("ship", "freed");
  TBaseRenderUnit* unit = live;
  EXPECT_TRUE(TEngine->FindShipBRU(unit));
  EXPECT_EQ(unit, live);
  // A killed ship stays in the list of ships until it is cleaned up, as the GetShips check below
  // shows, but the search no longer answers it.
  killed->Kill();
  unit = killed;
  EXPECT_FALSE(TEngine->FindShipBRU(unit));
  EXPECT_EQ(unit, nullptr);
  // Freed: the engine forgets it and the search never reads it (the sanitizer build
  // would catch a read).
  TEngine->Children();
  // Puts null in the ship's place, so the engine holds no pointer to the ship when it is freed
  // below.
  ASSERT_TRUE(TEngine->ReplaceChildWithNull(freed));
  // Keeps the bare address. After Free it may only be compared with other pointers and must not be
  // followed.
  TBaseRenderUnit* remembered = freed;
  ASSERT_TRUE(freed->DiscardBRU());
  freed->Free();
  unit = remembered;
  EXPECT_FALSE(TEngine->FindShipBRU(unit));
  EXPECT_EQ(unit, nullptr);
  EXPECT_EQ(TEngine->GetShipsOps()->GetShips(), (std::vector<ShipClass*>{live, killed}));
  EXPECT_TRUE(sink.boxes.empty());
  // A null question is treated differently from a dead ship: both answer false, but only this one
  // shows a message.
  unit = nullptr;
  EXPECT_FALSE(TEngine->FindShipBRU(unit));
  EXPECT_EQ(Texts(), std::vector<std::string>{"ShipsOpsClass.FindShipBRU: _shipBRU=nil"});
}

TEST_F(ShipsTest, GameOperationsFindTheParentShipAndAttachSlots) {
  ShipClass* ship = TEngine->AddShip("ship", "carrier");
  auto* plain = Root<TBaseRenderUnit>();
  TBaseRenderUnit* part = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(ship);
  ship->AddChild(part);
  ShipClass* inner = TBaseRenderUnit::CreateUnit<ShipClass>(ship);
  ship->AddChild(inner);
  struct Case {
    TBaseRenderUnit* unit;
    TBaseRenderUnit* ship;
  };
  // A ship inside a ship answers the one above it.
  const Case cases[] = {{ship, ship}, {part, ship}, {inner, ship}, {plain, nullptr}, {TEngine, nullptr}};
  for (const Case& c : cases) {
    // Starts as another unit, so a search without a result has to clear it to pass.
    TBaseRenderUnit* found = plain;
    EXPECT_EQ(c.unit->GetGameOps()->GetParentShip(found), c.ship != nullptr);
    EXPECT_EQ(found, c.ship);
  }

  // The two calls differ in how they are given the model: AttachSlot2 takes a loaded tree and
  // AttachSlot a file path. Either way the slot becomes a child of the ship and takes the object's
  // name as its StrID.
  IGameInterface* ops = ship->GetGameOps();
  TBaseRenderUnit* slot = nullptr;
  ASSERT_TRUE(ops->AttachSlot2(CMTreeManager.GetCMTree(ShipFile()), "slot_left", slot));
  EXPECT_EQ(slot->GetName(), "slot_leftslot_" + ObjToHex(slot));
  EXPECT_EQ(slot->GetStrID(), "slot_left");
  EXPECT_EQ(slot->Parent(), ship);
  EXPECT_FLOAT_EQ(slot->GetLocalMatrix()._11, 1.0f);
  ASSERT_TRUE(ops->AttachSlot(ShipFile(), "wings", slot));
  EXPECT_EQ(slot->GetStrID(), "wings");
  std::string file;
  ops->GetFileName(file);
  EXPECT_EQ(file, ShipFile());
  EXPECT_TRUE(sink.boxes.empty());
  // Three failures in a row, each with a message of its own: an empty path, then an object the
  // model does not have, asked for through both calls. The messages name the call they came from.
  ops->AttachSlot("", "wings", slot);
  ops->AttachSlot(ShipFile(), "nowhere", slot);
  ops->AttachSlot2(CMTreeManager.GetCMTree(ShipFile()), "nowhere", slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "GameOpsClass.AttachSlot: (_CMPath=')or(not FileExists(_CMPath)): ",
                         "GameOpsClass.AttachSlot: pgeomobj=nil; there is not  slot \"nowhere\" in [ShipClass]\"carrier\"",
                         "GameOpsClass.AttachSlot2: pgeomobj=nil; there is not  slot \"nowhere\" in [ShipClass]\"carrier\"",
                     }));
}

TEST_F(ShipsTest, TheIntervalAnswersAtMostOnceAQuarterSecondAndFirstAtOnce) {
  plat::ManualClock clock;
  // Time stands still unless the test moves it. The clock is a local variable, so it has to be
  // taken out again before the test returns.
  plat::SetClock(&clock);
  ShipClass* ship = TEngine->AddShip("ship", "flashing");
  IGameInterface* ops = ship->GetGameOps();
  struct Step {
    double advanceMs;
    bool answer;
  };
  // The first question is answered at once. At exactly 250 ms the answer is still no, and 1 ms
  // later it is yes, so more than 250 must pass. A refusal does not start the wait again: after
  // 100 ms it is no, and 200 ms later, 300 since the last yes, it is yes.
  const Step steps[] = {{0, true}, {0, false}, {250, false}, {1, true}, {100, false}, {200, true}};
  for (const Step& s : steps) {
    clock.AdvanceMs(s.advanceMs);
    EXPECT_EQ(ops->IntervalElapsed(), s.answer) << s.advanceMs;
  }
  plat::SetClock(nullptr);
}

TEST_F(ShipsTest, TheLeadPointLeadsAMovingTargetByItsFlightTime) {
  ShipClass* shooter = TEngine->AddShip("ship", "shooter");
  // A name other than the player's, so the first part tests an ordinary ship. The StrID is changed
  // to the player's further down.
  shooter->SetStrID("gunner");
  ShipClass* target = TEngine->AddShip("ship", "target");
  target->SetPosition({3000, 0, 0});
  auto* physics = new BaseAIUnitClass();
  // The target's velocity comes from this physics unit, so changing it there is enough to move the
  // lead point.
  target->SetBPU(physics);
  TEngine->SmartTransform(nullptr);
  ITargetOps* lead = target->GetGameOps()->GetTargetOps();
  TBaseRenderUnit* helper = nullptr;
  // The helper's name contains the target's address, so each target has its own.
  ASSERT_TRUE(target->GetHelper("targetH_" + ObjToHex(target), helper));
  struct Case {
    D3DVECTOR velocity;
    float x;
  };
  // The flight time works out as one second here: 3000 + 100 gives 3100, and 3000 - 3000 gives 0.
  // A speed of 0.5 is taken as standing still; otherwise the second case would give 3000.5.
  const Case cases[] = {{{100, 0, 0}, 3100}, {{0.5f, 0, 0}, 3000}, {{0, 0, 0}, 3000}, {{-3000, 0, 0}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.velocity.x);
    physics->SetVelocity(c.velocity);
    IUnitMatrices* out = nullptr;
    lead->GetLeadHelper(shooter, out);
    ASSERT_EQ(out, static_cast<IUnitMatrices*>(helper));
    EXPECT_FLOAT_EQ(out->GetPosition().x, c.x);
  }
  // The player's marker is seen from the camera as the point is seen from the ship.
  physics->SetVelocity({100, 0, 0});
  Look({0, 5, -10}, {0, 0, 1});
  shooter->SetStrID(kPlayerShipStrID);
  IScreenProjection* marker = nullptr;
  lead->GetLeadHelperForView(shooter, marker);
  ASSERT_EQ(marker, static_cast<IScreenProjection*>(helper));
  // The ship stands at the origin and sees the point at (3100, 0, 0). The same offset from the
  // camera at (0, 5, -10) gives (3100, 5, -10).
  EXPECT_FLOAT_EQ(helper->GetPosition().x, 3100);
  EXPECT_FLOAT_EQ(helper->GetPosition().y, 5);
  EXPECT_FLOAT_EQ(helper->GetPosition().z, -10);
  // The interface draws the aim marker where the camera sees the point.
  D3DXVECTOR4 clip, direct;
  ASSERT_TRUE(marker->ProjectToScreen(clip, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(helper->ProjectToScreen(direct));
  // The projection through the interface and the unit's own must agree, so both ways put the
  // marker in the same place.
  EXPECT_FLOAT_EQ(clip.x, direct.x);
  EXPECT_FLOAT_EQ(clip.w, direct.w);
  EXPECT_LT(clip.x, 0.0f) << "the lead point, at +x, lies to the left of the mirrored picture";
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(ShipsTest, TheCacheWarmerBuildsEachTimeButReadsTheModelOnce) {
  BRUCacheManClass cache;
  cache.AddMeshToCache("ship");
  ASSERT_EQ(CMTreeManager.Count(), 1u);
  CMTreeClass* tree = CMTreeManager.GetCMTree(ShipFile());
  TRenderObject* hull = nullptr;
  // Keeps the address of the hull's render object. The same address after the second warming shows
  // that the object was not made again.
  ASSERT_TRUE(tree->RenderObjects().Find("base", hull));
  cache.AddMeshToCache("ship");
  EXPECT_EQ(CMTreeManager.Count(), 1u);
  EXPECT_EQ(CMTreeManager.GetCMTree(ShipFile()), tree);
  TRenderObject* again = nullptr;
  ASSERT_TRUE(tree->RenderObjects().Find("base", again));
  EXPECT_EQ(again, hull) << "the render objects are built once";
  EXPECT_FALSE(entries["ship"].params["BSContainer"].empty()) << "and the sphere tree stored";
  cache.Clear();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// The sphere names of a tree's children with the triangle count of each one's mesh (-1
// for none).
std::vector<std::pair<std::string, int32_t>> SphereMeshes(BSpheresContainerClass* container) {
  // FirstChild sets the position and NextChild moves it on until it returns false. Three indices
  // make a triangle, so 36 indices count as 12.
  std::vector<std::pair<std::string, int32_t>> out;
  int32_t it = 0;
  container->FirstChild(it);
  IBoundingSphere2* child = nullptr;
  while (container->NextChild(it, child)) {
    auto* sphere = dynamic_cast<BSphereClass*>(child);
    IMeshGeometry* mesh = child->GetMeshGeometry();
    out.emplace_back(sphere ? sphere->GetSphereName() : "?", mesh ? mesh->GetIndexCount() / 3 : -1);
  }
  return out;
}

// Answers -1 both when the unit has no physics interface and when that gives no mesh. An empty
// mesh would give 0, so a test for more than 0 covers all three.
int32_t LowPolyVertices(TBaseRenderUnit* unit) {
  void* found = nullptr;
  if (unit->QueryInterface(IID_IPhysicOps, &found) != S_OK || !found) return -1;
  IMeshGeometry* mesh = nullptr;
  static_cast<IPhysicOps*>(found)->GetMeshGeometry(mesh);
  return mesh ? mesh->GetVertexCount() : -1;
}

TEST_F(ShipsTest, ShipsGetTheirCollisionMeshAndClippedSphereTreeTheSecondFromTheStoredCopy) {
  // A model with "lowpoly" and two sphere shapes, in a data folder of its own so that
  // its cache is written beside it.
  TempDir data;
  // Links everything but the models into the new folder, so that textures and other data are still
  // found. The model itself is copied, because its cache file is written beside it.
  for (const auto& item : std::filesystem::directory_iterator(VANTREL_STAGED_DATA))
    if (item.path().filename() != "Models") std::filesystem::create_directory_symlink(item.path(), data / item.path().filename());
  std::filesystem::copy_file(ShipFile(), data / "hull.cm");
  LuaMachine->RunCommand("mesh.hull = { tesksubobjects = {} }");
  // DataPath is a global, so it is saved here and put back at the end of the test.
  const std::string savedData = DataPath;
  DataPath = data.str() + "/";
  entries["hull"].params = {{"path", data.str()}, {"name", "hull"}};

  ShipClass* first = TEngine->AddShip("hull", "first");
  EXPECT_GT(LowPolyVertices(first), 0) << "the physics geometry is the model's low-poly object";
  // Kept as names and triangle counts, so the second ship's tree can be compared with it as a
  // whole.
  const auto clipped = SphereMeshes(first->GetBSphereContainer());
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped[0].first, "sphere_front");
  EXPECT_EQ(clipped[1].first, "sphere_back");
  for (const auto& [name, triangles] : clipped) EXPECT_GT(triangles, 0) << name;
  EXPECT_TRUE(std::filesystem::exists(data / "hull.cm2")) << "the clipping is cached beside the model";

  // The second ship copies the stored tree instead of clipping (or reading the cache).
  std::filesystem::remove(data / "hull.cm2");
  ShipClass* second = TEngine->AddShip("hull", "second");
  EXPECT_EQ(LowPolyVertices(second), LowPolyVertices(first));
  EXPECT_EQ(SphereMeshes(second->GetBSphereContainer()), clipped);
  EXPECT_NE(second->GetBSphereContainer(), first->GetBSphereContainer());
  // The cache file was removed before the second build. That it is still missing shows that the
  // build did not write it again.
  EXPECT_FALSE(std::filesystem::exists(data / "hull.cm2"));

  DataPath = savedData;
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// A collision event that counts how often it fires and keeps what it was told.
class CountingEvent : public TEngineObject, public IGameCollisionEvent {
 public:
  // The event stays in the test's hands: fired is not reset, so a contact reported twice would
  // show as 2.
  void Event() override { ++fired; }
  void SetEventData(TEngineObject* obj) override { data = obj; }
  // Gives the event as a TEngineObject, the form in which SetEventData receives the other ship's
  // event, so the two can be compared.
  TEngineObject* GetEventObj() override { return this; }
  int fired = 0;
  TEngineObject* data = nullptr;
};

TEST_F(ShipsTest, ShipsFlyingIntoEachOtherRecordTheContactMoveToItAndFireTheirEventOnce) {
  struct Body {
    ShipClass* ship;
    CountingEvent* event;
    BaseAIUnitClass* physics;
  };
  auto make = [&](const char* name, float x, float vx) {
    ShipClass* ship = TEngine->AddShip("ship", name);
    ship->SetPosition({x, 0, 0});
    auto* physics = new BaseAIUnitClass();
    physics->SetVelocity({vx, 0, 0});
    // The physics unit is told its ship before it is attached, so both know each other when the
    // first tick comes.
    physics->SetOwnerBRU(ship);
    ship->SetBPU(physics);
    auto* event = new CountingEvent;
    ship->SetCollisionEvent(event);
    return Body{ship, event, physics};
  };
  // The ships start 4 units apart and fly towards each other along x, so they should meet at x =
  // 2.
  Body left = make("left", 0, 10), right = make("right", 4, -10);
  // Far apart, and a ship that stands still: no contact.
  Body idle = make("idle", 500, 0);
  TEngine->SmartTransform(nullptr);
  // A precondition of the layout: the middle is 2 units from either centre, so each tree must
  // reach further than that for a ship's path to enter it.
  ASSERT_GT(left.ship->GetBSphereContainer()->GetWorldRadius(), 2.0f);
  // One frame of 100 ms sweeps each ship 2 units: to the middle, inside the other's tree.
  TEngine->Tick(100.0f);
  // The engine ticks first and the ships after it. The idle ship ticks as well, so its missing
  // contact is a real result.
  for (Body* b : {&left, &right, &idle}) b->ship->Tick(100.0f);

  struct Expect {
    Body* body;
    Body* other;
    float x;
  };
  for (const Expect& e : {Expect{&left, &right, 2}, Expect{&right, &left, 2}}) {
    SCOPED_TRACE(e.body->ship->GetName());
    CollDataClass* record = e.body->ship->GetCollisionInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetTargetUnit(), e.other->ship);
    EXPECT_NEAR(record->contact.x, e.x, 1e-3f);
    EXPECT_NEAR(e.body->ship->GetPosition().x, e.x, 1e-3f) << "the ship moves to the contact";
    // Both ships take part in the same contact and both are ticked, yet each event may fire just
    // once.
    EXPECT_EQ(e.body->event->fired, 1);
    EXPECT_EQ(e.body->event->data, e.other->event) << "told which event it met";
    // Rockets and bullets read the contact through the interface.
    void* found = nullptr;
    ASSERT_EQ(e.body->ship->QueryInterface(IID_IBRUCollisionInfo, &found), S_OK);
    auto* info = static_cast<IBRUCollisionInfo*>(found);
    ASSERT_NE(info, nullptr);
    D3DVECTOR contact{}, normal{};
    TBaseRenderUnit* target = nullptr;
    info->GetContactPoint(contact);
    info->GetNormal(normal);
    info->GetTarget(target);
    EXPECT_NEAR(contact.x, e.x, 1e-3f);
    EXPECT_EQ(target, e.other->ship);
    // The squared length is compared with 1, so the direction is left open and only a unit vector
    // is asked for.
    EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1.0f, 1e-4f);
    void* again = nullptr;
    e.body->ship->QueryInterface(IID_IBRUCollisionInfo, &again);
    EXPECT_EQ(again, found) << "one informator per contact";
  }
  EXPECT_EQ(idle.ship->GetCollisionInfo(), nullptr);
  // Starts as a valid address, so the null checked below must come from the refused query.
  void* none = &idle;
  EXPECT_EQ(idle.ship->QueryInterface(IID_IBRUCollisionInfo, &none), E_NOINTERFACE) << "no contact yet";
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(idle.event->fired, 0);

  for (Body* b : {&left, &right, &idle}) {
    // The ships live until the teardown, so each lets go of its event before the test frees it.
    b->ship->SetCollisionEvent(nullptr);
    b->event->Free();
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

}  // namespace
