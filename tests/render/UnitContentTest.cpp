// Units filled from a model and its mesh entry: lamps from the model's lights and the
// entry's "flares", helpers and their display, sub-objects from "tesksubobjects", and the
// sub-objects drawn where their matrices put them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "physics/CameraClass.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/Helpers.h"
#include "scene/LampClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/UHelpers.h"
#include "scene/UpdaterManager.h"

namespace {

// The mesh table as the unit builders see it: entries by name, each with its "flares".
using Flare = std::map<std::string, std::string>;
// Stands in for the script's mesh table, so a test can set flares and the poorfx setting directly
// and read back what the unit builders write.
struct FakeMeshTable {
  std::map<std::string, std::vector<Flare>> entries;  // entry name -> flares
  std::string poorfx = "0";
};
// The callbacks below are free functions and cannot see the fixture, so SetUp points this at its
// table. While it is null they answer as if there were no entries.
FakeMeshTable* g_table = nullptr;
// An entry's identifier is its index here plus one, which leaves 0 free to mean "not found".
std::vector<std::string> g_names;  // entry id - 1 -> name

// An identifier is given out on the first lookup and stays the same afterwards: the first known
// name gets 1, the next 2, and asking for the first again returns 1. A name missing from the table
// returns 0 and takes no number.
uint32_t FindEntry(const std::string& name) {
  if (!g_table || !g_table->entries.count(name)) return 0;
  for (size_t i = 0; i < g_names.size(); ++i)
    if (g_names[i] == name) return uint32_t(i + 1);
  g_names.push_back(name);
  return uint32_t(g_names.size());
}
// Turns an identifier back into the entry's flares, or null for a list other than "flares", for 0
// and for a number never given out. The pointer leads into the table itself, which is how
// WriteParam's changes become visible to the tests.
std::vector<Flare>* Flares(uint32_t id, const std::string& list) {
  if (!g_table || list != "flares" || id == 0 || id > g_names.size()) return nullptr;
  return &g_table->entries[g_names[id - 1]];
}
int ListCount(uint32_t id, const std::string& list) {
  auto* f = Flares(id, list);
  return f ? int(f->size()) : 0;
}
// A key the flare lacks reads as an empty string, and the map's [] also adds it with that value. A
// flare written without "phase" therefore looks the same as one with an empty "phase".
std::string ReadParam(uint32_t id, const std::string& list, int index, const std::string& key) {
  auto* f = Flares(id, list);
  return f && index < int(f->size()) ? (*f)[size_t(index)][key] : std::string();
}
// A write to an unknown entry, or past the end of its list, is dropped silently.
void WriteParam(uint32_t id, const std::string& list, int index, const std::string& key, const std::string& value) {
  if (auto* f = Flares(id, list); f && index < int(f->size())) (*f)[size_t(index)][key] = value;
}
std::string Ini(const std::string& name) { return g_table && name == "poorfx" ? g_table->poorfx : std::string(); }

// Installs the fake mesh table behind the engine's mesh entry access and gives tests parentless
// units to fill. A test calls one of the unit's Add methods with a demo model, then inspects the
// children it made. Problems surface as recorded message boxes, so many tests end by checking that
// there are none.
class UnitContentTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    g_table = &table;
    // Identifiers start from 1 again in each test, so no name from an earlier test keeps a number.
    g_names.clear();
    MeshEntryAccess access;
    access.findEntry = FindEntry;
    access.iniParam = Ini;
    access.listCount = ListCount;
    access.readListParam = ReadParam;
    access.writeListParam = WriteParam;
    SetMeshEntryAccess(access);
    // The scripts' own: nil for something that is not a list.
    LuaMachine->RunCommand("function length(t) if type(t) ~= 'table' then return nil end return table.getn(t) end");
    // Made last, when the engine and the mesh entry access are in place.
    ship = Root("ship");
  }
  void TearDown() override {
    // Units go before the engine, and the destroy queue is processed between the two. The access
    // is reset before g_table is cleared, so the engine is no longer tied to this fixture's table
    // when it dies.
    for (TBaseRenderUnit* u : roots) {
      u->DiscardBRU();
      u->Free();
    }
    EODestroyManager().Process();
    TEngine->Free();
    FreeUpdaterManager();
    SetMeshEntryAccess(MeshEntryAccess{});
    g_table = nullptr;
    // The drawing test raises the ambient light to white; this puts it back to 0 for the tests
    // that follow.
    RE_SetRenderState(D3DRS_AMBIENT, 0);
    ModelTest::TearDown();
  }
  // Makes a unit without a parent. The roots list is what discards and frees it in TearDown, so a
  // test must not free it itself.
  TBaseRenderUnit* Root(const std::string& name) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetName(name);
    roots.push_back(u);
    return u;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }
  // Picks the lamps among the direct children in child order, without going deeper. The cast gives
  // null for an empty slot as well as for another type, so both are skipped.
  static std::vector<TLampClass*> Lamps(TBaseRenderUnit* u) {
    std::vector<TLampClass*> out;
    if (u->Children())
      for (TBaseRenderUnit* c : *u->Children())
        if (auto* lamp = dynamic_cast<TLampClass*>(c)) out.push_back(lamp);
    return out;
  }
  // Names the direct children in order, passing over empty slots in the list.
  static std::vector<std::string> ChildNames(TBaseRenderUnit* u) {
    std::vector<std::string> out;
    if (u->Children())
      for (TBaseRenderUnit* c : *u->Children())
        if (c) out.push_back(c->GetName());
    return out;
  }

  RecordingSink sink;
  FakeMeshTable table;
  std::vector<TBaseRenderUnit*> roots;
  TBaseRenderUnit* ship = nullptr;
};

TEST_F(UnitContentTest, LampsFromTheModelsLightsAreStaticLightingLampsAndDieWithPoorEffects) {
  // The model has two lights, lamp_red at x = -2.5 and lamp_green. Their names, colours and places
  // pass to the lamps, while size 0.01 and dynamic 1 are what a lamp made this way gets without a
  // mesh entry.
  CMTreeClass* model = Demo("demo_ship.cm");
  ship->AddLampsFromCM(model);
  std::vector<TLampClass*> lamps = Lamps(ship);
  ASSERT_EQ(lamps.size(), 2u);
  EXPECT_EQ(lamps[0]->GetName(), "lamp_red");
  EXPECT_EQ(lamps[1]->GetName(), "lamp_green");
  EXPECT_EQ(lamps[0]->GetColor(), 0xFF1A1Au);
  EXPECT_FLOAT_EQ(lamps[0]->GetLocalMatrix()._41, -2.5f);
  EXPECT_FLOAT_EQ(lamps[0]->GetSize(), 0.01f);
  EXPECT_FLOAT_EQ(lamps[0]->GetDynamic(), 1.0f);
  EXPECT_TRUE(lamps[0]->_Is(LAMP_STATIC));
  EXPECT_FALSE(lamps[0]->_Is(LAMP_SINUS));
  EXPECT_TRUE(lamps[0]->_Is(BRU_VISIBLE));
  EXPECT_FALSE(lamps[0]->_Is(BRU_KILLED));
  EXPECT_EQ(lamps[0]->GetKeyAnimation(), nullptr) << "the light has no track";

  // With poor effects on, lamps are still created and returned, but marked killed. A new unit is
  // used because the ship's lamps were made while the setting was "0".
  table.poorfx = "1";
  TBaseRenderUnit* other = Root("other");
  TLampClass* single = other->AddLamp("single", {1, 2, 3}, 4.0f);
  EXPECT_EQ(single->GetName(), "single");
  EXPECT_FLOAT_EQ(single->GetSize(), 4.0f);
  EXPECT_TRUE(single->_Is(BRU_KILLED));
  other->AddLampsFromCM(model);
  for (TLampClass* lamp : Lamps(other)) EXPECT_TRUE(lamp->_Is(BRU_KILLED)) << lamp->GetName();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, FlaresTakeTheirLightsColourModeAndShareOneTexture) {
  CMTreeClass* model = Demo("demo_ship.cm");
  // Three cases in one entry: a flare with its values filled in, a second one naming the same
  // texture file without an identifier, and a third that uses lamp_red again but names no texture.
  table.entries["demo_ship"] = {
      {{"max_point_name", "lamp_red"}, {"animation", "BLINK"}, {"phase", "0.5"}, {"frequency", "2"},
       {"dynamic", "3"}, {"size", "7"}, {"texture", "checker.bmp"}, {"texture_interface", ""}},
      {{"max_point_name", "lamp_green"}, {"animation", "STATIC"}, {"size", "5"}, {"texture", "checker.bmp"}},
      {{"max_point_name", "lamp_red"}, {"animation", "SINUS"}, {"texture", ""}},
  };
  ship->AddLampsFromMesh(model, "demo_ship");
  std::vector<TLampClass*> lamps = Lamps(ship);
  ASSERT_EQ(lamps.size(), 3u);
  EXPECT_EQ(lamps[0]->GetName(), "lamp_red");
  EXPECT_FLOAT_EQ(lamps[0]->GetPhase(), 0.5f);
  EXPECT_FLOAT_EQ(lamps[0]->GetFrequency(), 2.0f);
  EXPECT_FLOAT_EQ(lamps[0]->GetDynamic(), 3.0f);
  EXPECT_FLOAT_EQ(lamps[0]->GetSize(), 7.0f);
  // Colour and place come from the light called by "max_point_name"; the entry itself gives
  // neither.
  EXPECT_EQ(lamps[0]->GetColor(), 0xFF1A1Au);
  EXPECT_FLOAT_EQ(lamps[0]->GetLocalMatrix()._41, -2.5f);
  EXPECT_TRUE(lamps[0]->_Is(LAMP_BLINK));
  EXPECT_FALSE(lamps[0]->_Is(LAMP_SINUS));
  EXPECT_TRUE(lamps[1]->_Is(LAMP_STATIC));
  EXPECT_FLOAT_EQ(lamps[1]->GetLocalMatrix()._41, 2.5f);
  EXPECT_TRUE(lamps[2]->_Is(LAMP_SINUS));
  EXPECT_EQ(lamps[2]->GetTextureObject(), nullptr) << "no texture named";

  // The first lamp loads the texture and writes its identifier back; the second uses it.
  ASSERT_NE(lamps[0]->GetTextureObject(), nullptr);
  EXPECT_EQ(lamps[1]->GetTextureObject(), lamps[0]->GetTextureObject());
  auto* node = dynamic_cast<TextureNodeClass*>(lamps[0]->GetTextureObject());
  ASSERT_NE(node, nullptr);
  // The identifier is kept as decimal text. The second flare had no "texture_interface" key at
  // all, and it is filled in too.
  EXPECT_EQ(table.entries["demo_ship"][0]["texture_interface"], std::to_string(node->ObjectId()));
  EXPECT_EQ(table.entries["demo_ship"][1]["texture_interface"], std::to_string(node->ObjectId()));
  // A later unit of the entry takes the texture by its identifier, without loading.
  const size_t loaded = TextureManager->Count();
  TBaseRenderUnit* second = Root("second");
  // No model is passed, so there is no light to look up: the lamp keeps white and x = 0, while the
  // texture still comes from the entry.
  second->AddLampsFromMesh(nullptr, "demo_ship");
  EXPECT_EQ(TextureManager->Count(), loaded);
  EXPECT_EQ(Lamps(second)[0]->GetTextureObject(), node);
  EXPECT_FLOAT_EQ(Lamps(second)[0]->GetLocalMatrix()._41, 0.0f) << "without a model the lamp stays at the origin";
  EXPECT_EQ(Lamps(second)[0]->GetColor(), 0xFFFFFFu);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, BadFlaresAreFatal) {
  CMTreeClass* model = Demo("demo_ship.cm");
  struct Case {
    std::string light, mode, text;
  };
  // Modes are matched with their case: "sinus" is refused although "SINUS" is accepted, and an
  // empty mode is no default. In the third case the mode is valid, so the missing light is what
  // gets reported.
  const Case cases[] = {
      {"lamp_red", "sinus", "Unknown lamp mode: sinus"},
      {"lamp_red", "", "Unknown lamp mode: "},
      {"lamp_blue", "SINUS", "Light not found: lamp_blue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied for each case, so that boxes[0] is this case's first message. Later messages are
    // left open, because the test does not fix their number.
    sink.boxes.clear();
    // The entry is replaced under the same name, so FindEntry keeps returning the same identifier
    // while the flares behind it change.
    table.entries["bad"] = {{{"max_point_name", c.light}, {"animation", c.mode}}};
    ship->AddLampsFromMesh(model, "bad");
    ASSERT_FALSE(sink.boxes.empty());
    EXPECT_EQ(sink.boxes[0].text, c.text);
  }
  // An unknown entry has no flares.
  sink.boxes.clear();
  // The refused flares may have left lamps on the ship, so the count is compared with what is
  // there now and not with 0.
  const size_t before = Lamps(ship).size();
  ship->AddLampsFromMesh(model, "no_such_entry");
  EXPECT_EQ(Lamps(ship).size(), before);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, HelpersFromTheModelPlayTheirTracksAndShowAsLamps) {
  CMTreeClass* model = Demo("demo_ship.cm");
  ship->AddHelpersFromCM(model);
  HelpersContainerClass* container = ship->GetHelpersContainer();
  ASSERT_NE(container, nullptr);
  std::vector<std::string> names;
  // The cast relies on the container holding nothing but helpers.
  for (TBaseRenderUnit* c : *container->Children()) names.push_back(static_cast<HelperClass*>(c)->GetHelperName());
  EXPECT_EQ(names, (std::vector<std::string>{"hl0", "nozzle01", "nozzle02", "gun01", "gun02"}));
  TBaseRenderUnit* gun = nullptr;
  // Helper names are matched without regard to case: "GUN02" finds "gun02".
  ASSERT_TRUE(ship->GetHelper("GUN02", gun));
  D3DVECTOR p{};
  ship->GetWHelper("gun02", p);
  EXPECT_FLOAT_EQ(p.x, 2.2f);

  // The lamps hang under the helpers, not under the container, hence the nested loops. They are
  // named by the helper's position, so the lamp of "nozzle01" is "hl1", and they sit at their
  // helper's own origin.
  ship->ShowHelpers(3.0f);
  std::vector<std::string> lamps;
  for (TBaseRenderUnit* c : *container->Children())
    for (TLampClass* lamp : Lamps(c)) {
      lamps.push_back(lamp->GetName());
      EXPECT_FLOAT_EQ(lamp->GetLocalMatrix()._41, 0.0f);
      EXPECT_FLOAT_EQ(lamp->GetSize(), 10.0f) << "the glow takes the size; the lamp keeps its own";
    }
  EXPECT_EQ(lamps, (std::vector<std::string>{"hl0", "hl1", "hl2", "hl3", "hl4"}));
  // Showing the helpers of a unit without any makes nothing.
  Root("bare")->ShowHelpers(1.0f);

  // The station's docking helper plays its track.
  CMTreeClass* station = Demo("demo_station.cm");
  TBaseRenderUnit* dock = Root("station");
  dock->AddHelpersFromCM(station);
  TBaseRenderUnit* entry = nullptr;
  // The station gives both outcomes: "dock_entry" has a track in the model and gets an animation,
  // while "hl0" has none and gets null.
  ASSERT_TRUE(dock->GetHelper("dock_entry", entry));
  EXPECT_NE(entry->GetKeyAnimation(), nullptr);
  TBaseRenderUnit* hub = nullptr;
  ASSERT_TRUE(dock->GetHelper("hl0", hub));
  EXPECT_EQ(hub->GetKeyAnimation(), nullptr);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, SubObjectsComeFromTheListedObjectsOnly) {
  CMTreeClass* model = Demo("demo_ship.cm");
  // A light name builds nothing, an empty name ends the list; the entry's name is data.
  LuaMachine->RunCommand(R"lua(
mesh = {}
mesh["demo-ship"] = { tesksubobjects = { "wings", "lamp_red", "radar", "", "base" } }
mesh['q"]; hacked = 1; --'] = { tesksubobjects = { "slot_left" } }
mesh.plain = { }
)lua");
  // Of the five listed names two are built: "lamp_red" is a light and is passed over, and "base"
  // comes after the empty name that ends the list.
  ship->AddSubObjects(ship, "demo-ship", model);
  EXPECT_EQ(ChildNames(ship), (std::vector<std::string>{"wings", "radar"}));
  for (TBaseRenderUnit* c : *ship->Children()) {
    auto* sub = dynamic_cast<MultiroleBRUClass*>(c);
    ASSERT_NE(sub, nullptr);
    // Whether a part is opaque or blended is masked out together with visibility; the remaining
    // flags must match exactly, so an extra one fails the test.
    EXPECT_EQ(sub->Flags() & ~(BRU_OPAQUE | BRU_BLENDED | BRU_VISIBLE), BRU_MULTIROLE | BRU_DRAWROS);
    EXPECT_TRUE(sub->_Is(BRU_VISIBLE));
    ASSERT_NE(sub->RenderObjects(), nullptr);
    EXPECT_EQ(sub->RenderObjects()->size(), 1u);
  }
  EXPECT_EQ((*ship->Children())[0]->GetKeyAnimation(), nullptr);
  EXPECT_NE((*ship->Children())[1]->GetKeyAnimation(), nullptr) << "the radar plays its track";

  TBaseRenderUnit* odd = Root("odd");
  // If the name were pasted into a script as it stands, its quote and bracket would close the
  // index and the rest would set hacked to 1. The unit must find slot_left under the whole name,
  // and hacked must stay nil.
  odd->AddSubObjects(odd, "q\"]; hacked = 1; --", model);
  EXPECT_EQ(ChildNames(odd), (std::vector<std::string>{"slot_left"}));
  EXPECT_EQ(script_GetVar("tostring(hacked)"), "nil");
  TBaseRenderUnit* plain = Root("plain");
  // The entry exists but has no list, so length gets nil and answers nil; that has to count as no
  // sub-objects, without a message.
  plain->AddSubObjects(plain, "plain", model);
  EXPECT_EQ(ChildNames(plain), std::vector<std::string>{});
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, UniversalHelpersFollowTheModelsTable) {
  CMTreeClass* model = Demo("demo_ship.cm");
  ship->AddUHelpersFromCM(model);
  // This local hides the fixture's member of the same name: from here on "table" is the model's
  // list of universal helpers, not the fake mesh table.
  const std::vector<CMUHelperRecord>& table = model->UniversalHelpers();
  UHelpersContainerClass* container = ship->GetUHelpersContainer();
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->ChildCount(), int32_t(table.size()));
  // The ring's three points come last, each at its own place; the lights are no markers.
  ASSERT_GE(table.size(), 3u);
  EXPECT_EQ(table[table.size() - 3].name, "hull_points");
  EXPECT_EQ(table[table.size() - 1].name, "hull_points02");
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_NE(table[i].name, "lamp_red");
    TBaseRenderUnit* found = nullptr;
    // The index is the position in the model's table, so the container must keep the model's
    // order. Place is compared with the record's position and rotation with its matrix.
    ASSERT_TRUE(ship->GetUHelperByIndex(int32_t(i), found));
    EXPECT_EQ(static_cast<HelperClass*>(found)->GetHelperName(), table[i].name);
    const D3DMATRIX& m = found->GetLocalMatrix();
    EXPECT_FLOAT_EQ(m._41, table[i].position.x);
    EXPECT_FLOAT_EQ(m._43, table[i].position.z);
    EXPECT_FLOAT_EQ(m._11, table[i].matrix._11);
    EXPECT_FLOAT_EQ(m._13, table[i].matrix._13);
  }
  TBaseRenderUnit* none = nullptr;
  // One past the last index must return false instead of reaching beyond the list.
  EXPECT_FALSE(ship->GetUHelperByIndex(int32_t(table.size()), none));
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, TheLookupOrderOfKeyAnimations) {
  CMTreeClass* station = Demo("demo_station.cm");
  TBaseRenderUnit* u = Root("u");
  // A helper, a light, a camera and a free track each give the unit an animation.
  for (const char* name : {"dock_entry", "beacon", "cam_dock", "spin", "ring"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(u->AttachKeyAnimation(station, name));
    EXPECT_NE(u->GetKeyAnimation(), nullptr);
  }
  // Both calls below return false, yet one leaves the animation alone and the other removes it, so
  // a caller cannot tell from the result what the unit now holds.
  IKeyAnimation* held = u->GetKeyAnimation();
  // An object without a track keeps what the unit had; a name found nowhere clears it.
  EXPECT_FALSE(u->AttachKeyAnimation(station, "base"));
  EXPECT_EQ(u->GetKeyAnimation(), held);
  EXPECT_FALSE(u->AttachKeyAnimation(station, "station_sphere"));
  EXPECT_EQ(u->GetKeyAnimation(), nullptr);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UnitContentTest, SubObjectsAreDrawnWhereTheirMatricesPutThem) {
  CMTreeClass* model = Demo("demo_ship.cm");
  LuaMachine->RunCommand(R"lua(mesh = { demo_ship = { tesksubobjects = { "slot_left", "radar" } } })lua");
  CameraClass camera;
  camera.SetFOV(40.0f);
  camera.SetViewportSize(64, 48);
  camera.SetPosAndTarget({0, 8, -10}, {0, 0, -0.6f});
  camera.SetUp({0, 1, 0});
  // No device is passed here, so view and projection are set on the device by hand further down.
  camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
  const int32_t viewport = TEngine->Viewports().AddViewport(&record, &camera);
  ship->SetViewportID(viewport);
  ship->AddSubObjects(ship, "demo_ship", model);
  ASSERT_EQ(ship->ChildCount(), 2);
  // The ship's own viewport was set before its parts were built; the parts are given the same one
  // explicitly.
  for (TBaseRenderUnit* c : *ship->Children()) c->SetViewportID(viewport);

  // With the device lights off and full ambient light, a part's brightness does not depend on
  // which way its faces point, so its pixels stand out from the black background.
  for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  d3dd->SetViewport(&record);
  d3dd->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
  d3dd->SetTransform(D3DTS_PROJECTION, &camera.GetProjMatrix());
  // Each part alone: something is drawn, centred where the part's projection says.
  auto drawn = [&](TBaseRenderUnit* part, float& x, float& y) {
    // The target is cleared for each part, so pixels that are not black belong to this part alone.
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    part->Render();  // also where it is drawn
    d3dd->EndScene();
    const std::vector<D3DCOLOR> pixels = rendertest::ReadPixels();
    // Averages the centres of the lit pixels, hence the added 0.5. Alpha is masked out because the
    // cleared background is 0xFF000000 and would otherwise count as lit. Fewer than two lit pixels
    // count as nothing drawn.
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = 0; py < 48; ++py)
      for (int px = 0; px < 64; ++px)
        if (pixels[size_t(py) * 64 + size_t(px)] & 0xFFFFFF) {
          sx += px + 0.5;
          sy += py + 0.5;
          ++n;
        }
    if (n < 2) return false;
    x = float(sx / n);
    y = float(sy / n);
    return true;
  };
  TBaseRenderUnit* slot = (*ship->Children())[0];
  TBaseRenderUnit* radar = (*ship->Children())[1];
  std::vector<D3DCOLOR> radarFirst;
  int32_t steps = 0;
  for (float dt : {0.0f, 750.0f}) {
    SCOPED_TRACE(dt);
    // The update moves the animations on before SmartTransform works out the matrices; the other
    // way round the parts would be drawn with the previous step's pose.
    UpdaterManager->Update(dt, &steps);
    ship->SmartTransform(nullptr);
    for (TBaseRenderUnit* part : {slot, radar}) {
      float x = 0, y = 0;
      ASSERT_TRUE(drawn(part, x, y)) << part->GetName();
      // The centre of the part's box in the model, in the part's own space (a part's vertices
      // are taken back by its object's place, which its matrix then puts them at), through its
      // drawn matrix and the camera.
      const CMObjectRecord* record = nullptr;
      ASSERT_TRUE(model->GetObjectByName(part->GetName(), record));
      const D3DXVECTOR3 centre((record->boxMin.x + record->boxMax.x) / 2 - record->matrix._41,
                               (record->boxMin.y + record->boxMax.y) / 2 - record->matrix._42,
                               (record->boxMin.z + record->boxMax.z) / 2 - record->matrix._43);
      // Direct3D multiplies row vectors from the left, so the part's matrix comes first, then
      // view, then projection.
      D3DXMATRIX all = D3DXMATRIX(part->GetDrawnMatrix()) * D3DXMATRIX(camera.GetViewMatrix()) *
                       D3DXMATRIX(camera.GetProjMatrix());
      D3DXVECTOR3 ndc;
      D3DXVec3TransformCoord(&ndc, &centre, &all);
      // Maps -1..1 to the 64 x 48 picture, with y turned over because rows count downwards: (0, 0)
      // lands on (32, 24). Two pixels of slack are allowed, as the average of the lit pixels is
      // not exactly the projected centre of the box.
      EXPECT_NEAR((ndc.x + 1) * 32, x, 2.0f) << part->GetName();
      EXPECT_NEAR((1 - ndc.y) * 24, y, 2.0f) << part->GetName();
      if (part == slot) {
        // Seen from behind, the slot at -x sits right of the middle of the mirrored picture.
        EXPECT_GT(x, 36.0f) << "the left slot is drawn mirrored";
      }
      if (part != radar) continue;
      // A quarter turn about its centre: the long bar now lies across the view.
      if (dt == 0) {
        // The slot is drawn first and the radar after a clear, so the target holds the radar alone
        // here. This picture at time 0 is what the one after 750 is compared with.
        radarFirst = rendertest::ReadPixels();
      } else {
        EXPECT_NE(rendertest::ReadPixels(), radarFirst) << "the radar turns";
      }
    }
  }
  EXPECT_NE(radar->GetKeyAnimation(), nullptr);
  EXPECT_TRUE(sink.boxes.empty());
  // The camera ends with this test; the teardown of its parts must not reach it.
  TEngine->Viewports().SetCamera(viewport, nullptr);
}

}  // namespace
