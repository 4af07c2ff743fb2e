#pragma once
// Names and descriptions of the result codes of the graphics and sound layers: our own
// table, in place of the error-text library the engine's design binds at start.
#include <string>

#include "platform/win/types.h"

namespace plat {
// False when the code is not in the table.
bool LookupResultText(HRESULT code, std::string& name, std::string& description);
}  // namespace plat
