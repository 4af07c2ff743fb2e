/*
 * Keeps the single hook table, built empty on first use, so a hook can be installed even during
 * static initialisation.
 */
#include "game/WorldHooks.h"

#include "physics/GameCamera.h"

TWorldHooks& WorldHooks() {
  static TWorldHooks hooks;
  return hooks;
}

void WorldQuake(bool fade, float seconds, float amplitude, float frequency) {
  if (WorldHooks().startQuake) {
    WorldHooks().startQuake(fade, seconds, amplitude, frequency);
    return;
  }
  if (GameCamera) GameCamera->StartQuake(fade, seconds, amplitude, frequency);
}
