/*
 * Shows for each follower command whether it can be given now, through the colour of its label and
 * the width of its timer bar. BindCommandPanel finds the panel on the desktop and has it bind its
 * labels and bars, after which UpdateCommandPanel refreshes them from the player's follower list.
 * One index joins a command, its label and its bar, so all three follow the order of
 * TFollowerCommandList.
 */
#include "mission/HudCommandPanel.h"

#include <cmath>
#include <exception>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GlobalObjects.h"
#include "interface/DeskTop.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "mission/Player.h"

namespace {
TClassRegistration<TCommandPanel> regCommandPanel("TCommandPanel");

// round(maxWidth / max x cur), kept within the bar (a cool-down that is no number or a
// timer past its end must not give a width no screen has).
int BarWidth(int maxWidth, float cur, float max) {
  // With a full width of 120, a current value of 2.5 and a maximum of 10 the bar is 30 wide. A
  // maximum of 0 gives an infinity or no number, which the next test turns into 0.
  const double w = std::nearbyint(double(maxWidth) / double(max) * double(cur));
  if (!std::isfinite(w)) return 0;
  // A negative full width turns the range round: -50 allows widths from -50 to 0.
  const double lo = maxWidth < 0 ? maxWidth : 0, hi = maxWidth < 0 ? 0 : maxWidth;
  return int(w < lo ? lo : w > hi ? hi : w);
}
}  // namespace

void TCommandPanel::Upload() {
  // The controls are found by name alone: "Command_" and the command's name for the label, the
  // same with "_bar" for the bar.
  for (int i = 0; i < TFollowerCommandList::kCount; ++i) {
    const std::string label = std::string("Command_") + TFollowerCommandList::kNames[i];
    int failed = 0;
    labels_[size_t(i)].Set(ChildByName(label, true, failed));
    bars_[size_t(i)].Set(ChildByName(label + "_bar", true, failed));
  }
}

TLabelNode* TCommandPanel::Label(int index) const {
  return index >= 0 && index < TFollowerCommandList::kCount ? labels_[size_t(index)].As<TLabelNode>() : nullptr;
}

TRectNode* TCommandPanel::Bar(int index) const {
  return index >= 0 && index < TFollowerCommandList::kCount ? bars_[size_t(index)].As<TRectNode>() : nullptr;
}

void TCommandPanel::Update(int) {
  TFollowerList* followers = PlayerObj ? PlayerObj->Followers() : nullptr;
  // Without a player or a follower list the panel keeps its last look.
  if (!followers) return;
  for (int i = 0; i < TFollowerCommandList::kCount; ++i) {
    TFollowerCommand* command = followers->CommandList()->Command(i);
    if (!command) continue;
    TLabelNode* label = Label(i);
    TRectNode* bar = Bar(i);
    if (command->isReady()) {
      if (bar) bar->SetWidth(0);
      if (label) label->SetTextColor(textEnableColor_);
    } else {
      TGameObjectParam* timer = command->Timer();
      if (bar) bar->SetWidth(BarWidth(barMaxWidth_, timer->Cur()->value(), timer->Max()->value()));
      if (label) label->SetTextColor(textDisableColor_);
    }
  }
}

// The label and bar links are not copied here; a copy has to run its own Upload to bind the
// controls below it.
void TCommandPanel::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TCommandPanel>(*this, dest);
  TImageNode::AssignTo(dest);
  d->barMaxWidth_ = barMaxWidth_;
  d->barColor_ = barColor_;
  d->textEnableColor_ = textEnableColor_;
  d->textDisableColor_ = textDisableColor_;
}

bool TCommandPanel::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "BARMAXWIDTH") barMaxWidth_ = NodeIntValue(value);
    else if (keyword == "BARCOLOR") barColor_ = ReadColor(value);
    else if (keyword == "TEXTENABLECOLOR") textEnableColor_ = ReadColor(value);
    else if (keyword == "TEXTDISABLECOLOR") textDisableColor_ = ReadColor(value);
    else return TImageNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    EngineError("TCommandPanel.SetProperty fault: property - " + keyword + ", value - " + value, "m");
    return false;
  }
  return true;
}

void BindCommandPanel(TNodeLink& panel) {
  // Emptied first, so that an early return or a node of another class does not leave an earlier
  // panel bound.
  panel.Set(nullptr);
  if (!DeskTop) return;
  uint8_t flag = 0;
  TSimpleNode* node = DeskTop->GetChild(flag, "CommandPanel", true);
  auto* bound = dynamic_cast<TCommandPanel*>(node);
  if (node && !bound)
    InterfaceError("TDeskTop.Upload fault: CommandPanel is a " + node->ClassName() + ", not a TCommandPanel", 1);
  panel.Set(bound);
  if (bound) bound->Upload();
}

void UpdateCommandPanel(const TNodeLink& panel, int dt) {
  if (auto* bound = panel.As<TCommandPanel>()) bound->Update(dt);
}
