/*
 * Runs the events of game objects: an event calls its bound handler and then, if that returned
 * normally, its Lua code. Activate puts an event into the frame list given to SetManager and keeps
 * the index it got; the list's Tick fires the entries, and Deactivate empties the slot through the
 * same index. One-shot events take themselves out when they fire. TGameLinker uses such an event
 * to put off a lookup until the "linked" list ticks.
 */
#include "game/GameEvents.h"

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/GlobalObjects.h"
#include "platform/win/text.h"

namespace {
TClassRegistration<TGameEvent, TBaseGameObject> regEvent("TGameEvent");
TClassRegistration<TGameEventList, TBaseGameObject> regEventList("TGameEventList");
TClassRegistration<TGameEventManager, TBaseGameObject> regEventManager("TGameEventManager");

void LogLine(const std::string& line) {
  WriteErrLog(line);
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

// An argument of an engine function as text (strings and numbers; anything else empty).
std::string ArgText(lua_State* L, int index) {
  if (index > lua_gettop(L)) return "";
  int t = lua_type(L, index);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return "";
  size_t len = 0;
  // lua_tolstring turns a number into a string in its own stack slot. The length is taken along so
  // that text with embedded zero bytes is kept whole.
  const char* s = lua_tolstring(L, index, &len);
  return std::string(s, len);
}

}  // namespace

// --- events ---

TGameEvent::TGameEvent() { Build(); }

TGameEvent::TGameEvent(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameEvent::Build() {
  MutableChildren().reserve(4);
  eventObj_ = new TGameObjectFreeLink("eventObj", this);
  eventData_ = new TGameObjectFreeLink("eventData", this);
  code_ = new TGameObjectStringParam("event", this);
  active_ = new TGameObjectIntNonSavedParam("active", this);
  // The event is about the object whose list it sits in.
  if (Parent() && Parent()->Parent()) eventObj_->setValue(Parent()->Parent());
}

HRESULT TGameEvent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameEvent) {
    *out = static_cast<IGameEvent*>(this);
    return S_OK;
  }
  if (out && iid == IID_IGameCollisionEvent) {
    *out = static_cast<IGameCollisionEvent*>(this);
    return S_OK;
  }
  return TBaseGameObjectList::QueryInterface(iid, out);
}

// Refused unless SetManager allowed it, which a plain TGameEvent and TonDestroyed do not do. An
// active event returns early, so it cannot enter its list twice; one without a manager only
// changes its flag.
void TGameEvent::Activate() {
  if (!canActivate_) {
    EngineError(W1251("TGameEvent.Activate error: попытка активизации обьекта ") + GetFullName() + " ", "mhl");
    return;
  }
  if (active_->value() != 0) return;
  active_->setValue(1);
  if (manager_) managerIndex_ = manager_->addChild(this);
}

void TGameEvent::Deactivate() {
  if (active_->value() != 1) return;
  active_->setValue(0);
  if (!manager_) return;
  if (managerIndex_ == -1) {
    EngineError("TGameEvent.Deactivate error: managedIndex=-1", "mhl");
    return;
  }
  const auto& entries = manager_->Children();
  // The slot must still hold this event before it is cleared; a stale index would otherwise remove
  // another event from the list.
  if (size_t(managerIndex_) >= entries.size() || entries[size_t(managerIndex_)] != this) {
    EngineError("TGameEvent.Deactivate error:eventManager.objects[managedIndex]<>self", "mhl");
    return;
  }
  manager_->ClearEntry(managerIndex_);
  managerIndex_ = -1;
}

bool TGameEvent::CallHandler() {
  // Set before the handler is looked at, so an event counts as fired even when it has no handler
  // or the handler throws.
  fired_ = true;
  if (!handler_) {
    EngineError(" TGameEvent.Event error:" + GetFullName() + " fvalue not assigned", "mhl");
    return false;
  }
  try {
    handler_(handlerData_, eventObj_->getValue(), eventData_->getValue());
    return true;
  } catch (...) {
  }
  LogLine("TGameEvent.Event: AV: " + Name());
  if (Parent() && Parent()->Parent()) {
    // The owner as it was when its handler failed, for whoever looks into the fault.
    try {
      Parent()->Parent()->saveToFile(LogsFolder + "/last_AV_object.lua");
    } catch (...) {
      LogLine("TGameEvent.Event: the owner of " + GetFullName() + " could not be written");
    }
  }
  EngineError("Exception in the event object " + GetFullName() + " ", "mhl");
  return false;
}

void TGameEvent::RunCode() {
  if (code_->value().empty() || !LuaMachine) return;
  // The code may change while it runs.
  const std::string code = code_->value();
  const std::string fullName = GetFullName();
  try {
    // A fresh table keeps the previous event's values away from this one. The code finds the
    // identifiers in tmp[1] and tmp[2]; without an eventData object, tmp[2] is nil.
    LuaMachine->RunCommand("tmp={}");
    if (TEngineObject* o = eventObj_->getValue()) LuaMachine->RunCommand("tmp[1]=" + LuaQuote(ObjIdText(o)));
    if (TEngineObject* d = eventData_->getValue()) LuaMachine->RunCommand("tmp[2]=" + LuaQuote(ObjIdText(d)));
    // The hook names the running event for the scripts' diagnostics; the code runs as a
    // chunk of its own, so any valid code behaves as written.
    CallScript("setHook", {fullName, code});
    LuaMachine->RunCommand(code);
    CallScript("emptyHook");
  } catch (...) {
    EngineError("Exception in object " + fullName + " in string " + code, "mhl");
  }
}

void TGameEvent::Event() {
  if (IsDeleted()) return;
  // A missing or failing handler also keeps the Lua code from running.
  if (!CallHandler()) return;
  RunCode();
}

int TGameEvent::Execute(lua_State* L) {
  const std::string context = "TGameEvent.Execute error " + GetFullName();
  // "0" clears the link, while text that is no number or an identifier that does not resolve
  // leaves it as it was. The links keep their new values after the call.
  auto resolve = [&](const std::string& text, TGameObjectFreeLink* link) {
    auto id = TryTextToInt(text);
    if (!id) {
      tesks2i(text, context);
      return;
    }
    if (*id == 0) {
      link->setValue(nullptr);
      return;
    }
    if (TEngineObject* obj = ResolveId<TEngineObject>(uint32_t(*id), context)) link->setValue(obj);
  };
  const int n = lua_gettop(L);
  if (n >= 2) resolve(ArgText(L, 2), eventObj_);
  if (n >= 3) resolve(ArgText(L, 3), eventData_);
  Event();
  return 0;
}

void TGameEvent::Delete() {
  // Leaves the frame list first, so the list does not keep a pointer to an event queued for
  // freeing.
  Deactivate();
  TBaseGameObjectList::Delete();
}

void TGameEvent::copyTo(TBaseGameObject* dest) {
  auto* d = dynamic_cast<TGameEvent*>(dest);
  // Copies start inactive: the copy never changes whether the destination is in its list.
  const int32_t sourceActive = active_->value();
  const int32_t destActive = d ? d->active_->value() : 0;
  // The flag is changed directly, without Activate or Deactivate, so no list is touched. With an
  // active source and an inactive destination the base copy carries 0, then the source gets its 1
  // back and the destination stays 0. A copied 1 would make a later Activate return early, leaving
  // the event out of its list.
  active_->setValue(0);
  TBaseGameObjectList::copyTo(dest);
  active_->setValue(sourceActive);
  if (d) d->active_->setValue(destActive);
}

// The list pointer is read at construction, so the frame lists have to exist before the events
// that use them.
TonTick::TonTick() { SetManager(TickedObjects, true); }
TonTick::TonTick(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {
  SetManager(TickedObjects, true);
}

// Leaves out the deleted check and the Lua code; an exception from the handler is still caught in
// CallHandler.
void TGameObjectParamTick::Event() {
  // Every frame for every ticking value: the handler alone.
  CallHandler();
}

TonCreated::TonCreated() { SetManager(CreatedObjects, true); }
TonCreated::TonCreated(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {
  SetManager(CreatedObjects, true);
  Activate();
}

void TonCreated::Event() {
  // Deactivated before firing, so the handler may activate the event again for another round.
  // TonLoad and TonLink deactivate afterwards, which cancels such a request.
  Deactivate();
  TGameEvent::Event();
}

void TonCreated::copyTo(TBaseGameObject* dest) {
  TGameEvent::copyTo(dest);
  auto* d = dynamic_cast<TonCreated*>(dest);
  // The base copy leaves the destination's flag alone, so a copy built with the default
  // constructor, which does not activate, joins the list here.
  if (d && !d->IsActive()) d->Activate();
}

TonLoad::TonLoad() { SetManager(CreatedObjects2, true); }
TonLoad::TonLoad(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {
  SetManager(CreatedObjects2, true);
}

void TonLoad::Event() {
  TGameEvent::Event();
  Deactivate();
}

TonLink::TonLink() { SetManager(LinkedObjects, true); }
TonLink::TonLink(const std::string& name, TBaseGameObject* parent) : TonTick(name, parent) {
  // Replaces the list that the TonTick constructor chose; this works because nothing has been
  // activated yet.
  SetManager(LinkedObjects, true);
}

void TonLink::Event() {
  TGameEvent::Event();
  Deactivate();
}

tOnCollision::tOnCollision() { SetManager(nullptr, true); }
tOnCollision::tOnCollision(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {
  SetManager(nullptr, true);
}

// --- activation order ---

void TTickedOrder::Add(int index) {
  if (index < 0) return;
  if (size_t(index) >= inOrder_.size()) inOrder_.resize(size_t(index) + 1, 0);
  // An index given out again before its old entry was dropped keeps the old position. Otherwise
  // Add(5) on an empty order grows inOrder_ to 6 flags and makes the order {5}.
  if (inOrder_[size_t(index)]) return;
  inOrder_[size_t(index)] = 1;
  order_.push_back(index);
}

void TTickedOrder::Drop(size_t i) {
  const int index = order_[i];
  if (index < 0) return;
  inOrder_[size_t(index)] = 0;
  // The entry is marked, not erased, so positions in a running walk do not shift. Compact later
  // turns {4, -1, 2} into {4, 2}.
  order_[i] = -1;
  dirty_ = true;
}

void TTickedOrder::Compact() {
  if (!dirty_) return;
  std::erase(order_, -1);
  dirty_ = false;
}

// --- frame lists ---

int tTickedObjects::addChild(TBaseGameObject* obj) {
  const int index = PlaceChild(obj);
  order_.Add(index);
  // Reported once per list, when the order passes 10000 entries; entries not yet dropped count
  // too.
  if (!warned_ && order_.Size() > kWarnActiveEvents) {
    warned_ = true;
    LogLine("tTickedObjects: more than " + std::to_string(kWarnActiveEvents) + " active events in " + GetFullName());
  }
  return index;
}

void tTickedObjects::Tick(float dt) {
  lastDt_ = dt;
  order_.Compact();
  // Events activated during the walk are appended and fire in this walk; events
  // deactivated during it leave null entries that are dropped when the walk reaches them.
  for (size_t i = 0; i < order_.Size(); ++i) {
    const int index = order_.At(i);
    if (index < 0) continue;
    // Fetched anew at each step, because a handler may add children and move the storage.
    const auto& entries = Children();
    TBaseGameObject* entry = size_t(index) < entries.size() ? entries[size_t(index)] : nullptr;
    auto* event = dynamic_cast<TGameEvent*>(entry);
    if (!event) {
      order_.Drop(i);
      continue;
    }
    // The handler gets this list as its event data and can read the frame time from LastDt, which
    // is why lastDt_ is stored before the walk.
    event->SetEventData(this);
    event->Event();
  }
  order_.Compact();
}

void TGameLinkersManager::Tick(float) {
  for (size_t i = 0; i < Children().size(); ++i)
    if (auto* event = dynamic_cast<TGameEvent*>(Children()[i])) event->Event();
}

void TPackedObjects::Tick(float) {
  for (size_t i = 0; i < Children().size(); ++i)
    if (TBaseGameObject* entry = Children()[i]) entry->Pack();
  // Only the pointers are discarded; the packed objects live on in their own lists.
  MutableChildren().clear();
}

void tDeletedObjects::Tick(float dt) {
  lastDt_ = dt;
  auto& entries = MutableChildren();
  // Freeing may queue more objects; they are freed in this walk too.
  for (size_t i = 0; i < entries.size(); ++i) {
    TBaseGameObject* entry = entries[i];
    if (!entry) continue;
    // Cleared before Free, so the list holds no pointer to an object being destroyed. Walking by
    // index stays valid when Free makes the list grow.
    entries[i] = nullptr;
    entry->Free();
  }
  entries.clear();
}

// --- deferred links ---

TGameLinker::TGameLinker() { Build(); }
TGameLinker::TGameLinker(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameLinker::Build() {
  onLink_ = new TonLink("onLink", this);
  onLink_->SetEventMethod<&TGameLinker::onLinkFunc>(this);
}

// The pointers are only stored, so the table and the link must live until the event fires or
// Disarm is called. Arming again before that replaces the request: after "a" and then "b", only
// "b" is looked up.
void TGameLinker::Arm(TBaseGameObject* table, TGameObjectLinkParam* link, const std::string& name) {
  table_ = table;
  link_ = link;
  lookupName_ = name;
  onLink_->Activate();
}

void TGameLinker::Disarm() { onLink_->Deactivate(); }

// Makes a single attempt. An empty name clears the link, a found target is set, and a name the
// table does not have leaves the link's value unchanged. The event is deactivated in each case, so
// the Deactivate in TonLink::Event then finds nothing to do.
void TGameLinker::onLinkFunc(TEngineObject*, TEngineObject*) {
  if (!link_) {
    EngineError("TGameLinker.onLinkFunc error: " + GetFullName() + " link=nil", "mhl");
  } else if (!table_) {
    EngineError("TGameLinker.onLinkFunc error: " + GetFullName() + " linktable=nil", "mhl");
  } else if (lookupName_.empty()) {
    link_->setValue(nullptr);
  } else if (TBaseGameObject* target = table_->Get(lookupName_)) {
    link_->setValue(target);
  }
  onLink_->Deactivate();
}
