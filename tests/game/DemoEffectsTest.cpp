// The demo's effect templates in the game: those built from models find them through the
// game's mesh table (spheres, mesh effects), and the station is big enough for the
// wingmen's shots to leave hit marks on it.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "scene/FXDefect.h"
#include "scene/FXMesh.h"
#include "scene/FXSpawn.h"
#include "scene/FXSphere.h"
#include "scene/MultiroleBRU.h"
#include "scene/UpdaterManager.h"

namespace {

// Loads the demo's effect templates and checks them in a running world, first as templates and
// then attached to ships. Templates have to be loaded before they can be looked up by id, and a
// ship needs a frame before its render unit is there to attach to or aim at. The second test
// drives a real bullet from script and steps scene and game together until it is gone, then looks
// for the mark among the station unit's children. Boxes caught along the way count as failures.
TEST_F(DemoWorldTest, TheDemoModelEffectsLoadTheirModels) {
  LoadFXTemplates();
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  for (const char* id : {"fx_testsphere", "fx_demo_bubble"}) {
    auto* sphere = dynamic_cast<FXSphereClass*>(TBaseRenderUnit::FindFXTemplate(id, nullptr));
    ASSERT_NE(sphere, nullptr) << id;
    ASSERT_NE(sphere->RenderObjects(), nullptr) << id << ": the sphere model";
    EXPECT_EQ(sphere->RenderObjects()->size(), 1u) << id;
  }
  for (const char* id : {"fx_demo_ray_mesh", "fx_demo_aimed_ray"}) {
    TBaseRenderUnit* mesh = TBaseRenderUnit::FindFXTemplate(id, nullptr);
    ASSERT_NE(dynamic_cast<FXMeshClass*>(mesh), nullptr) << id;
    int parts = 0;
    if (const auto* children = mesh->Children())
      for (TBaseRenderUnit* c : *children)
        if (dynamic_cast<MultiroleBRUClass*>(c)) ++parts;
    EXPECT_EQ(parts, 1) << id << ": the ray's beam";
  }

  // A mesh effect spawned on a ship follows it with its part.
  TGameObject* ship = Ship("ship", "demo_ship");
  Frame(20);
  ASSERT_NE(ship->GetBRU(), nullptr);
  TBaseRenderUnit* copy = FXSpawn(new std::vector<std::string>{
      "", ObjIdText(TBaseRenderUnit::FindFXTemplate("fx_demo_ray_mesh", nullptr)), ObjIdText(ship->GetBRU()), ""});
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(copy->ChildCount(), 1);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(DemoWorldTest, TheDemoStationTakesHitMarks) {
  LoadFXTemplates();
  TGameObject* shooter = Ship("shooter", "demo_fighter");
  TGameObject* station = Ship("demo_starbase", "demo_starbase");
  Frame(20);
  ASSERT_NE(shooter->GetBRU(), nullptr);
  ASSERT_NE(station->GetBRU(), nullptr);
  EXPECT_GT(station->GetBRU()->GetRadius(), 100.0f) << "hit marks need a hull radius above 100";
  // A shot from 400 units off the station's side, as the demo's wingmen fire.
  const D3DVECTOR at = station->GetBRU()->GetPosition();
  // Moving the unit is followed by a transform pass over the scene, so that the bullet created
  // next starts from the new place.
  shooter->GetBRU()->SetPosition({at.x, at.y - 400, at.z});
  TEngine->SmartTransform(nullptr);
  // The bullet gets its spawner, gun, target and effects as object ids in text form, the same
  // route the demo's scripts use.
  LuaMachine->RunCommand(R"(
    engine_AddVar('obj', 'shot', 'TGameObjectBullet')
    engine_SetVar('obj.shot.spawner', engine_GetHex('obj.shooter'))
    engine_SetVar('obj.shot.gunId', engine_GetVar('obj.shooter.hex'))
    engine_SetVar('obj.shot.helperId', 'gun01')
    engine_SetVar('obj.shot.curTarget', engine_GetHex('obj.demo_starbase'))
    engine_SetVar('obj.shot.mainFxLink', fx.fx_demo_shot.hex)
    engine_SetVar('obj.shot.defectFxLink', fx.fx_demo_mark.hex)
  )");
  // Steps the scene's updaters, the engine and then the game by the same 20 ms. The limit of 100
  // steps (2 seconds) keeps a shot that never lands from hanging the test.
  for (int i = 0; i < 100 && FindGameObjectSoft("obj.shot"); ++i) {
    int32_t steps = 0;
    GetUpdaterManager()->Update(20, &steps);
    TEngine->Tick(20);
    TEngine->SmartTransform(nullptr);
    Frame(20);
  }
  // A vanished shot alone could also have just expired; the mark searched for below is what proves
  // the hit.
  EXPECT_EQ(FindGameObjectSoft("obj.shot"), nullptr) << "the shot hit";
  FXDefectClass* mark = nullptr;
  if (const auto* children = station->GetBRU()->Children())
    for (TBaseRenderUnit* c : *children)
      if (auto* d = dynamic_cast<FXDefectClass*>(c)) mark = d;
  ASSERT_NE(mark, nullptr) << "a hit mark on the station";
  // The template's 1.5 times the station's factor of 4 gives 6.
  EXPECT_FLOAT_EQ(mark->GetSize(), 1.5f * 4) << "the mark's size times the station's factor";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
