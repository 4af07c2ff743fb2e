#pragma once
// The one interface through which the game and its scripts drive all sound. The core
// creates it at start-up (which starts the sound thread), ticks it every frame and stops
// it first at shutdown.
#include <string>

struct PlatformWindow;

class TSoundEngine {
 public:
  using ErrorCallback = void (*)(const std::string& text);

  void SetErrorCallback(ErrorCallback cb) { onError_ = cb; }
  void Init(PlatformWindow* wnd);
  void Tick(int frameMs);
  void StopThread();

  bool Running() const { return running_; }

 private:
  ErrorCallback onError_ = nullptr;
  bool running_ = false;
};

extern TSoundEngine* SoundEngine;
