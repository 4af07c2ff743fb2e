#pragma once
#include "platform/win/types.h"

// What the helpers answer for a file or text they cannot use (missing, truncated, broken,
// of a kind not read, or shader text that does not assemble).
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
