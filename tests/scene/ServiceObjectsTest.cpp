// The service objects of render units: the rotator in the walks, the killer, game and
// physics operations, render operations with the depth-sorting sprite renderer, and the
// unit's interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/clock.h"
#include "render/CM_Tree.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Fog.h"
#include "render/RE_ObjManagers.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/FXConfigurator.h"
#include "scene/GameOps.h"
#include "scene/Killer.h"
#include "scene/MeshGeometry.h"
#include "scene/PhysicOps.h"
#include "scene/RenderOps.h"
#include "scene/Rotator.h"
#include "scene/SpritesRenderer.h"
#include "scene/SpritesRendererDR.h"
#include "scene/TurretSlot.h"
#include "support/RecordingSink.h"

namespace {

using Unit = TBaseRenderUnit;
constexpr float kPi = std::numbers::pi_v<float>;

// A unit that answers the pause question with a switch of its own.
class PausableUnit : public TBaseRenderUnit, public IRenderPause {
 public:
  // A class is identified by the address of its creating function, the same kind of value that the
  // slot test passes to IsClassType.
  BRUClass GetClass() const override { return &CreateOfClass<PausableUnit>; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The cast to IRenderPause has to happen before the pointer is stored as void*, because with
    // two bases the interface may sit at another address than the unit. A null out falls through
    // to the base class.
    if (out && iid == IID_IRenderPause) {
      *out = static_cast<IRenderPause*>(this);
      return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
  }
  bool IsPaused() override { return paused; }
  bool paused = false;

 protected:
  // The constructor is protected, so the base class's creation templates need this friendship to
  // build the unit.
  friend class TBaseRenderUnit;
  PausableUnit() = default;
};

// A unit whose position is its own: reached through IUnitMatrices as well.
class OwnPositionUnit : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<OwnPositionUnit>; }
  // The answer is a constant unrelated to the local matrix, so a test can tell whether a call
  // through an interface reached this override or the base class.
  D3DVECTOR GetPosition() const override { return {7, 8, 9}; }

 protected:
  friend class TBaseRenderUnit;
  OwnPositionUnit() = default;
};

// Compares element by element with an absolute tolerance of 1e-4, which leaves room for the
// rounding of sines, cosines and products. A mismatch is not fatal, so one run reports every
// element that differs.
void ExpectMatrixNear(const D3DMATRIX& a, const D3DMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << "row " << r << " column " << c;
}

template <class I>
I* Query(IEngineObject* obj, REFIID iid) {
  void* out = nullptr;
  if (obj->QueryInterface(iid, &out) != S_OK) return nullptr;
  return static_cast<I*>(out);
}

// Keeps the parentless units in roots_ so that they end with the test; units made under a parent
// are left to their root. Error messages raised on the way are read from sink_.boxes, in the order
// they came.
class ServiceObjectsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (Unit* root : roots_) {
      root->DiscardBRU();
      root->Free();
    }
    // The destroy manager runs once, after every root has been discarded and freed, so no root is
    // processed while another still waits for its turn.
    EODestroyManager().Process();
  }
  // Creating a unit with a parent does not replace AddChild, which is called separately here. A
  // unit without a parent is recorded in roots_ instead; a root obtained in another way, such as a
  // copy, has to be added to that list by hand.
  template <class T = Unit>
  T* Make(Unit* parent, const std::string& name) {
    T* unit = Unit::CreateUnit<T>(parent);
    unit->SetName(name);
    if (parent)
      parent->AddChild(unit);
    else
      roots_.push_back(unit);
    return unit;
  }
  // Ends a root before the fixture does.
  void End(Unit* root) {
    // The root leaves the list before it is freed, otherwise TearDown would discard and free it a
    // second time.
    std::erase(roots_, root);
    root->DiscardBRU();
    root->Free();
    EODestroyManager().Process();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink_.boxes) texts.push_back(box.text);
    return texts;
  }

  RecordingSink sink_;
  std::vector<Unit*> roots_;
};

// ---------------------------------------------------------------- rotator

TEST_F(ServiceObjectsTest, RotatorAnglesAdvanceByTurnsPerSecondAndStayWithinOneTurn) {
  struct Case {
    float start, speed, dt, expected;
  };
  // Speeds are in turns per second and dt is in milliseconds. The first case goes below zero: 0.05
  // - 0.157 = -0.107, and a full turn is added to give 6.176. The third passes the top: 6.0 +
  // 0.628 = 6.628, less 6.283, gives 0.345. The others stay in range, one of them with no speed at
  // all.
  const Case cases[] = {
      {0.05f, -0.25f, 100, 0.05f - 0.25f * 0.1f * 2 * kPi + 2 * kPi},  // about 6.176
      {0.0f, 0.25f, 1000, kPi / 2},
      {6.0f, 0.5f, 200, 6.0f + 0.2f * kPi - 2 * kPi},
      {1.0f, 0.0f, 500, 1.0f},
  };
  for (const Case& c : cases) {
    // A new unit for each case keeps the angle of one case out of the next.
    Unit* unit = Make(nullptr, "spinner");
    IRotator* rotator = unit->GetRotator();
    rotator->SetAxes(ROTATOR_X);
    rotator->SetAngleX(c.start);
    rotator->SetSpeedX(c.speed);
    unit->MakeTicks(c.dt);
    // The interface sets angles but the test needs to read them, so it goes through GetSelf to the
    // object behind the interface and casts that.
    auto* self = static_cast<RotatorClass*>(rotator->GetSelf());
    EXPECT_NEAR(self->AngleX(), c.expected, 1e-4f) << "start " << c.start << " speed " << c.speed;
    EXPECT_FLOAT_EQ(self->AngleY(), 0.0f);
  }
  // Checks the arithmetic of the first case itself, so that the table cannot agree with the
  // rotator on a wrong number.
  EXPECT_NEAR(0.05f - 0.25f * 0.1f * 2 * kPi + 2 * kPi, 6.176f, 1e-3f);
}

TEST_F(ServiceObjectsTest, RotatorTurnsTheWorldMatrixInFrontOfTheParentsAndEveryAxisOnRequest) {
  Unit* root = Make(nullptr, "root");
  D3DMATRIX shift;
  D3DXMatrixTranslation(&shift, 10, 0, 0);
  root->SetLocalMatrix(shift);
  Unit* part = Make(root, "part");
  IRotator* rotator = part->GetRotator();
  rotator->SetAxes(ROTATOR_Z);
  rotator->SetSpeedZ(0.25f);

  // Set up but not yet ticked: the rotation by the zero angle leaves the part in place.
  root->SmartTransform(nullptr);
  ExpectMatrixNear(part->GetWorldMatrix(), shift);

  root->MakeTicks(1000);
  root->SmartTransform(nullptr);
  D3DMATRIX turn, expected;
  D3DXMatrixRotationZ(&turn, kPi / 2);
  // With row vectors the left factor applies first: the part turns about its own origin and is
  // then moved to x = 10. In the reverse order the quarter turn would swing the shift round to (0,
  // 10, 0).
  D3DXMatrixMultiply(&expected, &turn, &shift);
  ExpectMatrixNear(part->GetWorldMatrix(), expected);

  // The second flag set may ask for every axis to advance; only the enabled ones apply.
  part->SetFlags2(BRU2_ROTATEALL);
  // Y is given a speed but is not among the enabled axes. After one second its angle is half a
  // turn, pi, while Z goes from pi/2 to pi.
  rotator->SetSpeedY(0.5f);
  root->MakeTicks(1000);
  auto* self = static_cast<RotatorClass*>(rotator->GetSelf());
  EXPECT_NEAR(self->AngleY(), kPi, 1e-4f);
  EXPECT_NEAR(self->AngleZ(), kPi, 1e-4f);
}

TEST_F(ServiceObjectsTest, APausedUnitKeepsItsRotatorStill) {
  auto* unit = Make<PausableUnit>(nullptr, "paused");
  IRotator* rotator = unit->GetRotator();
  rotator->SetAxes(ROTATOR_Y);
  rotator->SetSpeedY(0.25f);
  unit->paused = true;
  unit->MakeTicks(1000);
  auto* self = static_cast<RotatorClass*>(rotator->GetSelf());
  EXPECT_FLOAT_EQ(self->AngleY(), 0.0f);
  unit->paused = false;
  // Only this second tick counts: a quarter turn per second for one second gives pi/2. If the time
  // spent paused were made up afterwards, the angle would be pi.
  unit->MakeTicks(1000);
  EXPECT_NEAR(self->AngleY(), kPi / 2, 1e-4f);
}

TEST_F(ServiceObjectsTest, CopiesGetTheirOwnServicesAndARotatorInTheSamePhase) {
  Unit* source = Make(nullptr, "source");
  IRotator* rotator = source->GetRotator();
  rotator->SetAxes(ROTATOR_X | ROTATOR_FREE);
  rotator->SetAngleX(1.25f);
  // The free axis gets an angle other than zero, so that a copy which carried it over would be
  // noticed below.
  rotator->SetAngleA(2.0f);
  CMTreeClass* tree = CMTreeClass::Create();
  source->GetGameOps();
  static_cast<GameOpsClass*>(source->GetGameOps()->GetSelf())->SetCMTree(tree);
  source->GetRenderOps();

  Unit* copy = source->CreateCopy(nullptr, nullptr);
  // The copy was not made through Make, so it is registered here; otherwise a failed assertion
  // below would leave it alive after the test.
  roots_.push_back(copy);
  ASSERT_NE(copy->Rotator(), nullptr);
  EXPECT_NE(copy->Rotator(), source->Rotator());
  auto* copied = static_cast<RotatorClass*>(copy->Rotator()->GetSelf());
  EXPECT_EQ(copied->Axes(), ROTATOR_X | ROTATOR_FREE);
  EXPECT_FLOAT_EQ(copied->AngleX(), 1.25f);
  EXPECT_FLOAT_EQ(copied->AngleA(), 0.0f);  // the free axis starts over
  EXPECT_NE(copy->GetGameOps(), source->GetGameOps());
  // The tree is shared by pointer, not duplicated, while the operations object is the copy's own
  // and refers back to the copy.
  EXPECT_EQ(static_cast<GameOpsClass*>(copy->GetGameOps()->GetSelf())->GetCMTree(), tree);
  EXPECT_EQ(static_cast<GameOpsClass*>(copy->GetGameOps()->GetSelf())->Unit(), copy);
  EXPECT_NE(copy->GetRenderOps(), source->GetRenderOps());

  // Services end with their units; the source's go without touching the copy's.
  End(source);
  // Ticking and walking the copy after its source has gone would bring out any service that still
  // pointed at the source.
  copy->MakeTicks(10);
  copy->SmartTransform(nullptr);
  End(copy);
  // Both units' game operations referred to this tree, so the test frees it after both have ended.
  tree->Free();
  // The streamed text is evaluated only when the check fails, so boxes[0] is not read while the
  // list is empty.
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
}

// ---------------------------------------------------------------- killer

TEST_F(ServiceObjectsTest, AKillerKillsItsUnitOnceWhenTheWatchedUnitIsFreedNotWhenKilled) {
  Unit* helper = Make(nullptr, "helper");
  Unit* effect = Make(nullptr, "effect");
  // The helper is the one to be killed and the effect is the one watched.
  helper->AttachKiller(effect);
  ASSERT_NE(helper->Killer(), nullptr);

  // Killing the watched unit must leave the helper alone; the helper gets its killed flag once End
  // has freed the effect and run the destroy manager.
  effect->Kill();
  EXPECT_FALSE(helper->_Is(BRU_KILLED));
  End(effect);
  EXPECT_TRUE(helper->_Is(BRU_KILLED));
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ServiceObjectsTest, AKillerWhoseUnitWentFirstKillsNothing) {
  Unit* helper = Make(nullptr, "helper");
  Unit* effect = Make(nullptr, "effect");
  helper->AttachKiller(effect);
  // The helper goes before the unit it watches, so the later end of the effect must not reach back
  // to a freed helper.
  End(helper);
  End(effect);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ServiceObjectsTest, KillerRefusals) {
  Unit* a = Make(nullptr, "a");
  Unit* b = Make(nullptr, "b");
  a->AttachKiller(b);
  // The second call is refused with a message naming both units. The size check shows that the
  // first call was silent.
  a->AttachKiller(b);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TBaseRenderUnit.AttachKiller: killer already attached, " + a->GetDebugName() +
                                     ", " + b->GetDebugName());

  sink_.boxes.clear();
  // A missing argument is reported but does not stop construction, so both objects exist and have
  // to be freed below. Their messages come in the order of construction.
  auto* noUnit = new KillerClass(nullptr, b);
  auto* noLink = new KillerClass(a, nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"KillerClass.Init: bruToKill = nil", "KillerClass.Init: _link = nil"}));
  noUnit->Free();
  noLink->Free();
}

// ---------------------------------------------------------------- game operations

TEST_F(ServiceObjectsTest, ParentShipIsTheNearestShipAboveElseTheUnitItself) {
  Unit* outer = Make(nullptr, "outer");
  Unit* inner = Make(outer, "inner");
  Unit* part = Make(inner, "part");
  Unit* loose = Make(nullptr, "loose");
  outer->SetFlags(BRU_SHIP);
  inner->SetFlags(BRU_SHIP);
  struct Case {
    Unit* unit;
    Unit* expected;
  };
  // The search starts above the unit, so inner answers outer although it is a ship itself. Outer
  // has no ship above and falls back to itself, and loose, being no ship and having none above,
  // gives nullptr and a false result.
  const Case cases[] = {{loose, nullptr}, {outer, outer}, {inner, outer}, {part, inner}};
  for (const Case& c : cases) {
    // Starting from a real unit shows that a failed search clears the reference instead of leaving
    // it as it was.
    Unit* ship = loose;
    EXPECT_EQ(c.unit->GetGameOps()->GetParentShip(ship), c.expected != nullptr) << c.unit->GetName();
    EXPECT_EQ(ship, c.expected) << c.unit->GetName();
  }
}

TEST_F(ServiceObjectsTest, IntervalElapsedAnswersTrueAtMostEveryQuarterSecond) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  // The times asked are 1000, 1200 and 1300 ms. At 1200 only 200 ms have passed, so the answer is
  // no. At 1300 it is yes, because 300 ms have passed since the last yes; the refused call did not
  // restart the interval, or only 100 would count.
  clock.AdvanceMs(1000);
  Unit* ship = Make(nullptr, "ship");
  IGameInterface* ops = ship->GetGameOps();
  EXPECT_TRUE(ops->IntervalElapsed());
  clock.AdvanceMs(200);
  EXPECT_FALSE(ops->IntervalElapsed());
  clock.AdvanceMs(100);
  EXPECT_TRUE(ops->IntervalElapsed());
  EXPECT_FALSE(ops->IntervalElapsed());
  // The clock is a local variable, so it must be taken out of the global setting before it goes
  // out of scope and before TearDown runs.
  plat::SetClock(nullptr);
}

TEST_F(ServiceObjectsTest, SlotsAreMadeAtTheModelObjectUnderTheUnit) {
  Unit* ship = Make(nullptr, "hull");
  CMTreeClass* tree = CMTreeClass::Create();
  CMObjectRecord mount;
  mount.name = "gun1";
  D3DXMatrixTranslation(&mount.matrix, 1, 2, 3);
  tree->MutableObjects().push_back(mount);

  TBaseRenderUnit* slot = nullptr;
  ASSERT_TRUE(ship->GetGameOps()->AttachSlot2(tree, "gun1", slot));
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->IsClassType(&Unit::CreateOfClass<TurretSlotClass>));
  EXPECT_TRUE(slot->_Is(BRU_TURRETSLOT));
  EXPECT_EQ(slot->Parent(), ship);
  EXPECT_EQ((*ship->Children())[0], slot);
  // The name ends with the slot's own address in hex, which keeps slots made at the same model
  // object apart, while the string ID stays the plain object name.
  EXPECT_EQ(slot->GetName(), "gun1slot_" + ObjToHex(slot));
  EXPECT_EQ(slot->GetStrID(), "gun1");
  ExpectMatrixNear(slot->GetLocalMatrix(), mount.matrix);
  ExpectMatrixNear(slot->GetInitialMatrix(), mount.matrix);

  // The reference starts at a real unit so that the refused call can be seen to clear it.
  TBaseRenderUnit* none = ship;
  EXPECT_FALSE(ship->GetGameOps()->AttachSlot2(tree, "gun2", none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(ship->GetGameOps()->AttachSlot("", "gun1", none));
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "GameOpsClass.AttachSlot2: pgeomobj=nil; there is not  slot \"gun2\" in [TBaseRenderUnit]\"hull\"",
                         "GameOpsClass.AttachSlot: (_CMPath=')or(not FileExists(_CMPath)): ",
                     }));
  // The one child is the slot made first; the refused calls added nothing.
  EXPECT_EQ(ship->ChildCount(), 1);
  tree->Free();
}

TEST_F(ServiceObjectsTest, GameOperationsInterfacesThroughTheUnit) {
  Unit* ship = Make(nullptr, "ship");
  // The defect effect is answered only while the game operations have one.
  EXPECT_EQ(Query<IDefectFX>(ship, IID_IDefectFX), nullptr);
  Unit* defect = Make(nullptr, "defect");
  auto* ops = static_cast<GameOpsClass*>(ship->GetGameOps()->GetSelf());
  // The effect is handed to the operations object through a separate set-up interface, but it is
  // then asked for through the unit, which passes the question on.
  Query<IDefectFXInit>(ops, IID_IDefectFXInit)->SetDefectFX(defect);
  IDefectFX* fx = Query<IDefectFX>(ship, IID_IDefectFX);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetDefectFX(), defect);
  // No ray groups yet: both ray interfaces are refused with a cleared reference.
  void* out = ship;
  EXPECT_EQ(ship->QueryInterface(IID_IGameRaysController, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // A plain unit has no model-tree information to give the file name from.
  std::string name = "kept";
  ship->GetGameOps()->GetFileName(name);
  // On failure the caller's string is left as it was, unlike the references above, which are
  // cleared.
  EXPECT_EQ(name, "kept");
  ASSERT_EQ(sink_.boxes.size(), 2u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test: the
  // rest of the first message is left open.
  EXPECT_EQ(sink_.boxes[0].text.rfind("GameOpsClass.GetFileName: ", 0), 0u);
  EXPECT_EQ(sink_.boxes[1].text, "GameOpsClass.GetFileName: fCMTreeInfo.GetCMTree");
}

// ---------------------------------------------------------------- physics operations

TEST_F(ServiceObjectsTest, PhysicOpsAreMadeOnceAndDescribeTheUnit) {
  Unit* unit = Make(nullptr, "hull");
  D3DMATRIX scale, place, world;
  D3DXMatrixScaling(&scale, 2, 3, 4);
  D3DXMatrixTranslation(&place, 5, 6, 7);
  // The scale is applied first, so the translation stays (5, 6, 7) and can be compared directly
  // with the box matrix later.
  D3DXMatrixMultiply(&world, &scale, &place);
  unit->SetLocalMatrix(world);
  unit->SmartTransform(nullptr);

  IPhysicOps* ops = Query<IPhysicOps>(unit, IID_IPhysicOps);
  ASSERT_NE(ops, nullptr);
  // Asking for the interface creates the operations the first time; the second query and the
  // accessor must give the same object.
  EXPECT_EQ(Query<IPhysicOps>(unit, IID_IPhysicOps), ops);
  EXPECT_EQ(unit->PhysicOps(), ops);

  IOwnerBRU* owner = nullptr;
  ops->GetOwnerBRU(owner);
  EXPECT_EQ(owner->GetBRU(), unit);
  IOwnerBBInfo* box = nullptr;
  owner->GetBBInfo(box);
  D3DMATRIX m;
  D3DVECTOR size;
  // The three scales differ, yet the size is 2 along both x and z, so it is not the scale taken
  // axis by axis.
  EXPECT_TRUE(box->GetBBox(m, size));
  ExpectMatrixNear(m, place);  // the world matrix without its scale
  EXPECT_FLOAT_EQ(size.x, 2.0f);
  EXPECT_FLOAT_EQ(size.z, 2.0f);

  ICollisionBRU* collision = nullptr;
  ops->GetCollisionBRU(collision);
  D3DVECTOR position;
  collision->GetPosition(position);
  EXPECT_FLOAT_EQ(position.y, 6.0f);
  const D3DVECTOR* positions = &position;
  const uint32_t* indices = nullptr;
  // The count starts at -1 and positions at a valid address, so both checks below fail if the call
  // leaves its outputs untouched.
  int32_t count = -1;
  collision->GetWorldArrays(positions, indices, count);
  EXPECT_EQ(positions, nullptr);  // an empty mesh
  EXPECT_EQ(count, 0);
  IMeshGeometry* geometry = nullptr;
  ops->GetMeshGeometry(geometry);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(static_cast<MeshGeometryClass*>(geometry->GetSelf())->Name(), unit->GetDebugName());

  D3DVECTOR centre;
  float radius = 0;
  collision->GetMainSphereWorld(centre, radius);
  const BoundingSphereStruct* main = unit->GetMainSphere();
  // Exact comparison is right here: the values are handed over from the unit's main sphere, not
  // computed again.
  EXPECT_EQ(centre.x, main->WorldCentre.x);
  EXPECT_EQ(radius, main->WorldRadius);

  // The world's units but the unit itself.
  Unit* other = Make(nullptr, "other");
  std::vector<Unit*> units = {other, unit};
  // The source captures the local vector by reference, so it has to be reset before that vector
  // goes out of scope.
  CollDetectorClass::SetWorldUnitsSource([&]() -> const std::vector<Unit*>* { return &units; });
  // The list starts with three entries to show that its old contents are replaced, not added to.
  // Of the two world units the owner itself is left out, which leaves one.
  std::vector<Unit*> list = {unit, unit, unit};
  EXPECT_EQ(owner->GetBRUList(&list), 1);
  EXPECT_EQ(list, std::vector<Unit*>{other});
  CollDetectorClass::SetWorldUnitsSource(nullptr);
  EXPECT_EQ(owner->GetBRUList(&list), 0);
  // A null list is answered with a message and no crash; it is the first of the two messages
  // expected below.
  owner->GetBRUList(nullptr);

  owner->GetBRUListWithSpecFlag();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"PhysicOpsClass.GetBRUList: _BRUList",
                                               "PhysicOpsClass.GetBRUListWithSpecFlag: XEP"}));
}

// ---------------------------------------------------------------- interfaces

TEST_F(ServiceObjectsTest, TheUnitAnswersItsInterfacesAndSubclassOverridesAreReachedThroughThem) {
  auto* unit = Make<OwnPositionUnit>(nullptr, "named");
  auto* names = Query<INameInterface>(unit, IID_INameInterface);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->GetName(), "named");
  names->SetName("renamed");
  EXPECT_EQ(unit->GetName(), "renamed");

  auto* flags2 = Query<IFlags2>(unit, IID_IFlags2);
  auto* flags = Query<IFlags>(unit, IID_IFlags);
  ASSERT_TRUE(flags && flags2);
  // Both interfaces act on the same flags of the unit: what is set through one is seen through the
  // other and on the unit itself.
  flags->SetFlags(BRU_SHIP);
  flags2->SetFlags2(BRU2_SPHERES);
  EXPECT_TRUE(unit->_Is(BRU_SHIP));
  EXPECT_TRUE(flags2->_Is(BRU_SHIP));
  EXPECT_TRUE(unit->_Is2(BRU2_SPHERES));
  // Every bit of the first flag set is cleared through the interface of the second, which offers
  // the operations of both.
  flags2->ClearFlags(~0ull);
  EXPECT_EQ(unit->Flags(), 0u);

  auto* matrices = Query<IUnitMatrices>(unit, IID_IUnitMatrices);
  ASSERT_NE(matrices, nullptr);
  EXPECT_FLOAT_EQ(matrices->GetPosition().z, 9.0f);
  // Setting the position is not overridden, so it still writes the translation row of the local
  // matrix (_42 is y), even though the getter goes on answering (7, 8, 9).
  matrices->SetPosition({1, 2, 3});
  EXPECT_FLOAT_EQ(unit->GetLocalMatrix()._42, 2.0f);

  EXPECT_EQ(Query<IEngineObject>(unit, IID_IEngineObject)->GetSelf(), unit);
  EXPECT_EQ(names->GetSelf(), unit);
  void* out = unit;
  // A query does not create a rotator: without an earlier GetRotator the interface is refused.
  // Physics operations behave differently and are made by the query.
  EXPECT_EQ(unit->QueryInterface(IID_IRotator, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ServiceObjectsTest, RenderStatesAndFogAreMadeOnceOnTheUnit) {
  Unit* unit = Make(nullptr, "foggy");
  IRenderStatesInterface* states = unit->GetRenderStates();
  ASSERT_NE(states, nullptr);
  EXPECT_EQ(unit->GetRenderStates(), states);
  EXPECT_EQ(static_cast<RenderStateManagerClass*>(states->GetSelf())->Owner()->GetSelf(), unit);
  IFogOperationsInterface* fog = unit->GetFogOps();
  EXPECT_EQ(unit->GetFogOps(), fog);
  // The fog works through the unit's own state manager, so enabling it below shows up among that
  // manager's begin states.
  EXPECT_EQ(static_cast<FogClass*>(fog->GetSelf())->RenderStates(), states);
  fog->Enable();
  EXPECT_FALSE(static_cast<RenderStateManagerClass*>(states->GetSelf())->BeginStates().empty());
}

// ---------------------------------------------------------------- sprite rendering

// A sprite client at a position, of a kind; records the depth it is given.
class Sprite : public TEngineObject, public ISpriteRender {
 public:
  Sprite(std::string name, float z, int32_t type) : name_(std::move(name)), z_(z), type_(type) {}
  std::string GetSpriteName() override { return name_; }
  float GetSize() override { return 1; }
  void GetTexture(IDirect3DBaseTexture9*& texture) override { texture = nullptr; }
  void GetPosition(D3DVECTOR& out) override { out = {0, 0, z_}; }
  D3DCOLOR GetColor() override { return 0; }
  const D3DMATRIX& GetMatrix() override { return matrix_; }
  void SetDepth(float depth) override { depth_ = depth; }
  float GetDepth() override { return depth_; }
  int32_t GetMaterialType() override { return type_; }

 private:
  std::string name_;
  float z_;
  int32_t type_;
  float depth_ = -1;
  D3DMATRIX matrix_{};
};

// A renderer that writes what it is asked to do into a shared log.
class LoggingRenderer : public TEngineObject, public IRendererOps {
 public:
  LoggingRenderer(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  int32_t AddClient(ISpriteRender* client) override {
    batch_ += client->GetSpriteName();
    return 0;
  }
  // Logged before the batch is emptied. Render leaves the batch in place, so a clear missing
  // between two runs would show as letters repeated in the next draw entry.
  void ClearClients() override {
    log_->push_back(name_ + " clear");
    batch_.clear();
  }
  void Render() override { log_->push_back(name_ + " draw " + batch_); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::string batch_;
};

TEST_F(ServiceObjectsTest, DepthSortedSpritesAreDrawnFarthestFirstInRunsOfOneRenderer) {
  Unit* root = Make(nullptr, "root");
  CameraClass camera;
  // The camera stands at z = -10 and looks along +z, so the depth of a sprite is its z plus 10: a
  // is at 15 and g at 9.
  camera.SetPos({0, 0, -10});
  camera.SetDir({0, 0, 1});
  // The parent's viewport camera measures the depths.
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  root->SetViewportID(TEngine->Viewports().AddViewport(nullptr, &camera));
  std::vector<std::string> log;
  auto* burst = new LoggingRenderer("burst", &log);
  auto* blend = new LoggingRenderer("blend", &log);
  auto* alpha = new LoggingRenderer("alpha", &log);
  auto* lamp = new LoggingRenderer("lamp", &log);
  // The sorter receives the addresses of these pointers, not the renderers. It reads them when it
  // draws, which lets the test take a renderer away later by setting its slot to nullptr.
  IRendererOps *burstSlot = burst, *blendSlot = blend, *alphaSlot = alpha, *lampSlot = lamp;
  auto* dr = SpritesRendererDRClass::Create(root, &burstSlot, &blendSlot, &alphaSlot, &lampSlot);
  // Any render root may hold it.
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(dr->Parent(), root);
  EXPECT_EQ((*root->Children())[0], dr);
  EXPECT_EQ(dr->GetName(), "SpritesRendererDR");
  EXPECT_TRUE(dr->_Is(BRU_BLENDED) && dr->_Is(BRU_FX));
  EXPECT_GE(dr->GetSortKey(), 3.01f);
  EXPECT_LT(dr->GetSortKey(), 3.109f);

  // Kinds 3, 4 and 5 have renderers of their own; 1, 2 and anything above 5 go to the
  // burst renderer.
  Sprite a("a", 5, 1), b("b", 4, 6), c("c", 3, 3), d("d", 2, 3), e("e", 1, 2), f("f", 0, 5), g("g", -1, 4);
  // Added out of order, so the order of drawing can come only from the depths.
  for (Sprite* s : {&e, &c, &g, &a, &f, &d, &b}) dr->AddClient(s);
  EXPECT_EQ(dr->ClientCount(), 7);
  dr->RenderSelf();
  // By falling depth the order is a to g. Neighbours that share a renderer form one batch: a and b
  // go to burst, c and d to blend, then e alone to burst again, since merging it with ab would
  // draw it too early. The first renderer is cleared once before use, and every renderer after its
  // draw.
  EXPECT_EQ(log, (std::vector<std::string>{"burst clear", "burst draw ab", "burst clear", "blend draw cd",
                                           "blend clear", "burst draw e", "burst clear", "lamp draw f",
                                           "lamp clear", "alpha draw g", "alpha clear"}));

  // A renderer that has gone is read as nil through its slot: its clients are skipped.
  log.clear();
  burstSlot = nullptr;
  // The clients are still there from the first drawing, as rendering does not drop them. With a, b
  // and e skipped, the opening clear falls to blend, the first renderer that is present.
  dr->RenderSelf();
  EXPECT_EQ(log, (std::vector<std::string>{"blend clear", "blend draw cd", "blend clear", "lamp draw f",
                                           "lamp clear", "alpha draw g", "alpha clear"}));
  dr->ClearClients();
  EXPECT_EQ(dr->ClientCount(), 0);
  log.clear();
  dr->RenderSelf();
  EXPECT_TRUE(log.empty());

  EXPECT_FLOAT_EQ(a.GetDepth(), 15.0f);
  EXPECT_FLOAT_EQ(g.GetDepth(), 9.0f);
  for (LoggingRenderer* r : {burst, blend, alpha, lamp}) r->Free();
  // The engine is a global that this test created, and its viewport refers to the local camera, so
  // it is freed and reset here.
  TEngine->Free();
  TEngine = nullptr;
}

TEST_F(ServiceObjectsTest, DepthSorterKeeps20001ClientsAndLaterOnesReplaceTheLast) {
  Unit* root = Make(nullptr, "root");
  IRendererOps* none = nullptr;
  auto* dr = SpritesRendererDRClass::Create(root, &none, &none, &none, &none);
  // A deque builds the sprites in place and does not move them as it grows, so their addresses
  // stay valid while the sorter holds them.
  std::deque<Sprite> sprites;
  for (int i = 0; i < 20003; ++i) sprites.emplace_back("s", float(i), 1);
  int32_t last = 0;
  for (Sprite& s : sprites) last = dr->AddClient(&s);
  // Valid indices run from 0 to 20000. The sprite with index 20000 takes the last place, then
  // 20001 and 20002 overwrite it in turn, so the place ends up with 20002 while 19999 is
  // untouched.
  EXPECT_EQ(last, 20000);
  EXPECT_EQ(dr->ClientCount(), 20001);
  EXPECT_EQ(dr->Client(19999), &sprites[19999]);
  EXPECT_EQ(dr->Client(20000), &sprites[20002]);
  dr->AddClient(nullptr);
  EXPECT_EQ(sink_.boxes.back().text, "SpritesRendererDRClass.AddClient: _client = nil");
}

TEST_F(ServiceObjectsTest, RenderOperationsMakeTheSceneRenderersOnceAndClearThemAll) {
  Unit* root = Make(nullptr, "root");
  IRenderOps* ops = root->GetRenderOps();
  EXPECT_EQ(root->GetRenderOps(), ops);
  // This one call makes the depth sorter and the four renderers it draws with, all as children of
  // the root.
  IRendererOps* renderer = ops->GetRenderer(nullptr);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(ops->GetRenderer(nullptr), renderer);
  std::vector<std::string> names;
  for (Unit* child : *root->Children()) names.push_back(child->GetName());
  // Sorted because the order of the children is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SpritesRendererDR", "SpritesRenderer_fx_burst", "SpritesRenderer_fx_lamp",
                                             "SpritesRenderer_fx_smoke_alpha", "SpritesRenderer_fx_smoke_blend"}));
  auto* self = static_cast<RenderOpsClass*>(ops->GetSelf());
  auto* alpha = static_cast<SpritesRendererClass*>(self->SmokeAlpha()->GetSelf());
  EXPECT_GE(alpha->GetSortKey(), 3.1f);
  EXPECT_LT(alpha->GetSortKey(), 3.199f);

  Sprite s("s", 0, 4);
  renderer->AddClient(&s);
  // The sprite is put into the sorter and directly into one renderer, so ClearAll has to reach
  // both kinds.
  self->SmokeAlpha()->AddClient(&s);
  ops->ClearAll();
  EXPECT_EQ(static_cast<SpritesRendererDRClass*>(renderer->GetSelf())->ClientCount(), 0);
  EXPECT_EQ(alpha->ClientCount(), 0);

  // A renderer that ends is forgotten; the root's end takes the operations with it, quietly.
  for (Unit* child : *root->Children()) child->Kill();
  // The list is compacted after the loop has finished, as removing entries inside it would disturb
  // the iteration. Once the destroy manager has run, the operations must hold nullptr for the
  // renderers that went.
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_EQ(self->Burst(), nullptr);
  EXPECT_EQ(self->DepthSorted(), nullptr);
  // Drops the messages so far, so that the last check speaks only of the end of the root.
  sink_.boxes.clear();
  End(root);
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
}

TEST_F(ServiceObjectsTest, RenderOperationsMayBeFreedBeforeTheirRoot) {
  // A preview scene's root lets its render operations go; the depth sorter it made stays
  // a unit of the root until the root ends and must not reach the freed operations.
  Unit* root = Make(nullptr, "preview");
  IRenderOps* ops = root->GetRenderOps();
  auto* sorter = static_cast<SpritesRendererDRClass*>(ops->GetRenderer(nullptr)->GetSelf());
  ops->GetSelf()->Free();
  // Kind 5 has a renderer of its own, which the sorter would look up through the operations just
  // freed; adding, drawing and clearing must all manage without them.
  Sprite s("s", 0, 5);
  sorter->AddClient(&s);
  sorter->RenderSelf();
  sorter->ClearClients();
  End(root);
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
}

TEST_F(ServiceObjectsTest, SpriteRendererRefusals) {
  Unit* root = Make(nullptr, "root");
  auto* renderer = SpritesRendererClass::Create(root, "fx_lamp");
  EXPECT_EQ(renderer->GetName(), "SpritesRenderer_fx_lamp");
  // The general way of creating a unit gives this class no texture name, so it is reported. The
  // unit exists all the same and is put under the root to end with it.
  Unit* plain = Unit::CreateOfClass<SpritesRendererClass>(root);
  root->AddChild(plain);
  EXPECT_EQ(renderer->CreateCopy(nullptr, root), nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"SpritesRendererClass.Init: use other constructor",
                                               "SpritesRendererClass.CreateCopy: forbidden"}));
  // A unit inside a tree is no render root.
  Unit* inner = Make(root, "inner");
  SpritesRendererClass::Create(inner, "fx_burst");
  EXPECT_EQ(Texts().back(), "SpritesRendererClass.Init: _PParent.ClassType<>TEngineClass");
}

// ---------------------------------------------------------------- effects through a configurator

// A configurator that puts its effect under a given unit.
class PlacingConfig : public FXConfigBase {
 public:
  explicit PlacingConfig(TBaseRenderUnit* parent) : FXConfigBase(0), parent_(parent) {}
  TBaseRenderUnit* GetParent() override { return parent_; }

 private:
  TBaseRenderUnit* parent_;
};

// An effect that configures itself: it asks the configurator whom it serves.
class ConfiguredEffect : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<ConfiguredEffect>; }
  void SetFromConfig(IFXConfigBase* config) override {
    configuredBy = config;
    // The owner is read during the call, not afterwards, to show that the configurator already
    // knows the new effect when the effect configures itself.
    servedAtSetUp = static_cast<FXConfigBase*>(config->GetSelf())->GetOwner();
  }
  IFXConfigBase* configuredBy = nullptr;
  TEngineObject* servedAtSetUp = nullptr;

 protected:
  friend class TBaseRenderUnit;
  ConfiguredEffect() = default;
};

TEST_F(ServiceObjectsTest, SpawnEffect2PutsAConfiguredCopyUnderTheConfiguratorsParentAndReleasesIt) {
  auto* templ = Make<ConfiguredEffect>(nullptr, "fx_spark");
  Unit* ship = Make(nullptr, "ship");
  auto* config = new PlacingConfig(ship);
  Unit* spawned = templ->SpawnEffect2(config);
  ASSERT_NE(spawned, nullptr);
  auto* effect = dynamic_cast<ConfiguredEffect*>(spawned);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Parent(), ship);
  EXPECT_EQ((*ship->Children())[0], effect);
  EXPECT_EQ(effect->GetName(), "_copy_of_fx_spark_" + ObjToHex(effect));
  // The configurator has been released by now but is still read here and below, so the destroy
  // manager must not run until these checks are done.
  EXPECT_EQ(effect->configuredBy->GetSelf(), config);
  EXPECT_EQ(effect->servedAtSetUp, effect);
  EXPECT_TRUE(config->IsReleased());
  EXPECT_TRUE(sink_.boxes.empty());
  EODestroyManager().Process();
}

TEST_F(ServiceObjectsTest, SpawnEffect2Refusals) {
  auto* templ = Make<ConfiguredEffect>(nullptr, "fx_spark");
  Unit* notAConfigurator = Make(nullptr, "plain");
  // A plain unit does not answer the configurator interface, so nothing is spawned.
  EXPECT_EQ(templ->SpawnEffect2(notAConfigurator), nullptr);
  auto* homeless = new PlacingConfig(nullptr);
  EXPECT_EQ(templ->SpawnEffect2(homeless), nullptr);
  // A refused configurator is not released by the call, unlike after a successful spawn, so it
  // still belongs to the caller, who frees it below.
  EXPECT_FALSE(homeless->IsReleased());
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_IFXConfigBase, fCB)<>S_OK: " +
                             templ->GetDebugName(),
                         "TBaseRenderUnit.SpawnEffect2: AV: _fC=" + ObjToHex(homeless) + ", ct=ConfiguredEffect, r=nil",
                     }));
  homeless->Free();
  // A configurator asked for its effect before it has one.
  auto* early = new PlacingConfig(nullptr);
  EXPECT_EQ(early->GetOwner(), nullptr);
  EXPECT_EQ(sink_.boxes.back().text, "FXConfigBase.GetOwner: Owner = nil: use set owner");
  early->Free();
}

}  // namespace
