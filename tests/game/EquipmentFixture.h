#pragma once
// Ships and items placed by hand for the equipment tests: render units at chosen points,
// an item in "items" whose "parentShip" is a ship, and a Lua spy in place of the physics
// command and the HUD's mine marker, recording each call's arguments as they came.
#include <string>
#include <vector>

#include "GameFixture.h"
#include "game/Fractions.h"
#include "game/GameMesh.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/Item.h"
#include "game/ObjManagers.h"
#include "scene/BaseRenderUnit.h"

class EquipmentTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ObjManagersManager()->createStandartManagers();
    for (const char* m : {"general_missile", "demo_mine"}) new TGameMesh(m, FindGameObject("mesh"));
    LuaMachine->RunCommand(
        "phcalls = {} engine_PhCommand = function(...) table.insert(phcalls, table.concat(arg, '|')) end "
        "marked = {} iActiveHelpers = { i_AddMineAHHers = function(h) table.insert(marked, h) end }");
  }
  void TearDown() override {
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }
  TBaseRenderUnit* Unit(D3DVECTOR at, float radius) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    Move(u, at);
    u->SetRadius(radius);
    units_.push_back(u);
    return u;
  }
  static void Move(TBaseRenderUnit* u, D3DVECTOR at) {
    u->SetPosition(at);
    u->SmartTransform(nullptr);
  }
  // A ship (radius 10) at x on the x axis; `soClass` 2 is a ship.
  TGameObject* Ship(const std::string& name, float x = 0, int soClass = 2) {
    auto* o = new TGameObject(name, GameObjectsList);
    o->SOClass()->setValue(soClass);
    o->SetBRUHex(Unit({x, 0, 0}, 10));
    o->Params()->Param("defencefactor")->Cur()->setValue(100);
    o->Params()->Param("damagefactor")->Cur()->setValue(100);
    return o;
  }
  static TGameObjectParam* P(TGameObject* ship, const char* name) { return ship->Params()->Param(name); }
  static void Set(TGameObjectParam* p, float cur, float max, float speed = 0) {
    p->Max()->setValue(max);
    p->Cur()->setValue(cur);
    p->Speed()->setValue(speed);
  }
  // An item in "items" on `ship` (none: on no ship), charged; enabling it (once its effects
  // are in) lets them tick.
  TGameItem* Item(const std::string& name, TGameObject* ship, float charge = 10) {
    auto* item = new TGameItem(name, ItemsList);
    item->ParentShip()->setValue(ship);
    item->Charge()->Max()->setValue(100);
    item->Charge()->Cur()->setValue(charge);
    item->Mesh()->setValue("demo_gun");
    return item;
  }
  void Fractions(const std::vector<std::string>& names) {
    for (const std::string& f : names) new TFraction(f, FractionsList);
  }
  void Attitude(const std::string& from, const std::string& to, float value) {
    auto* entry = dynamic_cast<TGameObjectSubParam*>(FindGameObject("fractions." + from + ".attitudes." + to));
    ASSERT_NE(entry, nullptr);
    entry->setValue(value);
  }
  std::vector<std::string> LuaList(const std::string& table) {
    std::vector<std::string> out;
    const int n = std::stoi(Lua("table.getn(" + table + ")"));
    for (int i = 1; i <= n; ++i) out.push_back(Lua(table + "[" + std::to_string(i) + "]"));
    LuaMachine->RunCommand(table + " = {}");
    return out;
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  std::vector<TBaseRenderUnit*> units_;
};
