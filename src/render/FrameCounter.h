#pragma once
// The number of the frame being rendered, by which render units recognise work already
// done in the current frame.
#include <cstdint>

#include "core/EngineObject.h"

// {9F3F3E8A-DA1F-4D6C-B428-1C5AC23B2B43}
constexpr GUID IID_IRenderFrameCounter = {0x9F3F3E8A, 0xDA1F, 0x4D6C, {0xB4, 0x28, 0x1C, 0x5A, 0xC2, 0x3B, 0x2B, 0x43}};

class IRenderFrameCounter : public virtual IEngineObject {
 public:
  virtual uint64_t GetFrame() = 0;
  virtual void NextFrame() = 0;

 protected:
  ~IRenderFrameCounter() = default;
};

class RenderFrameCounterClass : public TEngineObject, public IRenderFrameCounter {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  uint64_t GetFrame() override { return frame_; }
  void NextFrame() override { ++frame_; }
  // The core's frame counts one frame.
  void Next() { NextFrame(); }
  // Tests only.
  void SetFrame(uint64_t frame) { frame_ = frame; }

 private:
  uint64_t frame_ = 0;
};

// The one counter, made at program start and kept to its end.
RenderFrameCounterClass& RenderFrameCounter();
