/*
 * Builds the entries of the mesh table and gives access to them. Each entry class makes its fixed
 * set of named children in Build, and later code finds most of them by name. A table lookup that
 * misses runs a script callback to make the entry, then looks again. A static object hands out
 * free functions that read and write entries by identifier, name and index. The last part plays an
 * entry's effects for a destroyed object and sizes the mark a hit leaves.
 */
#include "game/GameMesh.h"

#include <algorithm>
#include <vector>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "game/DestroyFx.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/FXConfigurator.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "mission/IniTable.h"
#include "platform/win/text.h"

namespace {
TClassRegistration<TGameMesh, TBaseGameObject> regMesh("TGameMesh");
TClassRegistration<TGameMeshCilinder, TBaseGameObject> regCilinder("TGameMeshCilinder");
TClassRegistration<TGameMeshNozzle, TBaseGameObject> regNozzle("TGameMeshNozzle");
TClassRegistration<TGameMeshFlare, TBaseGameObject> regFlare("TGameMeshFlare");
TClassRegistration<TGamePhysicParams, TBaseGameObject> regPhysic("TGamePhysicParams");
TClassRegistration<TGameMeshLink, TBaseGameObject> regMeshLink("TGameMeshLink");

void Texts(TBaseGameObject* owner, std::initializer_list<const char*> names) {
  for (const char* n : names) new TGameObjectStringParam(n, owner);
}
void Floats(TBaseGameObject* owner, std::initializer_list<const char*> names) {
  for (const char* n : names) new TGameObjectSubParam(n, owner);
}
TBaseGameObjectList* ListOf(TBaseGameObject* owner, const char* name, const char* childClass) {
  auto* list = new TBaseGameObjectList(name, owner);
  // engine_AddVar under the list makes the right kind of part.
  if (childClass) list->SetDefaultChildClass(ClassManager().FindClassSoft(childClass));
  return list;
}

// The names whose updateMeshToEngine is running: a lookup of such a name from inside the
// callback is a plain one, or a callback that asks for its own entry would never end.
std::vector<std::string>& NamesBeingBuilt() {
  // One list for the whole program, returned by reference so that nested lookups in
  // TGameMeshTable::findChild see the names the outer ones have pushed.
  static std::vector<std::string> names;
  return names;
}

// What the model builders' adapter reads of an entry, by identifier: an entry is found
// again through the identifier table, never kept as an address.
uint32_t FindMeshEntry(const std::string& meshName) {
  // The table's findChild is virtual, so asking for a model not made yet runs the script callback
  // as well. Identifier 0 stands for no table or no entry.
  TBaseGameObject* table = MeshTable ? static_cast<TBaseGameObject*>(MeshTable) : nullptr;
  TBaseGameObject* entry = table ? table->findChild(meshName) : nullptr;
  return entry ? entry->ObjectId() : 0;
}
std::string ReadMeshParam(uint32_t entryId, const std::string& param) {
  // The identifier is resolved on each call. A gone entry, an absent parameter and an empty value
  // all come back as an empty text, so the caller cannot tell them apart.
  auto* entry = FindById<TBaseGameObject>(entryId);
  TBaseGameObject* value = entry ? entry->findChild(param) : nullptr;
  return value ? value->stringValue() : std::string();
}
std::string ReadIniParam(const std::string& name) {
  TBaseGameObject* value = FindGameObjectSoft("ini." + name);
  return value ? value->stringValue() : std::string();
}

// The `index`-th live entry (from 0) of an entry's list.
TBaseGameObject* ListEntry(uint32_t entryId, const std::string& list, int index) {
  auto* entry = FindById<TBaseGameObject>(entryId);
  TBaseGameObject* items = entry ? entry->findChild(list) : nullptr;
  if (!items || index < 0) return nullptr;
  // Each call walks from the start: index 2 passes two children and returns the third. An index
  // past the end falls out of the loop to nullptr.
  int cursor = 0;
  TBaseGameObject* child = nullptr;
  for (int i = 0; items->iterNext(cursor, child); ++i)
    if (i == index) return child;
  return nullptr;
}
int ListCount(uint32_t entryId, const std::string& list) {
  auto* entry = FindById<TBaseGameObject>(entryId);
  TBaseGameObject* items = entry ? entry->findChild(list) : nullptr;
  return items ? items->Count() : 0;
}
std::string ReadListParam(uint32_t entryId, const std::string& list, int index, const std::string& param) {
  TBaseGameObject* item = ListEntry(entryId, list, index);
  TBaseGameObject* value = item ? item->findChild(param) : nullptr;
  return value ? value->stringValue() : std::string();
}
void WriteListParam(uint32_t entryId, const std::string& list, int index, const std::string& param,
                    const std::string& text) {
  TBaseGameObject* item = ListEntry(entryId, list, index);
  // Writes only into a parameter that exists already; an unknown identifier, index or name changes
  // nothing and reports nothing.
  if (TBaseGameObject* value = item ? item->findChild(param) : nullptr) value->stringUpdate(text);
}

void WriteMeshParam(uint32_t entryId, const std::string& param, const std::string& text) {
  auto* entry = FindById<TBaseGameObject>(entryId);
  if (TBaseGameObject* value = entry ? entry->findChild(param) : nullptr) value->stringUpdate(text);
}
std::string ListItemName(uint32_t entryId, const std::string& list, int index) {
  TBaseGameObject* item = ListEntry(entryId, list, index);
  return item ? item->Name() : std::string();
}
std::vector<std::string> ListTexts(uint32_t entryId, const std::string& list, int index) {
  std::vector<std::string> texts;
  auto* entry = FindById<TBaseGameObject>(entryId);
  // A negative index reads the list's own children, while 0 or more picks one item and reads that
  // item's children: -1 on a list of three gives three texts, 0 the texts inside the first item.
  TBaseGameObject* items = index < 0 ? (entry ? entry->findChild(list) : nullptr) : ListEntry(entryId, list, index);
  if (!items) return texts;
  int cursor = 0;
  TBaseGameObject* child = nullptr;
  while (items->iterNext(cursor, child))
    if (child) texts.push_back(child->stringValue());
  return texts;
}

bool ReadIniInt(IniKey key, int32_t& value) {
  // Before the ini table exists the result is false and value keeps what the caller put there.
  if (!IniTable) return false;
  value = IniTable->Int(key);
  return true;
}

bool ReadIniFloat(IniKey key, float& value) {
  if (!IniTable) return false;
  value = IniTable->Float(key);
  return true;
}

// Its constructor runs during static initialisation. That early only function addresses are handed
// over; MeshTable and IniTable are tested when the functions are called.
struct RegisterAccess {
  RegisterAccess() { InstallMeshEntryAccess(); }
} registerAccess;
}  // namespace

void InstallMeshEntryAccess() {
  MeshEntryAccess access;
  access.findEntry = FindMeshEntry;
  access.readParam = ReadMeshParam;
  access.iniParam = ReadIniParam;
  access.listCount = ListCount;
  access.readListParam = ReadListParam;
  access.writeListParam = WriteListParam;
  access.writeParam = WriteMeshParam;
  access.listItemName = ListItemName;
  access.listTexts = ListTexts;
  SetMeshEntryAccess(access);
  IniFieldAccess ini;
  ini.readInt = ReadIniInt;
  ini.readFloat = ReadIniFloat;
  SetIniFieldAccess(ini);
}

TBaseGameObject* TGameMeshTable::findChild(const std::string& name) {
  // The base lookup is named in full, here and at the end, or the function would call itself. If
  // the callback for "a" asks for "a" before making it, it gets nullptr; asking for "b" starts a
  // nested build.
  if (TBaseGameObject* found = TBaseGameObjectList::findChild(name)) return found;
  std::vector<std::string>& building = NamesBeingBuilt();
  if (std::find(building.begin(), building.end(), name) != building.end()) return nullptr;
  building.push_back(name);
  // A Lua error in the callback is logged there; the entry is then simply missing.
  CallScript("updateMeshToEngine", {name});
  // Searched afresh, as nested builds may have moved the vector's storage. Once the name is off
  // the list, a lookup that failed runs the callback again next time.
  building.erase(std::find(building.begin(), building.end(), name));
  return TBaseGameObjectList::findChild(name);
}

// Both constructors run Build, so an entry made without name or parent has the same children as a
// named one.
TGamePhysicParams::TGamePhysicParams() { Build(); }
TGamePhysicParams::TGamePhysicParams(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
void TGamePhysicParams::Build() {
  Floats(this, {"ph_StaticRotate90Time", "ph_StartMoveAngle", "ph_MaxPitchAngle", "ph_MaxVelocity",
                "ph_AccelerateTime", "ph_RotateDistance", "ph_RotateForceMultiply", "ph_RotateFading",
                "ph_MaxRotateVelocity", "ph_RollForceMultiply", "ph_RollFading", "ph_MaxRollAngle"});
  Texts(this, {"ph_Type", "ph_UseInFindWay"});
}

TGameMeshCilinder::TGameMeshCilinder() { Build(); }
TGameMeshCilinder::TGameMeshCilinder(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
void TGameMeshCilinder::Build() {
  // The calls are split so that "frequency" is made between "name" and "type"; one Texts and one
  // Floats call would give another order of creation.
  Texts(this, {"mesh", "name"});
  Floats(this, {"frequency"});
  Texts(this, {"type", "onship_object"});
}

TGameMeshFlare::TGameMeshFlare() { Build(); }
TGameMeshFlare::TGameMeshFlare(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}
void TGameMeshFlare::Build() {
  Texts(this, {"max_point_name", "texture", "texture_interface", "animation"});
  Floats(this, {"phase", "dynamic", "frequency", "size"});
}

TGameMeshNozzle::TGameMeshNozzle() { Build(); }
TGameMeshNozzle::TGameMeshNozzle(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
void TGameMeshNozzle::Build() {
  Texts(this, {"helper_name", "fx_name"});
  Floats(this, {"size"});
  Texts(this, {"texture", "color"});
  Floats(this, {"percents", "frequency"});
}

TGameMesh::TGameMesh() { Build(); }
TGameMesh::TGameMesh(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}
// Two parameters get a value at once: 1 for "defectSizeMultiplier", which leaves the size in
// SpawnHullMark at its own default, and 2 for "BSPhereSubdivide".
void TGameMesh::Build() {
  (new TGameObjectSubParam("defectSizeMultiplier", this))->setValue(1.0f);
  (new TGameObjectIntParam("BSPhereSubdivide", this))->setValue(2);
  new TGameObjectFreeLink("BSContainer", this);
  new TGameObjectFreeLink("BRULODList", this);
  new TGameObjectIntParam("dont_use_mesh", this);
  Texts(this, {"name"});
  ListOf(this, "cylinders", "TGameMeshCilinder");
  Texts(this, {"shield", "icon", "path"});
  ListOf(this, "nozzles", "TGameMeshNozzle");
  ListOf(this, "flares", "TGameMeshFlare");
  destroyFx_ = ListOf(this, "destroyFx", "TDestroyFxLink");
  destroyFx_->SetHeldByCode();
  ListOf(this, "damageFx", nullptr);
  // TGameObject::ShowCollisionFx accepts only this class, or one derived from it, and stops at the
  // first other entry.
  ListOf(this, "collisionFx", "TDestroyFxLink");
  ListOf(this, "slots", nullptr);
  new TGamePhysicParams("physic_params", this);
  ListOf(this, "helpersound", nullptr);
  Texts(this, {"mapMarker", "defect"});
  ListOf(this, "rays", nullptr);
  new TGameMinMaxPhysicParams("minmax_ph_param", this);
}

namespace {

// The ini setting that switches the game's effects off.
bool PoorFx() { return IniParamInt(IniKey::poorfx) != 0; }

// An object of the destroy-effect pool, still to be made live.
TGameObjectDestroyFx* PooledDestroyFx() {
  TObjManagersManager* pools = ObjManagersManager();
  const TClassRef* cls = ClassManager().FindClassSoft("TGameObjectDestroyFx");
  TDynamicObjManager* pool = pools && cls ? pools->GetManager(cls, 150) : nullptr;
  return pool ? dynamic_cast<TGameObjectDestroyFx*>(pool->getObject()) : nullptr;
}

}  // namespace

// Starts one effect per entry and keeps the largest time seen: entries of 2, 5 and 3 give 5. With
// "poorfx" on or an empty list the result is 0, so onDestroyedFunc sets no wait.
float TGameMesh::spawnDestroyFx(TBaseGameObject* object) {
  float longest = 0.0f;
  if (PoorFx()) return longest;
  TBaseGameObject* objects = GameObjectsList ? static_cast<TBaseGameObject*>(GameObjectsList) : nullptr;
  int cursor = 0;
  destroyFx_->iterFirst(cursor);
  TBaseGameObject* entry = nullptr;
  while (destroyFx_->iterNext(cursor, entry)) {
    if (auto* link = dynamic_cast<TDestroyFxLink*>(entry)) {
      // Taken before the pool is asked, so the entry's time counts even when no object can be had.
      // The early return then gives the longest time so far and leaves the later entries unplayed.
      longest = std::max(longest, link->Time()->value());
      TGameObjectDestroyFx* fx = PooledDestroyFx();
      if (!fx) {
        EngineError("TGameMesh.spawnDestroyFx error: the destroy-effect pool gives no object for " + GetFullName(),
                    "mhl");
        return longest;
      }
      // The object comes from a pool, so reinit goes before the fields are filled. The name is a
      // prefix shared by all these effects until MakeNameUnique.
      fx->reinit("dFx_", objects);
      fx->MakeNameUnique();
      fx->HelperId()->setValue(link->HelperId()->value());
      // The name too: an entry whose template is not resolved yet is found by it.
      fx->FxId()->setValue(link->Fx()->value());
      fx->FxLink()->setValue(link->FxPointer()->getValue());
      if (object) fx->ObjId()->setValue(object);
      fx->Time()->setValue(link->Time()->value());
      // Fired last, so its handlers find the helper, effect, object and time already set.
      fx->OnCreated()->Event();
    } else if (auto* wreckLink = dynamic_cast<TDestroyFxAbandonedLink*>(entry)) {
      longest = std::max(longest, wreckLink->Time()->value());
      // Made with new instead of being taken from the pool. Of its two durations only Time counts
      // towards the result; Lifetime goes to the wreck alone.
      auto* wreck = new TAbandonedDestroyFx("dFx_", objects);
      wreck->MakeNameUnique();
      wreck->Lifetime()->setValue(wreckLink->Lifetime()->value());
      if (TBaseGameObject* mesh = wreckLink->Mesh()->getValue()) wreck->Mesh()->setValue(mesh);
      if (object) wreck->ObjId()->setValue(object);
      wreck->Time()->setValue(wreckLink->Time()->value());
      wreck->OnCreated()->Event();
    } else {
      // An entry of any other class ends the whole pass, not just its own turn; effects already
      // started stay.
      EngineError(W1251("TGameMesh.spawnDestroyFx error: в таблице \"destroyFx\" корабля ") + GetFullName() +
                      W1251(" найден обьект класса ") + entry->ClassName() +
                      W1251(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                  "mhl");
      return longest;
    }
  }
  return longest;
}

void SpawnHullMark(TBaseRenderUnit* mark, TEngineObject* hitObject, TBaseRenderUnit* hitUnit, IBRUCollisionInfo* info) {
  float size = 1;
  IGameMeshedObject* meshed = nullptr;
  // Each step may fail on its own: no object, no interface, no entry or no such parameter all
  // leave the size at 1.
  if (hitObject && hitObject->QueryInterface(IID_IGameMeshedObject, reinterpret_cast<void**>(&meshed)) == S_OK &&
      meshed)
    if (TBaseGameObject* entry = meshed->GetMesh())
      if (auto* m = dynamic_cast<TGameObjectSubParam*>(entry->findChild("defectSizeMultiplier"))) size = m->value();
  IFXConfigDefect* config = nullptr;
  FXConfigurator().CreateDefectConfig(config);
  IFXConfigDefect* out = nullptr;
  config->SetData(hitUnit, info, out, size);
  mark->SpawnEffect2(config);
}
