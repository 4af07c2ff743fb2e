#include "render/FrameCounter.h"

RenderFrameCounterClass& RenderFrameCounter() {
  static RenderFrameCounterClass counter;
  return counter;
}
