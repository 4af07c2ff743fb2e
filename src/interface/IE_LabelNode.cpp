/*
 * Lays a text out in lines and draws them over the image node's own picture. SetText decodes the
 * text, hands it to the smart text and calls Layout, which fills lines_; Draw then shows the lines
 * from firstLine_ on, as many as the text height holds. Script properties arrive through
 * SetProperty, which checks the value before storing it, and ExeMethod moves firstLine_ to scroll.
 * Layout and Draw both set up the global TextLayer for this label before using it and do without
 * it when it is null.
 */
#include "interface/IE_LabelNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/StringFiles.h"
#include "interface/IE_Fonts.h"
#include "interface/IE_TextLayer.h"
#include "interface/iTools.h"
#include "platform/win/text.h"

namespace {

void LabelFault(const std::string& node, const std::string& keyword, const std::string& value) {
  InterfaceError("TLabelNode.SetProperty fault: control - " + node + ", property - " + keyword + ", value - " + value,
                 2);
}

// Reads a hexadecimal colour of at most eight digits after an optional "$" or "0x", so the value
// fits 32 bits. On failure out is left untouched. "$FF0000" gives 0x00FF0000, that is, with a zero
// alpha byte.
bool ParseColour(const std::string& text, uint32_t& out) {
  std::string t = text;
  if (!t.empty() && t[0] == '$') t.erase(0, 1);
  else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  if (t.empty() || t.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(t.c_str(), &end, 16);
  if (*end) return false;
  out = uint32_t(v);
  return true;
}

bool ParseInt(const std::string& text, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // For an empty text strtol stops at the terminator, so the test of *end alone would accept it as
  // 0.
  if (text.empty() || *end) return false;
  out = int32_t(v);
  return true;
}

// The position found is the value stored in align_, vertAlign_ or style_, so the order of the
// words in a call is part of their meaning. The words must be upper case, since the value is
// raised before comparing; -1 means no match.
int32_t WordIndex(const std::string& value, std::initializer_list<const char*> words) {
  const std::string upper = plat::Cp1251UpperStr(value);
  int32_t i = 0;
  for (const char* w : words) {
    if (upper == w) return i;
    ++i;
  }
  return -1;
}

}  // namespace

TLabelNode::TLabelNode() = default;
TLabelNode::~TLabelNode() = default;

// The text offsets count from the node's place on the screen: a node at left 100 with textLeft_ 5
// and textWidth_ 50 gives 105..155.
RECT TLabelNode::GetTextRect() const {
  const TNodeRect own = GetScreenRect();
  const int32_t left = own.left, top = own.top;
  return RECT{left + textLeft_, top + textTop_, left + textLeft_ + textWidth_, top + textTop_ + textHeight_};
}

// A new width moves the line breaks, so the lines are built again, which also scrolls back to the
// first one. An unchanged width returns early and keeps the scroll position.
void TLabelNode::SetTextWidth(int32_t v) {
  if (v == textWidth_) return;
  textWidth_ = v;
  Layout();
}

void TLabelNode::SetTextHeight(int32_t v) {
  if (v == textHeight_) return;
  textHeight_ = v;
  Layout();
}

void TLabelNode::SetText(const std::string& text) {
  const std::u16string wide = HexStr2WideString(text);
  if (!smart_) smart_ = std::make_unique<TSmartText>(&smartOwner_);
  // The smart text was given the address of this member, so it is filled before SetText runs.
  // WIDTH (3) is passed on as LEFT (0).
  smartOwner_ = {textColour_, textWidth_, fontSize_, align_ == 3 ? 0 : align_};
  smart_->SetText(wide);
  text_ = plat::Utf16ToCp1251(wide);
  Layout();
}

// Skips both the decoding and Layout, so "#R" stays in the line as written. An empty text gives no
// line at all. A later Layout, for instance after a new text width, splits text_ like any other.
void TLabelNode::SetTextLiteral(const std::string& text) {
  if (!smart_) smart_ = std::make_unique<TSmartText>(&smartOwner_);
  smartOwner_ = {textColour_, textWidth_, fontSize_, align_ == 3 ? 0 : align_};
  text_ = text;
  firstLine_ = 0;
  lines_.clear();
  if (!text_.empty()) lines_.push_back(text_);
}

void TLabelNode::Layout() {
  firstLine_ = 0;
  lines_.clear();
  if (text_.empty()) return;
  if (TextLayer) {
    // Wrapping measures through this layer, so the label's own font and style replace whatever was
    // set before.
    TextLayer->SetFont(textColour_, float(fontSize_));
    TextLayer->SetStyle(style_);
    TextLayer->SetShadowColor(shadowColour_);
  }
  // Greedy wrapping: words are added while the joined line still fits. With a width of 100, a line
  // that would measure 110 with the next word is closed without it, and the word starts the next
  // line.
  auto layOut = [&](const std::string& paragraph) {
    if (!wrap_) {
      lines_.push_back(paragraph);
      return;
    }
    std::string line;
    size_t i = 0;
    while (i < paragraph.size()) {
      size_t end = paragraph.find(' ', i);
      // The space stays with the word before it, so joining the words again gives the paragraph
      // unchanged.
      end = end == std::string::npos ? paragraph.size() : end + 1;
      const std::string word = paragraph.substr(i, end - i);
      i = end;
      // Without a text layer the width counts as 0, so with a text width of 0 or more the
      // paragraph stays on one line.
      const int32_t w = TextLayer ? RoundEven(TextLayer->GetLineWidth(line + word, float(fontSize_))) : 0;
      if (textWidth_ < w) {
        lines_.push_back(line);
        line = word;
      } else {
        line += word;
      }
    }
    lines_.push_back(line);
  };
  size_t from = 0;
  // "#R" or "#r" ends a paragraph. In "one#Rtwo" the mark is at 3: "one" is laid out and from
  // becomes 5, where "two" starts. Two marks in a row give an empty line between them.
  for (size_t i = 0; i + 1 < text_.size(); ++i) {
    if (text_[i] == '#' && (text_[i + 1] == 'R' || text_[i + 1] == 'r')) {
      layOut(text_.substr(from, i - from));
      from = i + 2;
      ++i;
    }
  }
  layOut(text_.substr(from));
}

void TLabelNode::Draw() {
  TImageNode::Draw();
  if (text_.empty() || !TextLayer) return;
  const uint32_t alpha = uint32_t(std::nearbyint(double(textColour_ >> 24) * EffectiveOpacity()));
  // The cap at 255 keeps an opacity above 1 from pushing the alpha out of its byte. The faded
  // colour is local, so textColour_ keeps its full alpha for the next frame: alpha 128 at opacity
  // 0.5 draws with 64.
  const uint32_t colour = (textColour_ & 0xFFFFFF) | (std::min<uint32_t>(alpha, 255) << 24);
  TextLayer->SetFont(colour, float(fontSize_));
  TextLayer->SetStyle(style_);
  TextLayer->SetShadowColor(shadowColour_);
  RECT r = GetTextRect();
  const int32_t n = LineCount();
  const int32_t step = fontSize_ + 2;
  if (vertAlign_ == 1) {
    // Three lines of font size 12 take 3 * 14 = 42; in a height of 100 that leaves 58, so the top
    // moves down by 29 and the bottom up by 29.
    const int32_t d = (r.bottom - r.top) - n * step;
    r.top += d / 2;
    r.bottom -= d / 2;
  } else if (vertAlign_ == 2) {
    r.top = r.bottom - n * step;
  }
  const int32_t visible = VisibleLineCount();
  for (int32_t i = firstLine_, shown = 0; i < n && shown < visible; ++i, ++shown) {
    TextLayer->AddText(r, lines_[size_t(i)], 0, align_);
    // The whole rectangle moves down a line at a time, so its height stays the same for each
    // AddText.
    r.top += step;
    r.bottom += step;
  }
}

void TLabelNode::ExeMethod(const std::string& name) {
  if (name == "SCROLLUP") {
    if (firstLine_ > 0) --firstLine_;
  } else if (name == "SCROLLDOWN") {
    // Stops with the last line on top. With no lines the limit is -1, so firstLine_ stays 0.
    if (firstLine_ < LineCount() - 1) ++firstLine_;
  } else {
    TImageNode::ExeMethod(name);
  }
}

// Keywords are compared in upper case. A value that does not parse is reported and returns false
// before a field is changed; keywords the label does not know go to the image node.
bool TLabelNode::SetProperty(const std::string& keyword, const std::string& value) {
  int32_t n = 0;
  uint32_t c = 0;
  if (keyword == "TEXT") {
    SetText(value);
  } else if (keyword == "TEXTCOLOR" || keyword == "TOGGLEONTEXTCOLOR" || keyword == "TOGGLEOFFTEXTCOLOR" ||
             keyword == "SHADOWCOLOR") {
    if (!ParseColour(value, c)) {
      LabelFault(Name(), keyword, value);
      return false;
    }
    // The current and the normal colour change together here, while the toggle colours are just
    // stored.
    if (keyword == "TEXTCOLOR") textColour_ = normalTextColour_ = c;
    else if (keyword == "TOGGLEONTEXTCOLOR") toggleOnColour_ = c;
    else if (keyword == "TOGGLEOFFTEXTCOLOR") toggleOffColour_ = c;
    else shadowColour_ = c;
  } else if (keyword == "TEXTALPHA") {
    if (!ParseInt(value, n)) {
      LabelFault(Name(), keyword, value);
      return false;
    }
    // Percent to a byte: 20 gives 51 and 100 gives 255. Numbers outside 0..100 are clamped, not
    // reported, and the colour's lower 24 bits are kept.
    const uint32_t a = uint32_t(std::nearbyint(std::clamp(n, 0, 100) * 2.55)) << 24;
    textColour_ = (textColour_ & 0xFFFFFF) | a;
    normalTextColour_ = (normalTextColour_ & 0xFFFFFF) | a;
  } else if (keyword == "TEXTALIGN" || keyword == "TEXTVERTALIGN" || keyword == "TEXTSTYLE") {
    const int32_t i = keyword == "TEXTALIGN"       ? WordIndex(value, {"LEFT", "RIGHT", "CENTER", "WIDTH"})
                      : keyword == "TEXTVERTALIGN" ? WordIndex(value, {"TOP", "CENTER", "BOTTOM"})
                                                   : WordIndex(value, {"NORMAL", "SHADOW", "OUTLINE"});
    if (i < 0) {
      LabelFault(Name(), keyword, value);
      return false;
    }
    (keyword == "TEXTALIGN" ? align_ : keyword == "TEXTVERTALIGN" ? vertAlign_ : style_) = i;
  } else if (keyword == "FONTSIZE" || keyword == "TEXTLEFT" || keyword == "TEXTTOP" || keyword == "TEXTWIDTH" ||
             keyword == "TEXTHEIGHT") {
    if (!ParseInt(value, n)) {
      LabelFault(Name(), keyword, value);
      return false;
    }
    // Width and height go through setters that lay the text out again; the other values are stored
    // and leave lines_ as it is until the next Layout.
    if (keyword == "FONTSIZE") fontSize_ = n;
    else if (keyword == "TEXTLEFT") textLeft_ = n;
    else if (keyword == "TEXTTOP") textTop_ = n;
    else if (keyword == "TEXTWIDTH") SetTextWidth(n);
    else SetTextHeight(n);
  } else if (keyword == "TEXTWRAP") {
    wrap_ = value == "1";
  } else {
    return TImageNode::SetProperty(keyword, value);
  }
  return true;
}

bool TLabelNode::GetProperty(const std::string& keyword, std::string& value) {
  static const char* const kOwn[] = {"TEXT",      "TOGGLEONTEXTCOLOR", "TOGGLEOFFTEXTCOLOR", "TEXTCOLOR",
                                     "TEXTALPHA", "TEXTALIGN",         "TEXTVERTALIGN",      "FONTSIZE",
                                     "TEXTLEFT",  "TEXTTOP",           "TEXTWIDTH",          "TEXTHEIGHT",
                                     "TEXTWRAP",  "TEXTSTYLE",         "SHADOWCOLOR"};
  for (const char* k : kOwn)
    if (keyword == k) {
      // The label's own keywords are answered with "--" in place of the value, and true keeps the
      // request from reaching the image node.
      value = "--";
      return true;
    }
  return TImageNode::GetProperty(keyword, value);
}

void TLabelNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TLabelNode>(*this, dest);
  TImageNode::AssignTo(dest);
  d->align_ = align_;
  d->vertAlign_ = vertAlign_;
  d->textTop_ = textTop_;
  d->textLeft_ = textLeft_;
  d->textWidth_ = textWidth_;
  d->textHeight_ = textHeight_;
  d->fontSize_ = fontSize_;
  d->textColour_ = textColour_;
  d->normalTextColour_ = normalTextColour_;
  d->wrap_ = wrap_;
  d->toggleOnColour_ = toggleOnColour_;
  d->toggleOffColour_ = toggleOffColour_;
  d->style_ = style_;
  d->shadowColour_ = shadowColour_;
  // Comes last because it lays out with the width, font size and wrapping copied above. The copy
  // starts at its first line, whatever the source is scrolled to.
  d->SetText(text_);
}
