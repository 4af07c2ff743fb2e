#pragma once
// What the desktop asks of the in-flight display, which lives above the interface: it is
// installed by the program (or a test) and reached through this one pointer.
class IHudHooks {
 public:
  virtual ~IHudHooks() = default;
  // The in-flight screen has been built: bind its controls again.
  virtual void Upload() = 0;
  // Once a frame, after the tree, only unpaused in game mode or with the interface
  // hidden; `dt` is the frame's whole time, not capped as the tree's is.
  virtual void FrameTick(int dt) = 0;
  // The mouse moved in game mode: the rocket-lock pointer loses its pull this frame.
  virtual void ResetPull() = 0;
};

// None until installed; the desktop then calls it.
extern IHudHooks* HudHooks;
