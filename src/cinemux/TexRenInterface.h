#pragma once
// The contract between the game and the video texture library: the library's one export
// makes a texture renderer, which plays a clip into a device texture. The library sees the
// device and its textures only through the interfaces handed to Init.
#include <cstdint>

#include "platform/d3d/d3d9.h"
#include "platform/video/dshow.h"

// {ACC910BC-B395-4318-9F2C-2BA7AAFE29AF}
constexpr GUID IID_ITeskTextureRendererAbstractClass = {
    0xACC910BC, 0xB395, 0x4318, {0x9F, 0x2C, 0x2B, 0xA7, 0xAA, 0xFE, 0x29, 0xAF}};

// The library's file name and its factory's export name.
constexpr const char* kCinemuxLibraryName = "libcinemux.so";
constexpr const char* kCinemuxFactoryName = "TeskCreateTexRen";

class ITeskTextureRendererAbstractClass : public IUnknown {
 public:
  // Keeps the device, makes the filter graph and adds the renderer to it. Stops at the
  // first failure and returns its code.
  virtual HRESULT Init(IDirect3D9* d3d, IDirect3DDevice9* device) = 0;
  // Opens the clip (a native path as UTF-16) and connects it, which makes the textures;
  // the graph is left stopped. A name equal to the one loaded changes nothing. Stops at
  // the first failure and returns its code.
  virtual HRESULT Load(const char16_t* fileName) = 0;
  virtual HRESULT ShowMessage(const char* text) = 0;
  virtual HRESULT GetMagic(int32_t* magic) = 0;
  // The output texture with a reference of the caller's own; null before a clip connects.
  virtual IDirect3DTexture9* GetTexture() = 0;
  // The graph's interfaces, without a reference added; null before a Load.
  virtual IGraphBuilder* GetGraphBuilder() = 0;
  virtual IBaseFilter* GetRendererFilter() = 0;
  virtual IMediaControl* GetMediaControl() = 0;
  virtual IMediaPosition* GetMediaPosition() = 0;
  virtual IMediaEventEx* GetMediaEvent() = 0;
  virtual IMediaSeeking* GetMediaSeeking() = 0;
  // Game thread, once a frame: copies the newest complete frame into the output texture.
  // S_OK when it copied, S_FALSE when there was nothing new (or a frame was being written).
  virtual HRESULT Render() = 0;
  virtual HRESULT ReleaseTextures() = 0;
  virtual HRESULT RecreateTextures(IDirect3DDevice9* device) = 0;
  virtual HRESULT ResetGraph() = 0;

 protected:
  ~ITeskTextureRendererAbstractClass() override = default;
};

using TeskCreateTexRenFunc = ITeskTextureRendererAbstractClass* (*)();
