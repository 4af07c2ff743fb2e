#include "scene/LampClass.h"

#include "scene/BRUTickMan.h"

void TLampClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("Lamp");
  SetFlags(BRU_LAMP | LAMP_SINUS | BRU_BLENDED);
  SetFlags(BRU_VISIBLE);
  phase_ = 0;
  frequency_ = 1.0f;
  value_ = 1.0f;
  color_ = 0xFFFFFF;
  size_ = 10.0f;
  baseValue_ = 1.0f;
  amplitude_ = 0.5f;
  dynamic_ = 0;
  particle_ = nullptr;
  texture_ = nullptr;
  void* slot = nullptr;  // the tick manager keeps nothing
  if (BRUTickMan) BRUTickMan->AddObject(this, slot);
}

void TLampClass::SetSize(float s) {
  size_ = s;
  SetBrightness(s);
}

void TLampClass::SetBrightness(float) {
  // The glow particle takes the size once the effects give it one.
}

void TLampClass::ClearModes() { ClearFlags(LAMP_SINUS | LAMP_BLINK | LAMP_FLICKER); }

void TLampClass::SetSinus() {
  ClearModes();
  SetFlags(LAMP_SINUS);
}

void TLampClass::SetBlink() {
  ClearModes();
  SetFlags(LAMP_BLINK);
}

void TLampClass::SetStatic() {
  ClearModes();
  SetFlags(LAMP_STATIC);
}

void TLampClass::CreateParticle() {
  // Looked up by name each time: the effects may register the template after the first lamps.
  if (!FXTemplates) return;
  for (TBaseRenderUnit* unit : *FXTemplates)
    if (unit && unit->GetName() == "fx_simple_lamp") {
      particle_ = SpawnCopy(unit, nullptr);
      return;
    }
}
