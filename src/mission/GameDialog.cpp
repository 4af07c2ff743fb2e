#include "mission/GameDialog.h"

TGameDialog* GameDialog = nullptr;
