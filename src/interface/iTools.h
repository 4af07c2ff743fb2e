#pragma once
// The interface's toolbox: the desktop command interpreter and the current control, the
// interface error with its tree dump, frames per second and the frame-time cap, the
// version text, and the hand-over of sound-engine errors to the error routine.
#include <cstdint>
#include <string>
#include <vector>

class TiTools {
 public:
  // Counts the frame; with the cap on, a frame longer than "maxlag" is cut to it.
  void FrameTick(float& frameMs);
  // The sound engine's error callback: the line is only logged, never shown or fatal.
  static void OnSoundError(const std::string& text);
  const std::string& GetVersion() const { return version_; }

  // Interprets one desktop command. `outFlag` is 2 when a node lookup failed, else 0.
  void RunScript(const std::vector<std::string>& words, uint8_t& outFlag);
  // Makes the node the current control, sets the Lua global "slf" to its name and runs
  // the text as its event script.
  void RunControlScript(const std::string& controlName, const std::string& text);
  // Level 1 reports the message, level 2 also shuts down; the tree is dumped first.
  void InterfaceError(const std::string& message, int level);
  const std::string& CurrentControl() const { return currentControl_; }
  void RunLuaCommand(const std::string& text);
  bool IsDoubleClick() const;
  uint8_t GetModifierKeys() const;

  bool capOn = true;
  int fps = 0;
  int lostMs = 0;
  int lastLostMs = 0;
  int dumpFilter = 0;  // TDumpFilter

 private:
  std::string version_ = "Unknow";
  std::string currentControl_;
  int frames_ = 0;
  float accumulated_ = 0;
  static constexpr uint32_t kTreeDumpIntervalMs = 1000;
  bool treeDumped_ = false;
  uint32_t lastTreeDump_ = 0;
};

extern TiTools* iTools;

// The interface error through the tools object (or straight to the error routine while
// there is none).
void InterfaceError(const std::string& message, int level);
