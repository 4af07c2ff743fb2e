/*
 * Queues glyphs and lines as pooled records and draws them in queue order, the glyphs through the
 * renderer of each record's font and the lines afterwards as one vertex batch after another.
 * BeginFrame empties the queue, the Add calls fill it, EndFrame closes it, and Render only walks
 * it, so a queue can be rendered again until it is cleared. The constructor also creates the
 * shared font library if there is none yet. Free returns the records before it gives up the pool
 * they came from.
 */
#include "interface/IE_TextOut.h"

#include <cmath>
#include <cstring>

#include "core/EngineError.h"
#include "interface/IE_Fonts.h"
#include "interface/IE_PixelFonts.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Buffers.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"

namespace {
// The number of lines sent in one draw call; each takes two vertices.
constexpr int32_t kLineBatch = 256;
}

// Without a device the constructor stops after making the pool, so the object then has no font and
// no renderer until SetFont is called.
TextOutGDIClass::TextOutGDIClass() {
  // A frame with more glyphs than the first slots grows the pool instead of losing them.
  pool_ = new ObjManagerClass(kPoolSize, kPoolGrowth, "interface meta data", this);
  items_.reserve(size_t(kPoolSize));
  if (!d3dd) {
    EngineError("TextOutGDIClass.Init: TEngine=nil", "mhl");
    return;
  }
  HRESULT hr = d3dd->CreateTexture(256, 256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr);
  CheckDXResult(hr, "TextOutGDIClass.Init: d3dd.CreateTexture", "mhl");
  if (SUCCEEDED(hr)) {
    hr = texture_->GetSurfaceLevel(0, &surface_);
    CheckDXResult(hr, "TextOutGDIClass.Init: texture.GetSurfaceLevel", "mhl");
  }
  if (!gGDIFontLib) {
    // The font library needs a device context only while it is constructed, so one is borrowed
    // from the texture's surface and given back at once.
    HDC dc = nullptr;
    if (surface_) CheckDXResult(surface_->GetDC(&dc), "MySurface.GetDC(dc)", "mhl");
    gGDIFontLib = new GDIFontLibClass(dc);
    if (dc) CheckDXResult(surface_->ReleaseDC(dc), "ReleaseDC(dc)", "mhl");
  }
  fontName_ = "Verdana";
  // These sizes are made in advance, before the first text needs them.
  for (int32_t size = 12; size <= 22; ++size) gGDIFontLib->CreateFont(fontName_, size);
  FontClass* font = nullptr;
  if (!gGDIFontLib->GetFont(fontName_, 14, font)) {
    EngineError("not gGDIFontLib.GetFont(CurFontName,12,CurrentFont)", "mhl");
    return;
  }
  SetFont(font);
}

// The casts matter: each interface is a different base of this object, and the caller must get the
// address of that base. The reference count is not changed for the two interfaces answered here.
HRESULT TextOutGDIClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ITextOutInterface) {
    *out = static_cast<ITextOutInterface*>(this);
    return S_OK;
  }
  if (iid == IID_IManagedObjectInitiator) {
    *out = static_cast<IManagedObjectInitiator*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// Fills a pool slot with a zeroed record, so its memory has the right size before an Add call
// writes to it.
void TextOutGDIClass::InitObject(ManagedObjectClass* slot) {
  const TextOutItem zero{};
  slot->SetData(&zero, sizeof zero);
}

// Font and renderer change together, because Render draws with renderer_ and compares fonts by
// currentFont_.
void TextOutGDIClass::SetFont(FontClass* font) {
  currentFont_ = font;
  renderer_ = font ? font->GetRenderOps() : nullptr;
  if (!renderer_)
    EngineError("TextOutGDIClass.SetFont: CurrentFont.GetRenderOps.QueryInterface(IID_IRenderSymbols...)", "mhl");
}

GDIFontLibClass* TextOutGDIClass::GetFontLib() { return gGDIFontLib; }

void TextOutGDIClass::BeginFrame(HDC dc) {
  // A second BeginFrame is refused before Clear, so it cannot throw away what the open frame has
  // queued.
  if (inFrame_) {
    EngineError("TextOutGDIClass.BeginFrame: invalid call: already begin", "mhl");
    return;
  }
  inFrame_ = true;
  Clear();
  // Glyphs are drawn as points, never through a drawing context of the back buffer, so
  // none is taken for the frame.
  contextTaken_ = false;
  dc_ = dc;
}

void TextOutGDIClass::EndFrame() {
  if (!inFrame_) {
    EngineError("TextOutGDIClass.EndFrame: invalid call: call BeginFrame before", "mhl");
    return;
  }
  inFrame_ = false;
  contextTaken_ = false;
  dc_ = nullptr;
}

ManagedObjectClass* TextOutGDIClass::NewItem() {
  // When the pool has no slot to give, the null goes back to the caller, which leaves that glyph
  // or line out.
  ManagedObjectClass* slot = pool_->GetNewObject();
  if (slot) items_.push_back(slot);
  return slot;
}

// The record remembers the font current at this moment, so SetFont has to come before the glyphs
// it is meant for.
void TextOutGDIClass::AddSymbol(uint32_t colour, IMySymbol* glyph, float x, float y, int32_t style, uint32_t shadow) {
  ManagedObjectClass* slot = NewItem();
  if (!slot) return;
  *static_cast<TextOutItem*>(slot->GetData()) = {1, x, y, colour, currentFont_, glyph, style, shadow, 0, 0};
}

void TextOutGDIClass::AddLine(uint32_t colour, float x1, float y1, float x2, float y2) {
  ManagedObjectClass* slot = NewItem();
  if (!slot) return;
  *static_cast<TextOutItem*>(slot->GetData()) = {2, x1, y1, colour, nullptr, nullptr, 0, 0, x2, y2};
}

void TextOutGDIClass::Clear() {
  // Slots go back last first, so each return is a swap with itself.
  for (size_t i = items_.size(); i-- > 0;) items_[i]->Release();
  items_.clear();
}

// Draws glyphs in the order they were queued and only notes whether there are lines. It changes
// the current font as it goes, so callers must set theirs again before queueing more glyphs.
void TextOutGDIClass::Render() {
  if (gGDIFontLib) {
    if (FontClass* font = gGDIFontLib->GetFontBySize(10)) SetFont(font);
  }
  if (renderer_) renderer_->Begin();
  bool anyLines = false;
  for (ManagedObjectClass* slot : items_) {
    auto& item = *static_cast<TextOutItem*>(slot->GetData());
    if (item.kind != 1) {
      anyLines = true;
      continue;
    }
    if (item.font != currentFont_ && item.font) SetFont(item.font);
    if (!renderer_ || !item.glyph) continue;
    const double a = double(item.colour >> 24) / 255.0;
    // Glyphs are placed on whole pixels. The rounded position is written back to the record, so
    // rendering the queue again puts it in the same place.
    item.x = float(RoundEven(item.x));
    item.y = float(RoundEven(item.y));
    const int32_t x = int32_t(item.x), y = int32_t(item.y);
    // The shadow fades with its text: its alpha is multiplied by the text's. Text alpha 0x80 with
    // shadow alpha 0xFF gives a shadow alpha of 0x80.
    const uint32_t s = (item.shadow & 0xFFFFFF) | (uint32_t(RoundEven(double(item.shadow >> 24) * a)) << 24);
    const int32_t code = item.glyph->GetCode();
    switch (item.style) {
      case 1:
        renderer_->RenderSymbol(code, s, x + 1, y + 1);
        break;
      case 2:
        // The outline is four copies, each moved one pixel along a diagonal. They must come before
        // the glyph itself, which is drawn over them below.
        renderer_->RenderSymbol(code, s, x + 1, y + 1);
        renderer_->RenderSymbol(code, s, x - 1, y - 1);
        renderer_->RenderSymbol(code, s, x + 1, y - 1);
        renderer_->RenderSymbol(code, s, x - 1, y + 1);
        break;
      default: break;
    }
    renderer_->RenderSymbol(code, item.colour, x, y);
  }
  if (renderer_) renderer_->End();
  if (anyLines) DrawLines();
}

// Lines (the debug grid) keep their ends and are drawn over the frame's text.
void TextOutGDIClass::DrawLines() {
  if (!d3dd || !BuffersManager) return;
  // The vertex buffer is made the first time lines are drawn, so frames without lines never pay
  // for it.
  if (!lines_) {
    lines_ = new TRenderObject;
    lines_->CreateWithGeometry(D3DPOOL_MANAGED, RS_ZENABLE_OFF | RS_LIGHTING_OFF, 0, RO_SCREENLINELIST, 0,
                               kLineBatch, D3DUSAGE_WRITEONLY);
    if (ROMaterialClass* m = lines_->GetMaterial(0)) m->SetTechnique(90);
  }
  if (!lines_->GetVB()) return;
  std::vector<VertexScreenSpec> batch;
  batch.reserve(size_t(kLineBatch) * 2);
  // Sends the collected vertices and empties the batch. If the buffer cannot be locked, the batch
  // is dropped, so it never grows past its size.
  auto draw = [&] {
    if (batch.empty()) return;
    void* data = nullptr;
    if (SUCCEEDED(lines_->LockVB(data, 0, UINT(batch.size()), 0)) && data) {
      std::memcpy(data, batch.data(), batch.size() * sizeof(VertexScreenSpec));
      lines_->UnlockVB();
      // Two vertices make one line, so a full batch of 512 vertices counts 256 primitives.
      lines_->GetMaterial(0)->SetPrimitiveCount(int32_t(batch.size() / 2));
      lines_->Draw();
    }
    batch.clear();
  };
  for (ManagedObjectClass* slot : items_) {
    const auto& item = *static_cast<const TextOutItem*>(slot->GetData());
    if (item.kind != 2) continue;
    VertexScreenSpec v[2]{};
    SetVertexScreen(&v[0], item.colour, item.x, item.y, 0.9f, 1.0f, 0, 0);
    SetVertexScreen(&v[1], item.colour, item.x2, item.y2, 0.9f, 1.0f, 0, 0);
    batch.push_back(v[0]);
    batch.push_back(v[1]);
    // Sending at the limit keeps the copy within the buffer: 300 lines go out as 256 here and 44
    // in the call after the loop.
    if (batch.size() >= size_t(kLineBatch) * 2) draw();
  }
  draw();
}

// The order matters: the records go back while the pool still exists, the surface is released
// before its texture, and the base class comes last because the members are still used above it.
void TextOutGDIClass::Free() {
  Clear();
  if (pool_) pool_->Free();
  pool_ = nullptr;
  if (lines_) lines_->Free();
  lines_ = nullptr;
  if (surface_) surface_->Release();
  surface_ = nullptr;
  if (texture_) texture_->Release();
  texture_ = nullptr;
  TEngineObject::Free();
}
