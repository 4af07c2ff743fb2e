/*
 * Takes 24-bit video frames from a filter graph and hands them on as a Direct3D texture, using a
 * pair of textures of equal size. Init builds the graph with this object in it as a filter, Load
 * connects a clip, and SetMediaType makes the pair. DoRenderSample then converts each frame into
 * the work texture, and Render copies it into the output texture that GetTexture gives out. The
 * handoff_ mutex guards the pair between the two sides, consumed_ says whether a frame still waits
 * to be copied, and blocked_ stops Render between ReleaseTextures and RecreateTextures.
 */
#include "cinemux/TeskTextureRenderer.h"

#include <cstring>

#include "platform/win/msgbox.h"

void ConvertRgb24Rows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int height,
                      D3DFORMAT format) {
  // Rows keep their order, so a picture stored bottom-up stays bottom-up in the texture.
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + ptrdiff_t(y) * srcPitch;
    uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
    if (format == D3DFMT_X8R8G8B8) {
      const int groups = width / 4;
      for (int g = 0; g < groups; ++g) {
        uint32_t s0, s1, s2;
        std::memcpy(&s0, s + 12 * g, 4);
        std::memcpy(&s1, s + 12 * g + 4, 4);
        std::memcpy(&s2, s + 12 * g + 8, 4);
        // Four pixels are 12 source bytes, read as three little-endian words: B0 G0 R0 B1, G1 R1
        // B2 G2, R2 B3 G3 R3. Pixel 1, for example, takes its blue from the top byte of s0 and its
        // green and red from the low half of s1. The OR with 0xFF000000 also overwrites the
        // neighbour's byte left at the top.
        const uint32_t out[4] = {s0 | 0xFF000000u, (s1 << 8) | (s0 >> 24) | 0xFF000000u,
                                 (s2 << 16) | (s1 >> 16) | 0xFF000000u, (s2 >> 8) | 0xFF000000u};
        std::memcpy(d + 16 * g, out, 16);
      }
      // The pixels left over when the width is no multiple of four: at width 6, one group covers 0
      // to 3 and this loop does 4 and 5.
      for (int x = groups * 4; x < width; ++x) {
        const uint8_t* p = s + 3 * x;
        const uint32_t v = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        std::memcpy(d + 4 * x, &v, 4);
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = s + 3 * x;
        // Keeps the top five bits of each colour and sets the top bit: blue 0xFF, green 0x80, red
        // 0x08 give 0x861F.
        const uint16_t v = uint16_t(0x8000u | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
        std::memcpy(d + 2 * x, &v, 2);
      }
    }
  }
}

TeskTextureRendererClass::~TeskTextureRendererClass() {
  ReleaseGraph();
  DropTextures();
}

HRESULT TeskTextureRendererClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // This interface is handed out without AddRef; TeskCreateTexRen adds the reference itself.
  if (iid == IID_ITeskTextureRendererAbstractClass) {
    *out = static_cast<ITeskTextureRendererAbstractClass*>(this);
    return S_OK;
  }
  return NonDelegatingQueryInterface(iid, out);
}

HRESULT TeskTextureRendererClass::MakeGraph() {
  HRESULT hr = CreateFilterGraph(&graph_);
  if (FAILED(hr)) return hr;
  hr = graph_->AddFilter(static_cast<IBaseFilter*>(this), u"TEXTURERENDERER");
  if (FAILED(hr)) ReleaseGraph();
  return hr;
}

// The graph goes first: its streaming thread is what writes into the textures.
void TeskTextureRendererClass::ReleaseGraph() {
  for (IUnknown** p : {reinterpret_cast<IUnknown**>(&control_), reinterpret_cast<IUnknown**>(&position_),
                       reinterpret_cast<IUnknown**>(&event_), reinterpret_cast<IUnknown**>(&seeking_)}) {
    if (*p) (*p)->Release();
    *p = nullptr;
  }
  if (graph_) graph_->Release();
  graph_ = nullptr;
  name_.clear();
}

// Takes handoff_ itself, so a caller must not hold it. Setting consumed_ drops any frame still
// waiting.
void TeskTextureRendererClass::DropTextures() {
  std::lock_guard<std::mutex> lk(handoff_);
  if (work_) work_->Release();
  if (output_) output_->Release();
  work_ = output_ = nullptr;
  consumed_ = true;
}

HRESULT TeskTextureRendererClass::Init(IDirect3D9*, IDirect3DDevice9* device) {
  if (!device) return E_POINTER;
  device_ = device;
  // A second call changes the device but keeps the graph and any clip loaded in it.
  if (graph_) return S_OK;
  return MakeGraph();
}

HRESULT TeskTextureRendererClass::Load(const char16_t* fileName) {
  if (!fileName) return E_POINTER;
  if (!graph_) return E_UNEXPECTED;  // Init failed or was never called
  if (!name_.empty() && name_ == fileName) return S_OK;
  // A graph plays one clip: another name starts from a fresh one.
  if (control_ || !name_.empty()) {
    HRESULT hr = ResetGraph();
    if (FAILED(hr)) return hr;
  }
  IBaseFilter* source = nullptr;
  HRESULT hr = graph_->AddSourceFilter(fileName, u"SOURCE", &source);
  if (FAILED(hr)) return hr;
  IPin* pin = nullptr;
  hr = source->FindPin(u"Output", &pin);
  source->Release();
  if (FAILED(hr)) return hr;
  hr = graph_->Render(pin);
  pin->Release();
  if (FAILED(hr)) return hr;
  // The name is stored only after all four queries succeed. If one after the first fails, name_ is
  // empty but control_ is set, and the control_ test above makes the next Load start from a fresh
  // graph.
  if (FAILED(hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)))) return hr;
  if (FAILED(hr = graph_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position_)))) return hr;
  if (FAILED(hr = graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&event_)))) return hr;
  if (FAILED(hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_)))) return hr;
  name_ = fileName;
  return S_OK;
}

HRESULT TeskTextureRendererClass::ShowMessage(const char* text) {
  MessageBoxA(text ? text : "", "", MB_OK);
  return S_OK;
}

HRESULT TeskTextureRendererClass::GetMagic(int32_t* magic) {
  if (!magic) return E_POINTER;
  *magic = kMagic;
  return S_OK;
}

// The caller owns the added reference and must release it. The result is null while no pair
// exists.
IDirect3DTexture9* TeskTextureRendererClass::GetTexture() {
  std::lock_guard<std::mutex> lk(handoff_);
  if (output_) output_->AddRef();
  return output_;
}

HRESULT TeskTextureRendererClass::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  if (!(type->formattype == FORMAT_VideoInfo)) return E_INVALIDARG;
  if (type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB24) return S_OK;
  return E_FAIL;
}

HRESULT TeskTextureRendererClass::SetMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  if (!device_) return E_UNEXPECTED;
  const BITMAPINFOHEADER& bmi = type->Format()->bmiHeader;
  const int width = bmi.biWidth;
  // A negative height marks a top-down picture; only its size matters here.
  const int height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
  if (width <= 0 || height <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // A clip connected before leaves its pair; the new one replaces it.
  DropTextures();
  IDirect3DTexture9* work = nullptr;
  IDirect3DTexture9* output = nullptr;
  HRESULT hr = device_->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &work,
                                      nullptr);
  if (SUCCEEDED(hr))
    hr = device_->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &output,
                                nullptr);
  D3DSURFACE_DESC desc{};
  if (SUCCEEDED(hr)) hr = work->GetLevelDesc(0, &desc);
  // The format is read back from the texture because ConvertRgb24Rows can write only these two.
  if (SUCCEEDED(hr) && desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_X1R5G5B5)
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  if (FAILED(hr)) {
    if (work) work->Release();
    if (output) output->Release();
    return hr;
  }
  std::lock_guard<std::mutex> lk(handoff_);
  width_ = width;
  height_ = height;
  // Source rows are padded to four bytes: width 638 gives 1914 bytes of pixels and a pitch of
  // 1916.
  pitch_ = (width * 3 + 3) & ~3;
  format_ = desc.Format;
  work_ = work;
  output_ = output;
  consumed_ = true;
  blocked_ = false;
  return S_OK;
}

HRESULT TeskTextureRendererClass::DoRenderSample(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  std::lock_guard<std::mutex> lk(handoff_);
  if (!work_) return E_UNEXPECTED;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  // The conversion reads pitch_ bytes for each of height_ rows, so a shorter sample is refused
  // before the texture is locked.
  if (sample->GetActualDataLength() < LONG(pitch_) * height_) return E_INVALIDARG;
  D3DLOCKED_RECT locked{};
  if (FAILED(work_->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  ConvertRgb24Rows(data, pitch_, static_cast<uint8_t*>(locked.pBits), locked.Pitch, width_, height_, format_);
  if (FAILED(work_->UnlockRect(0))) return E_FAIL;
  // Set only once the whole frame is written. A frame that Render has not yet copied is simply
  // overwritten by the next.
  consumed_ = false;
  return S_OK;
}

HRESULT TeskTextureRendererClass::Render() {
  // Never waits for the streaming side: if a frame is being written, this returns S_FALSE with
  // consumed_ untouched, and a later call picks the frame up.
  std::unique_lock<std::mutex> lk(handoff_, std::try_to_lock);
  if (!lk.owns_lock() || consumed_ || blocked_ || !work_ || !output_) return S_FALSE;
  consumed_ = true;
  D3DSURFACE_DESC desc{};
  if (FAILED(work_->GetLevelDesc(0, &desc))) return S_FALSE;
  D3DLOCKED_RECT from{}, to{};
  if (FAILED(work_->LockRect(0, &from, nullptr, D3DLOCK_READONLY))) return S_FALSE;
  if (FAILED(output_->LockRect(0, &to, nullptr, 0))) {
    work_->UnlockRect(0);
    return S_FALSE;
  }
  // Equal pitches allow one copy, padding included. Otherwise only the pixel bytes of each row are
  // copied, 2560 for a row of 640 four-byte pixels.
  if (from.Pitch == to.Pitch) {
    std::memcpy(to.pBits, from.pBits, size_t(from.Pitch) * desc.Height);
  } else {
    const size_t row = size_t(desc.Width) * (format_ == D3DFMT_X8R8G8B8 ? 4 : 2);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(to.Pitch) * y,
                  static_cast<const uint8_t*>(from.pBits) + size_t(from.Pitch) * y, row);
  }
  output_->UnlockRect(0);
  work_->UnlockRect(0);
  ++copies_;
  return S_OK;
}

// Saves the description RecreateTextures builds from. The inner block must end before
// DropTextures, which locks the same non-recursive mutex.
HRESULT TeskTextureRendererClass::ReleaseTextures() {
  {
    std::lock_guard<std::mutex> lk(handoff_);
    if (work_) work_->GetLevelDesc(0, &savedDesc_);
    blocked_ = true;
  }
  DropTextures();
  return S_OK;
}

HRESULT TeskTextureRendererClass::RecreateTextures(IDirect3DDevice9* device) {
  if (!device) return E_POINTER;
  if (savedDesc_.Width == 0 || savedDesc_.Height == 0) return E_UNEXPECTED;
  IDirect3DTexture9* work = nullptr;
  IDirect3DTexture9* output = nullptr;
  HRESULT hr = device->CreateTexture(savedDesc_.Width, savedDesc_.Height, 1, 0, savedDesc_.Format, savedDesc_.Pool,
                                     &work, nullptr);
  if (SUCCEEDED(hr))
    hr = device->CreateTexture(savedDesc_.Width, savedDesc_.Height, 1, 0, savedDesc_.Format, savedDesc_.Pool, &output,
                               nullptr);
  if (FAILED(hr)) {
    if (work) work->Release();
    return hr;
  }
  // The old pair is dropped only once both new textures exist, so a failure above leaves the state
  // as it was. The width, height and pitch from SetMediaType still hold, as the size is the saved
  // one.
  DropTextures();
  std::lock_guard<std::mutex> lk(handoff_);
  device_ = device;
  work_ = work;
  output_ = output;
  consumed_ = true;  // nothing to copy until the next frame is written
  blocked_ = false;
  return S_OK;
}

// The textures are left alone, so the last picture stays available until SetMediaType replaces the
// pair.
HRESULT TeskTextureRendererClass::ResetGraph() {
  ReleaseGraph();
  return MakeGraph();
}
