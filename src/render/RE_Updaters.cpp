/*
 * Keeps a list of clients and walks it on each tick, either cutting frame time into fixed steps or
 * passing it through whole. Clients are matched by GetSelf, because one object can be reached
 * through different interface pointers. Update and UpdateOnce walk first and pack last, so entries
 * emptied meanwhile keep the indexes of the others steady. The second class follows one carrier
 * through a link and releases itself when that carrier reports its end.
 */
#include "render/RE_Updaters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/EngineError.h"

// ---------------------------------------------------------------------------------------
// UpdaterClass

HRESULT UpdaterClass::QueryInterface(REFIID iid, void** out) { return TEngineObject::QueryInterface(iid, out); }

void UpdaterClass::AddClient(IUpdatableInterface* client) {
  if (!client) return;
  clients_.push_back(client);
  Link(client);
}

void UpdaterClass::RemoveClient(IUpdatableInterface* client) {
  if (!client) return;
  TEngineObject* self = client->GetSelf();
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i] && clients_[i]->GetSelf() == self) {
      // A walk in progress indexes the list: empty the entry and pack after the walk,
      // as a client's end does.
      if (walking_ > 0) {
        clients_[i] = nullptr;
        compact_ = 1;
      } else {
        clients_.erase(clients_.begin() + std::ptrdiff_t(i));
      }
      Unlink(client);
      return;
    }
  }
}

bool UpdaterClass::HasClient(IUpdatableInterface* client) {
  if (!client) return false;
  TEngineObject* self = client->GetSelf();
  return std::any_of(clients_.begin(), clients_.end(),
                     [self](IUpdatableInterface* c) { return c && c->GetSelf() == self; });
}

void UpdaterClass::Walk(bool tick, float milliseconds) {
  ++walking_;
  // Entries added during the walk wait for the next one.
  const size_t count = clients_.size();
  for (size_t i = 0; i < count; ++i) {
    // Read by index on each turn: a client that adds another during its tick may make the vector
    // reallocate, which would break an iterator.
    IUpdatableInterface* client = clients_[i];
    if (!client) continue;
    if (!tick) {
      client->_AfterTick();
      continue;
    }
    try {
      client->_Tick(milliseconds);
    } catch (...) {
      std::string name;
      // The client that threw may throw again when asked for its name; the outer report then goes
      // out with an empty name.
      try {
        TEngineObject* self = client->_GetSelf();
        name = self ? self->ClassName() : "nil";
      } catch (...) {
        EngineError("UpdaterClass.Tick: cname:=TObject(fobj._GetSelf).ClassName", "mhl");
      }
      EngineError("UpdaterClass.Tick: AV: classname: " + name, "mhl");
    }
  }
  --walking_;
}

void UpdaterClass::Tick(float milliseconds) { Walk(true, milliseconds); }

void UpdaterClass::AfterTick() { Walk(false, 0.0f); }

int32_t UpdaterClass::Update(float milliseconds, int32_t* steps) {
  // Whole milliseconds, halves to the even neighbour.
  const int32_t total = int32_t(std::nearbyint(double(milliseconds))) + remainder_;
  // With a step of 20 and 5 ms carried over, a frame of 33.4 ms gives 33 + 5 = 38: one step now,
  // 18 ms kept for the next call.
  remainder_ = total % step_;
  const int32_t n = total / step_;
  for (int32_t i = 0; i < n; ++i) {
    Tick(float(step_));
    AfterTick();
  }
  const int32_t count = int32_t(clients_.size());
  if (compact_) Pack();
  if (steps) *steps = n;
  return count;
}

int32_t UpdaterClass::UpdateOnce(float milliseconds, int32_t* steps) {
  // The frame's time goes to the clients unrounded, and remainder_ is neither spent nor added to.
  Tick(milliseconds);
  AfterTick();
  const int32_t count = int32_t(clients_.size());
  if (compact_) Pack();
  if (steps) *steps = 1;
  return count;
}

void UpdaterClass::Pack() {
  std::erase(clients_, nullptr);
  compact_ = 0;
}

void UpdaterClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    TEngineObject* self = sender->GetSelf();
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [self](IUpdatableInterface* c) { return c && c->GetSelf() == self; });
    if (it == clients_.end()) {
      EngineError("clientList.IndexOf(_Sender as IEngineObject)=-1", "mhl");
    } else {
      *it = nullptr;
      // The entry is only emptied, walk or no walk, so a client may end inside its own tick.
      compact_ = 1;
    }
  }
  TEngineObject::Message(sender, code, param);
}

void UpdaterClass::Free() {
  // Subscribers hear first, so that those who remove their clients in answer have done so before
  // the list is checked.
  NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  // Entries emptied by clients' ends are no clients.
  Pack();
  if (!clients_.empty()) EngineError("UpdaterClass.Free: clientList.Count", "mhl");
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------------------
// ClamClass

ClamClass::ClamClass() { EngineError("ClamClass.Create: use Init(_carrier) instead", "mhl"); }

ClamClass::ClamClass(IEngineObject* carrier) : carrier_(carrier) {
  if (carrier_) Link(carrier_);
}

void ClamClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && carrier_ && sender && sender->GetSelf() == carrier_->GetSelf()) {
    // Runs while carrier_ is still set, so an override can still call Carrier(). Clearing it
    // afterwards keeps a repeated notice from releasing twice.
    CarrierLost();
    carrier_ = nullptr;
    Release();
  }
  TEngineObject::Message(sender, code, param);
}
