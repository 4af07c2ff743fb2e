#pragma once
// The run layout a label keeps of its text: runs of one colour (words, blanks, colour
// changes), each measured, placed on lines by the label's width and aligned.
#include <cstdint>
#include <string>
#include <vector>

struct TScreenLine {
  int32_t x = 0;
  int32_t width = 0;
  std::u16string text;
  uint32_t colour = 0;
  int32_t newLine = 0;  // 1: a "#R" came before the run
  int32_t line = 0;
};

// What the layout reads of its label.
struct TSmartTextOwner {
  uint32_t textColour = 0;
  int32_t width = 0;
  int32_t fontSize = 12;
  int32_t align = 0;  // 0 left, 1 right, 2 centre
};

class TSmartText {
 public:
  explicit TSmartText(const TSmartTextOwner* label) : label_(label) {}
  void SetText(const std::u16string& text);
  void Clear() { runs_.clear(); }
  int32_t GetLineCount() const { return runs_.empty() ? 0 : runs_.back().line; }
  const std::vector<TScreenLine>& Runs() const { return runs_; }
  // How many times a text was laid out.
  int32_t Layouts() const { return layouts_; }

 private:
  void Layout();
  void PlaceLine(size_t from, size_t to, int32_t used);

  const TSmartTextOwner* label_;
  std::u16string text_;
  std::vector<TScreenLine> runs_;
  int32_t layouts_ = 0;
};
