#pragma once
// Events of game objects and the frame lists that fire them.
//
// An event calls a handler of its owner, then the Lua code scripts attached to it.
// Events that fire every frame, once after creation, once after loading or once to
// resolve a link join one of the frame lists under "_G", which the tick runs in a fixed
// order: "created", "linked", "created2", "ticked", then "packed" and "deleted".
#include <cstdint>
#include <string>
#include <vector>

#include "game/GameParams.h"

// {64FEAFA6-2550-4F23-B844-8C01E7A18C9B}
constexpr GUID IID_IGameEvent = {0x64FEAFA6, 0x2550, 0x4F23, {0xB8, 0x44, 0x8C, 0x01, 0xE7, 0xA1, 0x8C, 0x9B}};
// {BF0CA46C-FBA6-49D8-A9CA-26B5419C3AB8}
constexpr GUID IID_IGameCollisionEvent = {
    0xBF0CA46C, 0xFBA6, 0x49D8, {0xA9, 0xCA, 0x26, 0xB5, 0x41, 0x9C, 0x3A, 0xB8}};

class IGameEvent : public virtual IEngineObject {
 public:
  virtual void Event() = 0;
  virtual void SetEventData(TEngineObject* obj) = 0;
  virtual TEngineObject* GetEventObj() = 0;

 protected:
  ~IGameEvent() = default;
};

class IGameCollisionEvent : public virtual IGameEvent {
 protected:
  ~IGameCollisionEvent() = default;
};

class tTickedObjects;

// The event child of a game object.
class TGameEvent : public TBaseGameObjectList, public virtual IGameCollisionEvent {
  GAME_OBJECT_CLASS(TGameEvent)
 public:
  // The handler: (its data, the "eventObj" object, the "eventData" object).
  using Handler = void (*)(void* data, TEngineObject* eventObj, TEngineObject* eventData);

  TGameEvent();
  TGameEvent(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void Event() override;
  virtual void Activate();
  virtual void Deactivate();
  void SetEventData(TEngineObject* obj) override { eventData_->setValue(obj); }
  TEngineObject* GetEventObj() override { return eventObj_->getValue(); }
  void SetEventObj(TEngineObject* obj) { eventObj_->setValue(obj); }
  TEngineObject* GetEventData() const { return eventData_->getValue(); }

  void SetEventMethod(Handler handler, void* data) {
    handler_ = handler;
    handlerData_ = data;
  }
  // Binds a member function of the owner: SetEventMethod<&TOwner::onTickFunc>(owner).
  template <auto Method, class T>
  void SetEventMethod(T* owner) {
    SetEventMethod([](void* d, TEngineObject* o, TEngineObject* e) { (static_cast<T*>(d)->*Method)(o, e); },
                   owner);
  }

  bool IsFired() const { return fired_; }
  void ClearFired() { fired_ = false; }
  bool IsActive() const { return active_->value() == 1; }
  int ManagerIndex() const { return managerIndex_; }
  TBaseGameObjectList* Manager() const { return manager_; }
  const std::string& Code() const { return code_->value(); }
  void SetCode(const std::string& code) { code_->setValue(code); }

  std::string stringValue() override { return code_->value(); }
  void stringUpdate(const std::string& text) override { code_->setValue(text); }
  int Execute(lua_State* L) override;
  void Delete() override;
  void copyTo(TBaseGameObject* dest) override;

 protected:
  void SetManager(TBaseGameObjectList* manager, bool canActivate) {
    manager_ = manager;
    canActivate_ = canActivate;
  }
  // fired, then the handler under the fault guard.
  bool CallHandler();
  void RunCode();

 private:
  void Build();

  int managerIndex_ = -1;
  TBaseGameObjectList* manager_ = nullptr;
  bool canActivate_ = false;
  Handler handler_ = nullptr;
  void* handlerData_ = nullptr;
  bool fired_ = false;
  TGameObjectFreeLink* eventObj_ = nullptr;
  TGameObjectFreeLink* eventData_ = nullptr;
  TGameObjectStringParam* code_ = nullptr;
  TGameObjectIntNonSavedParam* active_ = nullptr;
};

class TonDestroyed : public TGameEvent {
  GAME_OBJECT_CLASS(TonDestroyed)
 public:
  TonDestroyed() = default;
  TonDestroyed(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {}
};

// Fires every frame while active.
class TonTick : public TGameEvent {
  GAME_OBJECT_CLASS(TonTick)
 public:
  TonTick();
  TonTick(const std::string& name, TBaseGameObject* parent);
};

// The tick of a ticking value: the handler only, with no guard and no Lua code.
class TGameObjectParamTick : public TonTick {
  GAME_OBJECT_CLASS(TGameObjectParamTick)
 public:
  TGameObjectParamTick() = default;
  TGameObjectParamTick(const std::string& name, TBaseGameObject* parent) : TonTick(name, parent) {}
  void Event() override;
};

// Fires once, at the "created" tick after it was made (it activates itself).
class TonCreated : public TGameEvent {
  GAME_OBJECT_CLASS(TonCreated)
 public:
  TonCreated();
  TonCreated(const std::string& name, TBaseGameObject* parent);
  void Event() override;
  void copyTo(TBaseGameObject* dest) override;
};

// Fires once, at the next "created2" tick after activation.
class TonLoad : public TGameEvent {
  GAME_OBJECT_CLASS(TonLoad)
 public:
  TonLoad();
  TonLoad(const std::string& name, TBaseGameObject* parent);
  void Event() override;
};

// Fires once, at the next "linked" tick after activation.
class TonLink : public TonTick {
  GAME_OBJECT_CLASS(TonLink)
 public:
  TonLink();
  TonLink(const std::string& name, TBaseGameObject* parent);
  void Event() override;
};

// Fired by a render unit's collision detection; activation registers it there.
class tOnCollision : public TGameEvent {
  GAME_OBJECT_CLASS(tOnCollision)
 public:
  tOnCollision();
  tOnCollision(const std::string& name, TBaseGameObject* parent);
};

// The order in which the active events of a ticking list fire: child indices in
// activation order. Deactivated entries are dropped lazily, when a walk reaches them.
class TTickedOrder {
 public:
  // Adds the index unless it is already in the order.
  void Add(int index);
  // Removes every dropped entry, keeping the order of the others.
  void Compact();
  int LastUsed() const { return int(order_.size()) - 1; }
  size_t Size() const { return order_.size(); }
  int At(size_t i) const { return order_[i]; }
  // Marks the entry at position i dropped (its event left the list).
  void Drop(size_t i);

 private:
  std::vector<int> order_;
  std::vector<uint8_t> inOrder_;  // by child index
  bool dirty_ = false;
};

// "created", "created2", "ticked".
class tTickedObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(tTickedObjects)
 public:
  // The number of active events at which the log is warned once.
  static constexpr size_t kWarnActiveEvents = 10000;

  tTickedObjects() = default;
  tTickedObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  bool HoldsReferencesOnly() const override { return true; }
  int addChild(TBaseGameObject* obj) override;
  void Tick(float dt) override;
  float LastDt() const { return lastDt_; }
  const TTickedOrder& Order() const { return order_; }

 private:
  float lastDt_ = 0;
  TTickedOrder order_;
  bool warned_ = false;
};

// "linked": pending link lookups.
class TGameLinkersManager : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameLinkersManager)
 public:
  TGameLinkersManager() = default;
  TGameLinkersManager(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  bool HoldsReferencesOnly() const override { return true; }
  void Tick(float dt) override;
};

// "packed": objects whose children lists are to be packed.
class TPackedObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TPackedObjects)
 public:
  TPackedObjects() = default;
  TPackedObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  bool HoldsReferencesOnly() const override { return true; }
  void Tick(float dt) override;
};

// "deleted": objects queued by Delete, freed at its tick.
class tDeletedObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(tDeletedObjects)
 public:
  tDeletedObjects() = default;
  tDeletedObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  void Tick(float dt) override;
  float LastDt() const { return lastDt_; }

 private:
  float lastDt_ = 0;
};

// The deferred lookup of a link value.
class TGameLinker : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameLinker)
 public:
  TGameLinker();
  TGameLinker(const std::string& name, TBaseGameObject* parent);
  void Arm(TBaseGameObject* table, TGameObjectLinkParam* link, const std::string& name);
  void Disarm();
  void onLinkFunc(TEngineObject* eventObj, TEngineObject* eventData);
  TonLink* OnLink() const { return onLink_; }

 private:
  void Build();
  TBaseGameObject* table_ = nullptr;
  std::string lookupName_;
  TGameObjectLinkParam* link_ = nullptr;
  TonLink* onLink_ = nullptr;
};

// The "events" child of game objects.
class TGameEventList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameEventList)
 public:
  TGameEventList() = default;
  TGameEventList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};

// A list that packs its own subtree at its tick.
class TGameEventManager : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameEventManager)
 public:
  TGameEventManager() = default;
  TGameEventManager(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  void Tick(float) override { Pack(); }
};
