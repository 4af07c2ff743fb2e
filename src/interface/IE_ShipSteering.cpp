/*
 * Holds the global controller pointer and the two installed callbacks; each setter replaces the
 * previous value, and nullptr removes it.
 */
#include "interface/IE_ShipSteering.h"

IShipSteering* ShipSteering = nullptr;

namespace {
ShipSteeringMaker g_maker = nullptr;
CockpitLookHook g_look = nullptr;
}  // namespace

void SetShipSteeringMaker(ShipSteeringMaker maker) { g_maker = maker; }
ShipSteeringMaker GetShipSteeringMaker() { return g_maker; }
void SetCockpitLookHook(CockpitLookHook hook) { g_look = hook; }
CockpitLookHook GetCockpitLookHook() { return g_look; }
