#pragma once
// The engine's message console and the interpreter of console files: lines that set the
// declared variables ("sp", "ie", "ini") and run a few commands.
#include <string>
#include <vector>

class TConsole {
 public:
  static constexpr int kMaxLines = 10000;

  // Appends the message (dropped while no text layer exists to show it) and hands each
  // line to the scripts' iConsole.AddLine.
  void AddLine(const std::string& message);
  void Clear();
  // Runs a console file; the name is relative to the program folder.
  void ExecFile(const std::string& name);
  void ExecLine(const std::string& text);
  void Tick(float elapsedMs);
  void Init() {}

  // The text layer that shows console lines exists (set by the interface when it makes it).
  void SetOutputReady(bool ready) { outputReady_ = ready; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void ExecVariableLine(const std::string& line);
  void ListVariables(const std::string& line);

  std::vector<std::string> lines_;
  float scrollTimer_ = 0;
  bool outputReady_ = false;
};

TConsole& Console();
