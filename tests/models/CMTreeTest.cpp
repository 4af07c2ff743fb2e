// Model-tree lookups with their case rules, universal helpers, and the tree cache.
#include <gtest/gtest.h>

#include <bit>

#include "core/VarList.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

// The lookup and cache tests write a small model with CMSceneClass into a temporary directory and
// read it back through CMTreeClass or CMTreeManager, so writer and reader are exercised together.
// A lookup hands out a pointer to a record or fills the caller's variables, and its bool says
// whether the name was found. Some misses are also reported as boxes, which a RecordingSink
// collects for as long as it is in scope. A tree made with Create is freed by the test, while the
// manager keeps its trees in one cache shared by the whole program.
D3DMATRIX Moved(float x, float y, float z) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

// The three objects make the case rules visible: "Hull" and "hull" differ only in case, and "Gun"
// follows them. A failed save is noted with EXPECT, since ASSERT cannot be used in a function that
// returns a value.
std::string WriteLookupModel(const TempDir& dir, const std::string& file) {
  CMSceneClass* s = CMSceneClass::Create();
  for (const char* name : {"Hull", "hull", "Gun"}) {
    CMGeomObjClass* o = CMGeomObjClass::Create(s->GetStrings());
    o->SetNames(name, "", "");
    o->SetPosition({1, 0, 0});
    s->AddGeomObj(o);
  }
  s->AddHelper({"Hl0", "", {1, 2, 3}, Moved(1, 2, 3), std::nullopt});
  s->AddLight({"Lamp", "", {4, 5, 6}, 0, {0.5f, 0.25f, 1, 1}, std::nullopt});
  s->AddCamera({"Cam", "", "", {}, Moved(0, 0, -5), {0, 0, 0, 0.9f}, std::nullopt});
  s->AddShape({"Sphere01", "", {0, 1, 0}, 2.5f, Moved(0, 1, 0)});
  CMPointListDesc ring{"dock", "", "", {}, Moved(0, 0, 0), {}};
  // Twelve points with x from 0 to 11, so a point's x tells its place in the list.
  for (int i = 0; i < 12; ++i) ring.points.push_back({float(i), 0, 0});
  s->AddPointList(ring);
  CMAnimationDesc spin;
  spin.name = "Spin";
  s->AddAnimation(spin);
  std::string path = (dir / file).string();
  EXPECT_TRUE(s->SaveToFile(path));
  s->Free();
  return path;
}

TEST(CMTree, BooleanLookupsIgnoreCaseAndFindTheFirst) {
  TempDir dir;
  CMTreeClass* t = CMTreeClass::Create();
  ASSERT_TRUE(t->LoadFromFile(WriteLookupModel(dir, "look.cm")));

  const CMObjectRecord* o = nullptr;
  EXPECT_TRUE(t->GetObjectByName("HULL", o));
  EXPECT_EQ(o, &t->Objects()[0]);  // "hull" later in the file is never found
  // Names must match in full, a prefix is not enough. The miss also resets o, which still pointed
  // at "Hull".
  EXPECT_FALSE(t->GetObjectByName("Hul", o));
  EXPECT_EQ(o, nullptr);

  const CMHelperRecord* h = nullptr;
  const CMLightRecord* l = nullptr;
  const CMCameraRecord* c = nullptr;
  const CMShapeRecord* sh = nullptr;
  const CMAnimationRecord* a = nullptr;
  EXPECT_TRUE(t->GetHelper("hl0", h));
  EXPECT_TRUE(t->GetLight("LAMP", l));
  EXPECT_TRUE(t->GetCamera("cam", c));
  EXPECT_TRUE(t->GetShapeObject("SPHERE01", sh));
  EXPECT_TRUE(t->GetAnimation("spin", a));
  EXPECT_FALSE(t->GetHelper("nozzle", h));
  EXPECT_EQ(h, nullptr);
  // Each kind of record is searched by itself: "hl0" was found as a helper above but is no
  // animation.
  EXPECT_FALSE(t->GetAnimation("hl0", a));
  t->Free();
}

TEST(CMTree, ExactLookupsStopOnAnotherCase) {
  TempDir dir;
  CMTreeClass* t = CMTreeClass::Create();
  ASSERT_TRUE(t->LoadFromFile(WriteLookupModel(dir, "look.cm")));
  RecordingSink sink;

  D3DVECTOR p{};
  // Starts at nines so that values left over from before a lookup would show.
  D3DCOLORVALUE col{9, 9, 9, 9};
  D3DMATRIX m{};
  EXPECT_TRUE(t->GetLightPosition("Lamp", p));
  EXPECT_EQ(p.y, 5.0f);
  EXPECT_TRUE(t->GetLightColor("Lamp", col));
  EXPECT_EQ(col.g, 0.25f);
  // Here the case decides, so this names the second object, which GetObjectByName can't reach.
  EXPECT_TRUE(t->GetObjectMatrix("hull", m));
  EXPECT_TRUE(sink.boxes.empty());

  const CMLightRecord* l = nullptr;
  EXPECT_TRUE(t->GetLight("lamp", l));  // found when case is ignored ...
  EXPECT_FALSE(t->GetLightColor("lamp", col));  // ... fatal when it is not
  EXPECT_EQ(col.r, 0.0f);  // cleared before the search
  EXPECT_FALSE(t->GetLightPosition("LAMP", p));
  // Neither "Hull" nor "hull" matches exactly, though the lookup that ignores case accepts "HULL".
  EXPECT_FALSE(t->GetObjectMatrix("HULL", m));
  D3DVECTOR up{};
  uint32_t value = 1;
  EXPECT_FALSE(t->GetUniversalHelper("nowhere", up, value));
  // One box for each failed call: lamp, LAMP, HULL and nowhere. The GetLight call before them adds
  // none.
  ASSERT_EQ(sink.boxes.size(), 4u);
  EXPECT_EQ(sink.boxes[0].text, "Light not found: lamp");
  EXPECT_EQ(sink.boxes[1].text, "Light not found: LAMP");
  EXPECT_EQ(sink.boxes[2].text, "Object not found: HULL");
  EXPECT_EQ(sink.boxes[3].text, "CMTreeClass.GetUniversalHelper(): unknown helper [nowhere]!!!");
  t->Free();
}

TEST(CMTree, UniversalHelpersOfHelpersShapesObjectsAndPoints) {
  TempDir dir;
  CMTreeClass* t = CMTreeClass::Create();
  ASSERT_TRUE(t->LoadFromFile(WriteLookupModel(dir, "look.cm")));

  std::vector<std::string> names;
  for (const CMUHelperRecord& u : t->UniversalHelpers()) names.push_back(u.name);
  // The order is helpers, shapes, objects, then point lists. The first point takes the bare list
  // name and the rest are numbered from 01, so twelve points end at "dock11". The light, the
  // camera and the animation give no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"Hl0", "Sphere01", "Hull", "hull", "Gun", "dock", "dock01", "dock02",
                                             "dock03", "dock04", "dock05", "dock06", "dock07", "dock08", "dock09",
                                             "dock10", "dock11"}));
  D3DVECTOR p{};
  // Not zero, so the check below proves that the lookup writes the value.
  uint32_t value = 7;
  EXPECT_TRUE(t->GetUniversalHelper("DOCK11", p, value));
  EXPECT_EQ(p.x, 11.0f);
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(t->GetUniversalHelper("sphere01", p, value));
  // A shape's radius travels in the integer as its raw float bits: 2.5 arrives as 0x40200000, not
  // as 2.
  EXPECT_EQ(value, std::bit_cast<uint32_t>(2.5f));
  EXPECT_EQ(t->UniversalHelpers()[0].matrix._43, 3.0f);  // a helper's matrix: identity moved to it
  t->Free();
}

TEST(CMTree, CubeModeIsReadWhenTheTreeIsCreated) {
  VarsSp().Put("vis.cubemode", int32_t(1));
  CMTreeClass* cube = CMTreeClass::Create();
  // Changed before either tree is asked, so a tree that read the variable late would answer false
  // for cube.
  VarsSp().Put("vis.cubemode", int32_t(0));
  CMTreeClass* plain = CMTreeClass::Create();
  EXPECT_TRUE(cube->CubeMode());
  EXPECT_FALSE(plain->CubeMode());
  cube->Free();
  plain->Free();
}

TEST(CMTreeManager, CachesByNameAsGivenIgnoringCase) {
  TempDir dir;
  WriteLookupModel(dir, "ship.cm");
  const std::string base = dir.str() + "/";

  // The name has neither the ending nor the case of the file on disk, yet it loads.
  CMTreeClass* a = CMTreeManager.GetCMTree(base + "Ship");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CMTreeManager.GetCMTree(base + "ship"), a);
  CMTreeClass* withEnding = CMTreeManager.GetCMTree(base + "ship.cm");
  ASSERT_NE(withEnding, nullptr);
  EXPECT_NE(withEnding, a);  // the name as given is the key: loaded twice
  EXPECT_EQ(CMTreeManager.Count(), 2u);

  // One release drops the entry although the tree was asked for twice: requests are not counted.
  CMTreeManager.ReleaseCMTree(base + "SHIP");
  EXPECT_EQ(CMTreeManager.Count(), 1u);
  CMTreeClass* again = CMTreeManager.GetCMTree(base + "ship");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Objects().size(), 3u);

  // A tree freed by an owner takes its entry with it.
  again->Free();
  // The count was 2 after the reload, so what remains is the entry loaded as "ship.cm".
  EXPECT_EQ(CMTreeManager.Count(), 1u);

  RecordingSink sink;
  CMTreeManager.ReleaseCMTree(base + "other");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "CMTreeManagerClass.ReleaseCMTree: cm not found: " + base + "other");
  EXPECT_EQ(CMTreeManager.GetCMTree(base + "absent"), nullptr);  // reported, not cached
  EXPECT_EQ(CMTreeManager.Count(), 1u);
  // The cache outlives this test, so the remaining tree must not be left in it for the next one.
  CMTreeManager.Clear();
}

}  // namespace
