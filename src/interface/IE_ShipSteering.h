#pragma once
// What the desktop asks of the ship controller: it hands over the mouse movement in flight,
// lets the controller average it once a frame and reads the averaged axes back for the
// cockpit view. The controller belongs to the game above the interface; that part installs
// the maker, and InitInterfaceGlobals makes the one controller with the other globals.

class IShipSteering {
 public:
  virtual ~IShipSteering() = default;
  // Raw mouse deltas of one move event.
  virtual void AddMouseDelta(int dx, int dy) = 0;
  // Once a frame, the frame's milliseconds.
  virtual void AverageMouse(float dtMs) = 0;
  // The averaged left-right and up-down axes, each -1..1.
  virtual float GetSteerX() const = 0;
  virtual float GetSteerY() const = 0;
};

// The one controller; nullptr until InitInterfaceGlobals made it (or with no maker installed).
extern IShipSteering* ShipSteering;

using ShipSteeringMaker = IShipSteering* (*)();
void SetShipSteeringMaker(ShipSteeringMaker maker);
ShipSteeringMaker GetShipSteeringMaker();

// Turns the player's cockpit view by (dx, dy); installed by the player's part, nullptr
// where there is none.
using CockpitLookHook = void (*)(float dx, float dy);
void SetCockpitLookHook(CockpitLookHook hook);
CockpitLookHook GetCockpitLookHook();
