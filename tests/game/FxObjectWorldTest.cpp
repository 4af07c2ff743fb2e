// An FX object in the demo world: it spawns its template on the unit of the object it
// shows on, and goes when the spawned effect has played out.
#include <gtest/gtest.h>

#include "DemoWorldFixture.h"
#include "game/ObjectFx.h"
#include "scene/FXBase.h"
#include "scene/UpdaterManager.h"

namespace {

TEST_F(DemoWorldTest, AnFxObjectShowsItsTemplateOnItsObjectAndGoesWhenItEnds) {
  LoadFXTemplates();
  TGameObject* ship = Ship("ship", "demo_ship");
  Frame(20);
  ASSERT_NE(ship->GetBRU(), nullptr);
  struct Case {
    const char* what;
    bool byName;  // the template by its name in the table fx, else by handle
  };
  for (const Case c : {Case{"by name", true}, Case{"by handle", false}}) {
    SCOPED_TRACE(c.what);
    auto* fx = new TGameObjectFx("sfx_", FindGameObject("obj"));
    fx->MakeNameUnique();
    const std::string path = "obj." + fx->Name();
    if (c.byName)
      fx->FxId()->setValue("fx_demo_hit");
    else
      LuaMachine->RunCommand("engine_SetVar('" + path + ".fxLink', fx.fx_demo_hit.hex)");
    fx->ObjId()->setValue(ship);
    Frame(20);  // its "onCreated"
    EXPECT_EQ(fx->HexId()->getValue(), static_cast<TEngineObject*>(ship->GetBRU()));
    ASSERT_NE(fx->GetBRU(), nullptr) << "the spawned burst is its unit";
    EXPECT_NE(fx->GetBRU(), ship->GetBRU());
    for (int i = 0; i < 100 && FindGameObjectSoft(path); ++i) {
      int32_t steps = 0;
      GetUpdaterManager()->Update(20, &steps);
      TEngine->MakeTicks(20);
      TEngine->SmartTransform(nullptr);
      // The frame's end discards the units that ended.
      TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
      EODestroyManager().Process();
      Frame(20);
    }
    EXPECT_EQ(FindGameObjectSoft(path), nullptr) << "gone with its effect";
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
