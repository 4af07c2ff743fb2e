/*
 * Gives scene objects their render and physics units, places them in the world and advances them
 * one physics step at a time. engine_AddObj and engine_AddRocketAdv have AddObjectAdv build the
 * two units, then work out a start matrix, hand it to the physics unit and copy it to the render
 * unit with SyncBRUWithBPU. From then on the physics unit leads: TickPhys steps it and syncs the
 * render unit after it. The global planet system set by CreatePlanetSystem supplies the helpers
 * for two of the placement templates and the environment behind the RE_ calls, so it has to exist
 * before those are used.
 */
#include "game/Env.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "platform/win/text.h"
#include "core/FastLog.h"
#include "core/SaveData.h"
#include "game/GameObject.h"
#include "game/PlanetSystem.h"
#include "game/WorldHooks.h"
#include "interface/DeskTop.h"
#include "mission/Player.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/Cannon.h"
#include "scene/CollDetector.h"
#include "scene/DustClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/GameOps.h"

#include "core/EngineError.h"
#include "core/Paths.h"
#include "game/GameLists.h"
#include "game/GameMesh.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhConfig.h"
#include "render/CM_Tree.h"
#include "scene/EngineClass.h"
#include "scene/ShipClass.h"
#include "scene/UnitGrid.h"

int32_t TEnv::counter_ = 0;

// The static is built on the first call, so callers do not depend on the order in which globals
// are initialised.
TEnv& Env() {
  static TEnv env;
  return env;
}

TBaseRenderUnit* TEnv::NewShipUnit(const std::string& meshName, const std::string& unitName) {
  if (!TEngine) return nullptr;
  return TEngine->AddShip(meshName, unitName);
}

// The steps depend on one another: the mesh entry names the render unit, the render unit and the
// object make the configuration, and the physics unit is built from that. Nothing is returned, so
// a caller learns the outcome by looking at Ph() afterwards, as engine_AddObj does.
void TEnv::AddObjectAdv(TBaseGameSceneObject* object) {
  // Without a scene (a world run without the render engine) objects stay without bodies.
  if (!TEngine) return;
  void* found = nullptr;
  TBaseGameObject* mesh = nullptr;
  if (object && object->QueryInterface(IID_IGameMeshedObject, &found) == S_OK && found)
    mesh = static_cast<IGameMeshedObject*>(found)->GetMesh();
  // A null object also ends here, because mesh stays null for it; below this point object needs no
  // further check.
  if (!mesh) {
    EngineError("TEnv.AddObjectAdv: " + (object ? object->GetFullName() : std::string("nil")) + ": no mesh entry",
                "mhl");
    return;
  }
  const std::string meshName = mesh->Name();
  TBaseRenderUnit* unit = NewShipUnit(meshName, meshName + std::to_string(counter_));
  // A failed try uses up its number too. With counter_ at 7 the mesh "ship" asks for the unit
  // "ship7", and the next object gets 8 whatever its mesh.
  ++counter_;
  if (!unit) {
    EngineError("TEnv.AddObjectAdv: " + object->GetFullName() + ": no ship unit for the mesh \"" + meshName + "\"",
                "mhl");
    return;
  }
  object->SetBRUHex(unit);
  unit->SetVisibleTree(true);
  // The configuration lives only while the physics unit takes its copy.
  auto* config = new PhConfigObjClass(static_cast<IEngineObject*>(object), unit);
  BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
  config->Free();
  // A null from Init is stored as it is, and users of the link test for it.
  object->Ph()->setValue(bpu);
  unit->SetStrID(object->Name());
  if (bpu && bpu->GetPhType() == PH_KIND_CONTAINER) {
    TNPCPhysicComponent* npc = nullptr;
    if (!bpu->GetNPCControllerInterface(npc) || !npc)
      EngineError("TEnv.AddObjectAdv : NewObj.ph.GetNPCControllerInterface( NPCControl) = false", "mhl");
    else
      npc->AIStop();  // sets a container at rest drifting
  }
}

// Each object is stepped under its own catch, so one that throws is reported by name and the walk
// goes on with the next. A render unit is synced right after its own step, not in a second pass,
// so the earlier objects already have their new matrices when a later one is stepped.
void TEnv::TickPhys(float ms) {
  if (!GameObjectsList) return;
  TBaseGameObject* list = static_cast<TBaseGameObject*>(GameObjectsList);
  int cursor = 0;
  TBaseGameObject* child = nullptr;
  // Neighbours (obstacles, collision candidates) are found anew for this step.
  TUnitGrid::Get().BeginStep();
  // Only scene objects have a physics link; other children of "obj" are passed by.
  while (list->iterNext(cursor, child)) {
    auto* object = dynamic_cast<TBaseGameSceneObject*>(child);
    if (!object) continue;
    // An empty link, as on an object added without a scene, gives null here and the object is
    // skipped.
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(object->Ph()->getValue());
    if (!bpu) continue;
    // The reads of the ships that follow are started now, before this step can run a
    // callback that frees them: they are found afresh in the list every time.
    const std::vector<TBaseGameObject*>& next = list->Children();
    // Looks at no more than six slots and stops after three physics units, so the extra work per
    // object stays bounded. With physics units in the first, third and fourth of those slots, they
    // get the numbers 1, 2 and 3 and the last two slots are not read.
    for (size_t slot = size_t(cursor), found = 0, end = std::min(next.size(), slot + 6); slot < end && found < 3;
         ++slot) {
      auto* o = dynamic_cast<TBaseGameSceneObject*>(next[slot]);
      if (auto* ahead = o ? dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()) : nullptr)
        ahead->PrefetchAhead(int(++found));
    }
    try {
      bpu->Tick(ms);
      if (TBaseRenderUnit* unit = bpu->GetOwnerBRU()) unit->SyncBRUWithBPU();
    } catch (...) {
      std::string name;
      // Reading the name can throw as well, so it has a catch of its own; otherwise the exception
      // would leave the handler and end the step for the remaining objects.
      try {
        name = object->Name();
      } catch (...) {
        name = "_p.id not accesible";
      }
      EngineError("TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): " + name, "mhl");
    }
  }
}

int TEnv::CreatePlanetSystem(const std::string& fileName) {
  ClearPlanetSystem();
  auto* system = TBaseRenderUnit::CreateUnit<WEPlanetSystemClass>(nullptr);
  // The global is set before the file is loaded, so anything LoadFromFile runs already finds the
  // new system there.
  SetPlanetSystem(system);
  system->LoadFromFile(fileName);
  return 1;
}

void TEnv::ClearPlanetSystem() {
  if (WEPlanetSystemClass* old = ::GetPlanetSystem()) {
    // The global is emptied before the release, so code that runs during the teardown finds no
    // planet system instead of one half destroyed.
    SetPlanetSystem(nullptr);
    old->Release();
  }
}

bool TEnv::GetPlanetSystem(WEPlanetSystemClass*& out) const {
  out = ::GetPlanetSystem();
  return out != nullptr;
}

bool TEnv::RE_GetEnvironment(TBaseRenderUnit*& out) const {
  // Nulled first, so on false the caller holds null and not an old pointer. RE_GetEnvironmentSet,
  // by contrast, leaves its out untouched on failure.
  out = nullptr;
  WEPlanetSystemClass* system = ::GetPlanetSystem();
  TEnvironmentClass* environment = system ? system->GetEnvironment() : nullptr;
  if (!environment) return false;
  out = environment;
  return true;
}

bool TEnv::RE_GetEnvironmentSet(TEnvironmentSet*& out) const {
  TBaseRenderUnit* unit = nullptr;
  if (!RE_GetEnvironment(unit)) return false;
  // The cast needs no check, since RE_GetEnvironment hands out only the TEnvironmentClass it took
  // from the planet system. Ask for the settings again after the planet system changes.
  out = &static_cast<TEnvironmentClass*>(unit)->Settings();
  return true;
}

// Nothing to switch while there is no environment: the next one brings its dust on.
void TEnv::RE_SetDustMode(int32_t mode) const {
  TBaseRenderUnit* unit = nullptr;
  if (!RE_GetEnvironment(unit)) return;
  if (DustClass* dust = static_cast<TEnvironmentClass*>(unit)->Dust()) dust->SetDustMode(mode != 0);
}

void TEnv::OrderToAllSelected_MoveToPoint() {
  Guarded("OrderToAllSelected_MoveToPoint AV", "mhl", [] {
    // A null PlayerObj gives a null ship and ends at the next check, which is why PlayerObj is
    // used below without a test. The steering itself is a hook: with none installed the order has
    // no effect.
    auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
    if (!ship || !ship->GetBRU()) return;
    if (DeskTop && DeskTop->paused) return;
    if (PlayerObj->SelfShipControl()->value() != 1) return;
    if (WorldHooks().applyMouseSteering) WorldHooks().applyMouseSteering(ship);
  });
}

namespace {

// The three axis columns of the matrix scaled to unit length.
D3DMATRIX UnitAxes(D3DMATRIX m) {
  // The pointers address the upper 3x3 part, so the translation in _41 to _43 is left alone. Index
  // c picks a column: with _11, _21 and _31 equal to 0, 3 and 4 the length is 5, and they become
  // 0, 0.6 and 0.8.
  float* rows[3] = {&m._11, &m._21, &m._31};
  for (int c = 0; c < 3; ++c) {
    float len = 0;
    for (int r = 0; r < 3; ++r) len += rows[r][c] * rows[r][c];
    len = std::sqrt(len);
    // A zero column stays as it is, since dividing by its length would put NaN into the matrix.
    if (len <= 0) continue;
    for (int r = 0; r < 3; ++r) rows[r][c] /= len;
  }
  return m;
}

// The text ends without its closing quote; engine_AddObj adds it when it logs the line.
std::string TemplateText(TGameObject* o) {
  return "\"" + o->MaxName()->value() + "\" \"" + o->LocationHex()->value() + "\" \"" +
         o->ParentShipName()->value() + "\" \"" + o->HelperName()->value() + "\" \"" + o->Position()->value();
}

void LogLine(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

// Raised inside the placement to end it with its own report already made.
struct Refused {};

// Does not return, so code after a call may rely on the checked condition, for example that a
// helper is not null. Call it only inside a try that catches Refused.
void Refuse(const std::string& message) {
  EngineError(message, "mhl");
  throw Refused{};
}

}  // namespace

// The template is the choice of which of the five strings are filled in. Each branch turns one
// accepted combination into the start matrix m, and the steps after the branches are common to
// all. A false result does not undo AddObjectAdv: an object refused for its template keeps the
// units already built.
bool engine_AddObj(TGameObject* o) {
  if (!o) return false;
  const std::string cls = o->MainClass()->value();
  const std::string model = o->SpaceModel()->value();
  const std::string maxName = o->MaxName()->value(), locHex = o->LocationHex()->value(),
                    parentShip = o->ParentShipName()->value(), helperName = o->HelperName()->value(),
                    position = o->Position()->value();
  TBaseGameObject* mesh = o->GetMesh();
  TBaseGameObject* dontUse = mesh ? mesh->findChild("dont_use_mesh") : nullptr;
  const bool dontUseMesh = dontUse && dontUse->stringValue() == "1";
  // Built ahead of the try so that the last catch can still name the object.
  const std::string what = "className: " + cls + ", mesh: " + model + ", " + TemplateText(o);
  LogLine("engine_AddObj: " + what + "\"");
  try {
    if (!TEngine) return false;
    try {
      Env().AddObjectAdv(o);
    } catch (const PhConfigError& e) {
      // Turns a bad configuration into an ordinary refusal, so the general catch does not report
      // it as a fault.
      Refuse(e.what());
    }
    // The object is looked up by name instead of being taken from o, so it has to be in
    // GameObjectsList before this call; one that is not there is refused although its units may
    // exist.
    TBaseGameObject* found = GameObjectsList ? static_cast<TBaseGameObject*>(GameObjectsList)->Get(o->Name()) : nullptr;
    auto* placed = dynamic_cast<TBaseGameSceneObject*>(found);
    auto* bpu = placed ? dynamic_cast<BaseAIUnitClass*>(placed->Ph()->getValue()) : nullptr;
    if (!bpu) Refuse("engine_AddObj: bpu=nil (1)");
    TBaseRenderUnit* unit = o->GetBRU();
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    const bool hasMax = !maxName.empty(), hasLoc = !locHex.empty(), hasParent = !parentShip.empty(),
               hasHelper = !helperName.empty(), hasPos = !position.empty();
    std::string line;
    // A mixed template matches no branch: max_name together with position, for instance, falls
    // through to the refusal at the end, and so does a template with all five strings empty.
    if (hasMax && !hasLoc && !hasParent && !hasHelper && !hasPos) {
      WEPlanetSystemClass* psys = nullptr;
      if (!Env().GetPlanetSystem(psys)) Refuse("engine_AddObj: not env.GetPlanetSystem(psys)");
      TBaseRenderUnit* helper = nullptr;
      if (!psys->GetUHelper(maxName, helper) || !helper)
        Refuse("engine_AddObj: not psys.GetUHelper(\"" + maxName + "\",uhelper)");
      m = helper->GetWorldMatrix();
      line = W1251("корабль появляется в точке глобального пространства");
    } else if (hasMax && hasLoc && !hasParent && !hasHelper && !hasPos) {
      WEPlanetSystemClass* psys = nullptr;
      if (!Env().GetPlanetSystem(psys)) Refuse("engine_AddObj: not env.GetPlanetSystem(psys), psys: 0");
      const int32_t id = tesks2i(locHex, "location hex");
      auto* loc = FindById<TBaseRenderUnit>(uint32_t(id));
      WELocationClass* asLocation = dynamic_cast<WELocationClass*>(loc);
      // The location must be the planet system itself or a WELocationClass directly under it; a
      // unit deeper in the tree is refused. The null test comes first because the other tests use
      // loc.
      if (!loc || !(loc == psys || (asLocation && loc->Parent() == psys)))
        Refuse("engine_AddObj: not psys.FindInChildsOnly(loc), loc: " + std::to_string(id));
      // The location is transformed from its parent's world matrix before the helper's matrix is
      // read, so that the helper's place does not date from an earlier update.
      loc->SmartTransform(loc->Parent() ? &loc->Parent()->GetWorldMatrix() : nullptr);
      TBaseRenderUnit* helper = nullptr;
      if (!loc->GetUHelper(maxName, helper) || !helper)
        Refuse("engine_AddObj: not psys.GetUHelper(\"" + maxName + "\",uhelper)");
      m = helper->GetWorldMatrix();
      line = W1251("корабль проявляется в точке локального пространства");
    } else if (!hasMax && !hasLoc && hasParent && hasHelper && !hasPos) {
      auto* other = dynamic_cast<TBaseGameSceneObject*>(GameObjectsList ? static_cast<TBaseGameObject*>(GameObjectsList)->findChild(parentShip) : nullptr);
      TBaseRenderUnit* bru = other ? other->GetBRU() : nullptr;
      if (!bru) Refuse("engine_AddObj: bru=nil (3)");
      TBaseRenderUnit* helper = nullptr;
      if (!bru->GetHelper(helperName, helper) || !helper)
        Refuse("engine_AddObj: not bru[" + bru->GetName() + "].GetHelper(\"" + helperName + "\",uhelper) for add \"" +
               (unit ? unit->GetName() : std::string()) + "\"");
      m = helper->GetWorldMatrix();
      line = W1251("корабль проявляется в точке другого корабля");
    } else if (!hasMax && hasParent && !hasHelper && !hasPos) {
      // The location identifier is not looked at here.
      auto* other = dynamic_cast<TBaseGameSceneObject*>(GameObjectsList ? static_cast<TBaseGameObject*>(GameObjectsList)->findChild(parentShip) : nullptr);
      TBaseRenderUnit* bru = other ? other->GetBRU() : nullptr;
      if (!bru) Refuse("engine_AddObj: bru=nil (43)");
      // The other ship's position is taken over unchanged, while UnitAxes removes its scale, so a
      // ship drawn at twice its size does not hand that factor on to the physics matrix.
      m = UnitAxes(bru->GetLocalMatrix());
      line = W1251("корабль проявляется в центре другого корабля");
    } else if (!hasMax && !hasParent && !hasHelper && hasPos) {
      // The physics unit loads itself from the whole text. As in the branch above, a filled
      // location_hex makes no difference here.
      TextStream stream(position);
      bpu->LoadFromString(&stream);
      m = unit ? unit->GetLocalMatrix() : m;
      line = W1251("корабль загружается с физическими данными(задачи ,текущая скорость ,координаты");
    } else {
      Refuse("engine_AddObj: Wrong parameters template: " + maxName + ", " + locHex + ", " + parentShip + ", " +
             helperName + ", " + position);
    }
    // The matrix goes to the physics unit and the render unit copies it below; a matrix set on the
    // render unit alone would be lost at the next sync.
    bpu->SetMatrix(m);
    LogLine(line);
    if (unit) {
      unit->SyncBRUWithBPU();
      LogLine(MatrixToStr(unit->GetLocalMatrix()));
      if (dontUseMesh) unit->SetROsHighFlag();
      o->SetBRUHex(unit);
      // One step of 20 ms is run at once, ahead of the next TickPhys. Without the sync that
      // follows, the render unit would still show the pose from before this step.
      bpu->Tick(20.0f);
      unit->SyncBRUWithBPU();
      unit->SmartTransform(nullptr);
    }
    return true;
  } catch (const Refused&) {
    return false;
  } catch (...) {
    // The log is flushed first, so the lines leading up to the fault are written out before the
    // error is reported.
    FastLogFlushAllNoThrow();
    EngineError("engine_AddObj AV fault: " + what, "mhl");
    return false;
  }
}

// Works outward from the gun: it gives the carrying ship and the muzzle, the muzzle gives two
// helpers, and these with the ship's velocity give the start state. Refusals carry their own text;
// anything else thrown, such as a PhConfigError from AddObjectAdv or a missing helper, ends in the
// general catch with one common message.
bool engine_AddRocketAdv(TBaseGameSceneObject* rocket) {
  // Without a scene a rocket, like every object, stays without bodies.
  if (!rocket || !TEngine) return false;
  try {
    // A missing gunId, a child of another kind and an empty link all leave gun null. That is
    // refused further down, after AddObjectAdv has run for the rocket.
    auto* gun = dynamic_cast<TBaseRenderUnit*>(
        dynamic_cast<TGameObjectFreeLink*>(rocket->findChild("gunId")) ?
            static_cast<TGameObjectFreeLink*>(rocket->findChild("gunId"))->getValue() : nullptr);
    const std::string h = rocket->findChild("helperId") ? rocket->findChild("helperId")->stringValue() : "";
    Env().AddObjectAdv(rocket);
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(rocket->Ph()->getValue());
    if (!bpu) Refuse("engine_AddRocketAdv: bpu=nil (1)");
    TBaseRenderUnit* shipUnit = nullptr;
    if (!gun || !gun->GetGameOps()->GetParentShip(shipUnit) || !shipUnit)
      Refuse("engine_AddRocketAdv: not fgo.GetParentShip(TObject(shipBRU))");
    TBaseRenderUnit* muzzle = nullptr;
    // A turret has its muzzle helpers on a child unit, a cannon on itself. The last branch throws,
    // so muzzle is not null after this block.
    if (gun->_Is(BRU_TURRET)) {
      muzzle = gun->FindChild("burel");
      if (!muzzle) Refuse("engine_AddRocketAdv: bruWithHelper");
    } else if (dynamic_cast<CannonClass*>(gun)) {
      muzzle = gun;
    } else {
      Refuse("engine_AddRocketAdv: unknown obj type");
    }
    BaseAIUnitClass* shipBpu = nullptr;
    if (!shipUnit->GetBPU(shipBpu) || !shipBpu) Refuse("engine_AddRocketAdv: not bru.GetBPU(shipBPU)");
    TBaseRenderUnit* fromHelper = nullptr;
    TBaseRenderUnit* toHelper = nullptr;
    // Two points are needed for a direction: with helperId "gun1" the muzzle must have both "gun1"
    // and "gun1_out".
    muzzle->GetHelper(h, fromHelper);
    muzzle->GetHelper(h + "_out", toHelper);
    if (!fromHelper || !toHelper) throw std::runtime_error("muzzle helper");
    // The helpers' places in the world: their own positions are within the gun.
    const D3DMATRIX& fw = fromHelper->GetWorldMatrix();
    const D3DMATRIX& tw = toHelper->GetWorldMatrix();
    const D3DVECTOR from{fw._41, fw._42, fw._43}, to{tw._41, tw._42, tw._43};
    D3DXVECTOR3 dir(to.x - from.x, to.y - from.y, to.z - from.z);
    D3DXVec3Normalize(&dir, &dir);
    const D3DVECTOR carrier = shipBpu->GetVelocity();
    const float speed = bpu->GetMaxVelocity();
    D3DMATRIX m;
    // The rocket starts at the outer helper with identity axes; the direction of fire goes into
    // the velocity alone.
    D3DXMatrixIdentity(&m);
    m._41 = to.x;
    m._42 = to.y;
    m._43 = to.z;
    bpu->SetMatrix(m);
    // The rocket keeps the ship's velocity and adds its own top speed along the muzzle. Helpers at
    // (0,0,0) and (0,0,2) give dir (0,0,1); with a ship velocity of (10,0,0) and a top speed of
    // 100 the rocket starts with (10,0,100).
    bpu->SetVelocity({carrier.x + dir.x * speed, carrier.y + dir.y * speed, carrier.z + dir.z * speed});
    TBaseRenderUnit* unit = rocket->GetBRU();
    if (!unit) throw std::runtime_error("rocket unit");
    unit->SyncBRUWithBPU();
    unit->SetFlags(BRU_ROCKET);
    rocket->SetBRUHex(unit);
    D3DVECTOR p;
    bpu->GetPosition(p);
    unit->SetPosition(p);
    unit->SetWorldPosition(p);
    // The rocket passes through itself and the ship that fired it.
    IColliseDetect* detector = unit->GetGameOps()->GetCollDetector();
    detector->AddIgnoredUnits(nullptr);
    detector->AddIgnoredUnits(unit);
    // The rocket starts right at the gun, so without this entry it could strike its own ship in
    // the first steps.
    detector->AddIgnoredUnits(shipUnit);
    return true;
  } catch (const Refused&) {
    return false;
  } catch (...) {
    EngineError("engine_AddRocketAdv AV...", "mhl");
    return false;
  }
}
