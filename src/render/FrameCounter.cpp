/*
 * Answers interface queries for the frame counter, passing other ids to the base, and creates the
 * shared counter on first use.
 */
#include "render/FrameCounter.h"

HRESULT RenderFrameCounterClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IRenderFrameCounter) {
    *out = static_cast<IRenderFrameCounter*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

RenderFrameCounterClass& RenderFrameCounter() {
  static RenderFrameCounterClass* counter = new RenderFrameCounterClass;
  return *counter;
}
