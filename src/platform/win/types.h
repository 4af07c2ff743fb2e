/*
 * Gives engine code the Windows type names at fixed widths, with the common result codes and their
 * tests. LONG and DWORD stay 32 bits even where the platform's own long has 64.
 */
#pragma once
// Basic Windows-shaped types that engine code is written against.
#include <cstdint>
#include <cstring>

using HRESULT = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using INT64 = int64_t;
using UINT_PTR = uintptr_t;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// Only the sign decides, so S_FALSE (1) is a success, while codes from 0x80000000 up are negative
// and fail.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  // Comparing raw bytes works because the members fill 4 + 2 + 2 + 8 = 16 bytes with no padding
  // between them.
  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};
using IID = GUID;
using REFIID = const GUID&;
