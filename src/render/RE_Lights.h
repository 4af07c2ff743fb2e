#pragma once
// The hardware light slots of one viewport. A slot's position is its device light index;
// a slot with group mask 0 is free.
#include <cstdint>

#include "platform/d3d/d3dtypes.h"

struct LightSlot {
  uint16_t mask;  // groups the light belongs to; 0: free slot
  D3DLIGHT9 light;
};

class TLightManager {
 public:
  static constexpr int kSlots = 8;

  TLightManager();

  // The slot's light record, or nullptr when every slot is taken. With a device the light
  // is set and enabled at once.
  D3DLIGHT9* AddPointLight(uint16_t mask, const D3DVECTOR& position, float attenuation1, float attenuation0,
                           const D3DCOLORVALUE& diffuse);
  D3DLIGHT9* AddDirectionalLight(uint16_t mask, const D3DVECTOR& direction, const D3DCOLORVALUE& diffuse);
  // Frees a used slot and disables its light on the device.
  void RemoveLight(int index);
  // Removes every light whose group mask shares a bit with `mask`.
  void RemoveLights(uint16_t mask);

  int ActiveCount() const { return activeCount_; }
  const LightSlot& Slot(int index) const { return slots_[index]; }

 private:
  int FindFreeSlot() const;
  D3DLIGHT9* Place(int index, uint16_t mask, const D3DLIGHT9& light);
  void UpdateUsedGroups();

  int32_t slotCount_ = kSlots;
  int32_t activeCount_ = 0;
  int32_t firstSlot_ = 0;
  // The groups of every used slot together: most draws remove their groups' lights from
  // slots that hold none, and this answers that without reading the slots.
  uint16_t usedGroups_ = 0;
  LightSlot slots_[kSlots];
};
