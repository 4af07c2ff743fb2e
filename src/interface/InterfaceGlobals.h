#pragma once
// Creates the interface globals (the interface tools among them) and registers the
// interface node classes that scripts create by name; start-up step 2.
void InitInterfaceGlobals();

// The in-flight display's node classes live above the interface; the program installs
// the routine that enters them, and InitInterfaceGlobals calls it right after the hot-key
// node so that the registry holds them in their fixed order.
using HudClassRegistrar = void (*)();
void SetHudClassRegistrar(HudClassRegistrar registrar);
