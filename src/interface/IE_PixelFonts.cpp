/*
 * Turns font characters into lists of lit pixels and draws text as screen points. The first use of
 * a character rasterises it through GDI on a shared system-memory surface, measures its width for
 * the font and caches its points in the rasteriser's slot table. Between Begin and End,
 * RenderSymbol appends moved and tinted copies to one staging array, which DrawBatch uploads and
 * draws when it would overflow and again at End. Surfaces, buffer, staging array and counters
 * belong to the whole process, so rasterisers of different fonts write into the same batch.
 */
#include "interface/IE_PixelFonts.h"

#include <cstring>

#include "core/EngineError.h"
#include "interface/IE_Fonts.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"

namespace {

// What every rasteriser of the process shares: the two drawing surfaces, the point
// buffer and the points of the frame so far.
struct SharedPoints {
  // Each surface is level 0 of the texture above it; both references are held and released
  // separately.
  IDirect3DTexture9* textureA = nullptr;
  IDirect3DTexture9* textureB = nullptr;
  IDirect3DSurface9* surfaceA = nullptr;
  IDirect3DSurface9* surfaceB = nullptr;
  TRenderObject* buffer = nullptr;
  // The frame's points are gathered here and sent to the device buffer in one piece,
  // so that only the written part is uploaded.
  std::vector<TextPoint> staging;
  // True between Begin and End. RenderSymbol checks it before writing, since Begin is what gives
  // staging its full size.
  bool open = false;
  int32_t count = 0;
  int32_t draws = 0;
};
SharedPoints g;

bool EnsureSurfaces() {
  if (g.surfaceA && g.surfaceB) return true;
  if (!d3dd) {
    EngineError("PixelFontsContainer.CreateSurfaces: d3dd=nil", "mhl");
    return false;
  }
  for (auto [texture, surface] : {std::pair{&g.textureA, &g.surfaceA}, std::pair{&g.textureB, &g.surfaceB}}) {
    // A surface that already exists is skipped, so a call after a partial failure creates just
    // what is still absent.
    if (*surface) continue;
    HRESULT hr = d3dd->CreateTexture(PixelAnalizerClass::kSurfaceSize, PixelAnalizerClass::kSurfaceSize, 1, 0,
                                     D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, texture, nullptr);
    CheckDXResult(hr, "PixelFontsContainer.CreateSurfaces: d3dd.CreateTexture", "mhl");
    if (FAILED(hr)) return false;
    hr = (*texture)->GetSurfaceLevel(0, surface);
    CheckDXResult(hr, "PixelFontsContainer.CreateSurfaces: texture.GetSurfaceLevel", "mhl");
    if (FAILED(hr)) return false;
  }
  return true;
}

void EnsurePointBuffer() {
  if (g.buffer) return;
  g.buffer = new TRenderObject;
  g.buffer->CreateWithGeometry(D3DPOOL_MANAGED, RS_ZENABLE_OFF | RS_LIGHTING_OFF, 0, RO_SCREENPOINTLIST, 0,
                               PixelAnalizerClass::kPointBufferSize, D3DUSAGE_WRITEONLY);
  if (ROMaterialClass* m = g.buffer->GetMaterial(0)) {
    m->SetTechnique(90);
    // The count stays zero until DrawBatch has uploaded points, so an unfilled buffer has nothing
    // to draw.
    m->SetPrimitiveCount(0);
  }
}

// Draws the points gathered so far and starts the next batch.
void DrawBatch() {
  if (g.count > 0 && g.buffer && g.buffer->GetVB()) {
    void* data = nullptr;
    if (SUCCEEDED(g.buffer->LockVB(data, 0, UINT(g.count), 0)) && data) {
      std::memcpy(data, g.staging.data(), size_t(g.count) * sizeof(TextPoint));
      g.buffer->UnlockVB();
      g.buffer->GetMaterial(0)->SetPrimitiveCount(g.count);
      g.buffer->Draw();
      ++g.draws;
    }
  }
  // The batch is emptied even when the lock fails: those points are dropped and the next batch
  // starts at index 0.
  g.count = 0;
}

}  // namespace

// ---------------------------------------------------------------- pixel glyphs

void PixelSymbolClass::SetCount(int32_t n) {
  // New points are zeroed; zero or a negative count empties the glyph.
  if (n > 0) {
    points_.assign(size_t(n), TextPoint{});
  } else {
    points_.clear();
    points_.shrink_to_fit();
  }
}

TextPoint* PixelSymbolClass::GetVertex(int32_t i) {
  if (points_.empty()) {
    EngineError("PixelSymbolClass.GetVertex: fvb=nil", "mhl");
    return nullptr;
  }
  if (i < 0 || i >= Count()) {
    EngineError("PixelSymbolClass.GetVertex: _index>=count", "mhl");
    return nullptr;
  }
  return &points_[size_t(i)];
}

// ---------------------------------------------------------------- the rasteriser

PixelAnalizerClass::PixelAnalizerClass(FontClass* font) : font_(font), slots_(new PixelSymbolClass*[65536]()) {
  EnsureSurfaces();
  EnsurePointBuffer();
}

HRESULT PixelAnalizerClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IRenderSymbols) {
    *out = static_cast<IRenderSymbols*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void PixelAnalizerClass::Free() {
  // The slots own their glyphs through raw pointers, and the smart pointer frees just the array,
  // so each glyph is deleted here. Unused slots are null, which delete accepts.
  for (size_t i = 0; i < 65536; ++i) delete slots_[i];
  TEngineObject::Free();
}

PixelSymbolClass* PixelAnalizerClass::MakeSymbol(int32_t code) {
  // The code is cut to 16 bits, so 0x10041 shares the slot of 0x0041. A glyph without ink is
  // cached too, as an empty list, and is not rasterised again.
  PixelSymbolClass*& slot = slots_[size_t(uint16_t(code))];
  if (!slot) {
    slot = new PixelSymbolClass;
    DrawSymbol(uint16_t(code), *slot);
  }
  return slot;
}

// Draws the character on surface A, copies the inner 62 by 62 pixels to surface B, then reads B
// into a local array while counting lit pixels (n) and finding the rightmost lit column (m). The
// width goes to the font and the points to the symbol.
void PixelAnalizerClass::DrawSymbol(int32_t code, PixelSymbolClass& symbol) {
  constexpr int N = kSurfaceSize;
  int m = 0, n = 0;
  uint32_t pixels[N][N] = {};
  auto* gdiFont = dynamic_cast<GDIFontClass*>(font_);
  if (EnsureSurfaces()) {
    D3DLOCKED_RECT a{}, b{};
    // Both surfaces start empty.
    HRESULT hr = g.surfaceA->LockRect(&a, nullptr, 0);
    CheckDXResult(hr, "PixelAnalizerClass.DrawSymbol_1", "mhl");
    if (SUCCEEDED(hr)) {
      // Rows are cleared one at a time because the pitch may be larger than the 256 bytes of a
      // row.
      for (int y = 0; y < N; ++y) std::memset(static_cast<uint8_t*>(a.pBits) + y * a.Pitch, 0, N * 4);
      g.surfaceA->UnlockRect();
    }
    hr = g.surfaceB->LockRect(&b, nullptr, 0);
    CheckDXResult(hr, "PixelAnalizerClass.DrawSymbol_2", "mhl");
    if (SUCCEEDED(hr)) {
      for (int y = 0; y < N; ++y) std::memset(static_cast<uint8_t*>(b.pBits) + y * b.Pitch, 0, N * 4);
      g.surfaceB->UnlockRect();
    }
    HDC dc = nullptr;
    hr = g.surfaceA->GetDC(&dc);
    CheckDXResult(hr, "PixelAnalizerClass.DrawSymbol: surf.GetDC", "mhl");
    if (SUCCEEDED(hr)) {
      SetTextColor(dc, 0xFFFFFF);
      SelectObject(dc, gdiFont ? gdiFont->GetHandle() : nullptr);
      // With a transparent background GDI writes only the white glyph, so untouched pixels stay
      // zero and count as unlit.
      SetBkMode(dc, TRANSPARENT);
      const char16_t c = char16_t(code);
      TextOutW(dc, 1, 1, &c, 1);
      g.surfaceA->ReleaseDC(dc);
    }
    // The border rows and columns stay empty: a glyph never reaches past them.
    hr = g.surfaceA->LockRect(&a, nullptr, D3DLOCK_READONLY);
    CheckDXResult(hr, "PixelAnalizerClass.SmoothSymbol_1", "mhl");
    if (SUCCEEDED(hr)) {
      HRESULT hb = g.surfaceB->LockRect(&b, nullptr, 0);
      CheckDXResult(hb, "PixelAnalizerClass.SmoothSymbol_2", "mhl");
      if (SUCCEEDED(hb)) {
        for (int y = 1; y < N - 1; ++y)
          std::memcpy(static_cast<uint8_t*>(b.pBits) + y * b.Pitch + 4, static_cast<uint8_t*>(a.pBits) + y * a.Pitch + 4,
                      (N - 2) * 4);
        g.surfaceB->UnlockRect();
      }
      g.surfaceA->UnlockRect();
    }
    hr = g.surfaceB->LockRect(&b, nullptr, D3DLOCK_READONLY);
    CheckDXResult(hr, "PixelAnalizerClass.AnalyseSymbol_2", "mhl");
    if (SUCCEEDED(hr)) {
      for (int y = 0; y < N; ++y) {
        std::memcpy(pixels[y], static_cast<uint8_t*>(b.pBits) + y * b.Pitch, N * 4);
        for (int x = 0; x < N; ++x) {
          pixels[y][x] &= 0xFFFFFF;  // the X byte holds nothing
          if (pixels[y][x]) {
            ++n;
            if (x > m) m = x;
          }
        }
      }
      g.surfaceB->UnlockRect();
    }
  }
  const double size = font_ ? double(font_->GetSize()) : 0.0;
  // No ink leaves m at 0 and the width becomes half the font size, 8 for size 16. Otherwise a
  // margin is added: m = 12 gives 12 + round(1.7) = 14.
  const float width = m < 1 ? float(RoundEven(size * 0.5)) : float(m + RoundEven(m * 0.1 + 0.5));
  if (font_) font_->Symbol(code)->SetWidth(width);
  symbol.SetCount(n);
  // This return comes after SetWidth so that a blank character such as a space still gets a width.
  if (n == 0) return;
  int i = 0;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const uint32_t p = pixels[y][x];
      if (!p) continue;
      // The test is the same as in the counting pass, so i stays below n and GetVertex returns a
      // valid point.
      TextPoint& v = *symbol.GetVertex(i++);
      // The low byte of the pixel is repeated as alpha: 0x808080 becomes 0x80808080. RenderSymbol
      // reads just that low byte as coverage.
      v = TextPoint{float(x), float(y), 0.9f, 1.0f, (p << 24) | p, 0.0f, 0.0f};
    }
}

void PixelAnalizerClass::PrepareSymbol(int32_t code) { MakeSymbol(code); }

void PixelAnalizerClass::RenderSymbol(int32_t code, uint32_t colour, int32_t x, int32_t y) {
  PixelSymbolClass* symbol = MakeSymbol(code);
  const int32_t n = symbol->Count();
  // Blank glyphs leave before the Begin check, so they raise no error outside a frame.
  if (n == 0 || !g.buffer) return;
  if (!g.open) {
    EngineError("PixelAnalizerClass.RenderSymbol: pVertsBuffer=nil, call Begin()", "mhl");
    return;
  }
  // A frame with more text than the buffer holds is drawn in several batches.
  if (g.count + n > kPointBufferSize) DrawBatch();
  const uint32_t ca = colour >> 24, cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
  const float fx = float(x), fy = float(y);
  const TextPoint* from = symbol->Points();
  TextPoint* to = g.staging.data() + g.count;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = from[i].colour & 0xFF;
    to[i] = from[i];
    to[i].x += fx;
    to[i].y += fy;
    // Each channel is scaled by coverage and divided by 256, not 255: full coverage of 255 turns
    // 255 into 254, and 128 into 127.
    to[i].colour = ((ca * v >> 8) << 24) | ((cr * v >> 8) << 16) | ((cg * v >> 8) << 8) | (cb * v >> 8);
  }
  g.count += n;
}

void PixelAnalizerClass::Begin() {
  // Points still waiting are discarded, not drawn. The array grows on the first Begin and is
  // reused by later frames.
  g.count = 0;
  if (g.staging.size() < size_t(kPointBufferSize)) g.staging.resize(size_t(kPointBufferSize));
  g.open = true;
}

void PixelAnalizerClass::End() {
  DrawBatch();
  g.open = false;
}

// Nulling the pointers lets the Ensure functions create the resources again. Cached glyphs hold no
// device memory and stay valid.
void PixelAnalizerClass::ReleaseShared() {
  if (g.buffer) g.buffer->Free();
  g.buffer = nullptr;
  for (IDirect3DSurface9** s : {&g.surfaceA, &g.surfaceB})
    if (*s) (*s)->Release(), *s = nullptr;
  for (IDirect3DTexture9** t : {&g.textureA, &g.textureB})
    if (*t) (*t)->Release(), *t = nullptr;
  g.staging = {};
  g.open = false;
  g.count = 0;
}

// Counts the points of the current batch: it returns to zero whenever DrawBatch runs, and so also
// after End.
int32_t PixelAnalizerClass::PointCount() { return g.count; }
const TextPoint* PixelAnalizerClass::BufferedPoints() { return g.staging.data(); }
int32_t PixelAnalizerClass::DrawCount() { return g.draws; }
void PixelAnalizerClass::ResetDrawCount() { g.draws = 0; }
