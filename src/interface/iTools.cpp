#include "interface/iTools.h"

#include "core/EngineError.h"
#include "core/VarList.h"

TiTools* iTools = nullptr;

void TiTools::FrameTick(float& frameMs) {
  ++frames_;
  accumulated_ += frameMs;
  if (accumulated_ > 1000.0f) {
    fps = frames_;
    VarsIe().Put("fps", TVarValue(int32_t(fps)));
    frames_ = 0;
    accumulated_ = 0;
    lastLostMs = lostMs;
    lostMs = 0;
  }
  if (capOn) {
    float maxlag = 1000.0f;
    VarsIe().Get("maxlag").ToFloat(maxlag);
    if (frameMs > maxlag) {
      lostMs += int(frameMs - maxlag);
      frameMs = maxlag;
    }
  }
}

void TiTools::OnSoundError(const std::string& text) { EngineError(text, ""); }
