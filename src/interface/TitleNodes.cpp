/*
 * Plays captions through the label's own fade: Show loads the wait and the fade-in time into the
 * ALPHA properties, the end of the fade-in reloads the same two with the stay and the fade-out
 * time, and the end of the fade-out stops the ticks. The showing_ flag ties these steps together.
 * The typing title fills in its text from Tick once a fade-in has ended.
 */
#include "interface/TitleNodes.h"

#include <algorithm>
#include <exception>

#include "core/ClassManager.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"

// ---------------------------------------------------------------- TTitleNode

void TTitleNode::Show() {
  SetProperty("ALPHAPAUSE", std::to_string(activationTime_));
  SetProperty("ALPHATIME", std::to_string(fadeInTime_));
  SetTicked(true);
  // Set before FadeIn, because FadeInComplete goes on to the fade-out only while this is true.
  showing_ = true;
  FadeIn();
  for (int i = ChildCount() - 1; i >= 0; --i) {
    TSimpleNode* child = GetChild(i);
    if (!child) continue;
    if (auto* title = dynamic_cast<TTitleNode*>(child)) {
      title->Show();
    } else {
      InterfaceError("TTitleNode.Show fault: control - " + Name() + ": the child " + child->Name() +
                         " is no title",
                     1);
    }
  }
}

// A fade-in not begun by Show starts no fade-out, since showing_ is false then. The default times
// add up to 0 + 100 + 800 + 100 = 1000 for a whole sequence.
void TTitleNode::FadeInComplete() {
  if (showing_) {
    // The stay is the pause of the fade-out.
    SetProperty("ALPHAPAUSE", std::to_string(showTime_));
    SetProperty("ALPHATIME", std::to_string(fadeOutTime_));
    FadeOut();
  }
  TLabelNode::FadeInComplete();
  SetProperty("OPACITYTYPE", "SELF");
}

void TTitleNode::FadeOutComplete() {
  if (showing_) {
    showing_ = false;
    SetTicked(false);
  }
  TLabelNode::FadeOutComplete();
}

void TTitleNode::ExeMethod(const std::string& name) {
  if (name == "SHOW")
    Show();
  else
    TLabelNode::ExeMethod(name);
}

bool TTitleNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    // A value on which NodeIntValue throws leaves the old time in place, since the assignment is
    // never reached.
    if (keyword == "FADEINTIME") fadeInTime_ = NodeIntValue(value);
    else if (keyword == "FADEOUTTIME") fadeOutTime_ = NodeIntValue(value);
    else if (keyword == "ACTIVATIONTIME") activationTime_ = NodeIntValue(value);
    else if (keyword == "SHOWTIME") showTime_ = NodeIntValue(value);
    else return TLabelNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TTitleNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TTitleNode::GetProperty(const std::string& keyword, std::string& value) {
  // The four times are not read back; the rest is the label's.
  if (keyword == "--") {
    value.clear();
    return true;
  }
  return TLabelNode::GetProperty(keyword, value);
}

// ---------------------------------------------------------------- TTypeNode

size_t TTypeNode::TypedLength(const std::string& text, size_t n) {
  // The count n includes the markup: in "a@red@b", n = 1 gives 1 but n = 2 to 6 all give 6, so
  // typing pauses for the length of the span. An unclosed "@" takes the rest of the text.
  size_t pos = 0;
  while (pos < n && pos < text.size()) {
    if (text[pos] == '@') {
      const size_t close = text.find('@', pos + 1);
      pos = close == std::string::npos ? text.size() : close + 1;
    } else if (text[pos] == '#') {
      pos = std::min(pos + 2, text.size());
    } else {
      ++pos;
    }
  }
  return std::min(pos, text.size());
}

void TTypeNode::Show() {
  TTitleNode::Show();
  typing_ = false;
  shown_ = 0;
  // SetText is used because this class's TEXT property would overwrite fullText_ with the blank.
  SetText(std::string());
}

void TTypeNode::FadeInComplete() {
  typed_.clear();
  SetText(typed_);
  elapsed_ = 0;
  shown_ = 0;
  typing_ = true;
  TTitleNode::FadeInComplete();
}

void TTypeNode::Tick(int dt) {
  TTitleNode::Tick(dt);
  if (!typing_) return;
  elapsed_ += dt;
  // At 100 per character, 250 elapsed gives 2 characters; a time of zero or less gives the whole
  // text on the first tick.
  size_t n = typeTime_ > 0 ? size_t(elapsed_ / typeTime_) : fullText_.size();
  n = TypedLength(fullText_, n);
  if (n != shown_) {
    shown_ = n;
    typed_.assign(fullText_, 0, n);
    SetText(typed_);
  }
  if (n >= fullText_.size()) typing_ = false;
}

bool TTypeNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "TEXT") fullText_ = value;
    else if (keyword == "TYPETIME") typeTime_ = NodeIntValue(value);
    else return TTitleNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TTitleNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

void RegisterTitleNodeClasses() {
  TClassRegistration<TTitleNode> title("TTitleNode");
  TClassRegistration<TTypeNode> type("TTypeNode");
}
