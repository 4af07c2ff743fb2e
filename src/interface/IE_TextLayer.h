#pragma once
// The interface's per-frame text batcher: nodes queue lines of text at positions of the
// 1024 x 768 virtual screen with colour, size, style and colour codes; at the frame's end
// the lines become glyphs of the text output and are drawn. It also measures and wraps
// text. Text arrives as 8-bit Windows-1251 with "@" spans of UTF-16 code units.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d/d3dtypes.h"

class FontClass;
class TextOutGDIClass;

struct TALine {
  int32_t x = 0, y = 0;
  std::u16string text;
  float size = 0;
  uint32_t colour = 0;
  int32_t continuation = 0;  // 1: the colour of the line before carries on
  float extra = 0;           // added at each blank (justified text)
  const std::string* fontName = nullptr;
  int32_t style = 0;
  uint32_t shadow = 0;
  bool literal = false;  // every character is drawn; "#" starts no control code
};

struct TIdiom {
  std::u16string text;
  float width = 0;
  int32_t breakFlag = 0;
};

class TTextLayer {
 public:
  explicit TTextLayer(int32_t kind = 1);
  ~TTextLayer();
  TTextLayer(const TTextLayer&) = delete;
  TTextLayer& operator=(const TTextLayer&) = delete;

  void AddLine(int32_t x, int32_t y, float extra, int32_t continuation, const std::string& text);
  void AddLineW(int32_t x, int32_t y, float extra, int32_t continuation, std::u16string_view text);
  // A line drawn as it stands, "#" and all (typed text that is no control text).
  void AddLiteralLineW(int32_t x, int32_t y, std::u16string_view text);
  // The width of such a line in virtual pixels at the current font.
  float LiteralWidth(std::u16string_view text);
  // Wraps the text into the rectangle's width and queues its lines; the height used.
  int32_t AddText(const RECT& rect, const std::string& text, int32_t continuation, int32_t alignment);
  int32_t AddTextW(const RECT& rect, std::u16string_view text, int32_t continuation, int32_t alignment);
  // Width in virtual pixels at that size; codes are not measured.
  float GetLineWidth(const std::string& text, float size);
  float GetLineWidthW(std::u16string_view text, float size);
  // Cuts the text into pieces each as wide as `max` or just more (pieces break inside words).
  void WrapText(const std::string& text, float max, std::vector<std::u16string>& list);
  void SetFont(uint32_t colour, float size);
  void SetShadowColor(uint32_t colour) { shadow_ = colour; }
  void SetStyle(int32_t style) { style_ = style; }
  void Flush();
  void Clear();

  int32_t Size() const { return size_; }
  uint32_t Colour() const { return colour_; }
  int32_t Style() const { return style_; }
  size_t LineCount() const { return count_; }
  const TALine& Line(size_t i) const { return lines_[i]; }
  TextOutGDIClass* TextOut() const { return textOut_; }
  // The 8-bit text as UTF-16 with its "@" spans decoded, in a buffer of the layer's.
  const std::u16string& Decode(const std::string& text);

 private:
  float Width(std::u16string_view text);
  void EmitLine(const RECT& rect, int32_t y, int32_t continuation, int32_t alignment);
  void BuildItems();
  void QueueGrid();

  std::vector<TALine> lines_;
  size_t count_ = 0;
  TextOutGDIClass* textOut_ = nullptr;
  FontClass* currentFont_ = nullptr;
  bool dirty_ = false;
  int32_t kind_;
  int32_t size_ = 11;
  std::string fontName_ = "Verdana";
  uint32_t colour_ = 0xFFFFFFFF;
  int32_t style_ = 0;
  uint32_t shadow_ = 0;
  // Reused between calls, so that a steady screen allocates nothing.
  std::u16string decoded_;
  std::vector<TIdiom> words_;
  std::u16string lineText_;
};

// The one text layer; the desktop makes it.
extern TTextLayer* TextLayer;
