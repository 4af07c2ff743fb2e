/*
 * Splits a label's text into coloured runs and lays them out in lines. Layout first cuts the text
 * at spaces and "#" codes and measures the pieces, then breaks lines where a run asks for it or
 * the label's width is exceeded; PlaceLine aligns each finished line.
 */
#include "interface/IE_SmartText.h"

#include <cmath>

#include "interface/IE_SysColors.h"
#include "interface/IE_TextLayer.h"

void TSmartText::SetText(const std::u16string& text) {
  if (text == text_) return;
  text_ = text;
  if (!text_.empty()) Layout();
}

void TSmartText::Layout() {
  ++layouts_;
  runs_.clear();
  uint32_t colour = label_->textColour;
  int32_t pendingNewLine = 0;
  std::u16string run;
  auto close = [&] {
    if (run.empty()) return;
    TScreenLine r;
    r.text = run;
    r.colour = colour;
    r.width = TextLayer ? int32_t(std::trunc(TextLayer->GetLineWidthW(run, float(label_->fontSize)))) : 0;
    r.newLine = pendingNewLine;
    pendingNewLine = 0;
    runs_.push_back(std::move(r));
    run.clear();
  };
  for (size_t i = 0; i < text_.size(); ++i) {
    const char16_t c = text_[i];
    // The character after "#" is always swallowed, known or not, and a lone "#" at the end is
    // dropped. "ab#1cd" gives the runs "ab" and "cd", the second in system colour 1.
    if (c == u'#') {
      close();
      if (i + 1 >= text_.size()) break;
      const char16_t code = text_[++i];
      if (code == u'0') colour = label_->textColour;
      else if (code >= u'1' && code <= u'9') colour = SysColorTable().GetColor(code - u'0');
      else if (code == u'R') pendingNewLine = 1;
      continue;
    }
    if (c == u' ') {
      close();
      run = u" ";
      close();
      continue;
    }
    run += c;
  }
  close();

  int32_t line = 0, used = 0;
  size_t start = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    TScreenLine& r = runs_[i];
    if (r.newLine) {
      PlaceLine(start, i, used);
      start = i;
      ++line;
      used = 0;
    }
    r.line = line;
    used += r.width;
    // As laid down: a run that overflows the line moves to a new one, even when it
    // starts the line (which then stays empty).
    if (used > label_->width) {
      PlaceLine(start, i, used - r.width);
      start = i;
      ++line;
      r.line = line;
      used = r.width;
    }
  }
  PlaceLine(start, runs_.size(), used);
}

void TSmartText::PlaceLine(size_t from, size_t to, int32_t used) {
  int32_t x = 0;
  // For width 100 and used 70, align 1 starts at 30 and align 2 at 15.
  if (label_->align == 1) x = label_->width - used;
  else if (label_->align == 2) x = (label_->width - used) / 2;
  for (size_t i = from; i < to; ++i) {
    runs_[i].x = x;
    x += runs_[i].width;
  }
}
