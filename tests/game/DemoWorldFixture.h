#pragma once
// The demo's world on the shared test device: its start script, its planet system (ships are
// built under an environment) and the staged demo models, with world objects made by name.
#include <filesystem>
#include <string>

#include "GameFixture.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "game/Bullet.h"
#include "game/Env.h"
#include "game/Rocket.h"
#include "game/GameObject.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RenderTestSupport.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/UpdaterManager.h"

class DemoWorldTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    d3dd = rendertest::SharedDevice::Get();
    ASSERT_NE(d3dd, nullptr);
    RE_ForgetDeviceObjects();
    savedData_ = DataPath;
    // The demo models are staged with the build; the demo start script defines the mesh
    // table and the helpers the engine calls.
    DataPath = std::string(VANTREL_BIN_DIR) + "/data/";
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/main.lua") + ")");
    savedDir_ = std::filesystem::current_path();
    std::filesystem::current_path(VANTREL_BIN_DIR);
    LuaMachine->RunCommand("engine_CreatePlanetSystem('data/Env/demo_env.cm')");
  }
  // One frame of the world as the game loop runs it: effects, the engine and its flight,
  // the render units' ticks and transforms, then the game lists.
  void StepWorld(float ms) {
    int32_t steps = 0;
    GetUpdaterManager()->Update(ms, &steps);
    TEngine->Tick(ms);
    Env().TickPhys(ms);
    TEngine->MakeTicks(ms);
    TEngine->SmartTransform(nullptr);
    Frame(ms);
  }
  // Shots still flying go back to their pools before the world goes: their effects live
  // in the shared updaters, which outlive the world.
  void ReturnFlyingShots() {
    for (uint32_t id = 1; id < 400000; ++id)
      if (auto* p = FindById<TBaseGameSceneObject>(id);
          p && !p->IsDeleted() && (dynamic_cast<TGameObjectBullet*>(p) || dynamic_cast<TGameObjectRocket*>(p)))
        p->Delete();
    Frame(0);
  }
  void TearDown() override {
    TEngine->Free();
    TEngine = nullptr;
    EODestroyManager().Process();
    DataPath = savedData_;
    std::filesystem::current_path(savedDir_);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    GameTest::TearDown();
  }
  // A world object "obj.<name>" with that space model (none when empty), placed at the
  // system's helper `at` (none when empty).
  TGameObject* Ship(const std::string& name, const std::string& model, const std::string& at = "start") {
    LuaMachine->RunCommand("engine_AddVar('obj', '" + name + "', 'TGameObject')");
    if (!model.empty()) LuaMachine->RunCommand("engine_SetVar('obj." + name + ".spacemodel', '" + model + "')");
    if (!at.empty()) LuaMachine->RunCommand("engine_SetVar('obj." + name + ".max_name', '" + at + "')");
    return dynamic_cast<TGameObject*>(FindGameObjectSoft("obj." + name));
  }

 private:
  std::string savedData_;
  std::filesystem::path savedDir_;
};
