#pragma once
// The sound device, its buffers, 3D buffers and the listener, shaped like the sound API
// the engine is written against and played through OpenAL.
//
// Volumes are hundredths of a decibel (-10000 silent, 0 full). Positions, velocities and
// orientations are given in the engine's left-handed coordinates.
//
// Every secondary buffer keeps its bytes in memory as a ring; what plays is queued to the
// output a few small slices ahead of the play cursor. The write cursor is the end of what
// is queued: bytes between the play and the write cursor are already on their way out,
// everything else may be rewritten while the buffer plays.
#include <cstdint>

#include "platform/d3d/d3dtypes.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

using LPVOID = void*;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

// Buffer creation flags.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;
constexpr DWORD DSSCL_PRIORITY = 0x2;

constexpr DWORD DS3D_IMMEDIATE = 0x0;
constexpr DWORD DS3D_DEFERRED = 0x1;
constexpr DWORD DS3DMODE_NORMAL = 0x0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 0x1;
constexpr DWORD DS3DMODE_DISABLE = 0x2;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// {6825A449-7524-4D82-920F-50E36AB3AB1E}
constexpr GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
// {279AFA86-4981-11CE-A521-0020AF0BE560}
constexpr GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// Our own identities for the plain buffer and the listener.
// {8E2B6C1A-3F4D-4B7E-9A51-6D0C2E7F1B3A}
constexpr GUID IID_IDirectSoundBuffer = {0x8E2B6C1A, 0x3F4D, 0x4B7E, {0x9A, 0x51, 0x6D, 0x0C, 0x2E, 0x7F, 0x1B, 0x3A}};
// {5C7D9E21-0A4B-4F36-8C12-93B7E5A0D6F4}
constexpr GUID IID_IDirectSound3DListener = {0x5C7D9E21, 0x0A4B, 0x4F36, {0x8C, 0x12, 0x93, 0xB7, 0xE5, 0xA0, 0xD6, 0xF4}};
// {C241333F-1C1B-11D2-94F5-00C04FC28ACA}
constexpr GUID DS3DALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
constexpr GUID GUID_NULL_SOUND = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

class IUnknownSound {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknownSound() = default;
};

class IDirectSoundBuffer : public IUnknownSound {
 public:
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, DWORD* bytes1, LPVOID* ptr2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

// The buffer interface of the newer API generation; nothing the engine uses is added.
class IDirectSoundBuffer8 : public IDirectSoundBuffer {
 protected:
  ~IDirectSoundBuffer8() = default;
};

class IDirectSound3DBuffer : public IUnknownSound {
 public:
  virtual HRESULT GetMaxDistance(float* distance) = 0;
  virtual HRESULT GetMinDistance(float* distance) = 0;
  virtual HRESULT GetMode(DWORD* mode) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
  virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;
  virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
  virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
  virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;

 protected:
  ~IDirectSound3DBuffer() = default;
};

class IDirectSound3DListener : public IUnknownSound {
 public:
  virtual HRESULT CommitDeferredSettings() = 0;
  virtual HRESULT GetDistanceFactor(float* factor) = 0;
  virtual HRESULT GetDopplerFactor(float* factor) = 0;
  virtual HRESULT GetRolloffFactor(float* factor) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
  virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetDopplerFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                 DWORD apply) = 0;
  virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetRolloffFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;

 protected:
  ~IDirectSound3DListener() = default;
};

class IDirectSound8 : public IUnknownSound {
 public:
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) = 0;
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

 protected:
  ~IDirectSound8() = default;
};

// Opens the default output (or what the installed factory gives, see sound_device.h).
// DSERR_NODRIVER when no output can be opened.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer);
