/*
 * Turns a list of text items into a spawned effect. The template is resolved and checked against
 * the list of known templates, then its exact class decides how the remaining items are read into
 * a descriptor record, and SpawnCopy gets the template together with that record. An item reader
 * remembers the first failure, so a branch can read several items and test once before it uses
 * them. The event-condition manager at the end stands apart from this: it walks its entries and
 * runs their actions on the items their sources give.
 */
#include "scene/FXSpawn.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"
#include "scene/FXBurst.h"
#include "scene/FXLaser.h"
#include "scene/FXMesh.h"
#include "scene/FXShield.h"
#include "scene/FXSound.h"
#include "scene/FXSphere.h"
#include "scene/GameOps.h"
#include "scene/UHelpers.h"

namespace {

// Compares the dynamic type, so a class derived from T does not match and the order of the
// branches in FXSpawn does not matter. The null test comes first because typeid on a dereferenced
// null pointer throws.
template <class T>
bool IsExactly(const TBaseRenderUnit* unit) {
  return unit && typeid(*static_cast<const TEngineObject*>(unit)) == typeid(T);
}

// Reads the items of one list for one template class; every fault is reported once and
// ends the spawn.
class ItemReader {
 public:
  ItemReader(const std::vector<std::string>& list, const char* className) : list_(list), className_(className) {}

  // Unit and Object return null after a failure, so this must be tested before a pointer they gave
  // is used.
  bool failed() const { return failed_; }
  // A missing trailing helper name reads as empty: guns' muzzle lists stop early.
  std::string Text(size_t i) const { return i < list_.size() ? list_[i] : std::string(); }
  TBaseRenderUnit* Unit(size_t i, const std::string& context) {
    if (!Present(i, "unit")) return nullptr;
    return Resolve<TBaseRenderUnit>(i, context);
  }
  IEngineObject* Object(size_t i, const std::string& context) {
    if (!Present(i, "object")) return nullptr;
    return Resolve<TEngineObject>(i, context);
  }
  float Float(size_t i, const std::string& context) {
    if (!Present(i, "number")) return 0;
    // The trial parse decides whether the item counts as a number; the conversion below supplies
    // the value and takes the context text.
    if (!TryTextToFloat(list_[i])) failed_ = true;
    return float(tesks2f(list_[i], context));
  }
  int32_t Colour(size_t i, const std::string& context) {
    if (!Present(i, "colour")) return 0;
    // The list holds bare colour digits, and the prefix is added for both the trial and the
    // conversion: ff8000 is parsed as $ff8000.
    if (!TryTextToInt("$" + list_[i])) failed_ = true;
    return tesks2i("$" + list_[i], context);
  }

 private:
  // After the first failure this returns false without a report. With a list of three items,
  // reading item 3 and then item 4 reports only item 3.
  bool Present(size_t i, const char* what) {
    if (failed_) return false;
    if (i < list_.size()) return true;
    EngineError(std::string("FXSpawn: ") + className_ + ": item " + std::to_string(i) + " (" + what +
                    ") missing, the list has " + std::to_string(list_.size()),
                "mhl");
    failed_ = true;
    return false;
  }
  template <class T>
  T* Resolve(size_t i, const std::string& context) {
    // An empty context is replaced by the class name, so the message still tells which kind of
    // effect was being spawned.
    T* obj = ResolveId<T>(list_[i], context.empty() ? std::string("FXSpawn: ") + className_ : context);
    if (!obj) failed_ = true;
    return obj;
  }

  // A reference, not a copy: the reader must not outlive the list that FXSpawn owns.
  const std::vector<std::string>& list_;
  const char* className_;
  bool failed_ = false;
};

std::string Named(TBaseRenderUnit* copy) { return ObjToHex(copy); }

}  // namespace

TBaseRenderUnit* FXSpawn(std::vector<std::string>* rawList) {
  // Whatever happens below, the list goes with this call.
  std::unique_ptr<std::vector<std::string>> owned(rawList);
  if (!owned) return nullptr;
  const std::vector<std::string>& list = *owned;
  // A list shorter than two items is allowed here; what is missing reads as empty text.
  const std::string item0 = list.empty() ? std::string() : list[0];
  const std::string item1 = list.size() > 1 ? list[1] : std::string();
  if (!item0.empty()) {
    EngineError("FXSpawn: [" + item0 + "][" + item1 + "] script must give hex", "mhl");
    return nullptr;
  }
  TBaseRenderUnit* templ =
      ResolveId<TBaseRenderUnit>(item1, "FXSpawn: template: " + item1 + ", fxtype: " + item0);
  if (!templ) return nullptr;
  // Only a template can be spawned: a live unit of the scene is no template.
  if (!FXTemplates || std::find(FXTemplates->begin(), FXTemplates->end(), templ) == FXTemplates->end()) {
    EngineError("FXSpawn: template: " + item1 + " is no effect template (" + templ->GetDebugName() + ")", "mhl");
    return nullptr;
  }
  // Parent of most copies. A shield flash and a sphere are spawned under the unit their list names
  // instead.
  TBaseRenderUnit* root = TEngine;
  if (!root) return nullptr;
  // Lives on the stack of this call and is passed by address, so a copy has to take what it needs
  // while SpawnCopy runs.
  FXDescrStruct record;
  TBaseRenderUnit* copy = nullptr;

  if (IsExactly<FXShieldClass>(templ)) {
    std::string text = "FXSpawn: ";
    for (const std::string& item : list) text += item + ", ";
    FXLog(text);
    ItemReader r(list, "FXShieldClass");
    record.ShieldBRU = r.Unit(2, "template.ClassType=FXShieldClass 0xbad");
    record.ShieldBRUSpawner = r.Object(3, "");
    // Has to come before the next line, which calls through ShieldBRU.
    if (r.failed()) return nullptr;
    copy = record.ShieldBRU->SpawnCopy(templ, &record);
    if (copy) copy->SetName(Named(copy));
  } else if (IsExactly<FXLaserClass>(templ)) {
    ItemReader r(list, "FXLaserClass");
    TBaseRenderUnit* attacker = r.Unit(2, "");
    record.LaserObjFromBRU = attacker;
    record.LaserFromHelper = r.Text(3);
    if (r.failed()) return nullptr;
    // A ship may fire by itself. A turret or wing must have a parent ship, which is looked up only
    // to prove that it exists: the record keeps the attacker as the beam's start.
    if (!attacker->_Is(BRU_SHIP)) {
      if (!attacker->_Is(BRU_TURRET | BRU_WING)) {
        EngineError("FXSpawn: unknown attaker obj type", "mhl");
        return nullptr;
      }
      TBaseRenderUnit* ship = nullptr;
      IGameInterface* ops = attacker->GetGameOps();
      if (!ops || !ops->GetParentShip(ship) || !ship) {
        EngineError("FXSpawn: not fgo.GetParentShip(TObject(bru))", "mhl");
        return nullptr;
      }
    }
    record.LaserObjToBRU = r.Unit(4, "");
    // Read with Text, so a list that ends after the target unit is accepted and the helper name is
    // empty.
    record.LaserToHelper = r.Text(5);
    if (r.failed()) return nullptr;
    copy = root->SpawnCopy(templ, &record);
    if (copy) copy->SetName(Named(copy));
  } else if (IsExactly<FXBurstClass>(templ)) {
    ItemReader r(list, "FXBurstClass");
    record.BurstTargetBRU = r.Unit(2, "fxdesc.BurstTargetBRU");
    record.BurstTargetHelper = r.Text(3);
    if (r.failed()) return nullptr;
    copy = root->SpawnCopy(templ, &record);
    if (copy) copy->SetName(Named(copy));
  } else if (IsExactly<FXSoundClass>(templ)) {
    // Tested before any item is read, so a game without sound ends the spawn quietly and reports
    // no bad items.
    if (!FXSoundCanPlay()) return nullptr;
    ItemReader r(list, "FXSoundClass");
    // Any engine object will do here, not just a render unit; the sound looks for the unit behind
    // it when it moves.
    record.SoundTargetBRU = r.Object(2, "fxdesc.SoundTargetBRU");
    if (r.failed()) return nullptr;
    copy = root->SpawnCopy(templ, &record);
    if (copy) copy->SetName(Named(copy));
  } else if (IsExactly<FXSphereClass>(templ)) {
    if (list.size() != 6) {
      EngineError("FXSpawn:  sphere: str.Count<>8", "mhl");
      return nullptr;
    }
    ItemReader r(list, "FXSphereClass");
    record.SphereBRU = r.Unit(2, "FXSpawn:  sphere: SphereBRU");
    record.SphereRadius = r.Float(3, "FXSpawn:  sphere: SphereRadius");
    record.SphereColor = D3DCOLOR(r.Colour(4, "FXSpawn:  sphere: SphereColor"));
    record.SphereOpacity = r.Float(5, "FXSpawn:  sphere: SphereOpacity");
    if (r.failed()) return nullptr;
    TBaseRenderUnit* host = record.SphereBRU;
    copy = host->SpawnCopy(templ, &record);
    if (copy && (IsExactly<UniHelperClass>(host) || host->ClassName() == "WELocationClass")) {
      // A universal helper or a location moves or scales its children in its own way:
      // the sphere hangs from a helper of the root at the same place instead.
      TBaseRenderUnit* helper = root->AddHelper("dbg_ve", host->GetPosition());
      // The host must let go of the copy before the helper takes it, or two parents would hold the
      // same child.
      host->ReplaceChildWithNull(copy);
      copy->SetParent(helper);
      helper->AddChild(copy);
      // The helper goes with the sphere.
      helper->AttachKiller(copy);
    }
  } else if (IsExactly<FXSmokeClass>(templ)) {
    ItemReader r(list, "FXSmokeClass");
    record.SmokeTargetBRU = r.Unit(2, "fxdesc.SmokeTargetBRU");
    record.SmokeTargetHelper = r.Text(3);
    if (r.failed()) return nullptr;
    copy = root->SpawnCopy(templ, &record);
    // The prefix sets smoke apart from the other effects, which are named by the bare identifier.
    if (copy) copy->SetName("smoke_" + Named(copy));
  } else if (IsExactly<FXMeshClass>(templ)) {
    ItemReader r(list, "FXMeshClass");
    record.MeshTargetBRU = r.Unit(2, "fxdesc.MeshTargetBRU(1)");
    record.MeshTargetHelper = r.Text(3);
    if (r.failed()) return nullptr;
    copy = root->SpawnCopy(templ, &record);
    if (copy) copy->SetName(Named(copy));
  } else if (IsExactly<FXDirectedMeshClass>(templ)) {
    ItemReader r(list, "FXDirectedMeshClass");
    record.MeshTargetBRU = r.Unit(2, "fxdesc.MeshTargetBRU(2)");
    record.MeshTargetHelper = r.Text(3);
    // Item 4 is required, so the list needs at least five items and the helper name before it may
    // be empty but not left out.
    record.MeshDestBRU = r.Unit(4, "fxdesc.MeshDestBRU(2)");
    record.MeshAimOnce = 0;
    if (r.failed()) return nullptr;
    copy = root->SpawnCopy(templ, &record);
    if (copy) copy->SetName(Named(copy));
  }
  // Any other class (a particle, a bullet, a glow) has no text-list form and spawns
  // nothing.
  return copy;
}

// ---------------------------------------------------------------- event conditions

void EventConditionManagerClass::Add(const EventConditionEntry& entry) { entries_.push_back(entry); }

// Takes out the first entry equal in all four fields. An entry added twice needs two calls, and
// one that is not found changes nothing.
void EventConditionManagerClass::Remove(const EventConditionEntry& entry) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EventConditionEntry& e) {
    return e.source == entry.source && e.condition == entry.condition && e.action == entry.action &&
           e.parameter == entry.parameter;
  });
  if (it != entries_.end()) entries_.erase(it);
}

void EventConditionManagerClass::Process() {
  // Goes by index and reads the size again on each turn, so an action may add an entry: it runs
  // later in this same pass.
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Works on a copy because an action that changes the list could move or erase the stored entry
    // while its items are still being walked.
    const EventConditionEntry e = entries_[i];
    if (!e.source) continue;
    // Starts the source from its first item, so a source walked to its end by an earlier pass or
    // entry gives its items again.
    e.source->Restart();
    void* item = nullptr;
    // A null condition accepts each item. With a null action the source is still read to its end.
    while (e.source->NextItem(item))
      if (!e.condition || e.condition(item, e.parameter))
        if (e.action) e.action(item, e.parameter);
  }
}
