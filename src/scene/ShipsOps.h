#pragma once
// The ships of one root unit (the render engine object): it makes them under the root,
// lists them, and finds the unit of a game object or checks that a remembered unit is
// still alive, over a cache of the root's ship-like units.
#include <string>
#include <vector>

#include "core/EngineObject.h"

class ShipClass;
class TBaseRenderUnit;

// {27FDB68F-765F-41D0-8462-30C103266B0A}
constexpr GUID IID_IShipsOps = {0x27FDB68F, 0x765F, 0x41D0, {0x84, 0x62, 0x30, 0xC1, 0x03, 0x26, 0x6B, 0x0A}};

using BRUList = std::vector<TBaseRenderUnit*>;

class IShipsOps : public virtual IEngineObject {
 public:
  // A ship built from the mesh entry, named, under the root.
  virtual ShipClass* AddShip(const std::string& meshId, const std::string& name) = 0;
  // Units under the root with any of the flags: the cache when `out` is nullptr (made
  // when there is none), else a new list stored in `out` that the caller owns.
  virtual BRUList* GetShipList(BRUList** out, uint64_t flags) = 0;
  virtual const std::vector<ShipClass*>& GetShips() = 0;
  virtual bool FindShipByStrID(const std::string& strID, TBaseRenderUnit*& unit) = 0;
  // Whether the remembered unit is still a live ship, turret or wing; clears it when
  // not. The unit is looked for among the live units before anything of it is read.
  virtual bool FindShipBRU(TBaseRenderUnit*& unit) = 0;
  virtual bool FindShipByStrIDPart(const std::string& text, TBaseRenderUnit*& unit) = 0;
  virtual void ClearCache() = 0;

 protected:
  ~IShipsOps() = default;
};

class ShipsOpsClass : public TEngineObject, public IShipsOps {
 public:
  explicit ShipsOpsClass(TBaseRenderUnit* root) : root_(root) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // A unit that goes leaves both lists.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  ShipClass* AddShip(const std::string& meshId, const std::string& name) override;
  BRUList* GetShipList(BRUList** out, uint64_t flags) override;
  const std::vector<ShipClass*>& GetShips() override { return ships_; }
  bool FindShipByStrID(const std::string& strID, TBaseRenderUnit*& unit) override;
  bool FindShipBRU(TBaseRenderUnit*& unit) override;
  bool FindShipByStrIDPart(const std::string& text, TBaseRenderUnit*& unit) override;
  void ClearCache() override;

  const BRUList* Cache() const { return cache_; }

 protected:
  ~ShipsOpsClass() override = default;

 private:
  void LinkOnce(TBaseRenderUnit* unit);
  void RebuildCache();
  bool InCache(const TBaseRenderUnit* unit) const;
  template <class Match>
  bool Find(TBaseRenderUnit*& unit, Match firstPass, Match secondPass);

  BRUList* cache_ = nullptr;
  std::vector<ShipClass*> ships_;
  TBaseRenderUnit* root_;
};
