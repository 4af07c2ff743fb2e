#pragma once
// Creates the interface globals (the interface tools among them) and registers the
// interface node classes that scripts create by name; start-up step 2.
void InitInterfaceGlobals();
