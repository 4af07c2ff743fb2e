/*
 * Turns GDI-style font calls into fontconfig lookups and FreeType rendering. Listing and
 * substitution fill the same records through FillRecords, while CreateFontIndirectA matches a
 * request to a file and opens it as a sized face in an HFONT__. That handle is selected into a
 * device context next to the text colour and background mode, and TextOutW blends the glyphs
 * straight into the context's pixels. FreeType work runs under g_ftMutex; the fontconfig queries
 * run outside it. A handle belongs to the caller until DeleteObject.
 */
#include "platform/fonts/gdi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

// The face is owned by this record: CreateFontIndirectA opens it and DeleteObject closes it.
struct HFONT__ {
  FT_Face face = nullptr;
  int height = 0;  // the cell: ascent + descent
  int ascent = 0;
  bool embolden = false;
};

namespace {

std::mutex g_ftMutex;  // FreeType's library object is not for two threads at once

// Started on first use and not retried: a failed start leaves nullptr for good, so later
// CreateFontIndirectA calls fail too.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

bool FontconfigReady() {
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// The character sets the engine asks for, each with a letter that only faces covering the
// set have.
struct CharSetProbe {
  BYTE charSet;
  FcChar32 letter;
  const char* script;
};
constexpr CharSetProbe kProbes[] = {{ANSI_CHARSET, 'A', "Western"}, {RUSSIAN_CHARSET, 0x0416, "Cyrillic"}};

// DEFAULT_CHARSET and other sets outside the table give nullptr, which RequestPattern takes as no
// demand on coverage and GetFontSubstitute as a refusal.
const CharSetProbe* FindProbe(BYTE charSet) {
  for (const CharSetProbe& p : kProbes)
    if (p.charSet == charSet) return &p;
  return nullptr;
}

void CopyText(char* dest, size_t size, const FcChar8* text) {
  std::strncpy(dest, text ? reinterpret_cast<const char*>(text) : "", size - 1);
  dest[size - 1] = 0;
}

bool Covers(FcPattern* p, FcChar32 letter) {
  FcCharSet* cs = nullptr;
  return FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch && FcCharSetHasChar(cs, letter);
}

void FillRecords(FcPattern* p, const CharSetProbe& probe, ENUMLOGFONTEXA& font, NEWTEXTMETRICEXA& metrics) {
  font = {};
  metrics = {};
  FcChar8* family = nullptr;
  FcChar8* full = nullptr;
  FcChar8* style = nullptr;
  FcPatternGetString(p, FC_FAMILY, 0, &family);
  FcPatternGetString(p, FC_STYLE, 0, &style);
  CopyText(font.elfLogFont.lfFaceName, LF_FACESIZE, family);
  CopyText(font.elfStyle, LF_FACESIZE, style);
  if (FcPatternGetString(p, FC_FULLNAME, 0, &full) == FcResultMatch) {
    CopyText(font.elfFullName, LF_FULLFACESIZE, full);
  } else {
    std::string name = family ? reinterpret_cast<const char*>(family) : "";
    if (style) name += std::string(" ") + reinterpret_cast<const char*>(style);
    CopyText(font.elfFullName, LF_FULLFACESIZE, reinterpret_cast<const FcChar8*>(name.c_str()));
  }
  std::strncpy(font.elfScript, probe.script, LF_FACESIZE - 1);
  int weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  LOGFONTA& lf = font.elfLogFont;
  lf.lfHeight = 2048;
  lf.lfWeight = weight >= FC_WEIGHT_BOLD ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = slant != FC_SLANT_ROMAN;
  lf.lfCharSet = probe.charSet;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  metrics.tmHeight = 0x7FFF;  // scalable: offered in every size
  metrics.tmAscent = 0x7FFF;
  metrics.tmWeight = lf.lfWeight;
  metrics.tmCharSet = probe.charSet;
  metrics.ntmSizeEM = 2048;
}

// The pattern fontconfig matches a logical font against.
FcPattern* RequestPattern(const char* face, BYTE charSet, LONG weight) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  if (weight >= FW_BOLD) FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
  if (const CharSetProbe* probe = FindProbe(charSet)) {
    FcCharSet* want = FcCharSetCreate();
    FcCharSetAddChar(want, probe->letter);
    FcPatternAddCharSet(pat, FC_CHARSET, want);
    // The pattern holds its own reference to the set, so this one is given back.
    FcCharSetDestroy(want);
  }
  // Matching and sorting need both substitutions: the configuration's rules first, then defaults
  // for what is still unset. The caller destroys the pattern.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  return pat;
}

}  // namespace

int EnumFontFamiliesExA(HDC, const LOGFONTA* filter, FONTENUMPROCA proc, LPARAM param, DWORD) {
  if (!proc || !FontconfigReady()) return 0;
  const BYTE only = filter ? filter->lfCharSet : DEFAULT_CHARSET;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // The listed patterns carry just these properties, so whatever Covers or FillRecords reads has
  // to be named here.
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_CHARSET, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  int result = 1;
  if (set) {
    // One pair of records serves all calls, so proc must copy what it wants to keep.
    ENUMLOGFONTEXA font;
    NEWTEXTMETRICEXA metrics;
    for (int i = 0; i < set->nfont && result; ++i) {
      for (const CharSetProbe& probe : kProbes) {
        if (only != DEFAULT_CHARSET && only != probe.charSet) continue;
        if (!Covers(set->fonts[i], probe.letter)) continue;
        FillRecords(set->fonts[i], probe, font, metrics);
        result = proc(&font, &metrics, TRUETYPE_FONTTYPE, param);
        if (!result) break;
      }
    }
    FcFontSetDestroy(set);
  }
  return result;
}

bool GetFontSubstitute(const char* face, BYTE charSet, ENUMLOGFONTEXA* font, NEWTEXTMETRICEXA* metrics) {
  const CharSetProbe* probe = FindProbe(charSet);
  if (!face || !font || !metrics || !probe || !FontconfigReady()) return false;
  FcPattern* pat = RequestPattern(face, charSet, FW_NORMAL);
  FcResult r = FcResultNoMatch;
  // Sorted best match first and trimmed of faces that add no characters, so the first one to pass
  // the tests below is the closest fit left.
  FcFontSet* sorted = FcFontSort(nullptr, pat, FcTrue, nullptr, &r);
  FcPatternDestroy(pat);
  bool found = false;
  if (sorted) {
    for (int i = 0; i < sorted->nfont && !found; ++i) {
      FcBool scalable = FcFalse;
      FcPatternGetBool(sorted->fonts[i], FC_SCALABLE, 0, &scalable);
      if (!scalable || !Covers(sorted->fonts[i], probe->letter)) continue;
      FillRecords(sorted->fonts[i], *probe, *font, *metrics);
      found = true;
    }
    FcFontSetDestroy(sorted);
  }
  return found;
}

BYTE GetDefaultCharSet() { return RUSSIAN_CHARSET; }

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf || !FontconfigReady()) return nullptr;
  FcPattern* pat = RequestPattern(lf->lfFaceName, lf->lfCharSet, lf->lfWeight);
  FcResult r = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &r);
  FcPatternDestroy(pat);
  if (!match) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  // Copied because the string dies with the match, which is destroyed on the next line.
  const std::string path = file ? reinterpret_cast<const char*>(file) : "";
  FcPatternDestroy(match);
  if (path.empty()) return nullptr;

  std::lock_guard lock(g_ftMutex);
  FT_Library library = Library();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, path.c_str(), index, &face) != 0) return nullptr;
  // The record's height is the cell, ascent plus descent, as the font's own metrics give.
  const LONG height = std::max<LONG>(1, lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight);
  // FreeType takes 26.6 fixed point: a 16-pixel cell is 1024. REAL_DIM scales ascent plus descent,
  // not the em, to that height; the zero width follows it and zero resolutions mean no dpi
  // scaling.
  FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, FT_Long(height) * 64, 0, 0};
  if (FT_Request_Size(face, &request) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto* font = new HFONT__;
  font->face = face;
  font->height = int(height);
  font->ascent = int((face->size->metrics.ascender + 32) >> 6);
  // Thicken the outlines only when bold was asked for and the matched face is lighter than
  // demibold; a bold face would otherwise be made bold twice.
  font->embolden = lf->lfWeight >= FW_BOLD && weight < FC_WEIGHT_DEMIBOLD;
  return font;
}

BOOL DeleteObject(HFONT font) {
  if (!font) return 0;
  std::lock_guard lock(g_ftMutex);
  // The library keeps a list of its open faces, hence the lock. A context that still has this font
  // selected needs another before it draws again.
  FT_Done_Face(font->face);
  delete font;
  return 1;
}

HFONT SelectObject(HDC dc, HFONT font) {
  if (!dc) return nullptr;
  HFONT old = dc->font;
  dc->font = font;
  return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return 0;
  COLORREF old = dc->textColor;
  dc->textColor = color;
  return old;
}

int SetBkMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->backMode;
  dc->backMode = mode;
  return old;
}

BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count) {
  if (!dc || !dc->bits || !dc->font || (!text && count > 0)) return 0;
  // Held for the whole run: each load overwrites the face's single glyph slot, which the loop
  // reads until the pixels are blended.
  std::lock_guard lock(g_ftMutex);
  HFONT font = dc->font;
  FT_Face face = font->face;
  // Pixel bytes are B, G, R, X; COLORREF holds R in its low byte.
  const int tint[3] = {int((dc->textColor >> 16) & 0xFF), int((dc->textColor >> 8) & 0xFF),
                       int(dc->textColor & 0xFF)};
  const int back[3] = {int((dc->backColor >> 16) & 0xFF), int((dc->backColor >> 8) & 0xFF),
                       int(dc->backColor & 0xFF)};
  int pen = x;
  for (int i = 0; i < count; ++i) {
    const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(text[i]));  // 0: the missing-glyph shape
    // A glyph that fails to load or render is skipped and the pen stays put. Embedded bitmaps are
    // ruled out so there is an outline to thicken.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    // Must come before rendering, as it alters the outline, and before the advance is read, as it
    // widens that too.
    if (font->embolden) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    // 26.6 to whole pixels, rounded: 480 is 7.5 pixels and gives (480 + 32) >> 6 = 8.
    const int advance = int((slot->advance.x + 32) >> 6);
    if (dc->backMode == OPAQUE) {
      for (int py = std::max(0, y); py < std::min(dc->height, y + font->height); ++py)
        for (int px = std::max(0, pen); px < std::min(dc->width, pen + advance); ++px) {
          uint8_t* d = dc->bits + size_t(py) * size_t(dc->pitch) + size_t(px) * 4;
          d[0] = uint8_t(back[0]), d[1] = uint8_t(back[1]), d[2] = uint8_t(back[2]);
        }
    }
    const FT_Bitmap& b = slot->bitmap;
    const int left = pen + slot->bitmap_left;
    // bitmap_top counts up from the baseline: y 10, ascent 12 and bitmap_top 9 put the first row
    // at 13.
    const int top = y + font->ascent - slot->bitmap_top;
    for (unsigned r = 0; r < b.rows; ++r) {
      const int py = top + int(r);
      if (py < 0 || py >= dc->height) continue;
      const unsigned char* row =
          b.pitch >= 0 ? b.buffer + size_t(r) * size_t(b.pitch) : b.buffer + size_t(b.rows - 1 - r) * size_t(-b.pitch);
      for (unsigned c = 0; c < b.width; ++c) {
        const int v = row[c];
        const int px = left + int(c);
        if (v == 0 || px < 0 || px >= dc->width) continue;
        uint8_t* d = dc->bits + size_t(py) * size_t(dc->pitch) + size_t(px) * 4;
        // Moves each channel towards the text colour by v/255, and the 127 rounds in either
        // direction: from 100 to 200 at v 128 is (12800 + 127) / 255 = 50, giving 150. At v 255
        // the colour is reached exactly.
        for (int k = 0; k < 3; ++k) d[k] = uint8_t(d[k] + ((tint[k] - d[k]) * v + (tint[k] > d[k] ? 127 : -127)) / 255);
      }
    }
    pen += advance;
  }
  return 1;
}
