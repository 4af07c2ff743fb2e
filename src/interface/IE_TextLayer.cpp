/*
 * Collects lines of text in virtual screen coordinates and turns them into glyph records for the
 * text output. Text is decoded to UTF-16, measured with the current font, wrapped if asked, and
 * stored together with the colour, size and style set at that moment, so SetFont and SetStyle must
 * come before the lines they are meant for. Flush rebuilds the records only when a line was queued
 * since the last build, then renders them. Measured widths are divided by the horizontal screen
 * scale, which makes them comparable with virtual rectangles.
 */
#include "interface/IE_TextLayer.h"

#include <array>
#include <cmath>

#include "core/Core.h"
#include "core/EngineError.h"
#include "core/StringFiles.h"
#include "interface/IE_Fonts.h"
#include "interface/IE_SysColors.h"
#include "interface/IE_TextOut.h"
#include "platform/win/text.h"

TTextLayer* TextLayer = nullptr;

namespace {

// Converts each of the 256 byte values once, on first use, so decoding a text costs one lookup a
// character. A byte with no conversion becomes U+FFFD, which keeps one output unit for each input
// byte.
const std::array<char16_t, 256>& Cp1251Table() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const char c = char(i);
      const std::u16string w = plat::Cp1251ToUtf16(std::string_view(&c, 1));
      t[size_t(i)] = w.empty() ? char16_t(0xFFFD) : w[0];
    }
    return t;
  }();
  return table;
}

// A scale of zero counts as 1, because the widths are divided by it.
float ScaleX() { return ScreenScaleX != 0.0f ? ScreenScaleX : 1.0f; }

}  // namespace

TTextLayer::TTextLayer(int32_t kind) : kind_(kind) {
  // The text output comes first: its constructor makes the font library when there is none, and
  // the next line looks a font up in it.
  textOut_ = new TextOutGDIClass;
  if (gGDIFontLib) gGDIFontLib->GetFont(fontName_, 11, currentFont_);
}

TTextLayer::~TTextLayer() {
  // The output is given up through Free, since its destructor is protected.
  if (textOut_) textOut_->Free();
  // Another layer may have taken the global pointer by now, so it is cleared only when it still
  // points here.
  if (TextLayer == this) TextLayer = nullptr;
}

// The result lives in one buffer shared by all calls: the next Decode overwrites it, so a caller
// that needs the text longer has to copy it.
const std::u16string& TTextLayer::Decode(const std::string& text) {
  // Without an "@" every byte stands for exactly one character, and the table alone is enough.
  if (text.find('@') == std::string::npos) {
    const auto& table = Cp1251Table();
    decoded_.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) decoded_[i] = table[uint8_t(text[i])];
  } else {
    decoded_ = HexStr2WideString(text);
  }
  return decoded_;
}

float TTextLayer::Width(std::u16string_view text) {
  if (!currentFont_) return 0;
  float w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A colour code and the character after it take no room: "a#1b" is as wide as "ab".
    if (text[i] == u'#') {
      ++i;
      continue;
    }
    w += currentFont_->GetCharWidth(text[i]);
  }
  return w / ScaleX();
}

float TTextLayer::GetLineWidth(const std::string& text, float size) {
  return GetLineWidthW(Decode(text), size);
}

float TTextLayer::GetLineWidthW(std::u16string_view text, float size) {
  // The font looked up here stays the current one, so later wrapping and measuring use this size
  // until SetFont is called again.
  currentFont_ = gGDIFontLib ? gGDIFontLib->GetFontBySize(RoundEven(size)) : nullptr;
  if (!currentFont_) {
    EngineError("TTextLayer.GetLineWidth", "mhl");
    return 0;
  }
  return Width(text);
}

void TTextLayer::SetFont(uint32_t colour, float size) {
  colour_ = colour;
  size_ = RoundEven(size);
  currentFont_ = gGDIFontLib ? gGDIFontLib->GetFontBySize(size_) : nullptr;
  if (!currentFont_) EngineError("TTextLayer.GetLineWidth", "mhl");
  if (size == -1) size_ = 13;
}

// Adds characters to a piece until its width reaches the maximum, then starts the next piece. With
// characters 20 wide and a maximum of 50, a piece closes after three characters at 60. Codes are
// copied whole and add no width, so a cut never separates "#" from its character.
void TTextLayer::WrapText(const std::string& text, float max, std::vector<std::u16string>& list) {
  list.clear();
  const std::u16string& t = Decode(text);
  std::u16string piece;
  float w = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'#') {
      piece += t[i];
      if (i + 1 < t.size()) piece += t[++i];
      continue;
    }
    piece += t[i];
    if (currentFont_) w += currentFont_->GetCharWidth(t[i]) / ScaleX();
    if (w >= max) {
      list.push_back(piece);
      piece.clear();
      w = 0;
    }
  }
  if (!piece.empty()) list.push_back(piece);
}

void TTextLayer::AddLine(int32_t x, int32_t y, float extra, int32_t continuation, const std::string& text) {
  AddLineW(x, y, extra, continuation, Decode(text));
}

void TTextLayer::AddLineW(int32_t x, int32_t y, float extra, int32_t continuation, std::u16string_view text) {
  // Slots beyond count_ are left from earlier frames and are filled again, which keeps the memory
  // of their strings. Every field must therefore be set below, or a value of an old line would
  // show through.
  if (count_ == lines_.size()) lines_.emplace_back();
  TALine& line = lines_[count_++];
  line.x = x;
  line.y = y;
  line.extra = extra;
  line.continuation = continuation;
  line.text.assign(text.data(), text.size());
  line.size = float(size_);
  line.colour = colour_;
  // This points at the layer's own string, so a line must not be used after its layer is gone.
  line.fontName = &fontName_;
  line.style = style_;
  line.shadow = shadow_;
  line.literal = false;
  dirty_ = true;
}

void TTextLayer::AddLiteralLineW(int32_t x, int32_t y, std::u16string_view text) {
  AddLineW(x, y, 0, 0, text);
  // AddLineW resets the flag, so it can be set only after that call.
  lines_[count_ - 1].literal = true;
}

float TTextLayer::LiteralWidth(std::u16string_view text) {
  if (!currentFont_) return 0;
  float w = 0;
  for (char16_t c : text) w += currentFont_->GetCharWidth(c);
  return w / ScaleX();
}

int32_t TTextLayer::AddText(const RECT& rect, const std::string& text, int32_t continuation, int32_t alignment) {
  if (!text.empty() && text.back() == '#') {
    EngineError("TTextLayer.AddText fault: incorrect control symbol (#) on line end", "mhl");
    return 0;
  }
  return AddTextW(rect, Decode(text), continuation, alignment);
}

// Works in three steps: cut the text into words, measure each, then fill lines greedily and pass
// them to EmitLine. The result is the sum of the line steps, 0 for empty text. An exception on the
// way is reported and also gives 0, though lines emitted before it stay queued.
int32_t TTextLayer::AddTextW(const RECT& rect, std::u16string_view t, int32_t continuation, int32_t alignment) {
  if (!t.empty() && t.back() == u'#') {
    EngineError("TTextLayer.AddText fault: incorrect control symbol (#) on line end", "mhl");
    return 0;
  }
  try {
    // Words: a blank stays at the end of its word; "#<" and "#R" end it with a break.
    size_t words = 0;
    // Growing words_ may move its elements and leave cur dangling. That does no harm, because a
    // new word is asked for only while cur is null.
    auto word = [&]() -> TIdiom& {
      if (words == words_.size()) words_.emplace_back();
      TIdiom& w = words_[words++];
      w.text.clear();
      w.width = 0;
      w.breakFlag = 0;
      return w;
    };
    TIdiom* cur = nullptr;
    for (size_t i = 0; i < t.size(); ++i) {
      const char16_t c = t[i];
      if (c == u'#' && i + 1 < t.size() && (t[i + 1] == u'<' || t[i + 1] == u'R')) {
        // A break with no word before it makes an empty word, so blank lines keep their height:
        // "a#R#Rb" gives the three lines "a", "" and "b".
        if (!cur) cur = &word();
        cur->breakFlag = 1;
        cur = nullptr;
        ++i;
        continue;
      }
      if (!cur) cur = &word();
      cur->text += c;
      // The code's character is taken together with its "#", so a blank after "#" does not end the
      // word.
      if (c == u'#' && i + 1 < t.size()) {
        cur->text += t[++i];
      } else if (c == u' ') {
        cur = nullptr;
      }
    }
    for (size_t i = 0; i < words; ++i) words_[i].width = Width(words_[i].text);

    const float width = float(rect.right - rect.left);
    int32_t y = rect.top;
    if (words > 0) {
      lineText_ = words_[0].text;
      float used = words_[0].width;
      int32_t broken = words_[0].breakFlag;
      // The loop runs one step past the last word, so that the last line leaves through the same
      // EmitLine call. For a width of 100 and words of 40, 50 and 30, the first line takes 90 and
      // the third word opens a second line. A word wider than the rectangle is not cut and gets a
      // line to itself.
      for (size_t i = 1; i <= words; ++i) {
        if (i < words && used <= width && !broken && used + words_[i].width <= width) {
          lineText_ += words_[i].text;
          used += words_[i].width;
          broken = words_[i].breakFlag;
          continue;
        }
        EmitLine(rect, y, continuation, alignment);
        // From the second line on, the colour set by a code in the line before carries over the
        // wrap.
        continuation = 1;
        // Lines are 1.1 times the font size apart, in whole units: size 13 gives 14.3 and so 14.
        y += RoundEven(size_ * 1.1);
        if (i < words) {
          lineText_ = words_[i].text;
          used = words_[i].width;
          broken = words_[i].breakFlag;
        }
      }
    }
    return y - rect.top;
  } catch (const std::exception&) {
    EngineError("AV: procedure TTextLayer.AddText", "mhl");
    return 0;
  }
}

void TTextLayer::EmitLine(const RECT& rect, int32_t y, int32_t continuation, int32_t alignment) {
  // Outer blanks are cut before measuring, otherwise the blank kept at a word's end would shift
  // right-aligned and centred lines. A line of blanks alone becomes empty but is still queued.
  const size_t first = lineText_.find_first_not_of(u' ');
  if (first == std::u16string::npos) {
    lineText_.clear();
  } else {
    lineText_.erase(lineText_.find_last_not_of(u' ') + 1);
    lineText_.erase(0, first);
  }
  const int32_t w = RoundEven(Width(lineText_));
  int32_t x = rect.left;
  float extra = 0;
  switch (alignment) {
    case 1: x = rect.right - w; break;
    case 2: x = rect.left + (rect.right - rect.left - w) / 2; break;
    case 3: {
      int32_t blanks = 0;
      for (char16_t c : lineText_) blanks += c == u' ';
      // The room left over is shared by the blanks: 20 units over 4 blanks give 5 each. A line
      // without blanks stays at the left edge, which also avoids a division by zero.
      extra = blanks ? float(rect.right - rect.left - w) / float(blanks) : 0.0f;
      break;
    }
    default: break;
  }
  AddLineW(x, y, extra, continuation, lineText_);
}

// Draws a grid with a line every 10 virtual units in both directions; every tenth line has the
// higher alpha, 0x7F instead of 0x2F.
void TTextLayer::QueueGrid() {
  const float sx = ScreenScaleX, sy = ScreenScaleY;
  for (int i = 0; i <= 102; ++i) {
    const uint32_t c = i % 10 == 0 ? 0x7F7FFF7F : 0x2F7FFF7F;
    textOut_->AddLine(c, float(i * 10) * sx, 0, float(i * 10) * sx, 767 * sy);
  }
  for (int i = 0; i <= 76; ++i) {
    const uint32_t c = i % 10 == 0 ? 0x7F7FFF7F : 0x2F7FFF7F;
    textOut_->AddLine(c, 0, float(i * 10) * sy, 1023 * sx, float(i * 10) * sy);
  }
}

void TTextLayer::BuildItems() {
  textOut_->BeginFrame(nullptr);
  const auto& colours = SysColorTable();
  uint32_t colour = 0;
  for (size_t l = 0; l < count_; ++l) {
    const TALine& line = lines_[l];
    float x = float(line.x) * ScreenScaleX;
    const float y = float(line.y) * ScreenScaleY;
    // The colour variable outlives the line loop on purpose, since a continuation line starts with
    // whatever colour the line before ended in. The first line has none before it and takes its
    // own.
    if (!line.continuation || l == 0) colour = line.colour;
    FontClass* font = gGDIFontLib ? gGDIFontLib->GetFontBySize(RoundEven(line.size)) : nullptr;
    if (!font) continue;
    textOut_->SetFont(font);
    const std::u16string& t = line.text;
    bool ended = false;
    for (size_t i = 0; i < t.size() && !ended; ++i) {
      const char16_t c = t[i];
      if (c == u'#' && !line.literal) {
        if (i + 1 >= t.size()) break;
        const char16_t code = t[++i];
        if (code == u'0') {
          colour = line.colour;
        } else if (code >= u'1' && code <= u'9') {
          // The table gives only red, green and blue, while alpha stays that of the line, so
          // fading text fades its coloured parts too. Entry 0xFFFF0000 in a line of 0x80FFFFFF
          // gives 0x80FF0000.
          colour = (colours.GetColor(code - u'0') & 0xFFFFFF) | (line.colour & 0xFF000000);
        } else if (code == u'F') {
          // The rest of the line is dropped, but the colour reached so far still passes to a
          // continuation line.
          ended = true;
        } else if (code == u'G') {
          QueueGrid();
          ended = true;
        } else if (code == u't') {
          IMySymbol* blank = font->GetSymbol(u' ');
          const float bw = font->GetCharWidth(u' ');
          textOut_->AddSymbol(colour, blank, x, y, line.style, line.shadow);
          textOut_->AddSymbol(colour, blank, x + bw, y, line.style, line.shadow);
          x += 2 * bw;
        }
        continue;
      }
      if (c == u' ') {
        // A blank has no points: it only moves the pen.
        x += line.extra + font->GetCharWidth(c);
        continue;
      }
      textOut_->AddSymbol(colour, font->GetSymbol(c), x, y, line.style, line.shadow);
      x += font->GetCharWidth(c);
    }
  }
  textOut_->EndFrame();
  dirty_ = false;
}

void TTextLayer::Flush() {
  // When nothing was queued since the last build, the records from that build are drawn again.
  if (dirty_) BuildItems();
  textOut_->Render();
}

void TTextLayer::Clear() {
  // Only the count goes back to zero; the line slots stay for the next frame to reuse.
  count_ = 0;
  textOut_->Clear();
}
