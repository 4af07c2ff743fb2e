#pragma once
// Where the sound device comes from, and the memory output tests listen to.
#include <cstdint>
#include <functional>

#include "platform/sound/dsound.h"

namespace plat {

// Makes the device DirectSoundCreate8 hands out. An empty factory restores the default:
// the system's default output, or DSERR_NODRIVER when none opens.
using SoundDeviceFactory = std::function<HRESULT(IDirectSound8** out)>;
void SetSoundDeviceFactory(SoundDeviceFactory factory);

// A device that plays into memory: nothing is heard until RenderSoundSamples asks for
// the next frames. Output is stereo, 32-bit float, at `sampleRate`.
HRESULT CreateLoopbackSoundDevice(uint32_t sampleRate, IDirectSound8** out);

// Mixes the next `frames` stereo frames of a memory device into `out` (2 floats a frame).
// With `feed` the playing buffers get their next slices every 10 ms of output, as the
// system device's own feeder does; without it they run dry like a stalled feeder.
// E_INVALIDARG for a device that does not play into memory.
HRESULT RenderSoundSamples(IDirectSound8* device, float* out, uint32_t frames, bool feed = true);

// Whether buffers of this format can be made: PCM, 8 or 16 bits, mono or stereo, a rate
// of 100 to 200000 Hz and the block alignment those give.
bool SoundFormatIsPlayable(const WAVEFORMATEX& format);

// Volume in hundredths of a decibel -> linear gain (-10000 and below are silence).
float VolumeToGain(LONG volume);

}  // namespace plat
