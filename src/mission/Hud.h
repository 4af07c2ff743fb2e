#pragma once
// What every part of the in-flight display shares: the virtual screen's centre, where a
// game object stands on it, the direction to it from the player ship's camera and the
// surface distance between two objects; the least status engine; and the hooks the
// desktop calls, installed by the program.
#include <cstdint>

#include "interface/HudHooks.h"
#include "interface/IE_NodeLink.h"
#include "mission/HudWeapons.h"
#include "mission/HudTimer.h"
#include "mission/HudRadar.h"

class TBaseGameObject;
class TBaseRenderUnit;
class TMovingNode;
class TAHLayer;

namespace hud {

// The display takes (511, 383) as the centre of the 1024x768 screen and 511 and 383 as
// its half extents.
constexpr int kCentreX = 511, kCentreY = 383;

// The render unit of a game object placed in the scene, or nullptr.
TBaseRenderUnit* UnitOf(TBaseGameObject* object);
// The player ship and its render unit, or nullptr.
TBaseGameObject* PlayerShip();
TBaseRenderUnit* PlayerUnit();

// Where the unit was drawn last, in virtual-screen units; `depth` is negative behind the
// camera. False, with the centre, when the projection gave no finite place (a unit in the
// camera's own plane).
bool ScreenPos(TBaseRenderUnit* unit, float& x, float& y, float& depth);

// The direction from the player ship's camera: the components x / dist and y / dist (x
// is 0 straight above or below) and whether the unit is not behind the view plane.
struct Direction {
  float x = 0, y = 0;
  bool front = true;
};
Direction DirectionOf(TBaseRenderUnit* unit, TBaseRenderUnit* viewer);

// The surface distance between two units, never below 0.
int32_t Distance(TBaseRenderUnit* a, TBaseRenderUnit* b);

// The player's current selection, or nullptr.
TBaseGameObject* Selected();

}  // namespace hud

// The player ship's status displays. Only what the markers need so far: it binds the
// rocket-lock pointer and takes its target away while no ship is selected.
class TStatusEngine {
 public:
  void Upload();
  void Tick(int dt);
  // The bound pointer, or nullptr when it is missing or a script has deleted it.
  TMovingNode* RocketPointer() const;
  int LastDt() const { return dt_; }

 private:
  TNodeLink pointer_;
  int dt_ = 0;
};

// The desktop's way into the display.
class THudHooks final : public IHudHooks {
 public:
  void Upload() override;
  void FrameTick(int dt) override;
  void ResetPull() override;

  TStatusEngine& StatusEngine() { return status_; }
  TGunController& Guns() { return guns_; }
  // The marker layer "spaceAH", or nullptr when missing or deleted.
  TAHLayer* Layer() const;
  // The countdown and mission clocks of the timer services.
  TGameTimers& Timers() { return timers_; }
  // The radar "Radar" and the indicator panel "IndicatorArray".
  THudInstruments& Instruments() { return instruments_; }

 private:
  TStatusEngine status_;
  TNodeLink layer_;
  TGunController guns_;
  TGameTimers timers_;
  THudInstruments instruments_;
  TNodeLink commandPanel_;
};

// Installs the display's hooks for the desktop (once; later calls keep the first) and
// takes them away again.
THudHooks* InstallHud();
void RemoveHud();
// The installed hooks, or nullptr.
THudHooks* Hud();
