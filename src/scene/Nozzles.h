#pragma once
// The engine flames of a ship or wing: the controller that makes its jets and jet lamps
// from the "nozzles" list of the mesh entry. The jets themselves come with the jet
// effect; until then the controller holds the unit and answers its interfaces.
#include <cstdint>
#include <string>

#include "core/EngineObject.h"

class CMTreeClass;
class TBaseRenderUnit;

// {B628DFA0-AB35-4F4B-A1DA-BBA283A442F7}
constexpr GUID IID_INozzles = {0xB628DFA0, 0xAB35, 0x4F4B, {0xA1, 0xDA, 0xBB, 0xA2, 0x83, 0xA4, 0x42, 0xF7}};
// {AA266E60-0C22-4C02-B952-9CBD92C29AA5}
constexpr GUID IID_INozzlesInit = {0xAA266E60, 0x0C22, 0x4C02, {0xB9, 0x52, 0x9C, 0xBD, 0x92, 0xC2, 0x9A, 0xA5}};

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

  void SetJetsPower(float, float, float) override {}
  void SetJetsVisible(bool) override {}
  void CreateNozzles(const std::string&, CMTreeClass*) override {}

  // Releases the controller into the destroy queue once; later calls do nothing.
  void ReleaseOnce();
  TBaseRenderUnit* Unit() const { return unit_; }

 protected:
  ~NozzlesController() override = default;

 private:
  TBaseRenderUnit* unit_;
  bool released_ = false;
};
