#pragma once
// The texture renderer filter: frames arrive on the graph's streaming thread and are
// written into a work texture; once a frame the game's Render copies the newest complete
// one into the output texture it draws. The hand-off is one mutex: the writer holds it
// while it fills the work texture, Render only tries it, so the game thread never waits
// and never copies a frame being written.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "cinemux/TexRenInterface.h"

// Converts `height` rows of `width` RGB24 pixels (bytes B, G, R) into X8R8G8B8 or
// X1R5G5B5 texels; rows keep their memory order. X8R8G8B8 rows go in groups of four
// pixels (three source words, four texels), the rest of a row pixel by pixel.
void ConvertRgb24Rows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int height,
                      D3DFORMAT format);

class TeskTextureRendererClass final : public CBaseVideoRenderer, public ITeskTextureRendererAbstractClass {
 public:
  static constexpr int32_t kMagic = 1234;

  TeskTextureRendererClass() = default;
  TeskTextureRendererClass(const TeskTextureRendererClass&) = delete;
  TeskTextureRendererClass& operator=(const TeskTextureRendererClass&) = delete;

  // IUnknown of every face. The object is never freed: it lives as long as the process
  // (or, in tests, the owner that made it on its own).
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override { return ULONG(--refs_); }

  HRESULT Init(IDirect3D9* d3d, IDirect3DDevice9* device) override;
  HRESULT Load(const char16_t* fileName) override;
  HRESULT ShowMessage(const char* text) override;
  HRESULT GetMagic(int32_t* magic) override;
  IDirect3DTexture9* GetTexture() override;
  IGraphBuilder* GetGraphBuilder() override { return graph_; }
  IBaseFilter* GetRendererFilter() override { return static_cast<IBaseFilter*>(this); }
  IMediaControl* GetMediaControl() override { return control_; }
  IMediaPosition* GetMediaPosition() override { return position_; }
  IMediaEventEx* GetMediaEvent() override { return event_; }
  IMediaSeeking* GetMediaSeeking() override { return seeking_; }
  HRESULT Render() override;
  HRESULT ReleaseTextures() override;
  HRESULT RecreateTextures(IDirect3DDevice9* device) override;
  HRESULT ResetGraph() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  // Releases the graph and the textures (tests; the library's own object is never ended).
  ~TeskTextureRendererClass() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int SourcePitch() const { return pitch_; }
  D3DFORMAT Format() const { return format_; }
  // Frames copied by Render since creation.
  uint64_t CopyCount() const { return copies_; }

 private:
  HRESULT MakeGraph();
  void ReleaseGraph();
  void DropTextures();

  D3DFORMAT format_ = D3DFMT_X8R8G8B8;
  int width_ = 0, height_ = 0, pitch_ = 0;
  IDirect3DDevice9* device_ = nullptr;  // the game's; not owned
  IDirect3DTexture9* work_ = nullptr;
  IDirect3DTexture9* output_ = nullptr;
  D3DSURFACE_DESC savedDesc_{};
  std::atomic<int32_t> refs_{0};
  std::u16string name_;
  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaPosition* position_ = nullptr;
  IMediaEventEx* event_ = nullptr;
  IMediaSeeking* seeking_ = nullptr;

  // Guards the textures and `consumed_` between the streaming thread and Render.
  std::mutex handoff_;
  bool consumed_ = true;
  bool blocked_ = false;  // textures released; Render waits for RecreateTextures
  uint64_t copies_ = 0;
};
