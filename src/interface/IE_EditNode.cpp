/*
 * Runs a one-line text field whose caret is a real "|" character kept inside text_ at index
 * caret_. Key presses and properties edit a copy of that text and pass it to ShowText, which picks
 * between the label's own drawing and a plain literal line; Draw follows that choice through
 * literal_. Whoever moves the bar must bring caret_ into step before calling ShowText. Enter and
 * Escape both end in Hand, which serves a callback and a Lua script. The marker at the end of the
 * code reuses the field to show the angles of a bullet.
 */
#include "interface/IE_EditNode.h"

#include <cmath>

#include "core/FastLog.h"
#include "core/StringFiles.h"
#include "core/ScriptCallbacks.h"
#include "interface/IE_KeyCodes.h"
#include "interface/IE_TextLayer.h"
#include "interface/iTools.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/text.h"
#include "scene/BRUInterfaces.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

bool HexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the "@" spans of the text decode (four hexadecimal digits a unit, the last
// group may be short), as the label's decoder reads them.
bool SpansDecode(const std::string& text) {
  // The flag flips at each "@", and only characters inside a span are tested. "@0041@" passes;
  // "@41@" fails, because the group of four runs on into the closing "@". A single character left
  // at the very end is passed over.
  bool inside = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '@') {
      inside = !inside;
      ++i;
    } else if (inside && i + 1 < text.size()) {
      for (size_t k = i; k < i + 4 && k < text.size(); ++k)
        if (!HexChar(text[k])) return false;
      i += 4;
    } else {
      ++i;
    }
  }
  return true;
}

void EditFault(const std::string& node, const std::string& keyword, const std::string& value) {
  InterfaceError("TEditNode.SetProperty fault: control - " + node + ", property - " + keyword + ", value - " + value, 2);
}

}  // namespace

std::string TEditNode::TextWithoutCaret() const {
  std::string t = text_;
  // The bar is taken out only where caret_ points, so a "|" elsewhere in the text stays.
  if (caret_ >= 0 && size_t(caret_) < t.size() && t[size_t(caret_)] == '|') t.erase(size_t(caret_), 1);
  return t;
}

void TEditNode::ShowText(const std::string& text) {
  // The test below looks at the text without its caret, so "12#|" still counts as ending in "#".
  // This reads caret_, which must already fit the text passed in.
  std::string bare = text;
  if (caret_ >= 0 && size_t(caret_) < bare.size() && bare[size_t(caret_)] == '|') bare.erase(size_t(caret_), 1);
  // Typed text may hold what a label text may not: an "@", which the label would take
  // for a span mark (and a broken span stops the program), or a "#" at the end that
  // would start a control code with nothing after it. Such a field shows its text as
  // typed.
  const bool literal = text.find('@') != std::string::npos || (!bare.empty() && bare.back() == '#');
  if (!literal) {
    literal_ = false;
    SetText(text);
    return;
  }
  // The flag is shared by all fields: at most one such text is logged in a run.
  static bool logged = false;
  if (!logged) {
    logged = true;
    if (FastLogClass* log = EngineLogOrNull())
      log->Add("TEditNode: the text of " + Name() + " is shown as typed, its @ spans or # codes are no label text: " +
               text);
  }
  literal_ = true;
  SetTextLiteral(text);
}

void TEditNode::SetCaret(int position) {
  if (position == caret_) return;
  // Positions count characters without the bar, so the old bar goes out before the clamp. With
  // "ab|c" and position 9, the bare "abc" limits it to 3 and the result is "abc|".
  std::string t = text_;
  if (caret_ >= 0 && size_t(caret_) < t.size() && t[size_t(caret_)] == '|') t.erase(size_t(caret_), 1);
  // Only -1 means no caret; other negative positions become 0.
  if (position != -1) {
    position = std::clamp(position, 0, int(t.size()));
    t.insert(size_t(position), 1, '|');
  }
  caret_ = position;
  ShowText(t);
}

void TEditNode::SetEditMode(bool on) {
  if (on == editMode_) return;
  editMode_ = on;
  if (on) {
    SetCaret(int(text_.size()));
  } else {
    SetCaret(-1);
  }
}

void TEditNode::Hand(const std::string& script, const std::function<void(TEditNode*)>& notify) {
  // The callback runs first, so a change it makes to the text reaches the script.
  if (notify) notify(this);
  if (script.empty()) return;
  // The text goes to the scripts as a string value, never as Lua source.
  SetScriptGlobal("EditText", TextWithoutCaret());
  RunScript(script);
}

void TEditNode::Enter() { Hand(onEnter_, onEnterNotify); }
void TEditNode::Escape() { Hand(onEsc_, onEscapeNotify); }

bool TEditNode::KeyDown(int key) {
  // The label sees the key first, and outside edit mode its answer is the result. In edit mode the
  // key counts as taken even if it changes nothing.
  const bool hot = TLabelNode::KeyDown(key);
  if (!editMode_) return hot;
  // The bar is counted here while editing, so its last possible index is len - 1.
  const int len = int(text_.size());
  switch (key) {
    case 1: Escape(); break;
    case 14:
      if (caret_ > 0) {
        // Stepping left first puts the unwanted character right behind the bar: "abc|" becomes
        // "ab|c", and erasing index 3 leaves "ab|".
        SetCaret(caret_ - 1);
        std::string t = text_;
        t.erase(size_t(caret_) + 1, 1);
        ShowText(t);
      }
      break;
    case 28:
    case 156: Enter(); break;
    case 199: SetCaret(0); break;
    case 203:
      if (caret_ > 0) SetCaret(caret_ - 1);
      break;
    case 205:
      if (caret_ < len - 1) SetCaret(caret_ + 1);
      break;
    case 207: SetCaret(len - 1); break;
    case 211:
      // With the bar at len - 1 nothing follows it. In "a|bc" the caret is 1, so index 2 goes and
      // "a|c" remains.
      if (caret_ >= 0 && caret_ < len - 1) {
        std::string t = text_;
        t.erase(size_t(caret_) + 1, 1);
        ShowText(t);
      }
      break;
    default:
      // The bar fills one place, so typing stops at 19 characters. The limit binds typing only,
      // not a text set as a property.
      if (text_.size() < kMaxLength) {
        const bool shift = iTools && (iTools->GetModifierKeys() & kModAnyShift);
        if (const char c = KeyCodeToChar(key, shift)) {
          std::string t = text_;
          const size_t at = caret_ >= 0 ? size_t(caret_) : t.size();
          t.insert(at, 1, c);
          // The new character takes the bar's index and pushes the bar right, so caret_ moves
          // before ShowText looks for it: "a|" and a typed "b" give "ab|" with caret 2.
          if (caret_ >= 0) ++caret_;
          ShowText(t);
        }
      }
      break;
  }
  return true;
}

void TEditNode::ExeMethod(const std::string& name) {
  if (name == "ENTER") Enter();
  else TLabelNode::ExeMethod(name);
}

void TEditNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TEditNode>(*this, dest);
  TLabelNode::AssignTo(dest);
  // The label copied the text with its caret: the copy takes the caret where it is.
  d->editMode_ = editMode_;
  d->caret_ = caret_;
  d->onEnter_ = onEnter_;
  d->onEsc_ = onEsc_;
  // Must follow the copy of caret_, since ShowText uses the target's own caret to find the bar.
  if (literal_) d->ShowText(text_);
}

bool TEditNode::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "EDIT") {
    if (value != "0" && value != "1") {
      EditFault(Name(), keyword, value);
      return false;
    }
    SetEditMode(value == "1");
  } else if (keyword == "ONENTER") {
    onEnter_ = value;
  } else if (keyword == "ONESC") {
    onEsc_ = value;
  } else if (keyword == "TEXT" && editMode_) {
    // A new text of a field being edited takes the caret at its end; its spans are
    // decoded as a label's are.
    caret_ = -1;
    // The old caret had to be forgotten first: a "|" of the new text at that index would be
    // dropped, and SetCaret would return early if the new length equalled it.
    ShowText(SpansDecode(value) ? plat::Utf16ToCp1251(HexStr2WideString(value)) : value);
    SetCaret(int(text_.size()));
  } else {
    return TLabelNode::SetProperty(keyword, value);
  }
  return true;
}

bool TEditNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "EDIT" || keyword == "ONENTER" || keyword == "ONESC") {
    value = "--";
    return true;
  }
  return TLabelNode::GetProperty(keyword, value);
}

void TEditNode::Draw() {
  if (!literal_) {
    TLabelNode::Draw();
    return;
  }
  TImageNode::Draw();
  if (text_.empty() || !TextLayer || VisibleLineCount() < 1) return;
  // The text's alpha is scaled by the node's opacity: 200 at 0.5 gives 100. The cap at 255 below
  // keeps it within the top byte of the colour.
  const uint32_t alpha = uint32_t(std::nearbyint(double(textColour_ >> 24) * EffectiveOpacity()));
  TextLayer->SetFont((textColour_ & 0xFFFFFF) | (std::min<uint32_t>(alpha, 255) << 24), float(fontSize_));
  TextLayer->SetStyle(style_);
  TextLayer->SetShadowColor(shadowColour_);
  const RECT r = GetTextRect();
  const std::u16string wide = plat::Cp1251ToUtf16(text_);
  const int32_t w = int32_t(std::lround(TextLayer->LiteralWidth(wide)));
  int32_t x = r.left, y = r.top;
  // The codes differ by axis: in align_ 1 is right and 2 is centred, in vertAlign_ 1 is centred
  // and 2 is bottom. Other values keep the left or top edge.
  if (align_ == 1) x = r.right - w;
  else if (align_ == 2) x = r.left + (r.right - r.left - w) / 2;
  // A line counts as the font size plus 2: size 12 in a box 34 high starts (34 - 14) / 2 = 10
  // below its top.
  const int32_t step = fontSize_ + 2;
  if (vertAlign_ == 1) y += ((r.bottom - r.top) - step) / 2;
  else if (vertAlign_ == 2) y = r.bottom - step;
  TextLayer->AddLiteralLineW(x, y, wide);
}

// ---------------------------------------------------------------- TTestPoint

TTestPoint::TTestPoint() {
  SetTicked(true);
  SetVisible(true);
  SetWidth(10);
  SetHeight(10);
  SetPropertyText("COLOR", "9FFF0000");
  SetPropertyText("FRAMECOLOR", "FFFFFFFF");
}

void TTestPoint::Tick(int dt) {
  TMegaButton::Tick(dt);
  double angleA = 0, angleB = 0;
  bool found = false;
  // The scene's top-level units: a debugging aid that looks at the shots in flight.
  if (TEngine) {
    for (int32_t i = 0; i < TEngine->ChildCount() && !found; ++i) {
      TBaseRenderUnit* unit = nullptr;
      if (!TEngine->GetChild(i, unit) || !unit || unit->GetName().rfind("bullet_", 0) != 0) continue;
      D3DXVECTOR4 clip{};
      // A unit without a usable projection is passed over and the search goes on; the test of w
      // also guards the divisions below.
      if (!unit->ProjectToScreen(clip) || clip.w == 0) continue;
      const double a = clip.x / clip.w, b = clip.y / clip.w;
      angleA = std::atan(a);
      angleB = std::atan(b);
      // With a = 0.5 and b = 0 the marker centres on (362, 384), and the first angle is atan(0.5),
      // about 27 degrees.
      CenterAt(int(std::lround(512 - 300 * a)), int(std::lround(384 - 300 * b)));
      if (TextLayer) {
        TextLayer->SetFont(0xFFFFFFFF, 20);
        TextLayer->AddLine(100, 100, 0, 0, std::to_string(angleA * 180 / M_PI));
        TextLayer->AddLine(100, 120, 0, 0, std::to_string(angleB * 180 / M_PI));
      }
      found = true;
    }
  }
  // Without a bullet the marker is parked at negative coordinates and both angles read 0.
  if (!found) CenterAt(-500, -300);
  fontSize_ = 12;
  textTop_ = 30;
  textLeft_ = 20;
  SetTextWidth(100);
  SetTextHeight(100);
  textColour_ = 0xFFFFFFFF;
  // 57.3 is about 180 / pi, so the label shows whole degrees.
  SetText(std::to_string(std::lround(angleA * 57.3)) + "   " + std::to_string(std::lround(angleB * 57.3)));
}
