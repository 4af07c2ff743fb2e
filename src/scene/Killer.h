#pragma once
// Ties the life of a unit to another object: when the watched object is freed, the unit
// is killed (once). A component of the unit it kills.
#include "render/RE_Updaters.h"

class KillerClass : public ClamClass {
 public:
  // Both must be given; the killer follows the unit to kill and watches `link`.
  KillerClass(IEngineObject* bruToKill, IEngineObject* link);

  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void CarrierLost() override { bruToKill_ = nullptr; }

  IEngineObject* UnitToKill() const { return bruToKill_; }
  IEngineObject* Watched() const { return link_; }

 protected:
  ~KillerClass() override = default;

 private:
  IEngineObject* bruToKill_;
  IEngineObject* link_;
};
