/*
 * Exercises the value nodes of the object tree: bounded floats that tick, links by name and by
 * identifier, the invisibility flag, the parameter table and stored procedures. Each test hangs
 * nodes under a global list of a fresh GameTest world and moves time with Frame, whose fixed list
 * order decides what is visible after one step. Checks made before a Frame show what acts at once,
 * those after it what waits for a tick. Reported errors end up in sink_.boxes, so an empty list
 * there means that nothing was refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GameFixture.h"
#include "core/Conversions.h"
#include "game/GameParams.h"
#include "platform/win/text.h"

TEST_F(GameTest, ATickingParamStopsAtItsLowerBound) {
  auto* p = new TGameObjectParam("durability", GameObjectsList);
  p->Cur()->setValue(10);
  // Speed is per second and Frame counts milliseconds: 100 frames of 30 at -4 take 12 from 10, so
  // without a bound the value would be -2.
  p->Speed()->setValue(-4);
  p->OnTick()->Activate();
  for (int i = 0; i < 100; ++i) Frame(30);  // 3 s
  EXPECT_FLOAT_EQ(p->Cur()->value(), 0);

  // With "min" set, that is the bound.
  p->Min()->setValue(-1);
  // The speed is still -4, so a full second from 0 would reach -4 if -1 did not hold it.
  Frame(1000);
  EXPECT_FLOAT_EQ(p->Cur()->value(), -1);
  // Paused: no tick.
  p->Speed()->setValue(5);
  // A pause leaves out TickedObjects alone; the other frame lists still run.
  Frame(1000, true);
  EXPECT_FLOAT_EQ(p->Cur()->value(), -1);
}

TEST_F(GameTest, AMaxBelowCurTakesEffectAtTheNextSet) {
  auto* p = new TGameObjectParam("shield", GameObjectsList);
  p->Cur()->setValue(80);
  p->Max()->setValue(50);
  EXPECT_FLOAT_EQ(p->Cur()->value(), 80);
  // No speed is set, yet one tick is enough to bring 80 down to 50.
  p->OnTick()->Activate();
  Frame(16);
  EXPECT_FLOAT_EQ(p->Cur()->value(), 50);
}

TEST_F(GameTest, FloatTextsReadBackUnchanged) {
  auto* f = new TGameObjectSubParam("f", GameObjectsList);
  for (float v : {0.1f, -3.25e-7f, 123456.7f, 1e30f}) {
    f->setValue(v);
    const std::string text = f->stringValue();
    // The text has a fixed width of 23 characters, whatever the sign and size of the number.
    EXPECT_EQ(text.size(), 23u) << text;
    // Zeroing in between makes sure the value compared below comes from the text.
    f->setValue(0);
    f->stringUpdate(text);
    EXPECT_EQ(f->value(), v) << text;
  }
  EXPECT_TRUE(sink_.boxes.empty());
  // A decimal comma is refused with one report.
  f->stringUpdate("1,5");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find(W1251("TGameObjectSubParam.stringUpdate error: инициализация обьекта ->f->obj->_G")),
            std::string::npos);
}

TEST_F(GameTest, ALinkToANameMadeLaterResolvesAtTheNextLinkedTick) {
  auto* owner = new TBaseGameObjectList("owner", SpaceObjList);
  auto* link = new TGameObjectLink("target", owner);
  // The name is unknown so far: the link keeps it and stays null without a report.
  link->stringUpdate("ship2");
  EXPECT_EQ(link->getValue(), nullptr);
  auto* ship2 = new TBaseGameObjectList("ship2", GameObjectsList);
  Frame(16);
  EXPECT_EQ(link->getValue(), ship2);
  EXPECT_EQ(link->stringValue(), "ship2");
  EXPECT_TRUE(sink_.boxes.empty());

  // A name present now links at once; the empty name unlinks.
  auto* ship3 = new TBaseGameObjectList("ship3", GameObjectsList);
  link->stringUpdate("ship3");
  EXPECT_EQ(link->getValue(), ship3);
  link->stringUpdate("");
  EXPECT_EQ(link->getValue(), nullptr);

  // Deleting the target clears the link.
  link->stringUpdate("ship2");
  ship2->Delete();
  // The link empties within Delete itself, before the frame that frees ship2.
  EXPECT_EQ(link->getValue(), nullptr);
  EXPECT_EQ(link->stringValue(), "");
  Frame(16);

  // Still missing at the next tick: the lookup is fatal.
  link->stringUpdate("never");
  Frame(16);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, W1251("TBaseGameObject.Get error: в элементе ->obj->_G не найден элемент never"));
  // A failed lookup also ends the waiting; a link still active would look the name up again at
  // later ticks.
  EXPECT_FALSE(link->Linker()->OnLink()->IsActive());
}

TEST_F(GameTest, ADelayedLinkAlwaysWaitsForTheLinkedTick) {
  auto* link = new TGameObjectDelayedLinkParam("d", SpaceObjList);
  link->SetTable(GameObjectsList);
  auto* ship = new TBaseGameObject("s", GameObjectsList);
  link->stringUpdate("s");
  // The object already exists, yet the link stays null until LinkedObjects ticks.
  EXPECT_EQ(link->getValue(), nullptr);
  Frame(16);
  EXPECT_EQ(link->getValue(), ship);

  auto* noTable = new TGameObjectLinkParam("n", SpaceObjList);
  // Without a table there is nowhere to look, so the report comes at once and needs no frame.
  noTable->stringUpdate("s");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text,
            W1251("TGameObjectLinkParam.stringUpdate error: в ссылке ->n->spaceobj->_G не указана ассоциативная таблица"));
}

TEST_F(GameTest, FreeLinksNameObjectsByLiveIdentifier) {
  auto* link = new TGameObjectFreeLink("objId", SpaceObjList);
  auto* ship = new TBaseGameObject("s", GameObjectsList);
  EXPECT_EQ(link->stringValue(), "0");
  link->stringUpdate(ObjIdText(ship));
  EXPECT_EQ(link->getValue(), ship);
  ship->Delete();
  EXPECT_EQ(link->stringValue(), "0");
  Frame(16);  // freed

  // "0" is the text of an empty link, so reading it back unlinks without a report.
  link->stringUpdate("0");
  EXPECT_EQ(link->getValue(), nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
  // An identifier that names no live object is reported, never taken for an object.
  link->stringUpdate("2000000000");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(link->getValue(), nullptr);
}

TEST_F(GameTest, InvisibilityTakesOnlyZeroOrOne) {
  auto* inv = new TGameObjectInvisibilityParam("invisibility", GameObjectsList);
  inv->setValue(1);
  EXPECT_EQ(inv->IsInvisible(), 1);
  EXPECT_TRUE(inv->CheckState());
  // CheckState reports a change once: the first call uses it up and the second returns false.
  EXPECT_FALSE(inv->CheckState());
  inv->findChild("detected")->stringUpdate("1");
  // Being detected overrides the stored 1, so the text reads 0.
  EXPECT_EQ(inv->stringValue(), "0");
  inv->setValue(2);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text,
            "TGameObjectInvisibilityParam.setValue error:(_value<>1) and (_value<>0) ->invisibility->obj->_G");
}

TEST_F(GameTest, ParamsTableTicksOnlyWhatSetupTicksSwitchesOn) {
  auto* params = new TGameObjectParams("param", GameObjectsList);
  EXPECT_EQ(params->Count(), 13);
  for (const char* n : {"durability", "sensibility"}) {
    params->Param(n)->Speed()->setValue(1000);
    params->Param(n)->Cur()->setValue(0);
  }
  // Both speeds are set, but no parameter is ticking yet, so this second changes nothing.
  Frame(1000);
  EXPECT_FLOAT_EQ(params->Param("durability")->Cur()->value(), 0);
  params->SetupTicks();
  Frame(1000);
  EXPECT_FLOAT_EQ(params->Param("durability")->Cur()->value(), 1000);
  // The same speed as durability, but SetupTicks leaves this one off, so it stays at 0.
  EXPECT_FLOAT_EQ(params->Param("sensibility")->Cur()->value(), 0);
  EXPECT_TRUE(params->Param("temperature")->OnTick()->IsActive());
  EXPECT_FALSE(params->Param("capacity")->OnTick()->IsActive());
}

TEST_F(GameTest, MethodValuesRunTheirProcedure) {
  auto* m = new TGameObjectMethodParam("go", GameObjectsList);
  int calls = 0;
  m->setValue([](void* d) { ++*static_cast<int*>(d); }, &calls);
  // The procedure receives the pointer stored with it, &calls, and not the nullptr given to
  // Execute.
  m->Execute(nullptr);
  EXPECT_EQ(calls, 1);
  auto* unset = new TGameObjectMethodParam("none", GameObjectsList);
  unset->Execute(nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text,
            W1251("TGameObjectMethodParam.Execute error: обьекту ->none->obj->_G не назначена исполняеммая процедура"));
}
