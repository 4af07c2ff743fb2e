/*
 * Plays wave files through DirectSound buffers. Load stores the name and the loop flag, then
 * LoadSound reads the file header, builds the device buffer and fills it; Play and Stop then act
 * on that buffer. A static buffer is filled once and lets go of its file, while a streamed one
 * keeps the file open and depends on repeated Refill calls to write the half the play cursor has
 * left. Positional buffers store their placement until Commit3D and share a pair of plain pointers
 * with a TDynamicLink, so whichever goes first must clear the other's.
 */
#include "sound/SE_SoundBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/SE_SoundCore.h"
#include "sound/SE_SoundThread.h"

namespace {

// The message a game or scene object sends its subscribers as it is deleted.
constexpr int32_t kMsgSenderDeleted = 3;

IDirectSound8* Device() { return SoundCore ? SoundCore->GetDevice() : nullptr; }

// ": " and the reason a file was refused, when it gave one.
std::string FailureText(const WaveFileBase& wave) {
  return wave.GetFailure().empty() ? std::string() : ": " + wave.GetFailure();
}

// Lock hands back a null second region when the locked range does not wrap, so a null address or a
// zero length is normal here.
void FillSilence(void* at, uint32_t bytes, uint8_t silence) {
  if (at && bytes) std::memset(at, silence, bytes);
}

}  // namespace

// ---------------------------------------------------------------- TCustomSoundBuffer

TCustomSoundBuffer::TCustomSoundBuffer() = default;

TCustomSoundBuffer::~TCustomSoundBuffer() {
  ReleaseDeviceBuffer();
  if (wave_) wave_->Close();
}

// buffer_ and buffer8_ are separate references to one device object, so each needs its own
// Release. The pointers are cleared afterwards, which lets CreateBuffer and the destructor call
// this in any state.
void TCustomSoundBuffer::ReleaseDeviceBuffer() {
  if (buffer8_) {
    buffer8_->Stop();
    buffer8_->Release();
  }
  if (buffer_) buffer_->Release();
  buffer8_ = nullptr;
  buffer_ = nullptr;
}

// Flattens the loud end of the range and keeps both ends fixed: 0 stays 0, -1000 gives -1000 / 10
// = -100, -5000 gives -5000 / 6 = -833, and -10000 gives -10000 / 1 = -10000.
int32_t TCustomSoundBuffer::VolumeCurve(int32_t volume) {
  double v = std::clamp(volume, kSoundVolumeMin, kSoundVolumeMax);
  return int32_t(std::lround(v / (11.0 + v / 1000.0)));
}

void TCustomSoundBuffer::FillBufferDesc() {
  desc_ = {};
  desc_.dwSize = sizeof desc_;
  desc_.dwFlags = creationFlags_;
  desc_.dwBufferBytes = bufferSize_;
  desc_.lpwfxFormat = &waveFormat_;
}

HRESULT TCustomSoundBuffer::QueryBuffer8() {
  return buffer_->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer8_));
}

// Reads bufferSize_ and waveFormat_, so LoadSound must set both first. The old device buffer goes
// before the new one is tried: after a failure there is none at all, and both pointers are null.
HRESULT TCustomSoundBuffer::CreateBuffer() {
  ReleaseDeviceBuffer();
  IDirectSound8* device = Device();
  if (!device) return DSERR_NODRIVER;
  FillBufferDesc();
  HRESULT hr = device->CreateSoundBuffer(&desc_, &buffer_, nullptr);
  if (FAILED(hr)) {
    buffer_ = nullptr;
    return hr;
  }
  hr = QueryBuffer8();
  if (FAILED(hr)) ReleaseDeviceBuffer();
  return hr;
}

HRESULT TCustomSoundBuffer::Load(const std::string& fileName, bool loop) {
  fileName_ = fileName;
  if (loop)
    playFlags_ |= DSBPLAY_LOOPING;
  else
    playFlags_ &= ~DSBPLAY_LOOPING;
  return LoadSound();
}

HRESULT TCustomSoundBuffer::Play() {
  paused_ = false;
  return PlayBuffer();
}

// A new device buffer knows nothing of volume_, so the stored value is applied before each start.
// The stored value begins at silence, so a buffer whose volume was never set plays unheard.
// Playing starts at the current position, which is how a paused sound goes on from where it was.
HRESULT TCustomSoundBuffer::PlayBuffer() {
  if (!buffer8_) return -1;
  SetVolume(volume_);
  return buffer8_->Play(0, 0, playFlags_);
}

HRESULT TCustomSoundBuffer::StopBuffer() { return buffer8_->Stop(); }

HRESULT TCustomSoundBuffer::Stop() {
  if (!buffer8_) return -1;
  paused_ = false;
  HRESULT hr = StopBuffer();
  buffer8_->SetCurrentPosition(0);
  return hr;
}

// The flag is set even without a device buffer. The position is kept, unlike in Stop.
HRESULT TCustomSoundBuffer::Pause() {
  paused_ = true;
  if (!buffer8_) return -1;
  return StopBuffer();
}

void TCustomSoundBuffer::SetVolume(int32_t volume) {
  // The curve divides by 11 + v / 1000, which is 0 at -11000: only the documented range
  // reaches it.
  volume = std::clamp(volume, kSoundVolumeMin, kSoundVolumeMax);
  // Without a device buffer the value is only remembered, and PlayBuffer applies it later. volume_
  // keeps the value before the curve, so volumes can be stepped evenly.
  if (buffer8_ && FAILED(buffer8_->SetVolume(VolumeCurve(volume)))) return;
  volume_ = volume;
}

// Gives the value after the curve: following SetVolume(-5000) the device reads -833, while
// GetStoredVolume still says -5000.
int32_t TCustomSoundBuffer::GetVolume() {
  if (!buffer8_) return 0;
  LONG v = 0;
  return SUCCEEDED(buffer8_->GetVolume(&v)) ? v : 0;
}

bool TCustomSoundBuffer::GetPlaying() {
  if (!buffer8_) return false;
  DWORD status = 0;
  HRESULT hr = E_FAIL;
  try {
    hr = buffer8_->GetStatus(&status);
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    SoundError("TCustomSoundBuffer.GetPlaying: fdsb8.GetStatus", "mhl");
    return false;
  }
  return (status & DSBSTATUS_PLAYING) != 0;
}

// Looping is tested first because a position in a loop says nothing about how near the end is. An
// empty buffer counts as played through, which also avoids dividing by zero.
float TCustomSoundBuffer::GetProgress() {
  if (IsLooping()) return 0.0f;
  if (bufferSize_ == 0) return 1.0f;
  DWORD play = 0;
  if (!buffer8_ || FAILED(buffer8_->GetCurrentPosition(&play, nullptr))) return 0.0f;
  return float(play) / float(bufferSize_);
}

// The copy shares the sample memory of the original but has its own cursor and volume. The volume,
// the error handler and the wave file are not carried over, so the caller sets what it needs; it
// also owns the result.
TCustomSoundBuffer* TCustomSoundBuffer::Duplicate() {
  IDirectSound8* device = Device();
  if (!device || !buffer_) return nullptr;
  std::unique_ptr<TCustomSoundBuffer> copy(NewSameClass());
  if (FAILED(device->DuplicateSoundBuffer(buffer_, &copy->buffer_)) || !copy->buffer_) {
    copy->buffer_ = nullptr;
    return nullptr;
  }
  // Runs the copy's own override, so a positional copy gets its 3D interface too. On failure the
  // copy's destructor releases what it already holds.
  if (FAILED(copy->QueryBuffer8())) return nullptr;
  copy->fileName_ = fileName_;
  copy->bufferSize_ = bufferSize_;
  copy->playFlags_ = playFlags_;
  copy->waveFormat_ = waveFormat_;
  return copy.release();
}

void TCustomSoundBuffer::DoError(const std::string& text) {
  if (onError_) onError_(this, text);
}

// ---------------------------------------------------------------- TStreamSoundBuffer

TStreamSoundBuffer::TStreamSoundBuffer() { bufferSize_ = kRingSize; }

// Needs an open wave_ and an existing device buffer. Half 1 starts at byte 0x20000. A file shorter
// than the half is followed by silence, and its end is noticed later, when Refill reads nothing
// more.
HRESULT TStreamSoundBuffer::FillHalf(int half) {
  const DWORD offset = DWORD(half) * kHalfSize;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  HRESULT hr = buffer8_->Lock(offset, kHalfSize, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) return hr;
  uint32_t got = wave_->Read(p1, n1);
  if (got < n1) FillSilence(static_cast<uint8_t*>(p1) + got, n1 - got, wave_->GetSilenceByte());
  FillSilence(p2, n2, wave_->GetSilenceByte());
  return buffer8_->Unlock(p1, n1, p2, n2);
}

HRESULT TStreamSoundBuffer::LoadSound() {
  if (!SoundFileExists(fileName_)) return 0;
  // The missing device was said once, at start-up; a game without sound goes on quietly.
  if (!Device()) return DSERR_NODRIVER;
  if (!wave_)
    wave_ = std::make_unique<TWaveFile3>();
  else
    wave_->Close();
  if (!wave_->LoadHeader(fileName_)) {
    DoError("TStreamSoundBuffer.LoadSound: cannot read " + fileName_ + FailureText(*wave_));
    return E_FAIL;
  }
  waveFormat_ = wave_->GetFormat();
  HRESULT hr = 0;
  // A device buffer left from the previous file is kept when the format matches, since the ring
  // size is the same for every file.
  if (buffer8_) {
    WAVEFORMATEX now{};
    buffer8_->GetFormat(&now, sizeof now, nullptr);
    if (now.wFormatTag != waveFormat_.wFormatTag || now.nChannels != waveFormat_.nChannels ||
        now.nSamplesPerSec != waveFormat_.nSamplesPerSec || now.nAvgBytesPerSec != waveFormat_.nAvgBytesPerSec ||
        now.wBitsPerSample != waveFormat_.wBitsPerSample) {
      hr = CreateBuffer();
      // Without a device buffer there is nothing to fill.
      if (!buffer8_) return FAILED(hr) ? hr : E_FAIL;
    }
  } else {
    hr = CreateBuffer();
    if (FAILED(hr)) {
      SoundDXError(hr, "TStreamSoundBuffer.LoadSound: " + fileName_);
      return hr;
    }
  }
  // A reused buffer may still be playing the old file, so it stops before its first half is
  // overwritten.
  buffer8_->Stop();
  hr = FillHalf(0);
  if (FAILED(hr)) return hr;
  // The cursor starts in half 0, so the first Refill finds it outside half 1 and fills that half
  // at once.
  halfToFill_ = 1;
  // The ring has to wrap whatever Load was told. The end of the sound therefore shows in
  // finished_, not in the device's playing status.
  playFlags_ |= DSBPLAY_LOOPING;
  finished_.store(false, std::memory_order_release);
  endOfData_ = false;
  buffer8_->SetCurrentPosition(0);
  return 0;
}

void TStreamSoundBuffer::Abandon() {
  if (wave_) wave_->Close();
  if (buffer8_) {
    buffer8_->Stop();
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (SUCCEEDED(buffer8_->Lock(0, kRingSize, &p1, &n1, &p2, &n2, 0))) {
      WAVEFORMATEX format{};
      // The format comes from the device buffer because waveFormat_ may already describe the new
      // file that failed. Silence is 128 for 8-bit samples and 0 for wider ones.
      buffer8_->GetFormat(&format, sizeof format, nullptr);
      const uint8_t silence = format.wBitsPerSample == 8 ? 128 : 0;
      FillSilence(p1, n1, silence);
      FillSilence(p2, n2, silence);
      buffer8_->Unlock(p1, n1, p2, n2);
    }
    buffer8_->SetCurrentPosition(0);
  }
  endOfData_ = true;
  finished_.store(true, std::memory_order_release);
}

// Writes at most one half per call, and only when the cursor is outside it. With halfToFill_ at 1
// and the cursor in half 0, half 1 is filled and halfToFill_ becomes 0; nothing more happens until
// the cursor enters half 1. Calls must come more often than a half takes to play, or old data is
// heard again.
HRESULT TStreamSoundBuffer::Refill() {
  if (!GetPlaying()) return 0;
  DWORD play = 0, write = 0;
  HRESULT hr = buffer8_->GetCurrentPosition(&play, &write);
  if (FAILED(hr)) {
    SoundDXError(hr, "Streamsound error: fdsb8.GetCurrentPosition()");
    return hr;
  }
  // Byte 131071 is the last of half 0 and byte 131072 the first of half 1.
  const int cursorHalf = play > kHalfSize - 1 ? 1 : 0;
  if (cursorHalf == halfToFill_) return 0;
  // The previous refill read nothing and wrote pure silence. The cursor has now crossed into that
  // silent half, so the last real data has been heard.
  if (endOfData_) {
    finished_.store(true, std::memory_order_release);
    return 0;
  }
  const DWORD offset = DWORD(halfToFill_) * kHalfSize;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = buffer8_->Lock(offset, kHalfSize, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) {
    SoundDXError(hr, "Streamsound error: fdsb8.Lock(): " + fileName_ + ", offset: " + std::to_string(offset));
    return hr;
  }
  uint32_t got = wave_ ? wave_->Read(p1, n1) : 0;
  if (!wave_ || wave_->IsEOF()) {
    // A read that still brought some bytes is not the end yet: those bytes must play first, and
    // the next refill, reading 0, sets the flag.
    endOfData_ = got == 0;
    const uint8_t silence = wave_ ? wave_->GetSilenceByte() : 0;
    FillSilence(static_cast<uint8_t*>(p1) + got, n1 - got, silence);
    FillSilence(p2, n2, silence);
  }
  hr = buffer8_->Unlock(p1, n1, p2, n2);
  if (FAILED(hr)) {
    SoundDXError(hr, "Streamsound error: fdsb8.UnLock()");
    return hr;
  }
  // The half now playing is the next one due. This is reached only after a successful Unlock, so a
  // failed call tries the same half again.
  halfToFill_ = cursorHalf;
  return hr;
}

// ---------------------------------------------------------------- TFastSoundBuffer

HRESULT TFastSoundBuffer::LoadSound() {
  if (!SoundFileExists(fileName_)) return 0;
  wave_ = std::make_unique<TWaveFile3>();
  if (!wave_->LoadHeader(fileName_)) {
    DoError("TFastSoundBuffer.LoadSound: cannot read " + fileName_ + FailureText(*wave_));
    return E_FAIL;
  }
  waveFormat_ = wave_->GetFormat();
  // The device holds whole frames only: a data chunk that ends inside a frame (a cut
  // file) loses that partial frame.
  bufferSize_ = wave_->GetDataSize() - wave_->GetDataSize() % std::max<WORD>(waveFormat_.nBlockAlign, 1);
  HRESULT hr = CreateBuffer();
  if (FAILED(hr)) {
    wave_->Close();
    return hr;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = buffer8_->Lock(0, bufferSize_, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR);
  if (SUCCEEDED(hr)) {
    uint32_t got = wave_->Read(p1, n1);
    if (got < n1) FillSilence(static_cast<uint8_t*>(p1) + got, n1 - got, wave_->GetSilenceByte());
    FillSilence(p2, n2, wave_->GetSilenceByte());
    hr = buffer8_->Unlock(p1, n1, p2, n2);
  }
  // The device holds all the data now, so the file need not stay open.
  wave_->Close();
  return hr;
}

// The mark outlasts the sound itself: it stays until the owner's clean-up, and until then
// TMultisoundChannel treats this buffer as taken.
HRESULT TFastSoundBuffer::PlayBuffer() {
  played_ = true;
  return TCustomSoundBuffer::PlayBuffer();
}

// ---------------------------------------------------------------- TCustom3DSoundBuffer

TCustom3DSoundBuffer::TCustom3DSoundBuffer() = default;

// Both pointers are cleared before Free, so the link neither calls back into a half-destroyed
// buffer nor keeps a pointer to it.
TCustom3DSoundBuffer::~TCustom3DSoundBuffer() {
  if (TDynamicLink* link = link_) {
    link_ = nullptr;
    link->ForgetBuffer();
    link->Free();
  }
}

void TCustom3DSoundBuffer::SetDistances(int32_t minDistance, int32_t maxDistance, int32_t priority) {
  minDistance_ = std::max(minDistance, 0);
  maxDistance_ = maxDistance > minDistance_ ? maxDistance : minDistance_ + 1000;
  // AddToList divides the distance by the priority, so it must not be 0.
  priority_ = std::max(priority, 1);
  Apply3DDistances();
}

void TCustom3DSoundBuffer::SetPosition(const D3DVECTOR& position) {
  position_ = position;
  dirty3D_ = true;
}

void TCustom3DSoundBuffer::SetVelocity(const D3DVECTOR& velocity) {
  velocity_ = velocity;
  dirty3D_ = true;
}

// Positions may change many times between ticks, but the device is told once, and only for voices
// the channel lets play.
void TCustom3DSoundBuffer::Commit3D() {
  if (!dirty3D_) return;
  Apply3DPosition();
  dirty3D_ = false;
}

ISoundObjectController* TCustom3DSoundBuffer::GetController(IEngineObject* source) {
  if (link_) {
    DoError("TCustom3DSoundBuffer.GetController fault: link already exist. Index=" + std::to_string(playStamp_) +
            ", filename=" + fileName_);
    return nullptr;
  }
  if (!source) return nullptr;
  link_ = new TDynamicLink(this);
  link_->Link(source);
  return link_;
}

// The comparison keeps an old link from clearing a newer one.
void TCustom3DSoundBuffer::ForgetLink(TDynamicLink* link) {
  if (link_ == link) link_ = nullptr;
}

void TCustom3DSoundBuffer::OnStopped() {
  if (TDynamicLink* link = link_) {
    // Cleared before Release, because Release comes back through ForgetBuffer and ForgetLink.
    link_ = nullptr;
    link->Release();
  }
  if (IsLooping()) Stop();
}

// ---------------------------------------------------------------- TFast3DSoundBuffer

TFast3DSoundBuffer::TFast3DSoundBuffer() {
  // Adds to the base class's volume control flag. DSBCAPS_CTRL3D is what makes the 3D interface
  // query in QueryBuffer8 possible.
  creationFlags_ |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC;
}

TFast3DSoundBuffer::~TFast3DSoundBuffer() {
  if (buffer3D_) buffer3D_->Release();
  buffer3D_ = nullptr;
}

void TFast3DSoundBuffer::FillBufferDesc() {
  TCustomSoundBuffer::FillBufferDesc();
  desc_.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
}

// Used for new buffers and for duplicates. An earlier 3D interface belongs to the replaced device
// buffer, so it is released before the new one is asked for.
HRESULT TFast3DSoundBuffer::QueryBuffer8() {
  HRESULT hr = TCustomSoundBuffer::QueryBuffer8();
  if (FAILED(hr)) return hr;
  if (buffer3D_) buffer3D_->Release();
  buffer3D_ = nullptr;
  hr = buffer_->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D_));
  if (FAILED(hr)) {
    buffer3D_ = nullptr;
    return hr;
  }
  return buffer3D_->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED);
}

void TFast3DSoundBuffer::Apply3DPosition() {
  if (!buffer3D_) return;
  const D3DVECTOR p = GetPosition();
  // Deferred, so position and velocity take effect together at the listener's commit.
  buffer3D_->SetPosition(p.x, p.y, p.z, DS3D_DEFERRED);
  const D3DVECTOR v = GetVelocity();
  buffer3D_->SetVelocity(v.x, v.y, v.z, DS3D_DEFERRED);
}

void TFast3DSoundBuffer::Apply3DDistances() {
  if (!buffer3D_) return;
  buffer3D_->SetMinDistance(float(GetMinDistance()), DS3D_DEFERRED);
  buffer3D_->SetMaxDistance(float(GetMaxDistance()), DS3D_DEFERRED);
}

// ---------------------------------------------------------------- TDynamicLink

TDynamicLink::TDynamicLink(TCustom3DSoundBuffer* buffer) : buffer_(buffer) {}

HRESULT TDynamicLink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ISoundObjectController) {
    *out = static_cast<ISoundObjectController*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TDynamicLink::ForgetBuffer() {
  if (TCustom3DSoundBuffer* b = buffer_) {
    buffer_ = nullptr;
    b->ForgetLink(this);
  }
}

void TDynamicLink::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // Both the end of the source and its deletion mean the sound has nothing to follow.
  if ((code == EM_SENDER_IS_NO_LONGER_EXISTS || code == kMsgSenderDeleted) && buffer_) buffer_->OnStopped();
  TEngineObject::Message(sender, code, param);
  NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
}

void TDynamicLink::Release() {
  ForgetBuffer();
  TEngineObject::Release();
}

void TDynamicLink::Free() {
  ForgetBuffer();
  TEngineObject::Free();
}

void TDynamicLink::SetPositionAndVelocity(const D3DVECTOR& position, const D3DVECTOR& velocity) {
  // The caller may hold the controller longer than the sound lives; from then on its calls do
  // nothing.
  if (!buffer_) return;
  buffer_->SetPosition(position);
  buffer_->SetVelocity(velocity);
}
