/*
 * Provides DirectInput-style keyboard, mouse and controller devices on top of SDL.
 * DirectInput8Create makes a DirectInput, which hands out Device objects and passes the SDL events
 * it observes on to them. A device needs a data format before Acquire; after that GetDeviceState
 * asks SDL for the present state, while GetDeviceData drains the records OnEvent queued for
 * keyboard and mouse. Losing focus in foreground mode ends the acquisition until the caller
 * acquires again. The DirectInput keeps uncounted pointers to its devices, and each side tells the
 * other when it is destroyed.
 */
#include "platform/input/dinput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/input/keys.h"

const GUID GUID_SysKeyboard = {0x6B657962u, 0x0001, 0x0000, {0x76, 0x6E, 0x74, 0x72, 0x6C, 0x00, 0x00, 0x01}};
const GUID GUID_SysMouse = {0x6D6F7573u, 0x0001, 0x0000, {0x76, 0x6E, 0x74, 0x72, 0x6C, 0x00, 0x00, 0x02}};
const IID IID_IDirectInput8 = {0x64693800u, 0x0008, 0x0000, {0x76, 0x6E, 0x74, 0x72, 0x6C, 0x00, 0x00, 0x08}};

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIMOUSESTATE)};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE)};

namespace {

// The instance identity of a game controller: a tag and SDL's instance id.
constexpr uint32_t kJoystickTag = 0x4A4F5900u;
constexpr int kMaxAxes = 8;
// Where SDL's axes land in the joystick state: x, y, the two sliders, then z and the
// rotations.
constexpr DWORD kAxisOffset[kMaxAxes] = {0, 4, 24, 28, 8, 12, 16, 20};

bool g_mouseCaptured = false;
std::atomic<uint64_t> g_acquireCalls{0};

// Headless drivers have no other application that could hold the input.
bool HeadlessDriver() {
  // No video subsystem counts as headless too, so foreground devices can be acquired without a
  // window system.
  const char* d = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  return !d || std::strcmp(d, "offscreen") == 0 || std::strcmp(d, "dummy") == 0;
}

bool WindowHasFocus(HWND wnd) {
  if (!wnd) return true;
  SDL_Window* w = SdlWindowOf(wnd);
  if (!w || HeadlessDriver()) return true;
  return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SetMouseCapture(bool on) {
  g_mouseCaptured = on;
  // SDL is told only when video runs, but the flag is set regardless, so MouseCaptured still
  // answers for a run without video.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

enum class Kind { Keyboard, Mouse, Joystick };

class DirectInput;

// A device is idle, acquired or lost, and a controller may also be unplugged, which is final. Only
// an acquired device queues events or can be read. The count starts at 1 for the caller, and the
// last Release deletes the object.
class Device final : public IDirectInputDevice8 {
 public:
  Device(DirectInput* owner, Kind kind, SDL_Joystick* joy);
  ~Device() override;

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCapabilities(DIDEVCAPS* caps) override;
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) override;
  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override;
  HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD size, void* data) override;
  HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override;
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
  HRESULT SetCooperativeLevel(HWND wnd, DWORD flags) override;
  HRESULT Poll() override;

  void OnEvent(const SDL_Event& ev);
  // Called as the owner dies, so the destructor will not call Forget on a dead object; no events
  // arrive after it.
  void Detach() { owner_ = nullptr; }

 private:
  void Push(DWORD offset, DWORD data, DWORD time);
  void ClearBuffer() {
    buffer_.clear();
    head_ = 0;
    overflow_ = false;
  }
  void Lose() {
    // Read before acquired_ is cleared, or the mouse would stay captured.
    const bool wasCapturing = acquired_ && Captures();
    acquired_ = false;
    lost_ = true;
    ClearBuffer();
    if (wasCapturing) SetMouseCapture(false);
  }
  bool Captures() const { return kind_ == Kind::Mouse && (coop_ & DISCL_EXCLUSIVE); }
  // Input that was taken away is told apart from input never acquired or given up by the caller.
  HRESULT NotReady() const { return lost_ || unplugged_ ? DIERR_INPUTLOST : DIERR_NOTACQUIRED; }
  int AxisCount() const { return joy_ ? std::min(SDL_JoystickNumAxes(joy_), kMaxAxes) : 0; }
  // Maps SDL's -32768..32767 linearly onto the axis range: the ends hit the minimum and maximum
  // exactly, and raw 0 in -1000..1000 gives about 0.015, rounded to 0.
  LONG Scale(int axis, Sint16 raw) const {
    const double t = (double(raw) + 32768.0) / 65535.0;
    return LONG(std::lround(rangeMin_[axis] + t * double(rangeMax_[axis] - rangeMin_[axis])));
  }

  DirectInput* owner_;
  Kind kind_;
  ULONG refs_ = 1;
  const DIDATAFORMAT* format_ = nullptr;
  HWND wnd_ = nullptr;
  DWORD coop_ = 0;
  bool acquired_ = false;
  bool lost_ = false;
  DWORD bufferSize_ = 0;
  // Records from head_ to the end are unread; those before it have been handed out and are waiting
  // to be dropped.
  std::vector<DIDEVICEOBJECTDATA> buffer_;
  size_t head_ = 0;
  bool overflow_ = false;
  DWORD sequence_ = 0;
  SDL_Joystick* joy_ = nullptr;
  SDL_JoystickID joyId_ = -1;
  bool unplugged_ = false;
  LONG rangeMin_[kMaxAxes];
  LONG rangeMax_[kMaxAxes];
};

// Holds the joystick subsystem and the event subscription. Devices do not keep it alive; one that
// outlives it gets no more events.
class DirectInput final : public IDirectInput8 {
 public:
  DirectInput() {
    // A failed start is tolerated: keyboard and mouse still work, and controllers are neither
    // listed nor created.
    joysticks_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    observer_ = AddEventObserver([this](const SDL_Event& ev) { HandleEvent(ev); });
  }
  ~DirectInput() override {
    // The observer's lambda holds this, so it goes before anything else is taken down.
    RemoveEventObserver(observer_);
    for (Device* d : devices_) d->Detach();
    if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8** out, void*) override {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    Device* d = nullptr;
    if (guid == GUID_SysKeyboard) {
      d = new Device(this, Kind::Keyboard, nullptr);
    } else if (guid == GUID_SysMouse) {
      d = new Device(this, Kind::Mouse, nullptr);
    } else if (guid.Data1 == kJoystickTag && joysticks_) {
      SDL_JoystickID id;
      // The bytes are those EnumDevices stored. SDL opens by index, which can shift as controllers
      // come and go, so the id is looked up afresh.
      std::memcpy(&id, guid.Data4, sizeof id);
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
        if (SDL_Joystick* joy = SDL_JoystickOpen(i)) d = new Device(this, Kind::Joystick, joy);
        break;
      }
    }
    if (!d) return DIERR_DEVICENOTREG;
    devices_.push_back(d);
    *out = d;
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACK callback, void* context, DWORD) override {
    if (!callback) return DIERR_INVALIDPARAM;
    // Keyboard and mouse are not listed; they are reached through their fixed GUIDs.
    if (devClass != DI8DEVCLASS_GAMECTRL && devClass != DI8DEVCLASS_ALL) return DI_OK;
    if (!joysticks_) return DI_OK;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      DIDEVICEINSTANCE inst{};
      inst.dwSize = sizeof inst;
      inst.guidInstance.Data1 = kJoystickTag;
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      std::memcpy(inst.guidInstance.Data4, &id, sizeof id);
      inst.guidProduct = inst.guidInstance;
      inst.dwDevType = DI8DEVCLASS_GAMECTRL;
      const char* name = SDL_JoystickNameForIndex(i);
      std::snprintf(inst.tszInstanceName, sizeof inst.tszInstanceName, "%s", name ? name : "Game controller");
      std::snprintf(inst.tszProductName, sizeof inst.tszProductName, "%s", inst.tszInstanceName);
      if (callback(&inst, context) == DIENUM_STOP) break;
    }
    return DI_OK;
  }

  void HandleEvent(const SDL_Event& ev) override {
    // A device may go while its own event is handled (a released device): walk a copy.
    scratch_.assign(devices_.begin(), devices_.end());
    // The lookup skips a device that was destroyed after the copy was made; d is compared, not
    // followed, until it is found.
    for (Device* d : scratch_)
      if (std::find(devices_.begin(), devices_.end(), d) != devices_.end()) d->OnEvent(ev);
  }

  void Forget(Device* d) { std::erase(devices_, d); }

 private:
  ULONG refs_ = 1;
  int observer_ = -1;
  bool joysticks_ = false;
  std::vector<Device*> devices_;
  std::vector<Device*> scratch_;
};

// The default range makes Scale a plain shift: raw -32768 reads 0, 0 reads 32768 and 32767 reads
// 65535.
Device::Device(DirectInput* owner, Kind kind, SDL_Joystick* joy) : owner_(owner), kind_(kind), joy_(joy) {
  if (joy_) joyId_ = SDL_JoystickInstanceID(joy_);
  for (int i = 0; i < kMaxAxes; ++i) {
    rangeMin_[i] = 0;
    rangeMax_[i] = 65535;
  }
}

Device::~Device() {
  if (acquired_ && Captures()) SetMouseCapture(false);
  if (owner_) owner_->Forget(this);
  if (joy_) SDL_JoystickClose(joy_);
}

HRESULT Device::SetDataFormat(const DIDATAFORMAT* format) {
  if (!format) return DIERR_INVALIDPARAM;
  if (acquired_) return DIERR_ACQUIRED;
  const DIDATAFORMAT* wanted = kind_ == Kind::Keyboard ? &c_dfDIKeyboard
                               : kind_ == Kind::Mouse  ? &c_dfDIMouse
                                                       : &c_dfDIJoystick;
  if (format->dwDataSize != wanted->dwDataSize) return DIERR_INVALIDPARAM;
  // The device keeps its own static format, so the caller's record need not outlive the call.
  format_ = wanted;
  return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND wnd, DWORD flags) {
  const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
  const bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
  // Equal flags mean both or neither of a pair was given; exactly one of each is required.
  if (exclusive == shared || fore == back) return DIERR_INVALIDPARAM;
  // Captures reads coop_, so changing it during an acquisition could leave a mouse capture that
  // nobody releases.
  if (acquired_) return DIERR_ACQUIRED;
  wnd_ = wnd;
  coop_ = flags;
  return DI_OK;
}

HRESULT Device::SetProperty(DIPROPID property, const DIPROPHEADER* header) {
  if (!header) return DIERR_INVALIDPARAM;
  if (property == DIPROP_BUFFERSIZE) {
    if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    // The buffer's room is taken here, once, so no event allocates.
    bufferSize_ = std::min<DWORD>(reinterpret_cast<const DIPROPDWORD*>(header)->dwData, 1u << 16);
    buffer_.clear();
    buffer_.shrink_to_fit();
    buffer_.reserve(bufferSize_);
    head_ = 0;
    return DI_OK;
  }
  if (property == DIPROP_RANGE) {
    if (kind_ != Kind::Joystick || header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
    const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
    if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
    // A whole-device header sets every axis. By id, the index sits above the low eight bits, as
    // EnumObjects builds it: axis 3 is DIDFT_AXIS | 0x300, and shifting by 8 gives 3 back.
    for (int i = 0; i < kMaxAxes; ++i) {
      const bool match = header->dwHow == DIPH_DEVICE ||
                         (header->dwHow == DIPH_BYOFFSET && header->dwObj == kAxisOffset[i]) ||
                         (header->dwHow == DIPH_BYID && ((header->dwObj >> 8) & 0xFFFF) == DWORD(i) &&
                          (header->dwObj & DIDFT_AXIS));
      if (match) {
        rangeMin_[i] = r->lMin;
        rangeMax_[i] = r->lMax;
      }
    }
    return DI_OK;
  }
  return DIERR_INVALIDPARAM;
}

HRESULT Device::GetProperty(DIPROPID property, DIPROPHEADER* header) {
  if (!header) return DIERR_INVALIDPARAM;
  if (property == DIPROP_BUFFERSIZE && header->dwSize == sizeof(DIPROPDWORD)) {
    reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
    return DI_OK;
  }
  if (property == DIPROP_RANGE && kind_ == Kind::Joystick && header->dwSize == sizeof(DIPROPRANGE)) {
    // Axis 0 answers for the whole device. An offset not in the table finds the end, index 8, and
    // is refused below.
    int axis = 0;
    if (header->dwHow == DIPH_BYOFFSET)
      axis = int(std::find(kAxisOffset, kAxisOffset + kMaxAxes, header->dwObj) - kAxisOffset);
    else if (header->dwHow == DIPH_BYID)
      axis = int((header->dwObj >> 8) & 0xFFFF);
    if (axis >= kMaxAxes) return DIERR_INVALIDPARAM;
    auto* r = reinterpret_cast<DIPROPRANGE*>(header);
    r->lMin = rangeMin_[axis];
    r->lMax = rangeMax_[axis];
    return DI_OK;
  }
  return DIERR_INVALIDPARAM;
}

HRESULT Device::GetCapabilities(DIDEVCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  caps->dwFlags = unplugged_ ? 0 : 1;
  caps->dwDevType = kind_ == Kind::Joystick ? DI8DEVCLASS_GAMECTRL : 0;
  caps->dwAxes = kind_ == Kind::Mouse ? 3 : DWORD(AxisCount());
  caps->dwButtons = kind_ == Kind::Mouse      ? 3
                    : kind_ == Kind::Joystick ? DWORD(std::min(SDL_JoystickNumButtons(joy_), 32))
                                              : 0;
  caps->dwPOVs = kind_ == Kind::Joystick ? DWORD(std::clamp(SDL_JoystickNumHats(joy_), 0, 4)) : 0;
  return DI_OK;
}

HRESULT Device::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) {
  if (!callback) return DIERR_INVALIDPARAM;
  if (kind_ != Kind::Joystick) return DI_OK;
  if (flags != DIDFT_ALL && !(flags & DIDFT_AXIS)) return DI_OK;
  for (int i = 0; i < AxisCount(); ++i) {
    DIDEVICEOBJECTINSTANCE obj{};
    obj.dwSize = sizeof obj;
    obj.dwOfs = kAxisOffset[i];
    obj.dwType = DIDFT_AXIS | (DWORD(i) << 8);
    std::snprintf(obj.tszName, sizeof obj.tszName, i < 2 ? "%c axis" : "Axis %d", i == 0 ? 'X' : i == 1 ? 'Y' : i);
    if (callback(&obj, context) == DIENUM_STOP) break;
  }
  return DI_OK;
}

HRESULT Device::Acquire() {
  ++g_acquireCalls;
  if (!format_) return DIERR_INVALIDPARAM;
  // A controller that is gone stays lost; asking again does not bring it back.
  if (unplugged_) return DIERR_INPUTLOST;
  // A repeated call must not reach ClearBuffer, or unread events would vanish.
  if (acquired_) return DI_NOEFFECT;
  if ((coop_ & DISCL_FOREGROUND) && !WindowHasFocus(wnd_)) return DIERR_OTHERAPPHASPRIO;
  acquired_ = true;
  lost_ = false;
  ClearBuffer();
  if (Captures()) SetMouseCapture(true);
  return DI_OK;
}

HRESULT Device::Unacquire() {
  // A lost device passes too, which clears lost_: later reads then say not acquired instead of
  // input lost, unless the controller is unplugged.
  if (!acquired_ && !lost_) return DI_NOEFFECT;
  if (acquired_ && Captures()) SetMouseCapture(false);
  acquired_ = false;
  lost_ = false;
  ClearBuffer();
  return DI_OK;
}

HRESULT Device::Poll() {
  if (kind_ != Kind::Joystick) return DI_NOEFFECT;
  if (!acquired_) return NotReady();
  SDL_JoystickUpdate();
  // Catches a removal even before its event is handled.
  if (!SDL_JoystickGetAttached(joy_)) {
    unplugged_ = true;
    Lose();
    return DIERR_INPUTLOST;
  }
  return DI_OK;
}

HRESULT Device::GetDeviceState(DWORD size, void* data) {
  if (!data || !format_ || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
  if (!acquired_) return NotReady();
  std::memset(data, 0, size);
  if (kind_ == Kind::Keyboard) {
    int n = 0;
    // SDL's array is indexed by its own scancodes. Each pressed key is moved to the index
    // ScanCodeFromSdl gives, which must fit the 256 bytes; 0 means the key has no code.
    const Uint8* keys = SDL_GetKeyboardState(&n);
    auto* out = static_cast<BYTE*>(data);
    for (int sc = 0; sc < n; ++sc)
      if (keys[sc])
        if (const int code = plat::ScanCodeFromSdl(sc)) out[code] = 0x80;
  } else if (kind_ == Kind::Mouse) {
    auto* out = static_cast<DIMOUSESTATE*>(data);
    const Uint32 b = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetMouseState(nullptr, nullptr) : 0;
    out->rgbButtons[0] = (b & SDL_BUTTON_LMASK) ? 0x80 : 0;
    out->rgbButtons[1] = (b & SDL_BUTTON_RMASK) ? 0x80 : 0;
    out->rgbButtons[2] = (b & SDL_BUTTON_MMASK) ? 0x80 : 0;
  } else {
    auto* out = static_cast<DIJOYSTATE*>(data);
    auto* bytes = static_cast<BYTE*>(data);
    for (int i = 0; i < AxisCount(); ++i) {
      const LONG v = Scale(i, SDL_JoystickGetAxis(joy_, i));
      std::memcpy(bytes + kAxisOffset[i], &v, sizeof v);
    }
    // A centred hat matches no table entry and keeps this value.
    for (DWORD& pov : out->rgdwPOV) pov = 0xFFFFFFFFu;
    const int hats = std::clamp(SDL_JoystickNumHats(joy_), 0, 4);
    for (int h = 0; h < hats; ++h) {
      // Angles are hundredths of a degree clockwise from up, so right and down together is 13500.
      static constexpr struct { Uint8 hat; DWORD angle; } kHat[] = {
          {SDL_HAT_UP, 0},        {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},    {SDL_HAT_RIGHTDOWN, 13500},
          {SDL_HAT_DOWN, 18000},  {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},  {SDL_HAT_LEFTUP, 31500}};
      const Uint8 v = SDL_JoystickGetHat(joy_, h);
      for (const auto& k : kHat)
        if (k.hat == v) out->rgdwPOV[h] = k.angle;
    }
    const int buttons = std::min(SDL_JoystickNumButtons(joy_), 32);
    for (int i = 0; i < buttons; ++i) out->rgbButtons[i] = SDL_JoystickGetButton(joy_, i) ? 0x80 : 0;
  }
  return DI_OK;
}

HRESULT Device::GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD) {
  if (!count || objectDataSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
  if (!acquired_) {
    *count = 0;
    return NotReady();
  }
  // With 5 pending and room for 3, the call returns 3 and moves head_ to 3; the next returns 2 and
  // empties the buffer.
  const size_t pending = buffer_.size() - head_;
  const size_t n = std::min<size_t>(*count, pending);
  // Null data still advances head_, which lets a caller discard events.
  if (data && n) std::memcpy(data, buffer_.data() + head_, n * sizeof(DIDEVICEOBJECTDATA));
  head_ += n;
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  }
  *count = DWORD(n);
  // Overflow is reported once, along with the records that did fit, and then forgotten.
  const HRESULT hr = overflow_ ? DI_BUFFEROVERFLOW : DI_OK;
  overflow_ = false;
  return hr;
}

void Device::Push(DWORD offset, DWORD data, DWORD time) {
  if (buffer_.size() - head_ >= bufferSize_) {
    overflow_ = true;  // the buffer is full: this event is lost
    return;
  }
  // Drops the records already read so that push_back does not reallocate. With 4 slots, all used
  // and 2 read, the erase leaves 2 and the new one becomes the third. If none had been read, the
  // test above would have returned.
  if (buffer_.size() == buffer_.capacity() && head_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
  }
  buffer_.push_back({offset, data, time, sequence_++, 0});
}

void Device::OnEvent(const SDL_Event& ev) {
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    SDL_Window* w = wnd_ ? SdlWindowOf(wnd_) : nullptr;
    // Only the device's own window counts, but without a known window any focus loss does.
    // Background devices keep their input.
    if (acquired_ && (coop_ & DISCL_FOREGROUND) && (!w || SDL_GetWindowID(w) == ev.window.windowID)) Lose();
    return;
  }
  if (kind_ == Kind::Joystick) {
    if (ev.type == SDL_JOYDEVICEREMOVED && ev.jdevice.which == joyId_) {
      // Noted even when not acquired, so that a later Acquire is refused.
      unplugged_ = true;
      if (acquired_) Lose();
    }
    return;
  }
  if (!acquired_) return;
  if (kind_ == Kind::Keyboard) {
    if (ev.type != SDL_KEYDOWN && ev.type != SDL_KEYUP) return;
    // A held key is one press and one release.
    if (ev.key.repeat) return;
    // A key for which the lookup gives 0 has no code and is dropped.
    if (const int code = plat::ScanCodeFromSdl(ev.key.keysym.scancode))
      Push(DWORD(code), ev.type == SDL_KEYDOWN ? 0x80u : 0u, ev.key.timestamp);
    return;
  }
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      // Movement is signed in an unsigned field: -3 is stored as 0xFFFFFFFD and reads back as -3
      // when cast to LONG. A diagonal move can make two records with the same time and successive
      // sequence numbers.
      if (ev.motion.xrel) Push(DIMOFS_X, DWORD(LONG(ev.motion.xrel)), ev.motion.timestamp);
      if (ev.motion.yrel) Push(DIMOFS_Y, DWORD(LONG(ev.motion.yrel)), ev.motion.timestamp);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const DWORD ofs = ev.button.button == SDL_BUTTON_LEFT     ? DIMOFS_BUTTON0
                        : ev.button.button == SDL_BUTTON_RIGHT  ? DIMOFS_BUTTON1
                        : ev.button.button == SDL_BUTTON_MIDDLE ? DIMOFS_BUTTON2
                                                                : 0;
      if (ofs) Push(ofs, ev.type == SDL_MOUSEBUTTONDOWN ? 0x80u : 0u, ev.button.timestamp);
      return;
    }
    case SDL_MOUSEWHEEL: {
      int notches = ev.wheel.y;
      // SDL negates the values for flipped scrolling, so this puts them back. Each notch counts
      // 120: two down gives -240.
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches) Push(DIMOFS_Z, DWORD(LONG(notches * 120)), ev.wheel.timestamp);
      return;
    }
    default: return;
  }
}

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** out, void*) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  // Any other version or interface is refused with the result already null. The new object starts
  // with one reference, which the caller releases.
  if (version != DIRECTINPUT_VERSION || !(iid == IID_IDirectInput8)) return DIERR_INVALIDPARAM;
  *out = static_cast<IDirectInput8*>(new DirectInput);
  return DI_OK;
}

namespace plat {
bool MouseCaptured() { return g_mouseCaptured; }
uint64_t AcquireCallCount() { return g_acquireCalls.load(); }
}  // namespace plat
