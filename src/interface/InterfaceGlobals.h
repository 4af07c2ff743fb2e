#pragma once
// Creates the interface globals (the interface tools among them); start-up step 2.
void InitInterfaceGlobals();
