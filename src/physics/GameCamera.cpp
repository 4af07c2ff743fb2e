#include "physics/GameCamera.h"

TGameCamera* GameCamera = nullptr;
