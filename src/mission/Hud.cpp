/*
 * Works out where game objects stand in the player's view, and owns the one hooks object through
 * which the desktop drives the in-flight display. Upload binds the parts to the desktop's
 * controls, and FrameTick then advances the status displays, the guns and the command panel in
 * that order. The lookups of ship, selection and render unit pass nullptr down the chain, so a
 * caller need test only the final result.
 */
#include "mission/Hud.h"

#include <cmath>

#include "core/Core.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "game/SceneObjects.h"
#include "interface/DeskTop.h"
#include "interface/iTools.h"
#include "mission/HudCommandPanel.h"
#include "mission/HudLayer.h"
#include "mission/HudPointer.h"
#include "mission/Player.h"
#include "scene/BaseRenderUnit.h"

namespace hud {

TBaseRenderUnit* UnitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene ? scene->GetBRU() : nullptr;
}

TBaseGameObject* PlayerShip() { return PlayerObj ? PlayerObj->getPShip() : nullptr; }

TBaseRenderUnit* PlayerUnit() { return UnitOf(PlayerShip()); }

TBaseGameObject* Selected() { return PlayerObj ? PlayerObj->getSelected() : nullptr; }

bool ScreenPos(TBaseRenderUnit* unit, float& x, float& y, float& depth) {
  D3DVECTOR p{};
  unit->GetScreenPos(p);
  // A scale that is not above zero counts as 1; with a scale of 1.25 a drawn x of 640 becomes 512.
  const float sx = ScreenScaleX > 0 ? ScreenScaleX : 1.0f, sy = ScreenScaleY > 0 ? ScreenScaleY : 1.0f;
  x = p.x / sx;
  y = p.y / sy;
  depth = p.z;
  if (std::isnan(depth)) depth = 0;
  if (std::isfinite(x) && std::isfinite(y)) return true;
  x = float(kCentreX), y = float(kCentreY);
  return false;
}

Direction DirectionOf(TBaseRenderUnit* unit, TBaseRenderUnit* viewer) {
  Direction d;
  D3DMATRIX view;
  if (!viewer || !viewer->GetViewMatrix(view)) return d;
  float cosH = 0, sinH = 0, yRatio = 0, dist = 0, elevation = 0;
  const bool across = unit->GetSphericalCoords(view, cosH, sinH, yRatio, dist, nullptr, &elevation);
  // cos(elevation) x the heading's x part; straight above or below there is no x part.
  d.x = across ? std::cos(elevation) * sinH : 0.0f;
  d.y = yRatio;
  // Straight above or below there is no heading to judge, so the unit counts as in front.
  d.front = !across || cosH >= 0;
  if (!std::isfinite(d.x)) d.x = 0;
  if (!std::isfinite(d.y)) d.y = 0;
  return d;
}

int32_t Distance(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  const int32_t d = GetHexRange(a, b);
  return d < 0 ? 0 : d;
}

}  // namespace hud

// ---------------------------------------------------------------- THudHooks

void THudHooks::Upload() {
  guns_.Upload();
  status_.Upload();
  BindCommandPanel(commandPanel_);
  // Cleared first, so that a missing desktop or a node of another class leaves no layer from an
  // earlier Upload.
  layer_.Set(nullptr);
  if (DeskTop) {
    uint8_t flag = 0;
    TSimpleNode* node = DeskTop->GetChild(flag, "spaceAH", true);
    auto* layer = dynamic_cast<TAHLayer*>(node);
    if (node && !layer) InterfaceError("TDeskTop.Upload fault: spaceAH is a " + node->ClassName() + ", not a TAHLayer", 1);
    layer_.Set(layer);
    if (layer) layer->Upload();
  }
  instruments_.Upload();
  timers_.Upload();
}

void THudHooks::FrameTick(int dt) {
  status_.Tick(dt);
  guns_.Update();
  UpdateCommandPanel(commandPanel_, dt);
}

void THudHooks::ResetPull() {
  if (TMovingNode* pointer = status_.RocketPointer()) pointer->ResetPull();
}

TAHLayer* THudHooks::Layer() const { return layer_.As<TAHLayer>(); }

namespace {
THudHooks* g_hud = nullptr;
}

THudHooks* InstallHud() {
  if (!g_hud) g_hud = new THudHooks;
  HudHooks = g_hud;
  return g_hud;
}

void RemoveHud() {
  // Only a pointer to this very object is cleared, and before the delete, so that it does not
  // dangle.
  if (HudHooks == g_hud) HudHooks = nullptr;
  delete g_hud;
  g_hud = nullptr;
}

THudHooks* Hud() { return g_hud; }
