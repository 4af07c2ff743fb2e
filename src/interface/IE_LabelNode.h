#pragma once
// The label: a node that shows a text with colour codes and paragraph breaks, laid out in
// lines inside a text rectangle, aligned across and down, drawn through the frame's text
// layer plain, shadowed or outlined.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/IE_ImageNode.h"
#include "platform/d3d/d3dtypes.h"
#include "interface/IE_SmartText.h"

// The label is an image node (plate, frame, picture) with text laid out inside its own
// rectangle.
class TLabelNode : public TImageNode {
 public:
  TLabelNode();
  ~TLabelNode() override;

  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  void SetTextColor(uint32_t colour) { textColour_ = colour; }
  uint32_t TextColor() const { return textColour_; }
  int32_t LineCount() const { return int32_t(lines_.size()); }
  int32_t VisibleLineCount() const { return textHeight_ / (fontSize_ + 2); }
  RECT GetTextRect() const;
  void SetTextLeft(int32_t v) { textLeft_ = v; }
  void SetTextTop(int32_t v) { textTop_ = v; }
  void SetTextWidth(int32_t v);
  void SetTextHeight(int32_t v);
  const std::vector<std::string>& Lines() const { return lines_; }
  int32_t FirstLine() const { return firstLine_; }
  const TSmartText* SmartText() const { return smart_.get(); }

  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;
  void ExeMethod(const std::string& name) override;
  void Draw() override;

 protected:
  // The opacity the text is drawn with, 1 until the opacity node supplies its own.
  virtual float EffectiveOpacity() const { return GetOpacity(); }
  void Layout();
  // Keeps the text as it stands, one line, no "@" spans decoded (typed text that is no
  // span text); the caller draws such a text itself.
  void SetTextLiteral(const std::string& text);

  std::string text_;
  std::unique_ptr<TSmartText> smart_;
  TSmartTextOwner smartOwner_;
  std::vector<std::string> lines_;
  int32_t firstLine_ = 0;
  int32_t align_ = 0;      // LEFT, RIGHT, CENTER, WIDTH
  int32_t vertAlign_ = 0;  // TOP, CENTER, BOTTOM
  int32_t textLeft_ = 0, textTop_ = 0, textWidth_ = 0, textHeight_ = 0;
  int32_t fontSize_ = 12;
  uint32_t textColour_ = 0, normalTextColour_ = 0;
  uint32_t toggleOnColour_ = 0, toggleOffColour_ = 0;
  bool wrap_ = false;
  int32_t style_ = 1;  // NORMAL, SHADOW, OUTLINE
  uint32_t shadowColour_ = 0x99000000;
};
