#pragma once
// Fonts shaped like the system's font API: the installed faces listed once per character
// set they cover, a font made from a logical-font record, and text drawn into a drawing
// context. Faces come from fontconfig, glyphs from FreeType.
#include <cstdint>

#include "platform/win/devicecontext.h"
#include "platform/win/types.h"

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE PROOF_QUALITY = 2;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
constexpr int LF_FACESIZE = 32;
constexpr int LF_FULLFACESIZE = 64;

struct LOGFONTA {
  LONG lfHeight;  // > 0: the cell height (ascent + descent) in pixels
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

struct ENUMLOGFONTEXA {
  LOGFONTA elfLogFont;
  char elfFullName[LF_FULLFACESIZE];
  char elfStyle[LF_FACESIZE];
  char elfScript[LF_FACESIZE];
};

struct NEWTEXTMETRICEXA {
  LONG tmHeight;  // the largest cell the face is offered in (scalable faces: any)
  LONG tmAscent;
  LONG tmDescent;
  LONG tmWeight;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
};

using FONTENUMPROCA = int (*)(const ENUMLOGFONTEXA* font, const NEWTEXTMETRICEXA* metrics, DWORD fontType,
                              LPARAM param);

// Calls `proc` for every installed scalable face once per character set it covers (the
// record's lfCharSet DEFAULT_CHARSET asks for all); stops when `proc` answers 0.
int EnumFontFamiliesExA(HDC dc, const LOGFONTA* filter, FONTENUMPROCA proc, LPARAM param, DWORD flags);

// The face the system draws a family with when none of that name is installed: fills the
// records and answers true when such a face covers the character set.
bool GetFontSubstitute(const char* face, BYTE charSet, ENUMLOGFONTEXA* font, NEWTEXTMETRICEXA* metrics);

// The character set of the system's 8-bit code page (Windows-1251: RUSSIAN_CHARSET).
BYTE GetDefaultCharSet();

// A font of the record's face (or the nearest face fontconfig offers), weight and cell
// height; nullptr when no face can be loaded.
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL DeleteObject(HFONT font);
HFONT SelectObject(HDC dc, HFONT font);
COLORREF SetTextColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// Draws the characters with the cell's top left at (x, y), anti-aliased in the text
// colour; a code the face lacks draws the face's missing-glyph shape.
BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count);
