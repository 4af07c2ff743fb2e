#pragma once
// The in-flight screen's "CommandPanel": for each order the player gives his followers, a
// label coloured by whether the order is ready and a bar that grows while it cools down.
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_ImageNode.h"
#include "interface/IE_NodeLink.h"
#include "mission/Followers.h"

class TLabelNode;
class TRectNode;

class TCommandPanel : public TImageNode {
 public:
  // The label and the bar of each order, looked up below the panel with report.
  void Upload();
  void Update(int dt);

  int BarMaxWidth() const { return barMaxWidth_; }
  uint32_t TextEnableColor() const { return textEnableColor_; }
  uint32_t TextDisableColor() const { return textDisableColor_; }
  // The bound controls, or nullptr when missing or deleted by a script.
  TLabelNode* Label(int index) const;
  TRectNode* Bar(int index) const;

  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 private:
  int barMaxWidth_ = 0;
  uint32_t barColor_ = 0, textEnableColor_ = 0, textDisableColor_ = 0;
  std::array<TNodeLink, TFollowerCommandList::kCount> labels_, bars_;
};

// The desktop's binding of "CommandPanel" (a missing one is reported by the lookup) and
// its step each frame; a panel a script deleted is none.
void BindCommandPanel(TNodeLink& panel);
void UpdateCommandPanel(const TNodeLink& panel, int dt);
