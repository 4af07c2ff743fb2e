// The camera globals scripts drive the game camera with.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "core/ObjectIds.h"
#include "lua/LuaFixture.h"
#include "physics/CameraClass.h"
#include "physics/GameCamera.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Drives a camera owned by the test through the Lua camera globals, then checks the values read
// back, the camera's own state and the message boxes. The globals reach the camera through the
// GameCamera pointer, so SetUp points it at the fixture's camera and TearDown puts the former one
// back. Bad arguments are expected to raise a box with a fixed text, and good ones to raise none.
class CameraGlobalsTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // Kept so that the global does not go on pointing at game_ once the fixture is gone.
    saved_ = GameCamera;
    GameCamera = &game_;
    game_.CreateCamera();
  }
  void TearDown() override {
    GameCamera = saved_;
    LuaTest::TearDown();
  }
  std::string LastBox() { return sink_.boxes.empty() ? std::string("(none)") : sink_.boxes.back().text; }

  RecordingSink sink_;
  TGameCamera game_;
  TGameCamera* saved_ = nullptr;
};

TEST_F(CameraGlobalsTest, ThePositionReadsBackAsWholeNumbersWithHalvesToEven) {
  LuaMachine->RunCommand("engine_CameraSetPos(10.4, -3.6, 0)");
  // Both getters are read after one engine_CameraSetPos and must agree: 10.4 gives 10 and -3.6
  // gives -4.
  LuaMachine->RunCommand("px, py, pz = engine_CameraGetPos() d, e, f = engine_CameraGetOri()");
  EXPECT_EQ(script_GetVar("px .. ' ' .. py .. ' ' .. pz"), "10 -4 0");
  EXPECT_EQ(script_GetVar("d .. ' ' .. e .. ' ' .. f"), "10 -4 0");
  // Setting through the other global changes what engine_CameraGetPos returns. The halves go to
  // the even neighbour, 2.5 to 2 and 3.5 to 4, and -0.4 reads as a plain 0.
  LuaMachine->RunCommand("engine_CameraSetOri(2.5, 3.5, -0.4)");
  LuaMachine->RunCommand("px, py, pz = engine_CameraGetPos()");
  EXPECT_EQ(script_GetVar("px .. ' ' .. py .. ' ' .. pz"), "2 4 0");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(CameraGlobalsTest, CameraOnObjReadsTheNamedObjectsUnitWithoutRunningItsName) {
  TBaseRenderUnit* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  unit->SetRadius(20);
  // A name that, spliced into Lua text, would end the string and run code.
  const std::string name = "x\"] os.exit(3) --']";
  LuaMachine->RunCommand("obj = {}");
  // Builds obj[name] = { hex = id } on the stack, so that the name is never parsed as Lua source.
  // lua_settable takes the name and the new table off, and the pop then removes obj.
  lua_getglobal(L, "obj");
  lua_pushlstring(L, name.data(), name.size());
  lua_newtable(L);
  const std::string id = ObjIdText(unit);
  lua_pushlstring(L, id.data(), id.size());
  lua_setfield(L, -2, "hex");
  lua_settable(L, -3);
  lua_pop(L, 1);
  lua_getglobal(L, "engine_CameraOnObj");
  lua_pushlstring(L, name.data(), name.size());
  // Called directly for the same reason: a command text would have to contain the name.
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
  EXPECT_FLOAT_EQ(game_.GetCamera()->GetMaxDist(), 180.0f) << "the camera is on the unit";
  ASSERT_EQ(game_.GetCamera()->ObjsBRUList().size(), 1u);
  // A name with no object: reported, and the game goes on.
  LuaMachine->RunCommand("engine_CameraOnObj('nobody')");
  EXPECT_EQ(LastBox(), "engine_CameraOnObj exeption error");
  EXPECT_EQ(lua_gettop(L), 0);
  // Freed while the camera still watches it, to check that the camera's list drops the unit.
  unit->Free();
  EXPECT_TRUE(game_.GetCamera()->ObjsBRUList().empty()) << "a freed unit is no longer watched";
}

TEST_F(CameraGlobalsTest, CountsAndEmptyArgumentsAreChecked) {
  // Each call is paired with the exact box text, including its spelling, so a changed message
  // fails here.
  const std::pair<const char*, const char*> cases[] = {
      {"engine_CameraSetFOV('')", "engine_CameraSetFOV: _fov = 0"},
      {"engine_CameraSetFOV()", "engine_CameraSetFOV: NumElements<>1"},
      {"engine_SetCameraZoom(1, 2)", "engine_SetCameraZOOM: NumElements<>1"},
      {"engine_CameraSetHelperFromName('')", "engine_CameraSetHelperFromName: helpername = '"},
      {"engine_SetCameraAlign(1)", "engine_SetCameraAlign: NumElements<>4"},
      {"engine_CameraSetFreeLookMode(1)", "engine_CameraSetFreeLookMode: NumElements<>0"},
  };
  for (const auto& [call, box] : cases) {
    sink_.boxes.clear();
    LuaMachine->RunCommand(call);
    EXPECT_EQ(LastBox(), box) << call;
  }
  sink_.boxes.clear();
  // An empty middle argument is accepted without a box by engine_CameraSetFreeLookModeVelocity,
  // although engine_CameraSetFOV rejects an empty one.
  LuaMachine->RunCommand("engine_CameraSetFOV(50) engine_CameraSetFreeLookMode() "
                         "engine_CameraSetFreeLookModeVelocity(1, '', 3) engine_CameraSetHelperFromName('cam_x')");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
  EXPECT_FLOAT_EQ(game_.GetFOV(), 50.0f);
  EXPECT_TRUE(game_.GetCamera()->HasFlag(CAM_FREE_LOOK));
  EXPECT_EQ(game_.GetCamera()->GetHelperName(), "cam_x");
}

}  // namespace
