#pragma once
// The settings record stored whole in config.bin: the setup program writes it, the game
// reads it. Packed and little-endian so the file stays byte-compatible with the record
// the settings have always been stored in; keep every field at its offset.
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "config.bin is little-endian and read by copying");

#pragma pack(push, 1)
struct TSetupConfig {
  int32_t Marker;              // always 1
  uint8_t FullScreen;          // 1 full screen, 0 windowed
  uint8_t Reserved1;           // never written by setup; kept as read
  uint8_t SoundEnabled;        // 1 sound on
  int32_t DeviceType;          // 1: hardware device
  int32_t Width;               // display mode, pixels
  int32_t Height;
  int32_t RefreshRate;         // hertz
  int32_t BackBufferFormat;    // 22: 32-bit colour without alpha
  int32_t ModeIndex;           // item in setup's mode list; setup's own memory
  int32_t DepthStencilFormat;  // 75: 24-bit depth, 8-bit stencil
  char AdapterDescription[513];  // Windows-1251, NUL-terminated
  int32_t TextureDivider;      // 1 full, 2 half, 4 quarter texture size
  uint8_t ShowNozzles;
  uint8_t ShowLowPoly;
  uint8_t ShowBSpheres;
  uint8_t Reserved2;           // never written by setup; kept as read
  uint8_t EnableLog;
  uint8_t EnableMemLog;
  int32_t MultiSampleType;     // 0 none, else 2..16 samples
  int32_t AdapterOrdinal;
};
#pragma pack(pop)

// The values setup writes into the fixed fields.
constexpr int32_t SETUP_CONFIG_MARKER = 1;
constexpr int32_t SETUP_DEVICE_HARDWARE = 1;
constexpr int32_t SETUP_FORMAT_X8R8G8B8 = 22;
constexpr int32_t SETUP_FORMAT_D24S8 = 75;
constexpr int32_t SETUP_CONFIG_SIZE = 566;

static_assert(sizeof(TSetupConfig) == SETUP_CONFIG_SIZE, "config.bin holds exactly 566 bytes");
static_assert(__builtin_offsetof(TSetupConfig, DeviceType) == 7);
static_assert(__builtin_offsetof(TSetupConfig, AdapterDescription) == 35);
static_assert(__builtin_offsetof(TSetupConfig, TextureDivider) == 548);
static_assert(__builtin_offsetof(TSetupConfig, MultiSampleType) == 558);
static_assert(__builtin_offsetof(TSetupConfig, AdapterOrdinal) == 562);
