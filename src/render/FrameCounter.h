#pragma once
// Counts the rendered frames.
#include <cstdint>

class RenderFrameCounterClass {
 public:
  void Next() { ++frame_; }
  uint32_t Frame() const { return frame_; }

 private:
  uint32_t frame_ = 0;
};

RenderFrameCounterClass& RenderFrameCounter();
