/*
 * Builds WAVE bytes in memory and stands up the sound stack around a device the test controls.
 * LoopbackSoundCore installs a device factory and then runs the core's Init. A FaultyDevice handed
 * to it wraps the buffers made through it, and they share one Faults, so a flag set by the test
 * takes effect at the next matching call on whichever thread makes it. The sound core pointer, the
 * device factory and the clock are process-wide, so objects that install them must not overlap.
 */
#pragma once
// What the sound tests share: the generated fixtures, a sound core on the memory device,
// and a device whose buffers fail on request.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sound/sound_device.h"
#include "platform/win/clock.h"
#include "sound/SE_SoundCore.h"
#include "support/SoundOutput.h"

inline std::string SoundFixture(const std::string& name) { return std::string(VANTREL_SOUND_FIXTURES) + "/" + name; }

// A RIFF WAVE file of any format header: `fmt` is the format chunk's body as written.
inline std::string WaveBytes(const std::string& fmt, const std::string& pcm) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // No pad follows the format body, so `fmt` must have an even length for the data chunk to start
  // where RIFF readers look for it.
  std::string body = "WAVEfmt " + le32(uint32_t(fmt.size())) + fmt + "data" + le32(uint32_t(pcm.size())) + pcm;
  // RIFF chunks start at even offsets. The pad counts in the RIFF size but not in the data chunk's
  // own size.
  if (pcm.size() & 1) body += '\0';
  // The size covers what follows the first 8 bytes: a 16-byte format and 4800 bytes of samples
  // give 4 + 8 + 16 + 8 + 4800 = 4836.
  return "RIFF" + le32(uint32_t(body.size())) + body;
}
// The 16-byte format body: tag, channels, rate, bits, and the block and byte rate they give.
inline std::string FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // 2 channels of 16 bits give a block of 4 bytes, and at 44100 Hz a byte rate of 176400.
  const uint32_t block = uint32_t(channels) * bits / 8;
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits);
}

// The global sound core, made on a memory device for the life of the object; the device
// is there to be rendered.
class LoopbackSoundCore {
 public:
  explicit LoopbackSoundCore(IDirectSound8* device = nullptr) {
    if (!device) {
      plat::CreateLoopbackSoundDevice(kOutputRate, &device);
    } else {
      // The object holds its own reference, so the caller still has to release the one it came
      // with.
      device->AddRef();
    }
    device_ = device;
    // The factory captures `this`, so the destructor has to clear it before the object goes.
    plat::SetSoundDeviceFactory([this](IDirectSound8** out) {
      if (!device_) return DSERR_NODRIVER;
      // Each device handed out carries a reference for its receiver, whose Release then leaves
      // `device_` valid.
      device_->AddRef();
      *out = device_;
      return S_OK;
    });
    // Set before Init, so code that Init reaches through the global finds this core.
    SoundCore = &core_;
    result_ = core_.Init(nullptr);
  }
  ~LoopbackSoundCore() {
    // Done runs while the global, the factory and the device are still in place. `core_` itself is
    // destroyed only after this body.
    core_.Done();
    SoundCore = nullptr;
    plat::SetSoundDeviceFactory(nullptr);
    if (device_) device_->Release();
  }
  LoopbackSoundCore(const LoopbackSoundCore&) = delete;
  LoopbackSoundCore& operator=(const LoopbackSoundCore&) = delete;

  HRESULT InitResult() const { return result_; }
  TSoundCore& Core() { return core_; }
  IDirectSound8* Device() const { return device_; }

 private:
  IDirectSound8* device_ = nullptr;
  TSoundCore core_;
  HRESULT result_ = E_FAIL;
};

// Which device calls fail, shared by every buffer of a FaultyDevice.
struct Faults {
  // Atomic because a test sets the flags while the sound thread may be reading them.
  std::atomic<bool> status{false};
  std::atomic<bool> position{false};
  std::atomic<bool> lock{false};
  std::atomic<bool> volume{false};
};

// Passes every call to a real buffer, failing those named in `faults`.
class FaultyBuffer final : public IDirectSoundBuffer8 {
 public:
  // Takes over the caller's reference to `inner` without adding one; the last Release gives it
  // back.
  FaultyBuffer(IDirectSoundBuffer* inner, std::shared_ptr<Faults> faults) : inner_(inner), faults_(std::move(faults)) {}

  IDirectSoundBuffer* Inner() const { return inner_; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Answering with the wrapper keeps the faults in force for callers that ask for the newer
    // interface.
    if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
      *out = static_cast<IDirectSoundBuffer8*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because no member may be touched after `delete this`.
    ULONG left = --refs_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }
  HRESULT GetCurrentPosition(DWORD* p, DWORD* w) override {
    return faults_->position ? DSERR_INVALIDCALL : inner_->GetCurrentPosition(p, w);
  }
  HRESULT GetFormat(WAVEFORMATEX* f, DWORD n, DWORD* w) override { return inner_->GetFormat(f, n, w); }
  HRESULT GetVolume(LONG* v) override { return inner_->GetVolume(v); }
  HRESULT GetStatus(DWORD* s) override { return faults_->status ? DSERR_INVALIDCALL : inner_->GetStatus(s); }
  HRESULT Lock(DWORD o, DWORD b, LPVOID* p1, DWORD* n1, LPVOID* p2, DWORD* n2, DWORD f) override {
    return faults_->lock ? DSERR_INVALIDCALL : inner_->Lock(o, b, p1, n1, p2, n2, f);
  }
  HRESULT Play(DWORD r, DWORD p, DWORD f) override { return inner_->Play(r, p, f); }
  HRESULT SetCurrentPosition(DWORD p) override { return inner_->SetCurrentPosition(p); }
  HRESULT SetFormat(const WAVEFORMATEX* f) override { return inner_->SetFormat(f); }
  HRESULT SetVolume(LONG v) override { return faults_->volume ? DSERR_INVALIDCALL : inner_->SetVolume(v); }
  HRESULT Stop() override { return inner_->Stop(); }
  HRESULT Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) override { return inner_->Unlock(p1, n1, p2, n2); }

 private:
  ~FaultyBuffer() = default;
  std::atomic<ULONG> refs_{1};
  IDirectSoundBuffer* inner_;
  std::shared_ptr<Faults> faults_;
};

// Passes calls to a real device but wraps the secondary buffers it creates or duplicates. The
// primary buffer is returned bare, so faults never reach it.
class FaultyDevice final : public IDirectSound8 {
 public:
  FaultyDevice(IDirectSound8* inner, std::shared_ptr<Faults> faults) : inner_(inner), faults_(std::move(faults)) {
    // Unlike FaultyBuffer, this adds a reference of its own, so the caller keeps the one it had.
    inner_->AddRef();
  }
  HRESULT QueryInterface(REFIID iid, void** out) override { return inner_->QueryInterface(iid, out); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, void* outer) override {
    IDirectSoundBuffer* b = nullptr;
    HRESULT hr = inner_->CreateSoundBuffer(d, &b, outer);
    // On failure `*out` is left as it was and no wrapper is made.
    if (FAILED(hr)) return hr;
    *out = (d->dwFlags & DSBCAPS_PRIMARYBUFFER) ? b : new FaultyBuffer(b, faults_);
    return hr;
  }
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override {
    IDirectSoundBuffer* b = nullptr;
    // The real device must be given its own buffer, not the wrapper. The cast is unchecked, so
    // `original` has to be a FaultyBuffer; the bare primary buffer must not be passed here.
    HRESULT hr = inner_->DuplicateSoundBuffer(static_cast<FaultyBuffer*>(original)->Inner(), &b);
    if (FAILED(hr)) return hr;
    *out = new FaultyBuffer(b, faults_);
    return hr;
  }
  HRESULT GetCaps(DSCAPS* c) override { return inner_->GetCaps(c); }
  HRESULT SetCooperativeLevel(HWND w, DWORD l) override { return inner_->SetCooperativeLevel(w, l); }

 private:
  ~FaultyDevice() = default;
  std::atomic<ULONG> refs_{1};
  IDirectSound8* inner_;
  std::shared_ptr<Faults> faults_;
};

// A clock only the test moves, safe to read from the sound thread; installed for the
// life of the object.
class AtomicTestClock : public plat::IClock {
 public:
  AtomicTestClock() { plat::SetClock(this); }
  ~AtomicTestClock() override { plat::SetClock(nullptr); }
  AtomicTestClock(const AtomicTestClock&) = delete;
  AtomicTestClock& operator=(const AtomicTestClock&) = delete;
  // 1000 counts per millisecond agree with the frequency of 1000000 per second: the starting
  // 100000 ms reads as 100 s.
  int64_t Counter() override { return ms_.load() * 1000; }
  int64_t CounterFrequency() override { return 1000000; }
  uint32_t TickCount() override { return uint32_t(ms_.load()); }
  // Returns at once and moves the time instead, so Sleep(10) takes 100000 to 100010 for every
  // reader of this clock.
  void Sleep(uint32_t ms) override { ms_ += ms; }
  void Advance(int64_t ms) { ms_ += ms; }

 private:
  std::atomic<int64_t> ms_{100000};
};
