#pragma once
// The one-line text field (a label with a caret, driven by keys, that hands its text to
// Lua on Enter or Escape), the button scripts build ordinary controls from, and a
// debugging marker built on it.
#include <functional>
#include <string>

#include "interface/IE_LabelNode.h"

class TEditNode : public TLabelNode {
 public:
  // The field holds at most this many characters, the caret included.
  static constexpr size_t kMaxLength = 20;

  void SetEditMode(bool on);
  bool EditMode() const { return editMode_; }
  // -1 removes the caret.
  void SetCaret(int position);
  int Caret() const { return caret_; }
  void Enter();
  void Escape();
  // True while the text is shown as typed (it holds what no label text may hold).
  bool Literal() const { return literal_; }

  // Optional notifications for code that owns the field.
  std::function<void(TEditNode*)> onEnterNotify;
  std::function<void(TEditNode*)> onEscapeNotify;

  bool KeyDown(int key) override;
  void ExeMethod(const std::string& name) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;
  void Draw() override;

 private:
  // Sets the label text: as a label text when it is one, else as it stands.
  void ShowText(const std::string& text);
  std::string TextWithoutCaret() const;
  void Hand(const std::string& script, const std::function<void(TEditNode*)>& notify);

  bool editMode_ = false;
  int caret_ = -1;
  bool literal_ = false;
  std::string onEnter_, onEsc_;
};

// The control scripts build by default: an edit node under the name buttons go by.
class TMegaButton : public TEditNode {};

// A marker that follows the first bullet on screen and shows its two angles.
class TTestPoint : public TMegaButton {
 public:
  TTestPoint();
  void Tick(int dt) override;
};
