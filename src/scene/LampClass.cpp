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
  void* slot = nullptr;  // the tick manager keeps nothing
  if (BRUTickMan) BRUTickMan->AddObject(this, slot);
}
