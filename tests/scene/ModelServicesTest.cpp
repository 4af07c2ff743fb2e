// Render-unit services that read a model file: slots at model objects and the universal
// helpers of a model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/BaseRenderUnit.h"
#include "scene/GameOps.h"
#include "scene/UHelpers.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

using Unit = TBaseRenderUnit;

// A model with one object "mount", one helper, one sphere shape and a point list of three.
std::string WriteModel(const TempDir& dir) {
  CMSceneClass* scene = CMSceneClass::Create();
  // The object is created on the scene's own string table, so its names belong to the scene it is
  // added to.
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames("mount", "", "");
  o->SetVertices(3);
  o->SetVertex(0, {0, 0, 0}, 0.0f, 0.0f, {0, 0, -1});
  o->SetVertex(1, {0, 1, 0}, 0.0f, 1.0f, {0, 0, -1});
  o->SetVertex(2, {1, 0, 0}, 1.0f, 0.0f, {0, 0, -1});
  o->SetIndices(3);
  for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
  D3DMATRIX m;
  // A quarter turn about z makes _12 equal 1 and _21 equal -1, which the tests look for in helpers
  // and slots.
  D3DXMatrixRotationZ(&m, 3.14159265f / 2);
  m._42 = 4;  // placed where its position says
  o->SetMatrix(m);
  // The place is given twice, here and in the matrix's last row, and the two must agree.
  o->SetPosition({0, 4, 0});
  scene->AddGeomObj(o);
  CMHelperDesc helper;
  helper.name = "DOCK1";
  helper.position = {1, 2, 3};
  D3DXMatrixTranslation(&helper.matrix, 1, 2, 3);
  scene->AddHelper(helper);
  CMShapeDesc shape;
  shape.name = "hull_s";
  shape.center = {0, 0, 5};
  // The radius comes back as the value of the universal helper made from this shape.
  shape.radius = 2.5f;
  D3DXMatrixTranslation(&shape.matrix, 0, 0, 5);
  scene->AddShape(shape);
  CMPointListDesc points;
  points.name = "lp";
  D3DXMatrixIdentity(&points.matrix);
  // The x values 1, 2 and 3 tell the points apart when their helpers are looked up.
  points.points = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  scene->AddPointList(points);
  const std::string path = (dir / "station.cm").string();
  std::string error;
  EXPECT_TRUE(scene->SaveToFile(path, &error)) << error;
  // The scene is no longer needed once saved, as the tests read the model back from the file.
  scene->Free();
  return path;
}

class ModelServicesTest : public ::testing::Test {
 protected:
  // Units go first, then the destroy manager finishes what their release put off, and only then
  // are the cached model trees dropped.
  void TearDown() override {
    for (Unit* root : roots_) {
      root->DiscardBRU();
      root->Free();
    }
    EODestroyManager().Process();
    CMTreeManager.Clear();
  }
  // Units made here have no parent, so they are kept in roots_ for TearDown to free.
  Unit* Root(const std::string& name) {
    Unit* unit = Unit::CreateUnit<Unit>(nullptr);
    unit->SetName(name);
    roots_.push_back(unit);
    return unit;
  }

  RecordingSink sink_;
  TempDir dir_;
  std::vector<Unit*> roots_;
};

TEST_F(ModelServicesTest, UniversalHelpersComeFromEveryMarkerOfTheModelInOrder) {
  const std::string path = WriteModel(dir_);
  CMTreeClass* tree = CMTreeClass::Create();
  ASSERT_TRUE(tree->LoadFromFile(path));
  Unit* station = Root("station");
  station->AddUHelpersFromCM(tree);
  UHelpersContainerClass* container = station->GetUHelpersContainer();
  ASSERT_NE(container, nullptr);
  std::vector<std::string> names;
  for (Unit* child : *container->Children()) names.push_back(static_cast<HelperClass*>(child)->GetHelperName());
  // Helpers, shapes, objects, then the points of each list.
  EXPECT_EQ(names, (std::vector<std::string>{"DOCK1", "hull_s", "mount", "lp", "lp01", "lp02"}));

  Unit* found = nullptr;
  // The lookup ignores case: hull_S finds hull_s, and Dock1 below finds DOCK1.
  ASSERT_TRUE(station->GetUHelper("hull_S", found));
  EXPECT_FLOAT_EQ(static_cast<UniHelperClass*>(found)->GetValue(), 2.5f);
  EXPECT_FLOAT_EQ(found->GetLocalMatrix()._43, 5.0f);
  ASSERT_TRUE(station->GetUHelper("Dock1", found));
  // A plain helper has no radius to pass on, so its value is 0.
  EXPECT_FLOAT_EQ(static_cast<UniHelperClass*>(found)->GetValue(), 0.0f);
  // World positions are asked for next, so the transforms are worked out first.
  station->SmartTransform(nullptr);
  D3DVECTOR p{};
  // Each point of a list keeps its own position; an object's helper sits at the object.
  station->GetWUHelper("lp02", p);
  // lp02 is the third point, at x = 3; sharing the list's identity matrix would have put it at 0.
  EXPECT_FLOAT_EQ(p.x, 3.0f);
  station->GetWUHelper("lp", p);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  station->GetWUHelper("mount", p);
  EXPECT_FLOAT_EQ(p.y, 4.0f);
  ASSERT_TRUE(station->GetUHelper("mount", found));
  // The object's helper takes over its quarter turn as well as its place.
  EXPECT_NEAR(found->GetLocalMatrix()._12, 1.0f, 1e-6f);
  EXPECT_TRUE(sink_.boxes.empty());
  tree->Free();
}

TEST_F(ModelServicesTest, AttachSlotPlacesTheSlotAtTheModelObjectReadThroughTheCache) {
  const std::string path = WriteModel(dir_);
  Unit* ship = Root("ship");
  Unit* slot = nullptr;
  // No tree is passed in: the call gets a path and reads the model through the cache that TearDown
  // clears.
  ASSERT_TRUE(ship->GetGameOps()->AttachSlot(path, "mount", slot));
  EXPECT_EQ(slot->GetStrID(), "mount");
  EXPECT_NEAR(slot->GetLocalMatrix()._12, 1.0f, 1e-6f);  // the object's turn
  EXPECT_NEAR(slot->GetLocalMatrix()._21, -1.0f, 1e-6f);
  // and its place: an item mounted there sits on the hull, not at the ship's centre
  EXPECT_NEAR(slot->GetLocalMatrix()._41, 0.0f, 1e-6f);
  EXPECT_NEAR(slot->GetLocalMatrix()._42, 4.0f, 1e-6f);
  EXPECT_NEAR(slot->GetLocalMatrix()._43, 0.0f, 1e-6f);
  EXPECT_FALSE(ship->GetGameOps()->AttachSlot((dir_ / "missing.cm").string(), "mount", slot));
  // A failed call also clears the caller's pointer, so the slot from the first call is not
  // mistaken for a new one.
  EXPECT_EQ(slot, nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  // The message is compared whole, so its odd wording and the path at its end are part of what is
  // tested.
  EXPECT_EQ(sink_.boxes[0].text,
            "GameOpsClass.AttachSlot: (_CMPath=')or(not FileExists(_CMPath)): " + (dir_ / "missing.cm").string());
}

}  // namespace
