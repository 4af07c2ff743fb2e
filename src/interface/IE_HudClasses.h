#pragma once
// The in-flight display's node classes belong to the game above the interface, yet scripts
// create them by name and the registry's order of entry is fixed: right after the hot-key
// node. The game installs the routine that enters them (at static initialisation, as the
// ship controller's maker), and InitInterfaceGlobals calls it at that place.

using HudClassRegistrar = void (*)();
// Without one (the interface alone) none of these classes is registered.
void SetHudClassRegistrar(HudClassRegistrar registrar);
