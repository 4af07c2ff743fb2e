// Effects shown on objects through FX links, and what a destroyed ship leaves behind:
// delayed explosions and a wreck that drifts, explodes and goes. Time is the frames' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "game/DestroyFx.h"
#include "game/ObjectFx.h"
#include "game/Triggers.h"
#include "mission/Player.h"
#include "scene/FXBase.h"

namespace {

// Drives FX links, link lists and destroy lists in the demo world and checks which effect objects
// appear, on what, and when they go. A link gets its template name and object first, a frame lets
// its creation event run, and startFx then leaves the running effect readable through FxLink. The
// destroy cases reuse this set-up: firing OnDestroyed on a ship puts effect objects under "obj",
// which are found again by the object they were made for. Timing is counted in 20 ms frames, and
// failures are read from the boxes collected in sink_.
class ObjectFxLinksTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    LoadFXTemplates();
    // The same template under a name that needs quoting.
    LuaMachine->RunCommand("fx['it\\'s \"hot\"'] = fx.fx_demo_hit");
    ship_ = Ship("ship", "demo_ship");
    Frame(20);
    ASSERT_NE(ship_->GetBRU(), nullptr);
  }

  // The name and object are set before the frame because the creation event looks the template up;
  // a link filled in later would miss that. Needs ship_ to be set.
  TGameObjectFxLink* Link(const std::string& name, const std::string& templ, TBaseGameObject* parent) {
    auto* link = new TGameObjectFxLink(name, parent);
    link->Fx()->setValue(templ);
    link->ObjId()->setValue(ship_);
    Frame(20);  // its "onCreated"
    return link;
  }

  // Null when nothing is running, and also when the value is of another class.
  static TGameObjectFx* Running(TGameObjectFxLink* link) {
    return dynamic_cast<TGameObjectFx*>(link->FxLink()->getValue());
  }

  bool Reported(const std::string& part) {
    for (const auto& box : sink_.boxes)
      if (box.text.find(part) != std::string::npos) return true;
    return false;
  }

  TGameObject* ship_ = nullptr;
};

TEST_F(ObjectFxLinksTest, ALinkStartsOneEffectOnItsObjectAndStopsIt) {
  // An empty identifier would make the comparison below prove nothing, so the test stops here.
  const std::string templ = Lua("fx.fx_demo_hit.hex");
  ASSERT_NE(templ, "");
  // Both names refer to one Lua table, so both must give the same identifier. The second holds
  // both kinds of quote and a space, so it resolves only if the name is escaped on its way into
  // Lua.
  for (const char* name : {"fx_demo_hit", "it's \"hot\""}) {
    SCOPED_TRACE(name);
    TGameObjectFxLink* link = Link("glow", name, ship_->Svitch());
    EXPECT_EQ(ObjIdText(dynamic_cast<TIdentified*>(link->FxPointer()->getValue())), templ);

    link->startFx();
    TGameObjectFx* first = Running(link);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Parent(), link);
    EXPECT_EQ(first->Name(), "fx_" + ObjIdText(first));
    EXPECT_EQ(first->FxId()->value(), name);
    EXPECT_EQ(first->ObjId()->getValue(), ship_);
    Frame(20);
    EXPECT_NE(first->GetBRU(), nullptr) << "spawned when its creation ticks";
    EXPECT_EQ(first->HexId()->getValue(), static_cast<TEngineObject*>(ship_->GetBRU()));

    // Starting again replaces the effect.
    link->startFx();
    // Deleting only marks the object until the frame ends, so the old pointer can still be read
    // here. No frame may run between startFx and this check.
    EXPECT_TRUE(first->IsDeleted());
    TGameObjectFx* second = Running(link);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);

    link->stopFx();
    EXPECT_TRUE(second->IsDeleted());
    EXPECT_EQ(link->FxLink()->getValue(), nullptr);

    // A link that goes takes its running effect along.
    link->startFx();
    TGameObjectFx* third = Running(link);
    // The mark must reach the effect within this call; after the next frame neither link nor third
    // may be touched.
    link->Delete();
    EXPECT_TRUE(third->IsDeleted());
    Frame(20);
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(ObjectFxLinksTest, AMissingTemplateIsReportedByItsName) {
  // The frame inside Link is enough to raise the error; startFx is not needed.
  Link("glow", "no_such_fx", ship_->Svitch());
  EXPECT_TRUE(Reported("TGameObjectFxLink.onCreatedFunc error: (")) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
  EXPECT_TRUE(Reported("\"no_such_fx\""));
}

TEST_F(ObjectFxLinksTest, AnEffectWithNothingToShowOnGoesAtOnce) {
  // Its object gone: nothing spawns, and nothing would ever report an end.
  auto* fx = new TGameObjectFx("orphan_", FindGameObject("obj"));
  fx->MakeNameUnique();
  fx->FxId()->setValue("fx_demo_hit");
  // The identifier is kept instead of the pointer, since the object is freed by the end of the
  // frame and the lookup must not touch it.
  const uint32_t id = fx->ObjectId();
  Frame(20);  // its creation, and the end of the frame frees what was deleted
  EXPECT_EQ(FindById<TGameObjectFx>(id), nullptr);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(ObjectFxLinksTest, ALinkListSwitchesOnlyWithFullEffectsAndOnlyPlainLinks) {
  auto* list = new TGameObjectFxLinkList("shimmer", ship_);
  TGameObjectFxLink* a = Link("a", "fx_demo_hit", list);
  TGameObjectFxLink* b = Link("b", "fx_demo_hit", list);
  // One link loses its object and the other keeps it, so the list has to supply its own ship for
  // the first.
  a->ObjId()->setValue(nullptr);

  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '1')");
  list->enableAllFx();
  EXPECT_EQ(Running(a), nullptr);
  EXPECT_EQ(Running(b), nullptr);

  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '0')");
  list->enableAllFx();
  ASSERT_NE(Running(a), nullptr);
  EXPECT_EQ(a->ObjId()->getValue(), ship_) << "shown on the list's ship";
  ASSERT_NE(Running(b), nullptr);
  TGameObjectFx* shownA = Running(a);
  list->enableAllFx();
  EXPECT_EQ(Running(a), shownA) << "a running link is left alone";

  // Reduced effects block switching off as well as on: the running effect survives the first call
  // and goes only with the second.
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '1')");
  list->DisableAllFx();
  EXPECT_FALSE(shownA->IsDeleted());
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '0')");
  list->DisableAllFx();
  EXPECT_TRUE(shownA->IsDeleted());
  EXPECT_EQ(Running(b), nullptr);
  EXPECT_TRUE(sink_.boxes.empty());

  // Any subclass is refused: a destroy entry would place its effect elsewhere.
  new TDestroyFxLink("late", list);
  list->enableAllFx();
  // The boxes were empty just before, so this single one comes from the refused call.
  ASSERT_EQ(sink_.boxes.size(), 1u);
  const std::string& text = sink_.boxes[0].text;
  EXPECT_NE(text.find("TGameObjectFxLinkList.enableAllFx error: "), std::string::npos) << text;
  EXPECT_NE(text.find("\"shimmer\""), std::string::npos) << text;
  EXPECT_NE(text.find(list->GetFullName()), std::string::npos) << text;
  EXPECT_NE(text.find("TDestroyFxLink"), std::string::npos) << text;
  // This link was added before the refused entry and still did not start, so one bad entry stops
  // the whole list.
  EXPECT_EQ(Running(a), nullptr) << "nothing started";
}

TEST_F(ObjectFxLinksTest, AWreckEntryIsNoLinkToStart) {
  auto* link = new TDestroyFxAbandonedLink("wreck", ship_->Svitch());
  // No frame has run since the entry was made, so the one box expected comes from this call.
  link->startFx();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TDestroyFxAbandonedLink.startFx error: not use");
}

// --- destroyed ships ---

class DestroyFxTest : public ObjectFxLinksTest {
 protected:
  void SetUp() override {
    // The base set-up needs the Lua machine first; phCalls then starts empty for each test.
    // Arguments are joined with bars, so an empty last one shows as a trailing bar.
    ObjectFxLinksTest::SetUp();
    // The engine's order to drift the wreck, recorded.
    LuaMachine->RunCommand(R"(
      phCalls = {}
      function engine_PhCommand(...) table.insert(phCalls, table.concat(arg, '|')) end
    )");
  }

  // A ship of its own model entry whose destroy list is the Lua text `destroyFx`.
  TGameObject* Doomed(const std::string& name, const std::string& destroyFx) {
    // The entry is a shallow copy, so setting destroyFx leaves mesh.demo_ship as it was. The name
    // is pasted in as a Lua identifier and must be a valid one: "hulk" gives mesh.hulk_model.
    LuaMachine->RunCommand("local m = {} for k, v in pairs(mesh.demo_ship) do m[k] = v end m.destroyFx = " +
                           destroyFx + " mesh." + name + "_model = m");
    TGameObject* ship = Ship(name, name + "_model");
    Frame(20);
    return ship;
  }

  // The objects under "obj" of that class made for `of`.
  template <class T>
  std::vector<T*> MadeFor(TBaseGameObject* of) {
    std::vector<T*> out;
    for (TBaseGameObject* c : FindGameObject("obj")->Children()) {
      auto* fx = dynamic_cast<T*>(c);
      // Deleted objects stay among the children until they are freed, so they are skipped here.
      if (fx && !fx->IsDeleted() && fx->ObjId()->getValue() == of) out.push_back(fx);
    }
    return out;
  }

  // Frames of 20 ms (the clock the timers count) for `seconds`.
  void Run(float seconds) {
    // The small margin absorbs rounding in the summed steps, which could otherwise add a frame.
    // Run(0.06f) steps through 0, 0.02 and 0.04, so three frames; Run(0) runs none.
    for (float t = 0; t < seconds - 1e-4f; t += 0.02f) Frame(20);
  }
};

TEST_F(DestroyFxTest, AnExplosionShowsAfterItsDelayAndNotBefore) {
  struct Case {
    const char* delay;
    float before;  // seconds run with nothing shown yet
  };
  int n = 0;
  for (const Case c : {Case{"0", 0}, Case{"0.5", 0.48f}}) {
    SCOPED_TRACE(c.delay);
    const std::string name = "doomed" + std::to_string(++n);
    TGameObject* ship = Doomed(name, std::string("{ boom = { fx = 'fx_demo_hit', helperId = '', time = ") + c.delay +
                                         " } }");
    ASSERT_NE(ship->GetBRU(), nullptr);
    // The effect object is made within this call, and only its showing waits for the delay.
    ship->OnDestroyed()->Event();
    auto made = MadeFor<TGameObjectDestroyFx>(ship);
    ASSERT_EQ(made.size(), 1u);
    TGameObjectDestroyFx* fx = made[0];
    EXPECT_EQ(fx->Name().rfind("dFx_", 0), 0u) << fx->Name();
    EXPECT_EQ(fx->GetBRU(), nullptr) << "not at once";
    // For the 0.5 s delay this is 24 frames, ending at 0.48 s; the two frames below reach 0.52 s.
    // For a zero delay nothing runs here.
    Run(c.before);
    EXPECT_EQ(fx->GetBRU(), nullptr);
    Frame(20);
    Frame(20);
    EXPECT_NE(fx->GetBRU(), nullptr) << "shown on the timer's tick at the end of the delay";
    EXPECT_EQ(fx->HexId()->getValue(), static_cast<TEngineObject*>(ship->GetBRU()));
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(DestroyFxTest, AWreckIsPlacedWhereTheShipIsDriftsExplodesOnceAndGoes) {
  // The wreck uses this mesh, so this list is what plays when the wreck itself ends.
  LuaMachine->RunCommand(
      "mesh.demo_container.destroyFx = { boom = { fx = 'fx_demo_hit', helperId = '', time = 0.3 } }");
  TGameObject* ship = Doomed("hulk", "{ wreck = { mesh = 'demo_container', time = 0.2, lifetime = 1 } }");
  ASSERT_NE(ship->GetBRU(), nullptr);
  ship->GetBRU()->SetPosition({120, -40, 75});
  ship->GetBRU()->SmartTransform(nullptr);
  ship->OnDestroyed()->Event();
  auto wrecks = MadeFor<TAbandonedDestroyFx>(ship);
  ASSERT_EQ(wrecks.size(), 1u);
  TAbandonedDestroyFx* wreck = wrecks[0];
  // Taken while the wreck exists, because the last lookup happens after it is freed.
  const std::string path = wreck->GetPath();
  // Eight frames end at 0.16 s, short of the 0.2 s delay; the three after the move end at 0.22 s.
  Run(0.16f);
  EXPECT_EQ(wreck->GetBRU(), nullptr) << "not placed before its delay";
  // The ship moves on before the wreck shows: the wreck is where the ship is then.
  ship->GetBRU()->SetPosition({150, -40, 75});
  ship->GetBRU()->SmartTransform(nullptr);
  Run(0.06f);
  ASSERT_NE(wreck->GetBRU(), nullptr);
  // Elements _41 to _43 of a Direct3D matrix hold the translation. An x of 150 and not 120 shows
  // that the ship's later position was used.
  const D3DMATRIX& at = wreck->GetBRU()->GetWorldMatrix();
  EXPECT_NEAR(at._41, 150, 1.0f);
  EXPECT_NEAR(at._42, -40, 1.0f);
  EXPECT_NEAR(at._43, 75, 1.0f);
  EXPECT_EQ(Lua("phCalls[1]"), path + "|startFluctuation|");
  EXPECT_EQ(Lua("#phCalls"), "1");

  // This ends at 1.12 s, before the delay plus lifetime of 1.2 s; the next 0.14 s ends at 1.26 s,
  // past it.
  Run(0.9f);
  EXPECT_TRUE(MadeFor<TGameObjectDestroyFx>(wreck).empty()) << "still drifting";
  Run(0.14f);
  EXPECT_EQ(wreck->IsDeletedFlag()->value(), 1);
  EXPECT_EQ(MadeFor<TGameObjectDestroyFx>(wreck).size(), 1u) << "its own destroy list, played for it";
  wreck->OnDestroyed()->Event();
  EXPECT_EQ(MadeFor<TGameObjectDestroyFx>(wreck).size(), 1u) << "played once";
  // Marked as deleted but still in the tree, because its own explosion has 0.3 s to wait. The last
  // run ends at 1.66 s, past 1.2 + 0.3.
  EXPECT_NE(FindGameObjectSoft(path), nullptr);
  Run(0.4f);
  EXPECT_EQ(FindGameObjectSoft(path), nullptr) << "gone after its own explosion's delay";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(DestroyFxTest, AWreckWhoseShipHasGoneIsPlacedWhereTheShipWasDestroyed) {
  TGameObject* ship = Doomed("ghost", "{ wreck = { mesh = 'demo_container', time = 0.2, lifetime = 5 } }");
  ASSERT_NE(ship->GetBRU(), nullptr);
  ship->GetBRU()->SetPosition({-60, 30, 10});
  ship->GetBRU()->SmartTransform(nullptr);
  ship->OnDestroyed()->Event();
  // Looked up before the ship is deleted, since the match is made on the ship's pointer.
  auto wrecks = MadeFor<TAbandonedDestroyFx>(ship);
  ASSERT_EQ(wrecks.size(), 1u);
  TAbandonedDestroyFx* wreck = wrecks[0];
  // The ship goes before the 0.2 s delay ends, so the position has to come from the moment of
  // destruction. The 5 s lifetime keeps the wreck in place for the checks.
  ship->Delete();
  Run(0.3f);
  ASSERT_NE(wreck->GetBRU(), nullptr);
  const D3DMATRIX& at = wreck->GetBRU()->GetWorldMatrix();
  EXPECT_NEAR(at._41, -60, 1.0f);
  EXPECT_NEAR(at._42, 30, 1.0f);
  EXPECT_NEAR(at._43, 10, 1.0f);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(DestroyFxTest, ACollisionOfThePlayersShipShowsTheMeshsEffectsAtTheContact) {
  LuaMachine->RunCommand("local m = {} for k, v in pairs(mesh.demo_ship) do m[k] = v end "
                         "m.collisionFx = { sparks = { fx = 'fx_demo_hit', helperId = '', time = 0 } } "
                         "mesh.bumper_model = m");
  TGameObject* ship = Ship("bumper", "bumper_model");
  TGameObject* other = Ship("other", "demo_ship");
  Frame(20);
  Frame(20);  // the mesh entry's links resolve their templates
  ASSERT_NE(ship->GetBRU(), nullptr);
  PlayerObj->Ship()->setValue(ship);
  // The other ship is set as event data first, so the handler has it when the event fires.
  auto collide = [&] {
    ship->OnCollision()->SetEventData(other);
    ship->OnCollision()->Event();
  };
  auto made = [&] {
    std::vector<TGameObjectFx*> out;
    for (TBaseGameObject* c : FindGameObject("obj")->Children())
      if (auto* fx = dynamic_cast<TGameObjectFx*>(c); fx && !fx->IsDeleted() && c->Name().rfind("collisionFx_", 0) == 0)
        out.push_back(fx);
    return out;
  };
  collide();
  auto shown = made();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(ObjIdText(dynamic_cast<TIdentified*>(shown[0]->FxLink()->getValue())), Lua("fx.fx_demo_hit.hex"));
  // No frame has run since the collision, so this effect does not wait for a tick as the delayed
  // explosions do.
  EXPECT_NE(shown[0]->GetBRU(), nullptr) << "spawned at once";
  for (TBaseGameObject* c : FindGameObject("obj")->Children()) {
    // A deleted trigger may still be listed until the frame ends, so the mark is checked, not its
    // absence.
    if (dynamic_cast<TGameDinamicTrigger*>(c)) {
      EXPECT_TRUE(c->IsDeleted()) << "the contact's trigger is gone";
    }
  }
  EXPECT_TRUE(sink_.boxes.empty());

  // Reduced effects: nothing shown.
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '1')");
  collide();
  // The one counted is still the first collision's effect; no frame has run to end it.
  EXPECT_EQ(made().size(), 1u);
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '0')");

  // Anything but a destroy-effect entry in the list is refused by name.
  new TGameObjectFxLink("odd", ship->Mesh()->getValue()->findChild("collisionFx"));
  collide();
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_NE(sink_.boxes.back().text.find("collisionFx"), std::string::npos) << sink_.boxes.back().text;
  EXPECT_NE(sink_.boxes.back().text.find("TGameObjectFxLink"), std::string::npos) << sink_.boxes.back().text;
  // Clears the player's reference so that it does not outlast this test's ship.
  PlayerObj->Ship()->setValue(nullptr);
}

}  // namespace
