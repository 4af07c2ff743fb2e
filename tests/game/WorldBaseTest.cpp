// The world's base data: the mesh table built on demand by the scripts, space object
// patterns, fractions and smart lists.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/LuaAdapter.h"
#include "core/ObjectIds.h"
#include "game/DestroyFx.h"
#include "game/Fractions.h"
#include "game/GameEvents.h"
#include "game/GameMesh.h"
#include "game/GameParams.h"
#include "game/SmartLists.h"
#include "game/SpaceObjectPattern.h"
#include "platform/win/text.h"

namespace {

// Drives the world's base data through scripts and checks the results from C++. Looking up a
// missing mesh entry calls the script function updateMeshToEngine, which SetUp defines to count
// its calls and copy a Lua table into a new TGameMesh. The tests then read entries through script
// variables, the model adapter and the list access functions. Patterns, destroy-effect links and
// deletions finish during a frame, so Frame has to run before their results are read. Reported
// errors collect in sink_.boxes, where an empty list means that nothing was refused.
class WorldBaseTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // A callback that counts its calls and builds the entry from the Lua table.
    LuaMachine->RunCommand(
        "calls = 0 "
        "mesh = { ship = { path = 'Models/ship.cm', name = 'Ship', BSPhereSubdivide = '4' } } "
        "function updateMeshToEngine(name) "
        "  calls = calls + 1 "
        "  if mesh[name] == nil then return end "
        "  engine_AddVar('mesh', name, 'TGameMesh') "
        "  engine_UpdateToEngine('mesh.' .. name, 'mesh[\"' .. name .. '\"]') "
        "end");
  }
};

// The first lookup finds nothing and runs the callback, which adds the entry; the second finds
// that entry, so calls stays at 1.
TEST_F(WorldBaseTest, AnEntryIsBuiltOnItsFirstLookupOnly) {
  EXPECT_EQ(Lua("engine_IsVar('mesh.ship')"), "1");
  EXPECT_EQ(Lua("engine_IsVar('mesh.ship')"), "1");
  EXPECT_EQ(Lua("calls"), "1") << "one callback for two lookups";
  EXPECT_EQ(Lua("engine_GetVar('mesh.ship.path')"), "Models/ship.cm");
  EXPECT_EQ(Lua("engine_GetVar('mesh.ship.BSPhereSubdivide')"), "4");
  // Adding 0 turns the engine's text into a number, so the check does not depend on how the
  // default is written out.
  EXPECT_EQ(Lua("engine_GetVar('mesh.ship.defectSizeMultiplier') + 0"), "1") << "default kept where Lua is silent";

  // The callback runs here too, raising calls from 1 to 2, but returns before engine_AddVar
  // because the Lua table has no such name.
  EXPECT_EQ(Lua("engine_IsVar('mesh.unknown')"), "0") << "no entry: the lookup gives null";
  EXPECT_EQ(Lua("calls"), "2");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(WorldBaseTest, ANewEntryHasItsDefaultsAndPartsInOrder) {
  // Built directly, not by a lookup, so no Lua table has filled it and the values read below are
  // the entry's own defaults.
  auto* entry = new TGameMesh("bare", FindGameObject("mesh"));
  EXPECT_FLOAT_EQ(entry->Get("defectSizeMultiplier")->singleValue(), 1.0f);
  EXPECT_EQ(entry->Get("BSPhereSubdivide")->stringValue(), "2");
  EXPECT_EQ(entry->Get("dont_use_mesh")->stringValue(), "0");
  std::string names;
  for (TBaseGameObject* c : entry->Children()) names += c->Name() + " ";
  // Both the set of parts and their order are fixed here, so a part that is added, dropped or
  // moved in TGameMesh fails this check. The loop puts a space after each name, hence the one at
  // the end.
  EXPECT_EQ(names,
            "defectSizeMultiplier BSPhereSubdivide BSContainer BRULODList dont_use_mesh name cylinders shield icon "
            "path nozzles flares destroyFx damageFx collisionFx slots physic_params helpersound mapMarker defect rays "
            "minmax_ph_param ");
  EXPECT_EQ(Lua("engine_GetTable('mesh.bare.physic_params')"),
            "{[[ph_StaticRotate90Time]],[[ph_StartMoveAngle]],[[ph_MaxPitchAngle]],[[ph_MaxVelocity]],"
            "[[ph_AccelerateTime]],[[ph_RotateDistance]],[[ph_RotateForceMultiply]],[[ph_RotateFading]],"
            "[[ph_MaxRotateVelocity]],[[ph_RollForceMultiply]],[[ph_RollFading]],[[ph_MaxRollAngle]],[[ph_Type]],"
            "[[ph_UseInFindWay]],}");
  // No class name is passed, so each list has to choose the kind of its own children; the casts
  // below check that choice.
  LuaMachine->RunCommand("engine_AddVar('mesh.bare.nozzles', 'n1') engine_AddVar('mesh.bare.flares', 'f1')"
                         " engine_AddVar('mesh.bare.cylinders', 'c1')");
  EXPECT_NE(dynamic_cast<TGameMeshNozzle*>(FindGameObjectSoft("mesh.bare.nozzles.n1")), nullptr);
  EXPECT_NE(dynamic_cast<TGameMeshFlare*>(FindGameObjectSoft("mesh.bare.flares.f1")), nullptr);
  EXPECT_NE(dynamic_cast<TGameMeshCilinder*>(FindGameObjectSoft("mesh.bare.cylinders.c1")), nullptr);
  EXPECT_EQ(Lua("engine_GetTable('mesh.bare.nozzles.n1')"),
            "{[[helper_name]],[[fx_name]],[[size]],[[texture]],[[color]],[[percents]],[[frequency]],}");
}

// The outer lookup runs the callback and calls becomes 1. The inner lookup of the same name must
// answer 0 without starting the callback again, or the two would recurse without end. The callback
// then adds the entry, so the outer lookup still answers 1.
TEST_F(WorldBaseTest, ACallbackThatLooksUpItsOwnNameEnds) {
  LuaMachine->RunCommand(
      "function updateMeshToEngine(name) calls = calls + 1 inner = engine_IsVar('mesh.' .. name) "
      "engine_AddVar('mesh', name, 'TGameMesh') end");
  EXPECT_EQ(Lua("engine_IsVar('mesh.loop')"), "1");
  EXPECT_EQ(Lua("calls"), "1");
  EXPECT_EQ(Lua("inner"), "0") << "inside its own callback the lookup is plain";
}

// An error raised in the callback must not escape the lookup: it goes to the log with its text,
// and the lookup answers as it does for an unknown mesh.
TEST_F(WorldBaseTest, ALuaErrorInTheCallbackLeavesTheEntryMissing) {
  LuaMachine->RunCommand("function updateMeshToEngine(name) error('broken ' .. name) end");
  EXPECT_EQ(Lua("engine_IsVar('mesh.ship')"), "0");
  EXPECT_TRUE(LogMentions("broken ship"));
}

TEST_F(WorldBaseTest, TheModelAdapterReadsARealEntryByIdentifier) {
  InstallMeshEntryAccess();
  LuaAdapterClass adapter;
  // No entry named ship exists yet, so it has to be built through the callback before the adapter
  // can read it.
  adapter.SetMesh("ship");
  std::string text;
  adapter.GetMeshName(0, text);
  EXPECT_EQ(text, "Ship");
  adapter.GetMeshPath(0, text);
  EXPECT_EQ(text, "Models/ship.cm");
  EXPECT_NE(adapter.EntryId(), 0u);
  EXPECT_FALSE(adapter.ShowBSpheres());
  LuaMachine->RunCommand("engine_SetVar('ini.showBSpheres', '1')");
  EXPECT_TRUE(adapter.ShowBSpheres()) << "after the ini value was set to \"1\"";

  // An entry that ended reads as none, never as freed memory.
  FindGameObject("mesh.ship")->Delete();
  // The frame completes the deletion. The adapter still has the mesh set, and text still holds the
  // old path, so the empty result shows that the call overwrites its output even when the entry is
  // gone.
  Frame(0.01f);
  adapter.GetMeshPath(0, text);
  EXPECT_EQ(text, "");
}

TEST_F(WorldBaseTest, TheUnitBuildersReadAndWriteAnEntrysFlares) {
  InstallMeshEntryAccess();
  // The entry is put together by hand: lit and its flare f1 are added first, then the values of
  // the Lua table are copied onto them.
  LuaMachine->RunCommand(
      "mesh.lit = { path = 'Models/lit.cm', flares = { f1 = "
      "  { max_point_name = 'red', animation = 'BLINK', size = 2, texture = 't.bmp', texture_interface = '' } } }"
      "engine_AddVar('mesh', 'lit', 'TGameMesh') engine_AddVar('mesh.lit.flares', 'f1') "
      "engine_UpdateToEngine('mesh.lit', 'mesh.lit')");
  // The list functions below take this identifier instead of a pointer; 0 stands for no entry.
  const uint32_t entry = MeshEntryId("lit");
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(MeshListCount(entry, "flares"), 1);
  EXPECT_EQ(MeshListCount(entry, "nozzles"), 0);
  EXPECT_EQ(MeshListParam(entry, "flares", 0, "max_point_name"), "red");
  EXPECT_EQ(MeshListParam(entry, "flares", 0, "animation"), "BLINK");
  // Compared as a number, since the text form of a size is not what matters here.
  EXPECT_EQ(std::stof(MeshListParam(entry, "flares", 0, "size")), 2.0f);
  // The list holds one flare, so index 1 is just past the end and reads as empty text.
  EXPECT_EQ(MeshListParam(entry, "flares", 1, "max_point_name"), "");
  SetMeshListParam(entry, "flares", 0, "texture_interface", "42");
  EXPECT_EQ(MeshListParam(entry, "flares", 0, "texture_interface"), "42");
  // The lookup runs the callback, which finds no table for this name and adds nothing, so the
  // identifier is 0. Passing that 0 on, as the next check does, counts no elements instead of
  // failing.
  EXPECT_EQ(MeshEntryId("no_such_model"), 0u);
  EXPECT_EQ(MeshListCount(0, "flares"), 0);
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '1')");
  EXPECT_EQ(IniParamText("poorfx"), "1");
}

// Inheritance waits for a frame so that a script can set a pattern's parent and values in separate
// commands after adding it.
TEST_F(WorldBaseTest, PatternsInheritAtTheNextCreatedTick) {
  LuaMachine->RunCommand(
      "engine_AddVar('spaceobj', 'base', 'TGameSpaceObjectPattern') "
      "engine_SetVar('spaceobj.base.spacemodel', 'ship') "
      "engine_AddVar('spaceobj.base', 'speed', 'TGameObjectIntParam') engine_SetVar('spaceobj.base.speed', '10') "
      "engine_AddVar('spaceobj', 'fighter', 'TGameSpaceObjectPattern') "
      "engine_SetVar('spaceobj.fighter.parent', 'base') "
      "engine_AddVar('spaceobj.fighter', 'guns', 'TGameObjectIntParam') engine_SetVar('spaceobj.fighter.guns', '2')");
  EXPECT_EQ(Lua("engine_IsVar('spaceobj.fighter.speed')"), "0") << "nothing before the tick";
  Frame(0.01f);
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.base.mesh')"), "ship") << "default parent: only the mesh";
  // The fighter never sets speed or a space model itself: the 10 and the mesh ship both come from
  // base, while guns is its own.
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.speed')"), "10");
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.guns')"), "2") << "its own extra values stay";
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.mesh')"), "ship");
  // Both patterns refer to the mesh ship, so its entry is built for one of them and found by the
  // other.
  EXPECT_EQ(Lua("calls"), "1");
  // Once: later ticks change nothing.
  LuaMachine->RunCommand("engine_SetVar('spaceobj.fighter.speed', '99')");
  // If inheritance ran again, the base's 10 would replace the 99 set by the script.
  Frame(0.01f);
  Frame(0.01f);
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.speed')"), "99");
  EXPECT_TRUE(sink_.boxes.empty());

  // Naming a missing parent is accepted at first; the error appears only when the frame resolves
  // the name.
  LuaMachine->RunCommand("engine_AddVar('spaceobj', 'orphan', 'TGameSpaceObjectPattern') "
                         "engine_SetVar('spaceobj.orphan.parent', 'missing')");
  EXPECT_TRUE(sink_.boxes.empty());
  Frame(0.01f);
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text, W1251("TBaseGameObject.Get error: в элементе ->spaceobj->_G не найден элемент missing"));
}

TEST_F(WorldBaseTest, FractionsHoldDirectedAttitudes) {
  LuaMachine->RunCommand("engine_AddVar('fractions', 'A', 'TFraction') engine_AddVar('fractions', 'B', 'TFraction')");
  // Adding a fraction must extend the fractions already there as well as the new one, itself
  // included: two fractions give four attitudes, all starting at 50.
  for (const char* path : {"fractions.A.attitudes.A", "fractions.A.attitudes.B", "fractions.B.attitudes.A",
                           "fractions.B.attitudes.B"})
    EXPECT_EQ(Lua(std::string("engine_GetVar('") + path + "') + 0"), "50") << path;
  EXPECT_EQ(Lua("engine_GetTable('fractions.A.attitudes')"), "{[[A]],[[B]],}");
  LuaMachine->RunCommand("engine_SetVar('fractions.A.attitudes.B', '20')");
  TBaseGameObject* a = FindGameObject("fractions.A");
  TBaseGameObject* b = FindGameObject("fractions.B");
  // The first argument is the one whose attitude is asked. Only A's view of B was changed, so A to
  // B gives 20 while B to A keeps 50.
  EXPECT_FLOAT_EQ(FractionAttitude(a, b), 20.0f);
  EXPECT_FLOAT_EQ(FractionAttitude(b, a), 50.0f);
  EXPECT_FLOAT_EQ(FractionAttitude(nullptr, a), kNeutralAttitude) << "no fraction: neutral";
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(WorldBaseTest, ScriptsCannotDeleteWhatTheEngineKeepsByAddress) {
  // Under ASan each of these deletions left the engine reading freed memory: the next
  // fraction added, the next destroy effect, the next mesh lookup.
  LuaMachine->RunCommand(
      "engine_AddVar('fractions', 'A', 'TFraction') engine_AddVar('obj', 'victim') "
      "engine_AddVar('mesh', 'boom', 'TGameMesh')");
  // These are the root tables plus two lists nested inside an ordinary fraction and mesh entry;
  // deleting the owners of those nested lists is allowed further down.
  for (const char* path : {"fractions.A.attitudes", "mesh.boom.destroyFx", "mesh", "spaceobj", "obj", "fractions"}) {
    // Both records are emptied for each path, so the exact box count below belongs to this one
    // deletion.
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(std::string("engine_DelVar('") + path + "')");
    // Deletions complete during a frame, so without this one a path wrongly marked for deletion
    // could still be found.
    Frame(0.01f);
    EXPECT_EQ(Lua(std::string("engine_IsVar('") + path + "')"), "1") << path;
    ASSERT_EQ(sink_.boxes.size(), 1u) << path;
    EXPECT_EQ(sink_.boxes[0].text, std::string("engine_DelVar error: ") + path +
                                       " is kept by the engine and cannot be deleted");
    EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "shutdown"), 0) << path << ": the game goes on";
  }
  sink_.boxes.clear();
  // Adding B writes a new attitude into A's list, which works only if fractions.A.attitudes is
  // still alive.
  LuaMachine->RunCommand("engine_AddVar('fractions', 'B', 'TFraction')");
  EXPECT_EQ(Lua("engine_GetVar('fractions.A.attitudes.B') + 0"), "50");
  auto* entry = dynamic_cast<TGameMesh*>(FindGameObject("mesh.boom"));
  ASSERT_NE(entry, nullptr);
  // Walks the entry's destroyFx list, the second one whose deletion was refused. The list has no
  // links here; reaching it is the point.
  entry->spawnDestroyFx(FindGameObject("obj.victim"));
  EXPECT_EQ(Lua("engine_IsVar('mesh.ship')"), "1");
  // What the engine does not keep goes as before: a whole fraction, a mesh entry.
  LuaMachine->RunCommand("engine_DelVar('fractions.B') engine_DelVar('mesh.boom')");
  Frame(0.01f);
  EXPECT_EQ(Lua("engine_IsVar('fractions.B')"), "0");
  EXPECT_EQ(Lua("engine_IsVar('mesh.boom')"), "0");
  EXPECT_TRUE(sink_.boxes.empty());
}

// A link belongs to the list, not to its target: the target's death empties the link but leaves
// its place, and only RemoveObject or setting the link to nothing takes it out.
TEST_F(WorldBaseTest, SmartLinksOutliveTheirTargetsUntilSet) {
  auto* list = new TSmartList("targets", FindGameObject("obj"));
  auto* x = new TBaseGameObject("x", FindGameObject("obj"));
  auto* y = new TBaseGameObject("y", FindGameObject("obj"));
  list->AddObject(x);
  list->AddObject(x);
  list->AddObject(y);
  EXPECT_EQ(list->Count(), 3) << "the same object twice: two links";
  // Taken before the removal, so that the very link that should go can be checked afterwards. The
  // links are x, x, y, and removing x must mark only the first.
  TBaseGameObject* firstLink = list->Children()[0];
  list->RemoveObject(x);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_TRUE(firstLink->IsDeleted()) << "only the first match goes";
  list->RemoveObject(FindGameObject("obj"));
  EXPECT_EQ(list->Count(), 2) << "an object not in the list: nothing";

  y->Delete();
  Frame(0.01f);
  EXPECT_EQ(list->Count(), 2) << "the target's death only clears the link";
  std::vector<TEngineObject*> seen;
  int cursor = 0;
  // NextTarget's return value, not obj, ends the walk: it stays true for the link whose target
  // died and gives null for it. Stopping at the first null would cut a list short.
  list->iterFirst(cursor);
  TEngineObject* obj = nullptr;
  while (list->NextTarget(cursor, obj)) seen.push_back(obj);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], x);
  EXPECT_EQ(seen[1], nullptr);
  // Set to nothing through the script: the link goes.
  LuaMachine->RunCommand("engine_SetVar('obj.targets.y', '0')");
  // The link carries its target's name, y, and leaves the count at once, without a frame; the
  // remaining link to x makes one.
  EXPECT_EQ(list->Count(), 1);

  auto* memory = new TGameObjectMemory("memory", FindGameObject("obj"));
  auto* node = new TGameObjectMemoryNode("m1", memory);
  EXPECT_EQ(Lua("engine_GetTable('obj.memory.m1')"), "{[[obj]],[[range]],}");
  EXPECT_NE(node->Obj(), nullptr);
}


// What a destroyed object leaves: the objects made under "obj" by one call.
std::vector<TBaseGameObject*> DestroyEffectsUnderObj() {
  // The prefix dFx_ tells the spawned effects from the other children of obj, such as the victim.
  // Searching backwards from position 0 can match only at the start of a name.
  std::vector<TBaseGameObject*> made;
  for (TBaseGameObject* c : FindGameObject("obj")->Children())
    if (c && c->Name().rfind("dFx_", 0) == 0) made.push_back(c);
  return made;
}

TEST_F(WorldBaseTest, AnEntrysDestroyListSpawnsItsEffectsAndGivesTheLongestTime) {
  // An explosion after 1.5 s (the list's default kind) and a wreck of the model "ship"
  // after 3 s.
  LuaMachine->RunCommand(
      "engine_AddVar('obj', 'victim') engine_AddVar('mesh', 'boom', 'TGameMesh') "
      "engine_AddVar('mesh.boom.destroyFx', 'blast') "
      "engine_SetVar('mesh.boom.destroyFx.blast.time', '1.5') "
      "engine_SetVar('mesh.boom.destroyFx.blast.helperId', 'engine1') "
      "engine_AddVar('mesh.boom.destroyFx', 'wreck', 'TDestroyFxAbandonedLink') "
      "engine_SetVar('mesh.boom.destroyFx.wreck.time', '3') "
      "engine_SetVar('mesh.boom.destroyFx.wreck.lifetime', '20') "
      "engine_SetVar('mesh.boom.destroyFx.wreck.mesh', 'ship')");
  auto* entry = dynamic_cast<TGameMesh*>(FindGameObject("mesh.boom"));
  ASSERT_NE(entry, nullptr);
  auto* blast = dynamic_cast<TDestroyFxLink*>(FindGameObject("mesh.boom.destroyFx.blast"));
  ASSERT_NE(blast, nullptr);
  TBaseGameObject* victim = FindGameObject("obj.victim");
  TBaseGameObject* effectTemplate = FindGameObject("obj");
  // The link finds its template by name in the Lua table fx when it is created.
  LuaMachine->RunCommand("fx = { blast_fx = { hex = '" + ObjIdText(effectTemplate) + "' } } "
                         "engine_SetVar('mesh.boom.destroyFx.blast.fx', 'blast_fx')");
  // Creation runs in this frame, after fx has been set, because that is when the link turns the
  // name blast_fx into the object whose identifier stands under hex.
  Frame(0.01f);  // the links' own creation
  EXPECT_EQ(blast->FxPointer()->getValue(), effectTemplate);

  // The result is the longest time in the list, not the sum: of 1.5 and 3 it is 3, not 4.5.
  EXPECT_FLOAT_EQ(entry->spawnDestroyFx(victim), 3.0f);
  std::vector<TBaseGameObject*> made = DestroyEffectsUnderObj();
  ASSERT_EQ(made.size(), 2u);
  auto* fx = dynamic_cast<TGameObjectDestroyFx*>(made[0]);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(dynamic_cast<TAbandonedDestroyFx*>(fx), nullptr);
  EXPECT_NE(fx->PoolSlot(), nullptr) << "from the destroy-effect pool";
  // The effect's own identifier is part of its name, which keeps effects of the same kind apart
  // under one parent.
  EXPECT_EQ(fx->Name(), "dFx_" + ObjIdText(fx));
  EXPECT_EQ(fx->HelperId()->value(), "engine1");
  EXPECT_EQ(fx->FxLink()->getValue(), effectTemplate);
  EXPECT_EQ(fx->ObjId()->getValue(), victim);
  EXPECT_FLOAT_EQ(fx->Time()->value(), 1.5f);
  EXPECT_TRUE(fx->OnCreated()->IsFired());
  EXPECT_FALSE(fx->OnCreated()->IsActive()) << "fired at once, not again at the next tick";

  auto* wreck = dynamic_cast<TAbandonedDestroyFx*>(made[1]);
  ASSERT_NE(wreck, nullptr);
  EXPECT_EQ(wreck->PoolSlot(), nullptr);
  EXPECT_FLOAT_EQ(wreck->Lifetime()->value(), 20.0f);
  EXPECT_FLOAT_EQ(wreck->Time()->value(), 3.0f);
  EXPECT_EQ(wreck->ObjId()->getValue(), victim);
  EXPECT_TRUE(wreck->OnCreated()->IsFired());
  void* meshed = nullptr;
  ASSERT_EQ(wreck->QueryInterface(IID_IGameMeshedObject, &meshed), S_OK);
  // The wreck's link held only the name ship; by now it has become the mesh entry itself.
  EXPECT_EQ(static_cast<IGameMeshedObject*>(meshed)->GetMesh(), FindGameObject("mesh.ship"));
  EXPECT_TRUE(sink_.boxes.empty());

  // The pooled effect goes back with its values cleared.
  TDynamicObjManager* pool = ObjManagersManager()->StandardManager("TGameObjectDestroyFx");
  ASSERT_NE(pool, nullptr);
  // Two effects were made, but the wreck has no pool slot, so only the explosion counts as in use.
  EXPECT_EQ(pool->InUse(), 1);
  fx->Delete();
  Frame(0.01f);
  EXPECT_EQ(pool->InUse(), 0);
  // The object returns to the pool instead of being freed, so fx can still be read. Its link to
  // the victim and its helper name must be empty, or the next user of the slot would inherit them.
  EXPECT_EQ(fx->ObjId()->getValue(), nullptr);
  EXPECT_EQ(fx->HelperId()->value(), "");
  // With the explosion already gone, this leaves no effects under obj, which the empty-list check
  // below relies on.
  wreck->Delete();
  Frame(0.01f);

  // With poor effects: nothing, and no time to wait.
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '1')");
  EXPECT_FLOAT_EQ(entry->spawnDestroyFx(victim), 0.0f);
  EXPECT_TRUE(DestroyEffectsUnderObj().empty());
  LuaMachine->RunCommand("engine_SetVar('ini.poorfx', '0')");

  // A wreck entry is no link to start.
  FindGameObject("mesh.boom.destroyFx.wreck")->Delete();
  // startFx is called directly, past spawnDestroyFx, to reach the refusal; a wreck is made by
  // spawning only.
  auto* wreckLink = new TDestroyFxAbandonedLink("w2", FindGameObject("mesh.boom.destroyFx"));
  wreckLink->startFx();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes.back().text, "TDestroyFxAbandonedLink.startFx error: not use");

  // Anything else in the list stops the program.
  LuaMachine->RunCommand("engine_AddVar('mesh.boom.destroyFx', 'odd', 'TGameObjectSubParam')");
  entry->spawnDestroyFx(victim);
  // The links blast and w2 are in the list as well and add no box, so the rise from one to two
  // comes from the odd entry alone.
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_EQ(sink_.boxes.back().text,
            W1251("TGameMesh.spawnDestroyFx error: в таблице \"destroyFx\" корабля ->boom->mesh->_G найден обьект "
                  "класса TGameObjectSubParam , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "));
}

}  // namespace
