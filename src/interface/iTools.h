#pragma once
// The interface's toolbox: the desktop command interpreter and the current control, the
// interface error with its tree dump, frames per second and the frame-time cap, the
// version text, texture statistics of the interface, and the hand-over of sound-engine
// errors to the error routine.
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
  // Takes the file version the build embedded in the program; a program without one
  // leaves the text empty. `embedded` stands in for the program's own in tests.
  void ReadVersion(const char* embedded);
  void ReadVersion();
  // Width of the text at that font size through the frame's text layer, rounded; 0 while
  // there is no text layer.
  int GetLineWidth(const std::string& text, float size) const;
  // Bytes of the distinct textures of the image nodes in the tree (each counted once).
  int64_t CountTextureMemory();
  void RefreshTextureStats() { textureBytes = CountTextureMemory(); }
  // Where the desktop selects the flight cursor and the weapons allow firing.
  bool IsMouseFlight() const { return true; }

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
  // The frame-time cap in ms; the desktop takes it from the "ie" variable "maxlag".
  int maxlag = 1000;
  // Frames of the last whole second. Only here: the "ie" variable "fps" is the switch
  // of the FPS overlay, which scripts and console lines own.
  int fps = 0;
  int lostMs = 0;
  int lastLostMs = 0;
  int dumpFilter = 0;  // TDumpFilter
  int64_t textureBytes = 0;
  int textureCount = 0;
  int textureRepeats = 0;

 private:
  std::string version_ = "Unknow";
  std::vector<const void*> seenTextures_;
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
