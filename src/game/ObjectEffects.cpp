#include "game/ObjectEffects.h"
