/*
 * Makes and owns the fonts that interface text is measured and drawn with. The library copies the
 * list of installed faces when it is built; GetFontBySize then scales a size, looks in a small
 * cache and falls back on CreateFont, which gives a font its GDI handle and then its rasteriser.
 * Glyph objects come into being when first asked for, and a GDI font has the rasteriser prepare a
 * glyph before its width is read. Ownership runs downwards: the library frees its fonts, and a
 * font frees its rasteriser and glyphs.
 */
#include "interface/IE_Fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Core.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "interface/IE_PixelFonts.h"

GDIFontLibClass* gGDIFontLib = nullptr;

HRESULT SymbolClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The cast comes before the pointer turns into void*, because the bases of one object may lie at
  // different addresses. The caller must read it back as exactly this interface.
  if (iid == IID_IMySymbol) {
    *out = static_cast<IMySymbol*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// The empty parentheses zero the whole table; Symbol takes a null slot for a glyph not yet made.
FontClass::FontClass() : slots_(new SymbolClass*[kSlots]()) {}

HRESULT FontClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IFontSetup) {
    *out = static_cast<IFontSetup*>(this);
    return S_OK;
  }
  if (iid == IID_IFontInterface) {
    *out = static_cast<IFontInterface*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void FontClass::SetRenderOps(IRenderSymbols* ops) {
  // Handing over the present rasteriser again keeps it; a different one, or null, frees it.
  if (renderOps_ && renderOps_ != ops) renderOps_->GetSelf()->Free();
  renderOps_ = ops;
}

IMySymbol* FontClass::GetSymbol(int32_t code) { return Symbol(code); }

bool FontClass::GetSymbol(int32_t code, IMySymbol*& symbol) {
  symbol = Symbol(code);
  return symbol != nullptr;
}

float FontClass::GetCharWidth(int32_t code) { return Symbol(code)->Width(); }

void FontClass::Free() {
  if (renderOps_) renderOps_->GetSelf()->Free();
  renderOps_ = nullptr;
  for (int32_t i = 0; i < kSlots; ++i)
    if (slots_[size_t(i)]) slots_[size_t(i)]->Free();
  TEngineObject::Free();
}

HRESULT GDIFontClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // This id is answered with an IFontInterface pointer, not one to GDIFontClass.
  if (iid == IID_IGDIFontInterface) {
    *out = static_cast<IFontInterface*>(this);
    return S_OK;
  }
  return FontClass::QueryInterface(iid, out);
}

SymbolClass* GDIFontClass::CreateSymbol(uint16_t code) {
  auto* s = new GDISymbolClass;
  s->SetCode(code);
  // Only the low byte survives: code 0x0416 gives 0x16.
  s->SetAnsi(uint8_t(code & 0xFF));
  return s;
}

float GDIFontClass::GetCharWidth(int32_t code) {
  if (IRenderSymbols* ops = GetRenderOps()) ops->PrepareSymbol(code);
  return FontClass::GetCharWidth(code);
}

void GDIFontClass::Free() {
  SetRenderOps(nullptr);  // the rasteriser draws with the handle: it goes first
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
  // The base finds no rasteriser any more and goes on to the glyphs.
  FontClass::Free();
}

// ---------------------------------------------------------------- the library

GDIFontLibClass::GDIFontLibClass(HDC dc) {
  LOGFONTA filter{};
  filter.lfCharSet = DEFAULT_CHARSET;
  // EnumProc is called back during this call and fills enumerated_ through the passed pointer.
  EnumFontFamiliesExA(dc, &filter, &GDIFontLibClass::EnumProc, reinterpret_cast<LPARAM>(this), 0);
  // Only the engine log is flushed here: FlushAll is the shutdown's, and it frees the
  // flush manager, after which no log would reach its file at a normal quit.
  if (FastLogClass* log = EngineLogOrNull()) {
    try {
      log->Flush();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "GDIFontLibClass: %s\n", e.what());
    }
  }
  face_ = "Verdana";
}

int GDIFontLibClass::EnumProc(const ENUMLOGFONTEXA* font, const NEWTEXTMETRICEXA* metrics, DWORD type,
                              LPARAM param) {
  reinterpret_cast<GDIFontLibClass*>(param)->enumerated_.push_back({*font, *metrics, type});
  // A nonzero result keeps the listing going.
  return 1;
}

HRESULT GDIFontLibClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IGDIFontLib) {
    *out = static_cast<IEngineObject*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

FontClass* GDIFontLibClass::CreateFont(const std::string& name, int32_t size) {
  // Because of this cap, cache slots 33 to 40 also get fonts of 32 pixels.
  size = std::min(size, 32);
  const EnumeratedFont* record = nullptr;
  for (const EnumeratedFont& e : enumerated_) {
    // The name need only occur somewhere in the full name, so listing order decides between faces
    // that share it.
    if (std::strstr(e.font.elfFullName, name.c_str()) && e.metrics.tmHeight >= size &&
        e.font.elfLogFont.lfCharSet == charSet) {
      record = &e;
      break;
    }
  }
  // A face that is not installed is drawn with the one the system offers for it.
  EnumeratedFont substitute{};
  // The substitute is declared outside this block because record may point to it until the handle
  // is made.
  if (!record && GetFontSubstitute(name.c_str(), charSet, &substitute.font, &substitute.metrics)) {
    substitute.type = TRUETYPE_FONTTYPE;
    record = &substitute;
  }
  if (!record) {
    EngineError("GDIFontLibClass.CreateFont: cant find font \"" + name + "\" size:" + std::to_string(size), "mhl");
    return nullptr;
  }
  auto* font = new GDIFontClass;
  // Entered before the rest of the setup, since fonts_ is the list Free walks.
  AddFont(font);
  font->SetName(name);
  font->SetSize(size);
  LOGFONTA lf = record->font.elfLogFont;
  // A positive height asks GDI for the cell height, not the character height.
  lf.lfHeight = size;
  lf.lfWeight = 1000;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfQuality = PROOF_QUALITY;
  font->SetHandle(CreateFontIndirectA(&lf));
  if (!font->Load(name)) EngineError("GDIFontLibClass.CreateFont: not fc.Load(" + name + ")", "mhl");
  font->SetRenderOps(new PixelAnalizerClass(font));
  return font;
}

bool GDIFontLibClass::GetFont(const std::string& name, int32_t size, FontClass*& font) {
  font = nullptr;
  int32_t best = 0;
  for (FontClass* f : fonts_) {
    if (f->GetName() != name) continue;
    const int32_t diff = std::abs(f->GetSize() - size);
    if (diff == 0) {
      font = f;
      return true;
    }
    // Strictly smaller keeps the earlier font: sizes 10 and 14 both miss 12 by 2, and the one
    // listed first wins.
    if (!font || diff < best) {
      font = f;
      best = diff;
    }
  }
  return font != nullptr;
}

FontClass* GDIFontLibClass::GetFontBySize(int32_t n) {
  n = std::max(n, 5);
  // At a scale of 1.25, n = 10 gives 12.5 and goes to the even 12; n = 3 is raised to 5 and lands
  // in slot 6.
  int32_t index = RoundEven(double(n) * double(ScreenScaleX));
  if (index >= kCacheSlots) index = kCacheSlots - 1;
  if (index < 0) index = 0;
  FontClass*& slot = cache_[size_t(index)];
  // If no font can be made the slot stays null, and the next call tries again.
  if (!slot) slot = CreateFont(face_, index);
  return slot;
}

void GDIFontLibClass::SetFace(const std::string& name) {
  if (name == face_) return;
  face_ = name;
  // The fonts are forgotten here, not freed: they stay in fonts_, so pointers already handed out
  // hold until Free.
  cache_.fill(nullptr);
}

void GDIFontLibClass::Free() {
  for (FontClass* f : fonts_) f->Free();
  fonts_.clear();
  cache_.fill(nullptr);
  if (gGDIFontLib == this) gGDIFontLib = nullptr;
  TEngineObject::Free();
}
