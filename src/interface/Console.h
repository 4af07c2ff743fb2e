#pragma once
// The engine's message console and the interpreter of console files: lines that set the
// declared variables ("sp", "ie", "ini") and run a few commands.
#include <string>
#include <vector>

class TConsole {
 public:
  static constexpr int kMaxLines = 10000;
  // Messages are cut to the console screen's width at its font size.
  static constexpr float kWrapWidth = 983.0f;
  static constexpr float kFontSize = 11.0f;

  // Wraps the message and appends its lines, handing each to the scripts'
  // iConsole.AddLine; dropped while the frame's text layer (made with the desktop, after
  // the start-up console files) does not exist to show it.
  void AddLine(const std::string& message);
  void Clear();
  // Runs a console file; the name is relative to the program folder.
  void ExecFile(const std::string& name);
  void ExecLine(const std::string& text);
  void Tick(float elapsedMs);
  void Init() {}

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void ExecVariableLine(const std::string& line);
  void ListVariables(const std::string& line);

  std::vector<std::string> lines_;
  float scrollTimer_ = 0;
  std::vector<std::u16string> wrapped_;
  // The scroll functions the scripts were found to lack, so the tick stops calling them.
  static constexpr int kMoveCount = 4;
  bool moveMissing_[kMoveCount] = {};
};

TConsole& Console();
