#pragma once
// The engine flames of a ship or wing: the controller that makes its jets and jet lamps
// from the "nozzles" list of the mesh entry, switches single jets, and scales them all
// with the engine power the physics unit reports.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class CMTreeClass;
class TBaseRenderUnit;
class TLampClass;

// {B628DFA0-AB35-4F4B-A1DA-BBA283A442F7}
constexpr GUID IID_INozzles = {0xB628DFA0, 0xAB35, 0x4F4B, {0xA1, 0xDA, 0xBB, 0xA2, 0x83, 0xA4, 0x42, 0xF7}};
// {AA266E60-0C22-4C02-B952-9CBD92C29AA5}
constexpr GUID IID_INozzlesInit = {0xAA266E60, 0x0C22, 0x4C02, {0xB9, 0x52, 0x9C, 0xBD, 0x92, 0xC2, 0x9A, 0xA5}};

// One nozzle with an effect. A record belongs to the controller that made it; other
// controllers (a ship carrying a wing) only borrow it.
struct NozzleJetRecord {
  std::string FXName;
  // "helper_name" and the nozzle's 1-based place in the list: the name a jet is switched by.
  std::string Key;
  std::string HelperName;
  bool Enabled = false;
  // The jet unit, a child of the engine root (not owned).
  TBaseRenderUnit* Jet = nullptr;
};

using NozzleJetList = std::vector<NozzleJetRecord*>;
using NozzleLampList = std::vector<TLampClass*>;

class INozzles : public virtual IEngineObject {
 public:
  virtual void SetJetsPower(float lampFactor, float lifeTimeFactor, float spawnFactor) = 0;
  virtual void SetJetsVisible(bool on) = 0;

 protected:
  ~INozzles() = default;
};

class INozzlesInit : public virtual IEngineObject {
 public:
  // The jets and lamps of the mesh entry (by its mesh id); the model is not used.
  virtual void CreateNozzles(const std::string& meshName, CMTreeClass* model) = 0;
  // Switches the jet of that key (case ignored); an unknown key is fatal.
  virtual void EnableJet(const std::string& key, bool on) = 0;
  virtual void AddJet(NozzleJetRecord* record) = 0;
  virtual void AddLamp(TLampClass* lamp) = 0;
  // The jets finish and fade out; the records stay with the controller that made them.
  virtual void RemoveJets(const NozzleJetList* list) = 0;
  // The lamps are killed.
  virtual void RemoveLamps(const NozzleLampList* list) = 0;
  virtual const NozzleJetList* GetJets() = 0;
  virtual const NozzleLampList* GetLamps() = 0;
  virtual void AddJets(const NozzleJetList* list) = 0;
  virtual void AddLamps(const NozzleLampList* list) = 0;

 protected:
  ~INozzlesInit() = default;
};

class NozzlesController : public TEngineObject, public INozzles, public INozzlesInit {
 public:
  // Linked with the unit both ways: each hears when the other goes.
  explicit NozzlesController(TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // The unit going releases the controller.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  // Disposes of the records this controller made (not borrowed ones); the lamps are the
  // unit's children and stay.
  void Free() override;

  void SetJetsPower(float lampFactor, float lifeTimeFactor, float spawnFactor) override;
  void SetJetsVisible(bool on) override;
  void CreateNozzles(const std::string& meshName, CMTreeClass* model) override;
  void EnableJet(const std::string& key, bool on) override;
  void AddJet(NozzleJetRecord* record) override;
  void AddLamp(TLampClass* lamp) override;
  void RemoveJets(const NozzleJetList* list) override;
  void RemoveLamps(const NozzleLampList* list) override;
  const NozzleJetList* GetJets() override { return &jets_; }
  const NozzleLampList* GetLamps() override { return &lamps_; }
  void AddJets(const NozzleJetList* list) override;
  void AddLamps(const NozzleLampList* list) override;

  // Releases the controller into the destroy queue once; later calls do nothing.
  void ReleaseOnce();
  TBaseRenderUnit* Unit() const { return unit_; }

 protected:
  ~NozzlesController() override = default;

 private:
  std::string UnitName() const;
  void CreateNozzle(uint32_t entry, int index);

  TBaseRenderUnit* unit_;
  bool released_ = false;
  NozzleJetList jets_;
  NozzleLampList lamps_;
  // The records this controller made; borrowed ones sit only in jets_.
  std::vector<std::unique_ptr<NozzleJetRecord>> own_;
};
