/*
 * Hands out a viewport's device lights from a fixed table of slots. Adding fills the first free
 * slot and passes it to the device in one step; removing marks the slot free, then switches the
 * device light off. The count of active lights and the union of group masks are kept in step with
 * the slots.
 */
#include "render/RE_Lights.h"

#include "render/RE_D3DRoutine.h"

TLightManager::TLightManager() : slots_{} {}

int TLightManager::FindFreeSlot() const {
  for (int i = firstSlot_; i < slotCount_; ++i)
    if (slots_[i].mask == 0) return i;
  return -1;
}

D3DLIGHT9* TLightManager::Place(int index, uint16_t mask, const D3DLIGHT9& light) {
  LightSlot& slot = slots_[index];
  slot = LightSlot{};
  slot.mask = mask;
  slot.light = light;
  if (d3dd) {
    d3dd->SetLight(DWORD(index), &slot.light);
    d3dd->LightEnable(DWORD(index), kTrue);
  }
  ++activeCount_;
  usedGroups_ |= mask;
  return &slot.light;
}

D3DLIGHT9* TLightManager::AddPointLight(uint16_t mask, const D3DVECTOR& position, float attenuation1,
                                        float attenuation0, const D3DCOLORVALUE& diffuse) {
  int index = FindFreeSlot();
  if (index < 0) return nullptr;
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Position = position;
  l.Diffuse = diffuse;
  l.Specular = {0.4f, 0.4f, 0.4f, 0.4f};
  // With a range this large the attenuation alone dims the light: 1 / (attenuation0 + attenuation1
  // * d), so 1 and 0.05 halve it at d = 20.
  l.Range = 1e9f;
  l.Attenuation0 = attenuation0;
  l.Attenuation1 = attenuation1;
  return Place(index, mask, l);
}

D3DLIGHT9* TLightManager::AddDirectionalLight(uint16_t mask, const D3DVECTOR& direction,
                                              const D3DCOLORVALUE& diffuse) {
  int index = FindFreeSlot();
  if (index < 0) return nullptr;
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Direction = direction;
  l.Diffuse = diffuse;
  l.Specular = {0.4f, 0.4f, 0.4f, 0.4f};
  l.Range = 9999.0f;
  l.Attenuation1 = 0.05f;
  return Place(index, mask, l);
}

void TLightManager::RemoveLight(int index) {
  // A free slot (or no slot) holds no light: the active count stays right.
  if (index < 0 || index >= slotCount_ || slots_[index].mask == 0) return;
  slots_[index].mask = 0;
  --activeCount_;
  UpdateUsedGroups();
  if (d3dd) d3dd->LightEnable(DWORD(index), kFalse);
}

// Rebuilt from the slots because groups can be shared: with masks 1 and 3 in use, freeing 3 must
// leave 1, which clearing its bits would lose.
void TLightManager::UpdateUsedGroups() {
  usedGroups_ = 0;
  for (const LightSlot& slot : slots_) usedGroups_ |= slot.mask;
}

void TLightManager::RemoveLights(uint16_t mask) {
  if (!(usedGroups_ & mask)) return;
  for (int i = 0; i < slotCount_; ++i)
    if (slots_[i].mask & mask) RemoveLight(i);
}
