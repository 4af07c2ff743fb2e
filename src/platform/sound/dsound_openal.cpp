/*
 * Plays sound buffers through OpenAL, streaming each one from a byte ring in memory. A device, its
 * primary buffer and its secondary buffers share one core that holds the OpenAL context, the
 * listener and the list of secondary buffers. Playing a secondary buffer takes an OpenAL source,
 * and a feed step then keeps a few slices queued on it; a background thread drives that step for a
 * system output, the render call for a loopback one. 3D and listener settings are stored as
 * pending and applied at once or on commit. Mixer work happens under one recursive lock with the
 * core's context current.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"

namespace {

// One lock for every call into the mixer: calls come from the main thread, the sound
// thread and the feeder, and the current context is process-wide.
std::recursive_mutex g_al;

// What plays is queued in slices of this many bytes, this many ahead of the cursor.
constexpr DWORD kSliceBytes = 8192;
// Four slices of 8192 bytes make 32768 bytes, about 186 ms of 16-bit stereo at 44100 Hz. That is
// the margin the feeder has before a source runs dry, and also how far ahead of the play cursor a
// rewrite comes too late.
constexpr size_t kQueueDepth = 4;

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The engine's coordinates are left-handed, the mixer's right-handed: z turns round.
void SetSourceVec(ALuint src, ALenum param, const Vec3& v) { alSource3f(src, param, v.x, v.y, -v.z); }

// The default front is +z in left-handed coordinates; with z negated it becomes OpenAL's own
// default of -z.
struct ListenerState {
  Vec3 position, velocity;
  Vec3 front{0, 0, 1}, top{0, 1, 0};
  float distanceFactor = 1.0f, dopplerFactor = 1.0f, rolloffFactor = 1.0f;
};

struct Buffer3DState {
  Vec3 position, velocity;
  float minDistance = 1.0f;
  float maxDistance = 1.0e9f;
  DWORD mode = DS3DMODE_NORMAL;
};

class SecondaryBuffer;

// State shared by the device and every buffer made on it, held through shared_ptr so that buffers
// can outlive the device object. The mixer lock guards it, apart from the feeder's stop flag,
// which has its own mutex.
struct DeviceCore {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool loopback = false;
  uint32_t sampleRate = 44100;
  bool hasSpatialize = false;
  bool hasDirectChannels = false;

  // Setters always write pending; applied is what the mixer was last given and changes on an
  // immediate set or on a commit.
  ListenerState applied, pending;
  LONG masterVolume = 0;
  // Pointers without ownership: a secondary buffer adds itself in its constructor and takes itself
  // out in its last Release, both under the mixer lock.
  std::vector<SecondaryBuffer*> buffers;

  // The feeder of a system device: tops up every playing buffer every 10 ms.
  std::thread feeder;
  std::mutex feederMutex;
  std::condition_variable feederWake;
  bool feederStop = false;

  ~DeviceCore();
  // Ends the output: the feeder stops, every voice lets go of the mixer, and the context
  // and the device close. Buffers still held by their owners stay valid but silent.
  void Close();
  bool Closed() const { return context == nullptr; }
  void MakeCurrent() {
    // A closed core has no context and leaves the current one alone, so callers that go on to
    // touch OpenAL state must check Closed first.
    if (context && alcGetCurrentContext() != context) alcMakeContextCurrent(context);
  }
  void ApplyListener();
  void FeedAll();
  void RefreshGains();
};

// Holds the mixer lock with the device's context current.
class AlScope {
 public:
  // The lock is taken before the context switch, since another thread could otherwise change the
  // process-wide context in between. It is recursive because methods holding it call others that
  // take it, as Stop does with GetCurrentPosition.
  explicit AlScope(DeviceCore& core) : lock_(g_al) { core.MakeCurrent(); }

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

ALenum AlFormatOf(const WAVEFORMATEX& f) {
  if (f.nChannels == 1 && f.wBitsPerSample == 8) return AL_FORMAT_MONO8;
  if (f.nChannels == 1 && f.wBitsPerSample == 16) return AL_FORMAT_MONO16;
  if (f.nChannels == 2 && f.wBitsPerSample == 8) return AL_FORMAT_STEREO8;
  if (f.nChannels == 2 && f.wBitsPerSample == 16) return AL_FORMAT_STEREO16;
  return AL_NONE;
}

bool FormatIsPlayable(const WAVEFORMATEX& f) { return plat::SoundFormatIsPlayable(f); }

// One playable voice over a ring of bytes. It owns an OpenAL source just while it plays; at rest
// the position is kept in cursor_, and volume and 3D settings wait in fields until the next source
// is set up.
class SecondaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer {
 public:
  // Must run under the mixer lock, because it adds itself to the core's list, which the feeder
  // walks.
  SecondaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags, const WAVEFORMATEX& format,
                  std::shared_ptr<std::vector<uint8_t>> data)
      : core_(std::move(core)), flags_(flags), format_(format), data_(std::move(data)) {
    size_ = DWORD(data_->size());
    alFormat_ = AlFormatOf(format_);
    // A slice is a whole number of frames and no longer than the ring: a 1000-byte buffer gets
    // 1000-byte slices, queued several times over when it loops.
    slice_ = std::min(size_, kSliceBytes - kSliceBytes % format_.nBlockAlign);
    core_->buffers.push_back(this);
  }

  // The copy shares the ring, so bytes written through one buffer are heard from both. It starts
  // stopped at position 0 with one reference of its own.
  SecondaryBuffer* Duplicate() {
    auto* dup = new SecondaryBuffer(core_, flags_, format_, data_);
    dup->volume_ = volume_;
    dup->applied3D_ = applied3D_;
    dup->pending3D_ = pending3D_;
    return dup;
  }

  bool Is3D() const { return (flags_ & DSBCAPS_CTRL3D) != 0; }

  // The output has closed: the voice stops where it is and keeps nothing of the mixer.
  void Detach() {
    // The position has to be read while the source still exists, since ReleaseSource discards the
    // queue it is worked out from.
    if (playing_) {
      DWORD play = 0;
      GetCurrentPosition(&play, nullptr);
      cursor_ = play;
    }
    ReleaseSource();
    playing_ = false;
    endQueued_ = false;
  }

  // --- IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The two sides are separate base classes with different addresses, so the pointer must be
    // cast to the side asked for. The 3D side is offered just for buffers created with
    // DSBCAPS_CTRL3D.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
      *out = static_cast<IDirectSoundBuffer8*>(this);
    } else if (iid == IID_IDirectSound3DBuffer && Is3D()) {
      *out = static_cast<IDirectSound3DBuffer*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      {
        // Leaving the list under the lock keeps the feeder from reaching this object once it is
        // deleted. The source goes first, while the context is current.
        AlScope al(*core_);
        ReleaseSource();
        auto& list = core_->buffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
      }
      delete this;
    }
    return left;
  }

  // --- buffer
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    AlScope al(*core_);
    // Feeding first drops the slices already played, so the front of the queue is the slice the
    // mixer's sample offset counts from. It may also find that the play has ended, which resets
    // cursor_ before it is read below.
    Feed();
    DWORD p = cursor_, w = cursor_;
    if (playing_) {
      w = writePos_;
      p = writePos_;
      if (!queued_.empty()) {
        // Frames, not bytes: what the mixer holds may be laid out wider than the ring.
        ALint frames = 0;
        alGetSourcei(source_, AL_SAMPLE_OFFSET, &frames);
        uint64_t bytes = uint64_t(std::max(frames, 0)) * format_.nBlockAlign;
        // With a 16384-byte ring, a front slice at 8192 and 2500 frames of 4 bytes played, 8192 +
        // 10000 = 18192 wraps to 1808.
        p = DWORD((uint64_t(queued_.front().start) + bytes) % size_);
      }
    }
    if (play) *play = p;
    if (write) *write = w;
    return S_OK;
  }
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
    // A null format with sizeWritten asks for the size needed; otherwise the copy is cut to
    // sizeAllocated.
    if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
    if (format) std::memcpy(format, &format_, std::min<DWORD>(sizeAllocated, sizeof format_));
    if (sizeWritten) *sizeWritten = format ? std::min<DWORD>(sizeAllocated, sizeof format_) : sizeof format_;
    return S_OK;
  }
  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    AlScope al(*core_);
    *volume = volume_;
    return S_OK;
  }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    Feed();
    *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
    return S_OK;
  }
  // Hands out pointers straight into the ring; a range running past the end comes back in two
  // parts. In a 1000-byte ring, 500 bytes from offset 800 give 200 bytes there and 300 at the
  // start. The mixer lock is released on return, so it is not held while the caller writes.
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, DWORD* bytes1, LPVOID* ptr2, DWORD* bytes2,
               DWORD flags) override {
    if (!ptr1 || !bytes1) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = playing_ ? writePos_ : cursor_;
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size_;
    if (offset >= size_ || bytes == 0 || bytes > size_) return DSERR_INVALIDPARAM;
    DWORD first = std::min(bytes, size_ - offset);
    *ptr1 = data_->data() + offset;
    *bytes1 = first;
    DWORD rest = bytes - first;
    if (ptr2) *ptr2 = rest ? data_->data() : nullptr;
    if (bytes2) *bytes2 = rest;
    // A range that wraps cannot be described without a second pointer, so the call fails.
    if (rest && !ptr2) return DSERR_INVALIDPARAM;
    return S_OK;
  }
  // Starts from cursor_, so a stopped buffer resumes where it stood. On a buffer already playing
  // it changes looping alone and does not restart it. DSERR_ALLOCATED means the mixer had no
  // source to give.
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    AlScope al(*core_);
    if (core_->Closed()) return DSERR_NODRIVER;
    bool loop = (flags & DSBPLAY_LOOPING) != 0;
    if (!playing_) {
      if (!AcquireSource()) return DSERR_ALLOCATED;
      playing_ = true;
      looping_ = loop;
      writePos_ = cursor_;
      endQueued_ = false;
    } else if (loop != looping_) {
      looping_ = loop;
      // When the end was queued, writePos_ had already gone back to 0, so clearing the flag lets
      // the next round follow on without a gap.
      if (loop) endQueued_ = false;
    }
    Feed();
    return S_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    AlScope al(*core_);
    if (position >= size_) return DSERR_INVALIDPARAM;
    // Rounded down to a whole frame: 4099 with 4-byte frames becomes 4096. An uneven start would
    // split samples and swap channels.
    position -= position % format_.nBlockAlign;
    if (playing_) {
      // The queued slices belong to the old position and must go before writePos_ moves. Flush
      // leaves the source stopped, and Feed then queues from the new position and starts it again.
      Flush();
      writePos_ = position;
      endQueued_ = false;
      Feed();
    }
    cursor_ = position;
    return S_OK;
  }
  HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
  HRESULT SetVolume(LONG volume) override {
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    volume_ = volume;
    ApplyGain();
    return S_OK;
  }
  HRESULT Stop() override {
    AlScope al(*core_);
    if (!playing_) return S_OK;
    DWORD play = 0;
    GetCurrentPosition(&play, nullptr);
    // GetCurrentPosition feeds, and that may discover that the sound has just ended and already
    // put cursor_ back to 0; the position is stored just if the play was still going.
    bool stillPlaying = playing_;
    ReleaseSource();
    playing_ = false;
    if (stillPlaying) cursor_ = play;
    return S_OK;
  }
  // Lock gave out the ring itself, so there is nothing to copy back; this merely checks that both
  // parts lie inside it. A null part must have length 0.
  HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override {
    auto inside = [&](LPVOID p, DWORD n) {
      if (!p) return n == 0;
      auto* b = static_cast<uint8_t*>(p);
      return b >= data_->data() && b + n <= data_->data() + size_;
    };
    return inside(ptr1, bytes1) && inside(ptr2, bytes2) ? S_OK : DSERR_INVALIDPARAM;
  }

  // --- 3D buffer
  HRESULT GetMaxDistance(float* d) override {
    if (!d) return DSERR_INVALIDPARAM;
    *d = pending3D_.maxDistance;
    return S_OK;
  }
  HRESULT GetMinDistance(float* d) override {
    if (!d) return DSERR_INVALIDPARAM;
    *d = pending3D_.minDistance;
    return S_OK;
  }
  HRESULT GetMode(DWORD* mode) override {
    if (!mode) return DSERR_INVALIDPARAM;
    *mode = pending3D_.mode;
    return S_OK;
  }
  HRESULT GetPosition(D3DVECTOR* p) override {
    if (!p) return DSERR_INVALIDPARAM;
    *p = {pending3D_.position.x, pending3D_.position.y, pending3D_.position.z};
    return S_OK;
  }
  HRESULT SetMaxDistance(float d, DWORD apply) override {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(d > 0.0f)) return DSERR_INVALIDPARAM;
    return Set3D([d](Buffer3DState& s) { s.maxDistance = d; }, apply);
  }
  HRESULT SetMinDistance(float d, DWORD apply) override {
    if (!(d >= 0.0f)) return DSERR_INVALIDPARAM;
    return Set3D([d](Buffer3DState& s) { s.minDistance = d; }, apply);
  }
  HRESULT SetMode(DWORD mode, DWORD apply) override {
    if (mode > DS3DMODE_DISABLE) return DSERR_INVALIDPARAM;
    return Set3D([mode](Buffer3DState& s) { s.mode = mode; }, apply);
  }
  HRESULT SetPosition(float x, float y, float z, DWORD apply) override {
    return Set3D([=](Buffer3DState& s) { s.position = {x, y, z}; }, apply);
  }
  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override {
    return Set3D([=](Buffer3DState& s) { s.velocity = {x, y, z}; }, apply);
  }

  // --- device side (mixer lock held)
  void Commit3D() {
    if (!Is3D()) return;
    // Takes over every deferred change at once. The listener must have been committed before,
    // because the gain below is measured against its applied position.
    applied3D_ = pending3D_;
    Apply3D();
  }

  // Reclaims the slices played, queues the next ones and keeps the source going: a
  // source that ran dry while its buffer still plays is started again.
  void Feed() {
    // The caller holds the mixer lock with the context current. Stopped and detached buffers drop
    // out here.
    if (!playing_ || !source_) return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // OpenAL gives back the oldest buffer first, the same order as queued_, so popping the front
    // keeps both in step. The freed id goes to spare_ for the next upload.
    while (processed-- > 0 && !queued_.empty()) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source_, 1, &b);
      if (alGetError() != AL_NO_ERROR) break;
      queued_.pop_front();
      spare_.push_back(b);
    }
    while (queued_.size() < kQueueDepth && !endQueued_) {
      // The last slice of a round is cut at the end of the ring: 20000 bytes go out as 8192, 8192
      // and 3616, then writing starts again at 0.
      DWORD len = std::min(slice_, size_ - writePos_);
      ALuint b = 0;
      if (!spare_.empty()) {
        b = spare_.back();
        spare_.pop_back();
      } else {
        // Clears any older error so that the check below speaks for alGenBuffers alone. If that
        // fails, the loop ends with what is queued and a later feed tries again.
        alGetError();
        alGenBuffers(1, &b);
        if (alGetError() != AL_NO_ERROR) break;
      }
      // OpenAL copies the bytes here. From then on a rewrite of this part of the ring is heard on
      // the next pass, not this one.
      Upload(b, data_->data() + writePos_, len);
      alSourceQueueBuffers(source_, 1, &b);
      queued_.push_back({writePos_, len, b});
      writePos_ += len;
      if (writePos_ >= size_) {
        writePos_ = 0;
        // Without looping nothing more is queued, but the buffer counts as playing until the
        // slices already queued have run out.
        if (!looping_) endQueued_ = true;
      }
    }
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
      if (!queued_.empty()) {
        alSourcePlay(source_);
      } else if (endQueued_) {
        // A play without looping reached the end: the cursor returns to the start.
        ReleaseSource();
        playing_ = false;
        endQueued_ = false;
        cursor_ = 0;
      }
    }
  }

  // Needs calling again when the volume, the buffer's position or the listener's position changes,
  // since all three can decide the result.
  void ApplyGain() {
    if (!source_) return;
    float gain = plat::VolumeToGain(volume_);
    // The clamped distance law stops fading at the maximum distance instead of going silent, so
    // the mute is done here. With the listener at x = 10, a sound at x = 60 and a maximum of 40,
    // the distance is 50 and the gain 0. A head-relative position is already measured from the
    // listener.
    if (Is3D() && (flags_ & DSBCAPS_MUTE3DATMAXDISTANCE) && applied3D_.mode != DS3DMODE_DISABLE) {
      Vec3 rel = applied3D_.mode == DS3DMODE_HEADRELATIVE ? applied3D_.position
                                                           : Minus(applied3D_.position, core_->applied.position);
      if (Length(rel) > applied3D_.maxDistance) gain = 0.0f;
    }
    alSourcef(source_, AL_GAIN, gain);
  }

  void Apply3D() {
    // Without a source there is nothing to set; AcquireSource calls this again when the buffer is
    // next played.
    if (!source_ || !Is3D()) return;
    const Buffer3DState& s = applied3D_;
    if (s.mode == DS3DMODE_DISABLE) {
      // With 3D disabled the voice sits on the listener and follows it, so neither distance nor
      // motion alters it.
      alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(source_, AL_POSITION, 0, 0, 0);
      alSource3f(source_, AL_VELOCITY, 0, 0, 0);
    } else {
      alSourcei(source_, AL_SOURCE_RELATIVE, s.mode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
      SetSourceVec(source_, AL_POSITION, s.position);
      SetSourceVec(source_, AL_VELOCITY, s.velocity);
    }
    // A minimum of 0 leaves nothing unattenuated; the mixer wants it above 0.
    alSourcef(source_, AL_REFERENCE_DISTANCE, std::max(s.minDistance, 1e-6f));
    alSourcef(source_, AL_MAX_DISTANCE, s.maxDistance);
    // OpenAL keeps the rolloff per source, while the engine sets it on the listener, so it is
    // copied to each voice.
    alSourcef(source_, AL_ROLLOFF_FACTOR, core_->applied.rolloffFactor);
    ApplyGain();
  }

 private:
  // One queued piece: its byte offset in the ring, its length, and the OpenAL buffer that holds
  // the copy.
  struct Slice {
    DWORD start;
    DWORD len;
    ALuint id;
  };

  // Private because the object ends through Release, which first takes it off the core's list.
  ~SecondaryBuffer() = default;

  template <class Fn>
  HRESULT Set3D(Fn&& change, DWORD apply) {
    AlScope al(*core_);
    // The same single-field change goes to both states. Copying the whole pending state instead
    // would let an immediate call push out other settings still waiting for a commit.
    change(pending3D_);
    if (apply == DS3D_IMMEDIATE) {
      change(applied3D_);
      Apply3D();
    }
    return S_OK;
  }

  // A plain mono buffer goes out on both sides at its full level, as a centred voice
  // does; the mixer's own centre panning would take a few decibels off it.
  bool SpreadMono() const { return !Is3D() && format_.nChannels == 1 && core_->hasDirectChannels; }

  void Upload(ALuint id, const uint8_t* bytes, DWORD len) {
    if (!SpreadMono()) {
      alBufferData(id, alFormat_, bytes, ALsizei(len), ALsizei(format_.nSamplesPerSec));
      return;
    }
    // Every mono sample is written twice, so the output is twice as long: 16-bit samples A, B
    // become A, A, B, B. The sample at byte 2 lands at bytes 4 and 6.
    spread_.resize(size_t(len) * 2);
    if (format_.wBitsPerSample == 8) {
      for (DWORD i = 0; i < len; ++i) spread_[2 * i] = spread_[2 * i + 1] = bytes[i];
      alBufferData(id, AL_FORMAT_STEREO8, spread_.data(), ALsizei(len * 2), ALsizei(format_.nSamplesPerSec));
    } else {
      for (DWORD i = 0; i + 1 < len; i += 2) {
        std::memcpy(&spread_[2 * i], bytes + i, 2);
        std::memcpy(&spread_[2 * i + 2], bytes + i, 2);
      }
      alBufferData(id, AL_FORMAT_STEREO16, spread_.data(), ALsizei(len * 2), ALsizei(format_.nSamplesPerSec));
    }
  }

  bool AcquireSource() {
    if (source_) return true;
    if (core_->Closed()) return false;
    // Clears older errors, since the result of alGenSources is judged by alGetError.
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
      source_ = 0;
      return false;
    }
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    if (Is3D()) {
      Apply3D();
    } else {
      // A plain buffer plays as it is, wherever the listener stands.
      alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(source_, AL_POSITION, 0, 0, 0);
      alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
      if (core_->hasSpatialize) alSourcei(source_, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
      if (core_->hasDirectChannels) alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
      ApplyGain();
    }
    return true;
  }

  // Stops the source and takes back every slice queued on it.
  void Flush() {
    if (!source_) return;
    // OpenAL refuses to drop the queue of a source that is still playing, so the stop has to come
    // first. Setting buffer 0 then detaches every slice, played or not.
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    for (const Slice& s : queued_) spare_.push_back(s.id);
    queued_.clear();
    alGetError();
  }

  void ReleaseSource() {
    if (!source_) return;
    // The order matters: OpenAL does not delete a buffer still attached to a source. Flush
    // detaches the slices and moves their ids to spare_, and after that everything in spare_ can
    // be deleted.
    Flush();
    alDeleteSources(1, &source_);
    source_ = 0;
    if (!spare_.empty()) alDeleteBuffers(ALsizei(spare_.size()), spare_.data());
    spare_.clear();
    alGetError();
  }

  // Starts at 1, the reference handed to whoever created the buffer.
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<DeviceCore> core_;
  DWORD flags_;
  WAVEFORMATEX format_;
  ALenum alFormat_ = AL_NONE;
  // Shared with duplicates and freed with the last of them.
  std::shared_ptr<std::vector<uint8_t>> data_;
  DWORD size_ = 0;
  DWORD slice_ = kSliceBytes;

  // Zero means no source; it is non-zero just while the buffer plays.
  ALuint source_ = 0;
  std::deque<Slice> queued_;
  // OpenAL buffers that belong to this voice but are not queued, kept for reuse until the source
  // is released.
  std::vector<ALuint> spare_;
  std::vector<uint8_t> spread_;

  bool playing_ = false;
  bool looping_ = false;
  // Set once the last slice of a play without looping is queued; writePos_ is 0 by then.
  bool endQueued_ = false;
  // The resting position, which counts while stopped; during play the position is worked out from
  // the queue.
  DWORD cursor_ = 0;
  // Ring offset of the next byte to queue, reported as the write cursor during play.
  DWORD writePos_ = 0;
  LONG volume_ = 0;
  Buffer3DState applied3D_, pending3D_;
};


// The primary buffer stands for the output itself: its volume is the master volume and
// its 3D side is the listener.
class PrimaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DListener {
 public:
  PrimaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags) : core_(std::move(core)), flags_(flags) {
    // Reports 16-bit stereo at the output's rate until SetFormat replaces it: 4 bytes a frame, so
    // 44100 Hz gives 176400 bytes a second.
    format_ = {WAVE_FORMAT_PCM, 2, core_->sampleRate, core_->sampleRate * 4, 4, 16, 0};
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
      *out = static_cast<IDirectSoundBuffer8*>(this);
    } else if (iid == IID_IDirectSound3DListener && (flags_ & DSBCAPS_CTRL3D)) {
      *out = static_cast<IDirectSound3DListener*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (play) *play = 0;
    if (write) *write = 0;
    return S_OK;
  }
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override {
    if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
    if (format) std::memcpy(format, &format_, std::min<DWORD>(sizeAllocated, sizeof format_));
    if (sizeWritten) *sizeWritten = format ? std::min<DWORD>(sizeAllocated, sizeof format_) : sizeof format_;
    return S_OK;
  }
  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    *volume = core_->masterVolume;
    return S_OK;
  }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return S_OK;
  }
  HRESULT Lock(DWORD, DWORD, LPVOID*, DWORD*, LPVOID*, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return S_OK; }
  HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
  // The mixer keeps its own output format; the request is remembered for GetFormat.
  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (!format || !FormatIsPlayable(*format)) return DSERR_BADFORMAT;
    format_ = *format;
    return S_OK;
  }
  HRESULT SetVolume(LONG volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    if (core_->Closed()) return DSERR_NODRIVER;
    core_->masterVolume = volume;
    alListenerf(AL_GAIN, plat::VolumeToGain(volume));
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }

  // --- listener
  HRESULT CommitDeferredSettings() override {
    AlScope al(*core_);
    if (core_->Closed()) return DSERR_NODRIVER;
    // The listener goes first: each buffer's Commit3D reads the applied rolloff and listener
    // position for its own gain.
    core_->applied = core_->pending;
    core_->ApplyListener();
    for (SecondaryBuffer* b : core_->buffers) b->Commit3D();
    return S_OK;
  }
  HRESULT GetDistanceFactor(float* f) override { return Get(f, core_->pending.distanceFactor); }
  HRESULT GetDopplerFactor(float* f) override { return Get(f, core_->pending.dopplerFactor); }
  HRESULT GetRolloffFactor(float* f) override { return Get(f, core_->pending.rolloffFactor); }
  HRESULT GetPosition(D3DVECTOR* p) override {
    if (!p) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    *p = {core_->pending.position.x, core_->pending.position.y, core_->pending.position.z};
    return S_OK;
  }
  HRESULT SetDistanceFactor(float f, DWORD apply) override {
    if (!(f > 0.0f)) return DSERR_INVALIDPARAM;
    return Set([f](ListenerState& s) { s.distanceFactor = f; }, apply);
  }
  HRESULT SetDopplerFactor(float f, DWORD apply) override {
    if (!(f >= 0.0f && f <= 10.0f)) return DSERR_INVALIDPARAM;
    return Set([f](ListenerState& s) { s.dopplerFactor = f; }, apply);
  }
  HRESULT SetRolloffFactor(float f, DWORD apply) override {
    if (!(f >= 0.0f && f <= 10.0f)) return DSERR_INVALIDPARAM;
    return Set([f](ListenerState& s) { s.rolloffFactor = f; }, apply);
  }
  HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply) override {
    Vec3 front{fx, fy, fz}, top{tx, ty, tz};
    // A vector of no length gives no direction, so it is refused, and NaN with it.
    if (!(Length(front) > 0.0f) || !(Length(top) > 0.0f)) return DSERR_INVALIDPARAM;
    return Set([=](ListenerState& s) {
      s.front = front;
      s.top = top;
    }, apply);
  }
  HRESULT SetPosition(float x, float y, float z, DWORD apply) override {
    return Set([=](ListenerState& s) { s.position = {x, y, z}; }, apply);
  }
  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override {
    return Set([=](ListenerState& s) { s.velocity = {x, y, z}; }, apply);
  }

 private:
  ~PrimaryBuffer() = default;

  HRESULT Get(float* out, const float& value) {
    if (!out) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    *out = value;
    return S_OK;
  }
  template <class Fn>
  HRESULT Set(Fn&& change, DWORD apply) {
    AlScope al(*core_);
    // Another output's context may be current: a closed one touches no mixer state.
    if (core_->Closed()) return DSERR_NODRIVER;
    // Changes the one field in pending, and in applied too when immediate, so other deferred
    // listener settings keep waiting for the commit.
    change(core_->pending);
    if (apply == DS3D_IMMEDIATE) {
      change(core_->applied);
      core_->ApplyListener();
    }
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<DeviceCore> core_;
  DWORD flags_;
  WAVEFORMATEX format_;
};

// Sends the whole applied listener to OpenAL. The caller holds the mixer lock with this core's
// context current.
void DeviceCore::ApplyListener() {
  const ListenerState& l = applied;
  alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
  alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
  ALfloat orientation[6] = {l.front.x, l.front.y, -l.front.z, l.top.x, l.top.y, -l.top.z};
  alListenerfv(AL_ORIENTATION, orientation);
  // The distance factor is metres per unit; the mixer wants the speed of sound in units.
  alSpeedOfSound(343.3f / l.distanceFactor);
  alDopplerFactor(l.dopplerFactor);
  // Each voice carries its own rolloff and a mute that depends on the distance to the listener, so
  // all of them are set again.
  for (SecondaryBuffer* b : buffers) b->Apply3D();
}

void DeviceCore::FeedAll() {
  for (SecondaryBuffer* b : buffers) b->Feed();
}

DeviceCore::~DeviceCore() { Close(); }

void DeviceCore::Close() {
  // The feeder is joined before the mixer lock is taken: it needs that lock for each round, and
  // waiting for it while holding the lock would never end.
  if (feeder.joinable()) {
    {
      std::lock_guard<std::mutex> lock(feederMutex);
      feederStop = true;
    }
    feederWake.notify_all();
    feeder.join();
  }
  std::lock_guard<std::recursive_mutex> lock(g_al);
  // A second call ends here, as when the last device reference has closed the core and its
  // destructor runs later.
  if (!context && !device) return;
  if (context) {
    MakeCurrent();
    // Voices release their sources and buffers while the context still exists and is current. The
    // context is then made non-current and destroyed, and the device closes last.
    for (SecondaryBuffer* b : buffers) b->Detach();
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    context = nullptr;
  }
  if (device) alcCloseDevice(device);
  device = nullptr;
}

class SoundDevice final : public IDirectSound8 {
 public:
  explicit SoundDevice(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  DeviceCore& Core() { return *core_; }

  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The last reference to the device is the end of the output, even while buffers made
  // on it are still held (the engine's channels live to the end of the program): a
  // file-writing or network output is finished here, not left to the process's end.
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      core_->Close();
      delete this;
    }
    return left;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC) || outer) return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      // The primary buffer stands for the output, so a size or a format in its description is an
      // error.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      *out = new PrimaryBuffer(core_, desc->dwFlags);
      return S_OK;
    }
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (!f) return DSERR_INVALIDPARAM;
    if (!FormatIsPlayable(*f)) return DSERR_BADFORMAT;
    // Positional sound is a single voice placed in space.
    if ((desc->dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1) return DSERR_INVALIDPARAM;
    DWORD bytes = desc->dwBufferBytes;
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    // Cut to whole frames: 1003 bytes with 4-byte frames become 1000. Since the minimum is 4 and a
    // playable frame has at most 4 bytes, this cannot reach 0.
    bytes -= bytes % f->nBlockAlign;
    std::shared_ptr<std::vector<uint8_t>> data;
    try {
      // The ring starts silent: 8-bit samples are unsigned with their middle at 0x80, 16-bit ones
      // are signed around 0.
      data = std::make_shared<std::vector<uint8_t>>(bytes, uint8_t(f->wBitsPerSample == 8 ? 0x80 : 0));
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    AlScope al(*core_);
    if (core_->Closed()) return DSERR_NODRIVER;
    *out = new SecondaryBuffer(core_, desc->dwFlags, *f, std::move(data));
    return S_OK;
  }
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // The cast gives null for a null pointer and for the primary buffer, so neither can be
    // duplicated.
    auto* src = dynamic_cast<SecondaryBuffer*>(original);
    if (!src) return DSERR_INVALIDPARAM;
    AlScope al(*core_);
    *out = src->Duplicate();
    return S_OK;
  }
  HRESULT GetCaps(DSCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    // The fields not set below stay 0, so no hardware mixing or memory is reported. The rate
    // limits are those SoundFormatIsPlayable enforces.
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = sizeof *caps;
    caps->dwMinSecondarySampleRate = 100;
    caps->dwMaxSecondarySampleRate = 200000;
    caps->dwPrimaryBuffers = 1;
    return S_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }

 private:
  ~SoundDevice() = default;

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<DeviceCore> core_;
};

// Sets up the context both kinds of device share: the distance law that halves the
// level per doubling of distance (raised to the rolloff), and the default listener.
HRESULT MakeDevice(ALCdevice* dev, const ALCint* attrs, bool loopback, uint32_t rate, IDirectSound8** out) {
  auto core = std::make_shared<DeviceCore>();
  core->device = dev;
  core->loopback = loopback;
  core->sampleRate = rate;
  std::lock_guard<std::recursive_mutex> lock(g_al);
  core->context = alcCreateContext(dev, attrs);
  if (!core->context) {
    core->device = nullptr;  // the caller closes the device it opened
    return DSERR_NODRIVER;
  }
  core->MakeCurrent();
  // A loopback device renders at the rate it was asked for, while a system device may have picked
  // its own, so that one is read back.
  if (!loopback) {
    ALCint r = 0;
    alcGetIntegerv(dev, ALC_FREQUENCY, 1, &r);
    if (r > 0) core->sampleRate = uint32_t(r);
  }
  core->hasSpatialize = alIsExtensionPresent("AL_SOFT_source_spatialize");
  core->hasDirectChannels = alIsExtensionPresent("AL_SOFT_direct_channels");
  alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
  core->ApplyListener();
  alListenerf(AL_GAIN, 1.0f);
  if (!loopback) {
    // The thread gets a plain pointer, because a shared one would keep the core alive from inside
    // its own feeder. Close joins the thread before the core goes away. A loopback device has no
    // feeder; RenderSoundSamples feeds it.
    DeviceCore* c = core.get();
    core->feeder = std::thread([c] {
      std::unique_lock<std::mutex> lock(c->feederMutex);
      while (!c->feederStop) {
        c->feederWake.wait_for(lock, std::chrono::milliseconds(10));
        if (c->feederStop) break;
        // The feeder's mutex is let go during the mixer work, so Close can set the stop flag
        // without waiting for a round to finish.
        lock.unlock();
        {
          AlScope al(*c);
          c->FeedAll();
        }
        lock.lock();
      }
    });
  }
  *out = new SoundDevice(std::move(core));
  return S_OK;
}

HRESULT OpenDefaultDevice(IDirectSound8** out) {
  ALCdevice* dev = alcOpenDevice(nullptr);
  if (!dev) return DSERR_NODRIVER;
  // Sound is placed by the engine's own 3D model with no virtualisation: the driver's
  // head-related filtering (which it turns on for headphones) is asked off.
  const ALCint attrs[] = {ALC_HRTF_SOFT, ALC_FALSE, 0};
  HRESULT hr = MakeDevice(dev, attrs, false, 44100, out);
  if (FAILED(hr)) alcCloseDevice(dev);
  return hr;
}

std::mutex g_factoryMutex;
plat::SoundDeviceFactory g_factory;

}  // namespace

HRESULT DirectSoundCreate8(const GUID*, IDirectSound8** out, void* outer) {
  if (!out || outer) return DSERR_INVALIDPARAM;
  *out = nullptr;
  plat::SoundDeviceFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // Copied under the lock and called outside it, so the factory may itself install another
    // factory without a deadlock. An empty one means the default output.
    factory = g_factory;
  }
  return factory ? factory(out) : OpenDefaultDevice(out);
}

namespace plat {

void SetSoundDeviceFactory(SoundDeviceFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

HRESULT CreateLoopbackSoundDevice(uint32_t sampleRate, IDirectSound8** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  ALCdevice* dev = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!dev) return DSERR_NODRIVER;
  // The renderer writes stereo floats, so a rate that cannot be rendered in that layout is refused
  // before a context is made.
  if (!alcIsRenderFormatSupportedSOFT(dev, ALCsizei(sampleRate), ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    alcCloseDevice(dev);
    return DSERR_BADFORMAT;
  }
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                          ALC_FREQUENCY, ALCint(sampleRate), ALC_HRTF_SOFT, ALC_FALSE,
                          ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
  HRESULT hr = MakeDevice(dev, attrs, true, sampleRate, out);
  if (FAILED(hr)) alcCloseDevice(dev);
  return hr;
}

// Renders into out, which must hold two floats per frame. With feed false the buffers are not
// topped up, so just what is already queued is heard.
HRESULT RenderSoundSamples(IDirectSound8* device, float* out, uint32_t frames, bool feed) {
  auto* dev = dynamic_cast<SoundDevice*>(device);
  if (!dev || !dev->Core().loopback || !out) return E_INVALIDARG;
  DeviceCore& core = dev->Core();
  if (core.Closed()) return DSERR_NODRIVER;
  // Rendering goes in steps of 10 ms, 441 frames at 44100 Hz, the same pace as the feeder thread,
  // so queues are topped up between steps of a long request. The lower bound of 1 keeps the loop
  // moving at tiny rates.
  const uint32_t step = std::max<uint32_t>(1, core.sampleRate / 100);
  AlScope al(core);
  while (frames > 0) {
    uint32_t n = std::min(frames, step);
    if (feed) core.FeedAll();
    alcRenderSamplesSOFT(core.device, out, ALCsizei(n));
    out += size_t(n) * 2;
    frames -= n;
  }
  return S_OK;
}

// Accepts mono or stereo PCM of 8 or 16 bits. The block size must match the other fields, 2 * 16 /
// 8 = 4 for 16-bit stereo, because cursors and slices are counted in it.
bool SoundFormatIsPlayable(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && AlFormatOf(f) != AL_NONE && f.nSamplesPerSec >= 100 &&
         f.nSamplesPerSec <= 200000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

float VolumeToGain(LONG volume) {
  if (volume <= DSBVOLUME_MIN) return 0.0f;
  if (volume >= DSBVOLUME_MAX) return 1.0f;
  // 2000 hundredths of a decibel are a factor of ten in amplitude: -2000 gives 0.1 and -600 about
  // 0.5. The lowest volume is cut to true silence above, where the formula would still give
  // 0.00001.
  return float(std::pow(10.0, double(volume) / 2000.0));
}

}  // namespace plat
