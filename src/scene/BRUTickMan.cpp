/*
 * Defines the global tick manager pointer, null until something assigns it.
 */
#include "scene/BRUTickMan.h"

BRUTickManClass* BRUTickMan = nullptr;
