#pragma once
// Captions with a timed sequence: wait, fade in, stay, fade out, hide. The type node also
// types its text out letter by letter while it stays.
#include <string>

#include "interface/IE_LabelNode.h"

class TTitleNode : public TLabelNode {
 public:
  // Starts the sequence on this node and then on every child, last to first; a child
  // that is no title is reported and passed by.
  virtual void Show();

  void FadeInComplete() override;
  void FadeOutComplete() override;
  void ExeMethod(const std::string& name) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

  bool Showing() const { return showing_; }
  int FadeInTime() const { return fadeInTime_; }
  int FadeOutTime() const { return fadeOutTime_; }
  int ActivationTime() const { return activationTime_; }
  int ShowTime() const { return showTime_; }

 private:
  int fadeInTime_ = 100;
  int fadeOutTime_ = 100;
  int activationTime_ = 0;
  int showTime_ = 800;
  bool showing_ = false;
};

class TTypeNode : public TTitleNode {
 public:
  void Show() override;
  void FadeInComplete() override;
  void Tick(int dt) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

  const std::string& FullText() const { return fullText_; }
  bool Typing() const { return typing_; }

  // How much of `text` shows when `n` characters are typed: n, moved on to the end of an
  // "@" span or a "#" code the cut would split.
  static size_t TypedLength(const std::string& text, size_t n);

 private:
  std::string fullText_;
  std::string typed_;  // the shown part, kept so a steady tick allocates nothing
  int typeTime_ = 100;
  bool typing_ = false;
  int elapsed_ = 0;
  size_t shown_ = 0;
};

// Enters the two classes in the class registry.
void RegisterTitleNodeClasses();
