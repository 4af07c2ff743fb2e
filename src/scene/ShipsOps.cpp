/*
 * Creates ships under a root unit and answers lookups over a cached list of the root's ship-like
 * units. Lookups try the cache first and, on a miss, rebuild it and try once more. Units placed in
 * a list are linked to this object, and the message sent when one ceases to exist removes its
 * pointer from both the ship list and the cache. The lists hold plain pointers and own none of the
 * units.
 */
#include "scene/ShipsOps.h"

#include <algorithm>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "scene/BaseRenderUnit.h"
#include "scene/GameOps.h"
#include "scene/ShipClass.h"

HRESULT ShipsOpsClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IShipsOps) {
    *out = static_cast<IShipsOps*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void ShipsOpsClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    // The sender may arrive as a pointer to another base of the object, so both sides are compared
    // as TEngineObject pointers.
    TEngineObject* self = sender->GetSelf();
    ships_.erase(std::remove_if(ships_.begin(), ships_.end(),
                                [&](ShipClass* s) { return static_cast<TEngineObject*>(s) == self; }),
                 ships_.end());
    if (cache_)
      cache_->erase(std::remove_if(cache_->begin(), cache_->end(),
                                   [&](TBaseRenderUnit* u) { return static_cast<TEngineObject*>(u) == self; }),
                    cache_->end());
  }
  TEngineObject::Message(sender, code, param);
}

void ShipsOpsClass::Free() {
  ClearCache();
  ships_.clear();
  TEngineObject::Free();
}

void ShipsOpsClass::LinkOnce(TBaseRenderUnit* unit) {
  // Lists are gathered repeatedly over the same units; the check keeps one subscription per unit.
  if (unit && !IsSubscriber(unit)) Link(unit);
}

ShipClass* ShipsOpsClass::AddShip(const std::string& meshId, const std::string& name) {
  auto* ship = TBaseRenderUnit::CreateUnit<ShipClass>(root_);
  ship->LoadFromMesh(meshId, name, nullptr);
  if (root_) root_->AddChild(ship);
  // A ship placed in the world collides: its detector is asked each tick.
  ship->GetGameOps()->GetCollDetector();
  if (std::find(ships_.begin(), ships_.end(), ship) == ships_.end()) ships_.push_back(ship);
  LinkOnce(ship);
  return ship;
}

BRUList* ShipsOpsClass::GetShipList(BRUList** out, uint64_t flags) {
  BRUList* list = nullptr;
  if (!out) {
    // The flags count only while the cache is being made; an existing cache is returned as it is,
    // whatever flags are passed.
    if (!cache_) cache_ = root_ ? root_->CollectWithFlags(flags) : new BRUList();
    list = cache_;
  } else {
    list = root_ ? root_->CollectWithFlags(flags) : new BRUList();
    *out = list;
  }
  for (TBaseRenderUnit* unit : *list) LinkOnce(unit);
  return list;
}

void ShipsOpsClass::ClearCache() {
  delete cache_;
  cache_ = nullptr;
}

void ShipsOpsClass::RebuildCache() {
  ClearCache();
  GetShipList(nullptr, BRU_SHIPLIKE);
}

bool ShipsOpsClass::InCache(const TBaseRenderUnit* unit) const {
  return cache_ && std::find(cache_->begin(), cache_->end(), unit) != cache_->end();
}

// The result is written on both outcomes: the matching unit, or nullptr once both passes miss. A
// ship added after the cache was filled is found only by the second pass, over the rebuilt list.
template <class Match>
bool ShipsOpsClass::Find(TBaseRenderUnit*& unit, Match firstPass, Match secondPass) {
  GetShipList(nullptr, BRU_SHIPLIKE);
  for (TBaseRenderUnit* u : *cache_)
    if (!u->_Is(BRU_UNDEFINED) && firstPass(u)) {
      unit = u;
      return true;
    }
  RebuildCache();
  for (TBaseRenderUnit* u : *cache_)
    if (!u->_Is(BRU_UNDEFINED) && secondPass(u)) {
      unit = u;
      return true;
    }
  unit = nullptr;
  return false;
}

bool ShipsOpsClass::FindShipByStrID(const std::string& strID, TBaseRenderUnit*& unit) {
  using Match = bool (*)(TBaseRenderUnit*, const std::string&);
  // Find takes both predicates as one type, and two lambdas would have two; the struct gives them
  // a common type, with the comparison held as a function pointer.
  struct Pass {
    Match match;
    const std::string* text;
    bool operator()(TBaseRenderUnit* u) const { return match(u, *text); }
  };
  const Pass caseless{[](TBaseRenderUnit* u, const std::string& t) { return SameTextUpper(u->GetStrID(), t); },
                      &strID};
  const Pass exact{[](TBaseRenderUnit* u, const std::string& t) { return u->GetStrID() == t; }, &strID};
  return Find(unit, caseless, exact);
}

bool ShipsOpsClass::FindShipByStrIDPart(const std::string& text, TBaseRenderUnit*& unit) {
  const auto part = [&text](TBaseRenderUnit* u) { return u->GetStrID().find(text) != std::string::npos; };
  return Find(unit, part, part);
}

bool ShipsOpsClass::FindShipBRU(TBaseRenderUnit*& unit) {
  if (!unit) {
    EngineError("ShipsOpsClass.FindShipBRU: _shipBRU=nil", "mhl");
    return false;
  }
  GetShipList(nullptr, BRU_SHIPLIKE);
  // Membership first: a unit that was freed is in no list and is never read.
  if (InCache(unit) && !unit->_Is(BRU_UNDEFINED) && !unit->_Is(BRU_KILLED)) return true;
  // The cache may predate the unit, so absence from it proves nothing until the list has been
  // collected afresh.
  RebuildCache();
  if (!InCache(unit)) {
    unit = nullptr;
    return false;
  }
  if (unit->_Is(BRU_UNDEFINED)) {
    EngineError("ShipsOpsClass.FindShipBRU: _shipBRU._Is(BRU_UNDEFINED)", "mhl");
    return false;
  }
  if (unit->_Is(BRU_KILLED)) {
    unit = nullptr;
    return false;
  }
  return true;
}
