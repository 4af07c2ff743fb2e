#pragma once
// What every part of the in-flight display shares: the virtual screen's centre, where a
// game object stands on it, the direction to it from the player ship's camera and the
// surface distance between two objects; the least status engine; and the hooks the
// desktop calls, installed by the program.
#include <cstdint>
#include <typeinfo>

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

// The player ship's status displays: readouts, damage flashes, gauges, warning lights
// with their sounds, regime marks and the target panel with its aim mark. It works on
// the controls Upload bound, each held so that a control a script deletes reads as none.
class TStatusEngine {
 public:
  virtual ~TStatusEngine() = default;

  void Upload();
  void Tick(int dt);
  // The bound pointer, or nullptr when it is missing or a script has deleted it.
  TMovingNode* RocketPointer() const;
  int LastDt() const { return dt_; }

  void UpdateShipInfo();
  void UpdateTemperature(float t);
  void UpdateEnemyShipInfo(TBaseGameObject* target);
  // The selected object was destroyed.
  void ShowKillMessage();

  // The speed-matching mark, driven by the ship controller.
  void ShowSpeedMatch();
  void HideSpeedMatch();
  void StartSpeedMatchFlash();
  void StopSpeedMatchFlash();
  bool SpeedMatchShown() const;

  float FlashTimer() const { return flash_; }

 protected:
  // Switches one light of the indicator panel; nothing without a live panel.
  virtual void SwitchLight(int light, bool on);

 private:
  enum Control : int;
  TSimpleNode* Node(int control) const;
  template <class T>
  T* As(int control) const {
    return dynamic_cast<T*>(Node(control));
  }
  void Bind(int control, TSimpleNode* under);
  void HideTargetPanel();
  void PlayEvent(const char* expression);
  void ApplyRegimes();

  static constexpr int kControls = 40;
  TNodeLink controls_[kControls];
  TNodeLink pointer_;
  TNodeLink indicator_;
  int dt_ = 0;
  // Last update's shield, armour and durability, never below 0.
  float sp_ = 0, ap_ = 0, dp_ = 0;
  bool spDrop_ = false, apDrop_ = false, dpDrop_ = false;
  float flash_ = 0;
  bool overheat_ = false, critical_ = false;
  // The automatic regime's class last seen (none at first, so the first frame reports).
  const std::type_info* lastAuto_ = nullptr;
  // The remembered target by its identifier: a pointer could be a new object at an old
  // address.
  uint32_t targetId_ = 0;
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
