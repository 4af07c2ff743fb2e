#pragma once
// The interface's toolbox: frames per second and the frame-time cap, the version text,
// and the hand-over of sound-engine errors to the error routine.
#include <string>

class TiTools {
 public:
  // Counts the frame; with the cap on, a frame longer than "maxlag" is cut to it.
  void FrameTick(float& frameMs);
  // The sound engine's error callback: the line is only logged, never shown or fatal.
  static void OnSoundError(const std::string& text);
  const std::string& GetVersion() const { return version_; }

  bool capOn = true;
  int fps = 0;
  int lostMs = 0;
  int lastLostMs = 0;

 private:
  std::string version_ = "Unknow";
  int frames_ = 0;
  float accumulated_ = 0;
};

extern TiTools* iTools;
