// Items mounted into the slots of a ship placed in the demo world: the render unit built
// from the gun model hangs under the slot's helper, the ship's power and capacity follow
// what is mounted, and the slot list starts and ends the use of what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/RenderTestSupport.h"
#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "game/GameParams.h"
#include "game/Item.h"
#include "game/ObjectEffects.h"
#include "game/Slots.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/text.h"
#include "scene/Cannon.h"
#include "scene/TurretClass.h"

namespace {

class ItemMountTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    // Gun models over the generated test turret model: the type is what the slot checks.
    // Reduced effects: the ships get no lamps, whose sprite renderers the engine root
    // does not free at its end.
    LuaMachine->RunCommand(R"(
      engine_SetVar('ini.poorfx', '1')
      gunmodel.test_turret.type = 'gun'
      engine_AddVar('obj', 'ship', 'TGameObject')
      engine_SetVar('obj.ship.spacemodel', 'demo_ship')
      engine_SetVar('obj.ship.max_name', 'start')
      engine_SetVar('obj.ship.param.power.max', '100')
      engine_SetVar('obj.ship.param.power', '50')
      engine_SetVar('obj.ship.param.capacity.max', '100')
      engine_SetVar('obj.ship.param.capacity', '20')
    )");
    Frame(20);
    ship_ = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.ship"));
    ASSERT_NE(ship_, nullptr);
    ASSERT_NE(ship_->GetBRU(), nullptr);
  }

  // A gun item of class 1 on the test model, taking 10 power and adding 3 capacity.
  TGameItem* Item(const std::string& name, int weaponType = 0) {
    LuaMachine->RunCommand("engine_AddVar('items', '" + name + "', 'TGameItem')");
    LuaMachine->RunCommand("engine_SetVar('items." + name + ".mesh', 'test_turret')");
    LuaMachine->RunCommand("engine_SetVar('items." + name + ".class', '1')");
    LuaMachine->RunCommand("engine_SetVar('items." + name + ".weaponType', '" + std::to_string(weaponType) + "')");
    LuaMachine->RunCommand("engine_SetVar('items." + name + ".energyTake', '10')");
    LuaMachine->RunCommand("engine_SetVar('items." + name + ".mass', '3')");
    return dynamic_cast<TGameItem*>(FindGameObjectSoft("items." + name));
  }
  // A slot of type "gun" for class 1 at `helper` in the slot list at `list`.
  TGameSlot* Slot(const std::string& list, const std::string& name, const std::string& helper) {
    LuaMachine->RunCommand("engine_AddVar('" + list + "', '" + name + "')");
    LuaMachine->RunCommand("engine_SetVar('" + list + "." + name + ".helper', '" + helper + "')");
    LuaMachine->RunCommand("engine_SetVar('" + list + "." + name + ".class', 'gun')");
    LuaMachine->RunCommand("engine_SetVar('" + list + "." + name + ".itemType', '1')");
    return dynamic_cast<TGameSlot*>(FindGameObjectSoft(list + "." + name));
  }
  // Links `item` ("" empties it) at `link` and lets the link resolve.
  void Put(const std::string& link, const std::string& item) {
    LuaMachine->RunCommand("engine_SetVar('" + link + "', '" + item + "')");
    Frame(20);
  }
  float Power() { return ship_->Params()->Param("power")->Cur()->value(); }
  float Capacity() { return ship_->Params()->Param("capacity")->Cur()->value(); }
  static TBaseRenderUnit* SlotUnit(TGameSlot* slot) {
    return dynamic_cast<TBaseRenderUnit*>(slot->HelperHex()->getValue());
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : sink_.boxes) texts.push_back(box.text);
    return texts;
  }
  bool Reported(const std::string& part) {
    for (const auto& box : sink_.boxes)
      if (box.text.find(part) != std::string::npos) return true;
    return false;
  }

  TGameObject* ship_ = nullptr;
};

// The fitting rules, one row a case: slot type, gun model type, slot item and weapon
// types against the item's class 1 and weapon type 0.
TEST_F(ItemMountTest, AnItemMountsOnlyWhereItsClassWeaponTypeAndModelTypeFit) {
  struct Case {
    const char* slotClass;
    const char* modelType;
    int itemType;
    int weaponType;
    bool mounted;
    const char* report;  // part of the fatal text, or ""
  };
  const Case cases[] = {
      {"gun", "gun", 1, 0, true, ""},
      {"doubleGun", "ray", 1, 0, true, ""},
      {"doubleGun", "turret", 1, 0, true, ""},
      {"turret", "turret", 1, 0, true, ""},
      {"gun", "ray", 1, 0, false, " slotItemType(gun)<> gunModelType(ray) "},
      {"ray", "doubleGun", 1, 0, false, " slotItemType(ray)<> gunModelType(doubleGun) "},
      {"gun", "gun", 2, 0, false, "TGameItem.onInSlotFunc error :_slot.itemType.value(2)in "},
      {"gun", "gun", 1, 1, false, "TGameItem.onInSlotFunc error :_slot.weaponType.value(1)in "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slotClass) + " slot, " + c.modelType + " model");
    sink_.boxes.clear();
    const std::string slotName = "s" + std::to_string(++n);
    LuaMachine->RunCommand(std::string("gunmodel.test_turret.type = '") + c.modelType + "'");
    TGameItem* item = Item("it" + std::to_string(n));
    TGameSlot* slot = Slot("obj.ship.slots", slotName, "slot_left");
    slot->Class()->setValue(c.slotClass);
    slot->ItemType()->setValue(c.itemType);
    slot->WeaponType()->setValue(c.weaponType);
    Put("obj.ship.slots." + slotName + ".item", item->Name());
    ASSERT_NE(item->GetBRU(), nullptr) << "built on its way into the slot";
    const bool isTurret = std::string(c.modelType) == "turret";
    EXPECT_EQ(dynamic_cast<TurretClass*>(item->GetBRU()) != nullptr, isTurret);
    EXPECT_EQ(dynamic_cast<CannonClass*>(item->GetBRU()) != nullptr, !isTurret);
    EXPECT_EQ(item->GetBRU()->GetName(), "test_turret." + std::string(isTurret ? "TurretClass" : "CannonClass") +
                                             "_" + ObjToHex(item));
    ASSERT_NE(SlotUnit(slot), nullptr);
    EXPECT_EQ(item->GetBRU()->Parent() == SlotUnit(slot), c.mounted);
    EXPECT_EQ(item->ParentShip()->getValue(), ship_) << "the ship is set before the fit is checked";
    if (c.mounted) {
      EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
      EXPECT_EQ(item->Status()->value(), 1);
    } else {
      ASSERT_EQ(sink_.boxes.size(), 1u);
      EXPECT_NE(sink_.boxes[0].text.find(c.report), std::string::npos) << sink_.boxes[0].text;
      EXPECT_NE(sink_.boxes[0].text.find(item->GetFullName()), std::string::npos);
    }
    // Every row's item leaves its slot, so the next row starts from the same ship.
    Put("obj.ship.slots." + slotName + ".item", "");
    EXPECT_EQ(item->GetBRU()->Parent(), nullptr);
    EXPECT_EQ(Power(), 50.0f);
  }
}

TEST_F(ItemMountTest, UnfitMeshesAreReportedByName) {
  // No mesh: reported when the item is created.
  LuaMachine->RunCommand("engine_AddVar('items', 'bare', 'TGameItem')");
  Frame(20);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, W1251("TGameItem.werifyMesh error: у предмета ") +
                                     FindGameObjectSoft("items.bare")->GetFullName() + W1251(" не прописан меш!"));
  // A model type no unit is made for.
  sink_.boxes.clear();
  LuaMachine->RunCommand("gunmodel.test_turret.type = 'laser'");
  TGameItem* item = Item("odd");
  item->OnLoadItem()->Event();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, W1251("TGameItem.onCreatedFunc error : тип меша предмета laser не поддерживается!"));
  EXPECT_EQ(item->GetBRU(), nullptr);
}

// The model name is data: whatever it holds, it reaches the gunmodel table as a key.
TEST_F(ItemMountTest, AGunModelNameIsReadAsAKeyWhateverItHolds) {
  const std::string odd = "x'] .. error('spliced') .. gunmodel['x";
  LuaMachine->RunCommand("gunmodel[" + LuaQuote(odd) + "] = { type = 'turret', mesh = 'demo_ship' }");
  TGameItem* item = Item("quoted");
  item->Mesh()->setValue(odd);
  EXPECT_EQ(item->GunModelType(), "turret");
  item->Mesh()->setValue("no_such_model");
  EXPECT_EQ(item->GunModelType(), "");
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

TEST_F(ItemMountTest, MovingAnItemFiresItsEventsInOrderAndPowerFollowsWhatIsMounted) {
  TGameItem* item = Item("gun");
  TGameSlot* left = Slot("obj.ship.slots", "left", "slot_left");
  TGameSlot* right = Slot("obj.ship.slots", "right", "slot_right");
  LuaMachine->RunCommand("order = {}");
  for (TGameEvent* e : {item->OnInSlot(), item->OnOutSlot(), item->OnEnable(), item->OnDisable(),
                        item->OnStartUse(), item->OnEndUse()})
    e->SetCode("table.insert(order, '" + e->Name() + "')");
  EXPECT_EQ(SlotUnit(left), nullptr) << "no slot unit before an item comes";
  Frame(20);
  EXPECT_EQ(SlotUnit(left), nullptr);

  Put("obj.ship.slots.left.item", "gun");
  ASSERT_NE(SlotUnit(left), nullptr);
  EXPECT_EQ(item->GetBRU()->Parent(), SlotUnit(left));
  EXPECT_EQ(item->LinkPointer(), left->Item());
  EXPECT_EQ(Power(), 40.0f);
  EXPECT_EQ(Capacity(), 23.0f);
  EXPECT_TRUE(item->Reloading()->OnTick()->IsActive());

  // Into the other slot: out of the first (ending the use), into the second, once each.
  item->Charge()->Cur()->setValue(5);
  item->OnStartUse()->Event();
  LuaMachine->RunCommand("order = {}");
  Put("obj.ship.slots.right.item", "gun");
  EXPECT_EQ(Lua("table.concat(order, ' ')"), "onDisable onEndUse onOutSlot onInSlot onEnable");
  EXPECT_EQ(left->Item()->getValue(), nullptr) << "the first slot is emptied";
  EXPECT_EQ(item->GetBRU()->Parent(), SlotUnit(right));
  EXPECT_EQ(item->Used()->value(), 0);
  EXPECT_EQ(Power(), 40.0f) << "moving takes the power once";
  EXPECT_EQ(Capacity(), 23.0f);

  // Into cargo: taken out, nothing fired for the cargo.
  LuaMachine->RunCommand("engine_AddVar('obj.ship.cargo', 'c1') order = {}");
  Put("obj.ship.cargo.c1", "gun");
  EXPECT_EQ(Lua("table.concat(order, ' ')"), "onDisable onEndUse onOutSlot");
  EXPECT_EQ(right->Item()->getValue(), nullptr);
  EXPECT_EQ(item->Status()->value(), 0);
  EXPECT_EQ(item->GetBRU()->Parent(), nullptr);
  EXPECT_EQ(item->ParentShip()->getValue(), nullptr);
  EXPECT_FALSE(item->Reloading()->OnTick()->IsActive());
  EXPECT_EQ(Power(), 50.0f) << "unmounting gives back what the mount took";
  EXPECT_EQ(Capacity(), 20.0f);

  // Back into a slot and out by emptying it.
  Put("obj.ship.slots.left.item", "gun");
  EXPECT_EQ(Power(), 40.0f);
  Put("obj.ship.slots.left.item", "");
  EXPECT_EQ(Power(), 50.0f);
  EXPECT_EQ(Capacity(), 20.0f);
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

// A mount that could not take the whole energy gives back only what it took.
TEST_F(ItemMountTest, AMountGivesBackWhatItTookNotWhatItAskedFor) {
  LuaMachine->RunCommand("engine_SetVar('obj.ship.param.power', '4')");
  TGameItem* item = Item("hungry");
  Slot("obj.ship.slots", "s", "slot_left");
  Put("obj.ship.slots.s.item", "hungry");
  EXPECT_EQ(Power(), 0.0f);
  Put("obj.ship.slots.s.item", "");
  EXPECT_EQ(Power(), 4.0f);
  EXPECT_EQ(item->Status()->value(), 0);
}

TEST_F(ItemMountTest, UseNeedsChargeAndMovesTheShipsCounterAndTheItemsEffects) {
  TGameItem* item = Item("repair");
  item->FunctionalType()->setValue(1);
  auto* effect = new TGameObjectEffect("e1", item->Effects());
  Slot("obj.ship.slots", "s", "slot_left");
  Put("obj.ship.slots.s.item", "repair");
  auto* counter = dynamic_cast<TGameObjectIntParam*>(ship_->findChild("repairedCount"));
  ASSERT_NE(counter, nullptr);

  // Ending a use that never started changes nothing.
  item->OnEndUse()->Event();
  EXPECT_EQ(counter->value(), 0);
  // No charge: not used, nothing enabled.
  item->OnStartUse()->SetEventData(ship_);
  item->OnStartUse()->Event();
  EXPECT_EQ(item->Used()->value(), 0);
  EXPECT_FALSE(effect->Enabled());
  EXPECT_EQ(counter->value(), 0);
  // Charged: used once however often it is started, its effects enabled on the target.
  item->Charge()->Cur()->setValue(3);
  item->OnStartUse()->Event();
  item->OnStartUse()->Event();
  EXPECT_EQ(item->Used()->value(), 1);
  EXPECT_EQ(counter->value(), 1);
  EXPECT_TRUE(effect->Enabled());
  EXPECT_EQ(effect->OnEnable()->GetEventData(), ship_);
  item->OnEndUse()->Event();
  item->OnEndUse()->Event();
  EXPECT_EQ(item->Used()->value(), 0);
  EXPECT_EQ(counter->value(), 0);
  EXPECT_FALSE(effect->Enabled());
}

TEST_F(ItemMountTest, ASecondBarrelHangsAtTheSecondHelper) {
  TGameItem* item = Item("twin", 1);
  TGameSlot* slot = Slot("obj.ship.slots", "s", "slot_left");
  slot->WeaponType()->setValue(1);
  LuaMachine->RunCommand("engine_AddVar('obj.ship.slots.s', 'helper2', 'TGameObjectStringParam')");
  LuaMachine->RunCommand("engine_SetVar('obj.ship.slots.s.helper2', 'slot_right')");
  Put("obj.ship.slots.s.item", "twin");
  ASSERT_NE(item->Hex2(), nullptr);
  auto* second = dynamic_cast<CannonClass*>(item->Hex2()->getValue());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(slot->HelperHex2(), nullptr);
  EXPECT_EQ(second->Parent(), slot->HelperHex2()->getValue());
  EXPECT_EQ(item->GetBRU()->Parent(), SlotUnit(slot));
  EXPECT_NE(second, item->GetBRU());
  // Both barrels leave with the item.
  Put("obj.ship.slots.s.item", "");
  EXPECT_EQ(second->Parent(), nullptr);
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

TEST_F(ItemMountTest, ItemsInsideItemsMountOnTheirItemAndServeTheShip) {
  // A wing carries a gun: its slot sits at the wing model's "base", on an item that has
  // no unit yet, so linking into it builds the wing's unit.
  LuaMachine->RunCommand("gunmodel.test_wing = { type = 'wing', mesh = 'test_wing' }");
  TGameItem* outer = Item("outer");
  outer->Mesh()->setValue("test_wing");
  TGameItem* inner = Item("inner");
  TGameSlot* innerSlot = Slot("items.outer.slots", "in", "base");
  Put("items.outer.slots.in.item", "inner");
  ASSERT_NE(outer->GetBRU(), nullptr) << "the slot made its owner build its unit";
  ASSERT_NE(SlotUnit(innerSlot), nullptr);
  EXPECT_EQ(SlotUnit(innerSlot)->Parent(), outer->GetBRU());
  EXPECT_EQ(inner->GetBRU()->Parent(), SlotUnit(innerSlot));
  EXPECT_EQ(inner->ParentShip()->getValue(), nullptr) << "the outer item is on no ship yet";

  Slot("obj.ship.slots", "s", "slot_left")->Class()->setValue("wing");
  Put("obj.ship.slots.s.item", "outer");
  EXPECT_EQ(outer->GetBRU()->Parent(), ship_->GetBRU()->FindChildByStrID("slot_left"));
  EXPECT_EQ(outer->ParentShip()->getValue(), ship_);
  EXPECT_EQ(inner->ParentShip()->getValue(), ship_) << "the ship reaches the items inside";

  // A disabled item keeps the start of use from the items inside it, not their end.
  outer->Charge()->Cur()->setValue(1);
  inner->Charge()->Cur()->setValue(1);
  outer->OnDisable()->Event();
  ship_->Slots()->StartUseByClass(1, ship_);
  EXPECT_EQ(outer->Used()->value(), 0);
  EXPECT_EQ(inner->Used()->value(), 0);
  outer->OnEnable()->Event();
  ship_->Slots()->StartUseByClass(1, ship_);
  EXPECT_EQ(outer->Used()->value(), 1);
  EXPECT_EQ(inner->Used()->value(), 1);
  ship_->Slots()->StartUseByClass(2, ship_);
  outer->OnDisable()->Event();
  ship_->Slots()->EndUseByClass(1, ship_);
  EXPECT_EQ(outer->Used()->value(), 0);
  EXPECT_EQ(inner->Used()->value(), 0);

  // The ship's shooting is what starts and ends the use.
  outer->OnEnable()->Event();
  auto* beginShot = dynamic_cast<TGameEvent*>(ship_->Events()->findChild("onShipBeginShot"));
  auto* endShot = dynamic_cast<TGameEvent*>(ship_->Events()->findChild("onShipEndShot"));
  ASSERT_TRUE(beginShot && endShot);
  beginShot->SetEventData(ship_);
  beginShot->Event();
  EXPECT_EQ(inner->Used()->value(), 1);
  endShot->Event();
  EXPECT_EQ(inner->Used()->value(), 0);
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

// Data that puts a wing into its own slot is refused: no loop in the scene graph, and the
// walks through items inside items end.
TEST_F(ItemMountTest, AnItemLinkedIntoItsOwnSlotIsRefusedAndNothingLoops) {
  LuaMachine->RunCommand("gunmodel.test_wing = { type = 'wing', mesh = 'test_wing' }");
  TGameItem* wing = Item("selfish");
  wing->Mesh()->setValue("test_wing");
  TGameSlot* own = Slot("items.selfish.slots", "in", "base");
  own->Class()->setValue("wing");
  Put("items.selfish.slots.in.item", "selfish");
  ASSERT_NE(wing->GetBRU(), nullptr);
  EXPECT_EQ(wing->GetBRU()->Parent(), nullptr) << "not hung below itself";
  EXPECT_TRUE(Reported("cannot be mounted inside itself"));
  sink_.boxes.clear();
  Slot("obj.ship.slots", "s", "slot_left")->Class()->setValue("wing");
  Put("obj.ship.slots.s.item", "selfish");
  wing->Charge()->Cur()->setValue(1);
  ship_->Slots()->StartUseByClass(1, ship_);
  ship_->Slots()->EndUseByClass(1, ship_);
  EXPECT_EQ(wing->Used()->value(), 0);
  EXPECT_TRUE(Reported("nested deeper than"));
}

// A slot restored with a unit in "helperHex" makes its unit again when it is created; a new
// one waits for its first item.
TEST_F(ItemMountTest, ASlotRestoredRegisteredMakesItsUnitAgainWhenCreated) {
  TGameSlot* restored = Slot("obj.ship.slots", "restored", "slot_right");
  TGameSlot* fresh = Slot("obj.ship.slots", "fresh", "slot_left");
  restored->HelperHex()->setValue(ship_->GetBRU());
  Frame(20);
  TBaseRenderUnit* unit = SlotUnit(restored);
  ASSERT_NE(unit, nullptr);
  EXPECT_NE(unit, ship_->GetBRU());
  EXPECT_EQ(unit->Parent(), ship_->GetBRU());
  EXPECT_EQ(unit, ship_->GetBRU()->FindChildByStrID("slot_right"));
  EXPECT_EQ(SlotUnit(fresh), nullptr);
}

TEST_F(ItemMountTest, ASlotAtAHelperTheModelLacksIsReportedWithItsNames) {
  TGameSlot* slot = Slot("obj.ship.slots", "lost", "no_helper");
  Item("gun");
  Put("obj.ship.slots.lost.item", "gun");
  EXPECT_EQ(SlotUnit(slot), nullptr);
  const std::string text = W1251("TGameSlotOnCreated.defEventFunc error: невозможно зарегистрировать слот ") +
                           slot->GetFullName() + W1251("(хелпер \"no_helper\") на обьекте ") + ship_->GetFullName() +
                           W1251(" ,возможно на меше нет соответствующего хелпера");
  const std::vector<std::string> texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end());
  EXPECT_EQ(sink_.boxes.back().text, text);
  // An item the slot could not take is not mounted anywhere.
  EXPECT_EQ(FindGameObjectSoft("items.gun")->findChild("status")->stringValue(), "0");

  sink_.boxes.clear();
  dynamic_cast<TGameEvent*>(slot->Events()->findChild("onDestroyed"))->Event();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, W1251("TGameSlot.onDestroyedFunc error: функция не прописана"));
}

TEST_F(ItemMountTest, DeletingAMountedItemEmptiesItsSlotAndGivesBackItsTake) {
  TGameItem* item = Item("doomed", 1);
  TGameSlot* slot = Slot("obj.ship.slots", "s", "slot_left");
  slot->WeaponType()->setValue(1);
  Put("obj.ship.slots.s.item", "doomed");
  ASSERT_NE(item->GetBRU(), nullptr);
  EXPECT_EQ(Power(), 40.0f);
  LuaMachine->RunCommand("engine_DelVar('items.doomed')");
  Frame(20);
  EXPECT_EQ(slot->Item()->getValue(), nullptr);
  EXPECT_EQ(Power(), 50.0f);
  EXPECT_EQ(FindGameObjectSoft("items.doomed"), nullptr);
  // A ship that goes takes its slots' items out of them.
  TGameItem* kept = Item("kept");
  Put("obj.ship.slots.s.item", "");
  slot->WeaponType()->setValue(0);
  Put("obj.ship.slots.s.item", "kept");
  ASSERT_EQ(kept->Status()->value(), 1);
  LuaMachine->RunCommand("engine_DelVar('obj.ship')");
  Frame(20);
  EXPECT_EQ(kept->Status()->value(), 0);
  EXPECT_EQ(kept->LinkPointer(), nullptr);
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

// The demo's twin guns on a fighter, as its scripts mount them.
TEST_F(ItemMountTest, TheDemoMountsTwinGunsInAFightersWingSlots) {
  TGameObject* fighter = Ship("fighter", "demo_fighter");
  LuaMachine->RunCommand("demo_mount_guns('obj.fighter', 'fighter')");
  Frame(20);
  ASSERT_NE(fighter->GetBRU(), nullptr);
  for (const char* slotName : {"gun01", "gun02"}) {
    SCOPED_TRACE(slotName);
    auto* slot = dynamic_cast<TGameSlot*>(fighter->Slots()->findChild(slotName));
    ASSERT_NE(slot, nullptr);
    TGameItem* gun = slot->Item()->Item();
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->Name(), std::string("fighter_") + slotName);
    EXPECT_EQ(gun->Status()->value(), 1);
    EXPECT_EQ(gun->ParentShip()->getValue(), fighter);
    ASSERT_NE(dynamic_cast<CannonClass*>(gun->GetBRU()), nullptr);
    EXPECT_EQ(gun->GetBRU()->Parent(), SlotUnit(slot));
  }
  // Shooting uses both.
  auto* beginShot = dynamic_cast<TGameEvent*>(fighter->Events()->findChild("onShipBeginShot"));
  ASSERT_NE(beginShot, nullptr);
  beginShot->Event();
  EXPECT_EQ(Lua("engine_GetVar('items.fighter_gun01.used') .. engine_GetVar('items.fighter_gun02.used')"), "11");
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

constexpr int kWidth = 64, kHeight = 48;

// The shared device's render target as ARGB words, top row first.
std::vector<D3DCOLOR> ReadPixels() {
  std::vector<D3DCOLOR> out = rendertest::ReadPixels();
  EXPECT_EQ(out.size(), size_t(kWidth) * kHeight);
  return out;
}
bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The gun mounted at the ship's left slot is drawn there: looked at from beside the ship,
// the pixels its drawing changes gather round the view's projection of the gun model's
// barrel, placed by the slot.
TEST_F(ItemMountTest, TheMountedGunIsDrawnAtItsSlot) {
  CameraClass camera;
  camera.SetFOV(60.0f);
  camera.SetViewportSize(kWidth, kHeight);
  const D3DVIEWPORT9 record{0, 0, kWidth, kHeight, 0.0f, 1.0f};
  TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
  TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);

  TGameItem* item = Item("gun");
  TGameSlot* slot = Slot("obj.ship.slots", "s", "slot_left");
  Put("obj.ship.slots.s.item", "gun");
  TBaseRenderUnit* gun = item->GetBRU();
  ASSERT_NE(gun, nullptr);
  ASSERT_EQ(gun->Parent(), SlotUnit(slot));
  TBaseRenderUnit* hull = ship_->GetBRU();
  hull->SetVisibleTree(true);
  TEngine->SmartTransform(nullptr);

  // The barrel's centre in the test model, through the gun's world matrix.
  D3DXVECTOR3 barrel;
  const D3DXVECTOR3 local(1.5f, 0.0f, 0.8f);
  D3DXVec3TransformCoord(&barrel, &local, reinterpret_cast<const D3DXMATRIX*>(&gun->GetWorldMatrix()));
  const D3DVECTOR centre = hull->GetPosition();
  // From outside the gun's side of the hull, a little above, aimed beside the hull's
  // centre: the gun is seen off the view's centre.
  D3DXVECTOR3 out(barrel.x - centre.x, barrel.y - centre.y, barrel.z - centre.z);
  D3DXVec3Normalize(&out, &out);
  const D3DXVECTOR3 eye(barrel.x + out.x * 8, barrel.y + out.y * 8 + 3, barrel.z + out.z * 8);
  D3DXVECTOR3 side;
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXVec3Cross(&side, &out, &up);
  D3DXVec3Normalize(&side, &side);
  camera.SetPosAndTarget({eye.x, eye.y, eye.z}, {centre.x + side.x * 3, centre.y + 1, centre.z + side.z * 3});
  camera.SetUp({0, 1, 0});
  camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 1.0f, nullptr);
  D3DXMATRIX viewProj;
  D3DXMatrixMultiply(&viewProj, &camera.GetViewMatrix(), &camera.GetProjMatrix());
  D3DXVECTOR3 seen;
  D3DXVec3TransformCoord(&seen, &barrel, &viewProj);
  const float px = (seen.x + 1) * 0.5f * kWidth, py = (1 - seen.y) * 0.5f * kHeight;
  ASSERT_GT(px, 4.0f);
  ASSERT_LT(px, kWidth - 4.0f);
  ASSERT_GT(py, 4.0f);
  ASSERT_LT(py, kHeight - 4.0f);
  ASSERT_GT(std::abs(px - kWidth / 2) + std::abs(py - kHeight / 2), 4.0f) << "off the view's centre";

  auto draw = [&](bool gunShown) {
    hull->SetVisibleTree(true);
    gun->SetVisibleTree(gunShown);
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    return ReadPixels();
  };
  draw(true);  // the first draw places the bounding spheres
  const std::vector<D3DCOLOR> without = draw(false);
  const std::vector<D3DCOLOR> with = draw(true);
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (!Near(with[size_t(y) * kWidth + x], without[size_t(y) * kWidth + x], 8)) {
        sx += x + 0.5;
        sy += y + 0.5;
        ++n;
      }
  ASSERT_GT(n, 6) << "the gun is drawn; its barrel seen at " << px << ", " << py;
  EXPECT_NEAR(sx / n, px, 4.0) << "the drawing gathers round the barrel";
  EXPECT_NEAR(sy / n, py, 4.0);
  EXPECT_TRUE(sink_.boxes.empty()) << (sink_.boxes.empty() ? "" : sink_.boxes[0].text);
}

}  // namespace
