#pragma once
// Updaters tick their clients in fixed steps (carrying what is left of a frame's time to
// the next frame) or once a frame; components are engine objects that follow a carrier
// and release themselves when it ends.
#include <cstdint>
#include <vector>

#include "core/EngineObject.h"

// {58CF3803-3A37-443F-8EF2-A365DC27F9E1}
constexpr GUID IID_IUpdatableInterface = {
    0x58CF3803, 0x3A37, 0x443F, {0x8E, 0xF2, 0xA3, 0x65, 0xDC, 0x27, 0xF9, 0xE1}};

// What a client of an updater implements.
class IUpdatableInterface : public virtual IEngineObject {
 public:
  virtual void _Tick(float milliseconds) = 0;
  virtual void _AfterTick() = 0;
  virtual TEngineObject* _GetSelf() = 0;

 protected:
  ~IUpdatableInterface() = default;
};

class IUpdater : public virtual IEngineObject {
 public:
  // Lists the client (twice if added twice) and links with it, to hear of its end.
  virtual void AddClient(IUpdatableInterface* client) = 0;
  // Takes out its first entry and unlinks.
  virtual void RemoveClient(IUpdatableInterface* client) = 0;
  virtual bool HasClient(IUpdatableInterface* client) = 0;
  // Fixed-step ticking; answers the entry count before packing.
  virtual int32_t Update(float milliseconds, int32_t* steps) = 0;

 protected:
  ~IUpdater() = default;
};

class UpdaterClass : public TEngineObject, public IUpdater {
 public:
  static constexpr int32_t kDefaultStep = 20;

  UpdaterClass() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void AddClient(IUpdatableInterface* client) override;
  void RemoveClient(IUpdatableInterface* client) override;
  bool HasClient(IUpdatableInterface* client) override;
  int32_t Update(float milliseconds, int32_t* steps) override;
  // One tick with the frame's own time.
  int32_t UpdateOnce(float milliseconds, int32_t* steps);
  void Tick(float milliseconds);
  void AfterTick();
  // Drops the empty entries, keeping the order of the rest.
  void Pack();

  // A client's end empties its entry; the entry goes at the next Pack.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  // Tells the subscribers, then reports clients still listed.
  void Free() override;

  int32_t Step() const { return step_; }
  int32_t Remainder() const { return remainder_; }
  size_t EntryCount() const { return clients_.size(); }
  bool NeedsPack() const { return compact_ != 0; }

 protected:
  ~UpdaterClass() override = default;

 private:
  void Walk(bool tick, float milliseconds);

  std::vector<IUpdatableInterface*> clients_;
  int32_t step_ = kDefaultStep;
  int32_t remainder_ = 0;
  uint8_t compact_ = 0;
  int32_t walking_ = 0;  // walks in progress: entries are only emptied, never removed
};

// A component: lives as long as its carrier and releases itself (into the destroy
// queue) when the carrier ends.
class ClamClass : public TEngineObject {
 public:
  // Components are made with a carrier; this form is refused.
  ClamClass();
  // Stores the carrier (none is allowed) and links with it.
  explicit ClamClass(IEngineObject* carrier);

  // Subclasses drop what they hold of the carrier here, before the link is cut.
  virtual void CarrierLost() {}
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  IEngineObject* Carrier() const { return carrier_; }

 protected:
  ~ClamClass() override = default;

 private:
  IEngineObject* carrier_ = nullptr;
};
