// The demo models the build generates load, and hold what the game's builders look for.
#include <gtest/gtest.h>

#include "render/CM_Tree.h"
#include "support/RecordingSink.h"

namespace {

// Loads the generated demo models and checks them for the parts that are looked up by name:
// objects, helpers, lights, cameras and animations. Each test sets up its RecordingSink before
// loading, so a box reported at any point up to the last check fails it. Model names work with or
// without the ".cm" ending. A failed load is noted here, but the tree is still returned, and the
// caller has to free it.
CMTreeClass* LoadDemo(const std::string& name) {
  CMTreeClass* t = CMTreeClass::Create();
  EXPECT_TRUE(t->LoadFromFile(std::string(VANTREL_DEMO_DATA) + "/Models/" + name));
  return t;
}

TEST(DemoModels, ShipHasItsHullLevelsHelpersAndSlots) {
  RecordingSink sink;
  CMTreeClass* t = LoadDemo("demo_ship");
  const CMObjectRecord* base = nullptr;
  ASSERT_TRUE(t->GetObjectByName("base", base));
  // Stops here if there are no materials, since the next lines read through the pointer.
  ASSERT_TRUE(base->materials);
  EXPECT_EQ((*base->materials)[0].name, "demo_ship_hull");
  EXPECT_EQ((*base->materials)[1].name, "demo_ship_glass");
  EXPECT_TRUE(base->secondUV);
  size_t drawn = 0;
  for (const CMMaterialRecord& m : *base->materials) drawn += m.indices.size();
  // The materials' index lists together must be as long as the object's own: 12 indices could
  // split into 9 for the hull and 3 for the glass, but none may be left over.
  EXPECT_EQ(drawn, base->indices.size());
  // The loop reuses base for its results, so it no longer points at the hull afterwards.
  for (const char* name : {"base_lod_200", "base_lod_600", "wings", "slot_left", "slot_right"})
    EXPECT_TRUE(t->GetObjectByName(name, base)) << name;
  for (const char* name : {"hl0", "nozzle01", "nozzle02", "gun01", "gun02"}) {
    const CMHelperRecord* h = nullptr;
    EXPECT_TRUE(t->GetHelper(name, h)) << name;
  }
  D3DVECTOR p{};
  // This lookup minds the case and reports a miss as a box, unlike the bool lookups around it.
  EXPECT_TRUE(t->GetLightPosition("lamp_red", p));
  const CMCameraRecord* cam = nullptr;
  EXPECT_TRUE(t->GetCamera("cam_chase", cam));
  EXPECT_EQ(t->Shapes().size(), 2u);
  EXPECT_TRUE(sink.boxes.empty());
  t->Free();
}

TEST(DemoModels, ShipAndStationCarryACollisionMeshAndSphereShapes) {
  RecordingSink sink;
  for (const char* name : {"demo_ship.cm", "demo_station.cm"}) {
    CMTreeClass* t = LoadDemo(name);
    const CMObjectRecord* lowpoly = nullptr;
    ASSERT_TRUE(t->GetObjectByName("lowpoly", lowpoly)) << name;
    EXPECT_GT(lowpoly->vertexCount, 0) << name;
    // Indices may sit on the object or on its materials. Both are added up, because only a total
    // of zero would mean a mesh without triangles.
    size_t indices = lowpoly->indices.size();
    if (lowpoly->materials)
      for (const CMMaterialRecord& m : *lowpoly->materials) indices += m.indices.size();
    EXPECT_GT(indices, 0u) << name;
    EXPECT_GE(t->Shapes().size(), 2u) << name;
    t->Free();
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST(DemoModels, StationPlanetAndMorphTargetsLoad) {
  RecordingSink sink;
  CMTreeClass* station = LoadDemo("demo_station.cm");
  const CMAnimationRecord* spin = nullptr;
  EXPECT_TRUE(station->GetAnimation("spin", spin));
  D3DVECTOR p{};
  uint32_t value = 0;
  EXPECT_TRUE(station->GetUniversalHelper("dock11", p, value));
  EXPECT_TRUE(station->SceneInfo());
  station->Free();

  CMTreeClass* planet = LoadDemo("demo_planet");
  const CMObjectRecord* base = nullptr;
  ASSERT_TRUE(planet->GetObjectByName("base", base));
  EXPECT_EQ((*base->materials)[0].maps[0]->file, "demo_planet_surface.bmp");
  planet->Free();

  CMTreeClass* pulse = LoadDemo("demo_pulse");
  ASSERT_EQ(pulse->Objects().size(), 3u);
  // Morphing pairs vertices by index, so all three shapes need the same count.
  for (const CMObjectRecord& o : pulse->Objects()) EXPECT_EQ(o.vertexCount, pulse->Objects()[0].vertexCount);
  // Equal counts alone would also pass for three copies of one shape, so the first vertex must
  // differ in height.
  EXPECT_NE(pulse->Objects()[1].vertices[0].y, pulse->Objects()[0].vertices[0].y);
  pulse->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
