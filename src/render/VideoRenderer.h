#pragma once
// A video clip played into a texture through the video library (libcinemux.so, loaded
// from the program folder on first use and kept for the run). Around the library's
// texture renderer it adds a screen quad that can show the clip, looping, the end-of-clip
// event, and the texture-manager node through which materials see the clip.
#include <cstdint>
#include <string>

#include "cinemux/TexRenInterface.h"
#include "render/RE_Updaters.h"

class TRenderObject;
class ITeskTexture;

// {AA805BE3-EE1D-4078-AF35-FC193CF7CAB4}
constexpr GUID IID_ITeskVideoRenderer = {0xAA805BE3, 0xEE1D, 0x4078, {0xAF, 0x35, 0xFC, 0x19, 0x3C, 0xF7, 0xCA, 0xB4}};
// {5B0C33E1-7A4D-4F1B-9E0A-6C2D8E4F1A37}
constexpr GUID IID_IClipEndEvent = {0x5B0C33E1, 0x7A4D, 0x4F1B, {0x9E, 0x0A, 0x6C, 0x2D, 0x8E, 0x4F, 0x1A, 0x37}};

// What a renderer fires when a clip that does not loop reaches its end. Declared here so
// that render needs nothing of the layers above it; their events implement it.
class IClipEndEvent : public virtual IEngineObject {
 public:
  virtual void Event() = 0;

 protected:
  ~IClipEndEvent() = default;
};

class ITeskVideoRenderer : public virtual IEngineObject {
 public:
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Render() = 0;
  virtual void SetRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual double GetPosition() = 0;
  virtual void SetPosition(double seconds) = 0;
  virtual double GetDuration() = 0;
  // The event is asked for IClipEndEvent; none (or another kind) clears it.
  virtual void SetEndEvent(IEngineObject* event) = 0;
  // An engine path in UTF-16 (Windows-1251 code points).
  virtual void Load(const std::u16string& fileName) = 0;
  // The output texture with a reference the caller owns.
  virtual IDirect3DTexture9* GetTexture() = 0;
  virtual void SetLoop(bool loop) = 0;

 protected:
  ~ITeskVideoRenderer() = default;
};

// The updater manager lives in the scene layer; it hands its source in at start.
using VideoUpdaterSource = IUpdater* (*)();
void SetVideoUpdaterSource(VideoUpdaterSource source);

class VideoRendererClass : public ClamClass, public IUpdatableInterface, public ITeskVideoRenderer {
 public:
  VideoRendererClass(IDirect3D9* d3d, IDirect3DDevice9* device);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void Play() override;
  void Stop() override;
  void Pause() override;
  void Render() override;
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetVisible(bool visible) override { visible_ = visible ? 1 : 0; }
  double GetPosition() override;
  void SetPosition(double seconds) override;
  double GetDuration() override;
  void SetEndEvent(IEngineObject* event) override;
  void Load(const std::u16string& fileName) override;
  IDirect3DTexture9* GetTexture() override;
  void SetLoop(bool loop) override { loop_ = loop ? 1 : 0; }
  // The error flags of Load's failures: "mhl" (fatal) unless the caller survives a clip
  // that cannot play (the texture manager logs it and shows its placeholder).
  void SetLoadFailureFlags(const char* flags) { loadFlags_ = flags; }

  void _Tick(float milliseconds) override;
  void _AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  int32_t MediaState() const { return mediaState_; }
  bool Looping() const { return loop_ != 0; }
  const std::string& FileName() const { return fileName_; }
  TRenderObject* RenderObject() const { return renderObject_; }
  ITeskTexture* QuadTexture() const { return quadTexture_; }
  ITeskTextureRendererAbstractClass* TextureRenderer() const { return texRen_; }
  // Quad rewrites since creation (tests: an unchanged rectangle writes nothing).
  uint32_t QuadWrites() const { return quadWrites_; }

 protected:
  ~VideoRendererClass() override = default;

 private:
  void InitTextureRenderer(IDirect3D9* d3d, IDirect3DDevice9* device);
  void CreateRenderObject();
  void UpdateState();
  void FireEndEvent();
  void StartTicking();
  void StopTicking();
  DWORD CheckSeeking(const GUID& format);
  void ReleaseMedia();
  // The newest decoded frame into the output texture, once a render frame at most.
  void TakeFrame();
  // Failures the streaming thread recorded, logged with the clip's name.
  void ReportStreamErrors();

  uint8_t loop_ = 0;
  int32_t mediaState_ = State_Stopped;
  IMediaControl* control_ = nullptr;
  IMediaPosition* position_ = nullptr;
  IMediaSeeking* seeking_ = nullptr;
  IMediaEventEx* event_ = nullptr;
  IClipEndEvent* endEvent_ = nullptr;
  TRenderObject* renderObject_ = nullptr;
  uint8_t visible_ = 1;
  ITeskTextureRendererAbstractClass* texRen_ = nullptr;
  std::string fileName_;
  ITeskTexture* quadTexture_ = nullptr;
  IDirect3DTexture9* quadTextureSet_ = nullptr;  // what the quad's node was last given
  int32_t rect_[4] = {-1, -1, -1, -1};
  uint32_t quadWrites_ = 0;
  uint64_t takenFrame_ = UINT64_MAX;
  const char* loadFlags_ = "mhl";
};
