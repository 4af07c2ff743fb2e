#include "scene/MorphedAnimatedObj.h"

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/FrameCounter.h"
#include "render/RE_D3DRoutine.h"
#include "render/VideoRenderer.h"
#include "scene/EngineClass.h"

namespace {
constexpr uint64_t kOpaquePassBit = 1ull << 19;
constexpr uint64_t kMorphBit37 = 1ull << 37;
}  // namespace

void TMorphedAnimatedObjClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("MorphedAnimatedObj");
  SetFlags(kOpaquePassBit | kMorphBit37 | BRU_MORPH);
  state_ = 0;
  video_ = nullptr;
  lastDrawnFrame_ = UINT64_MAX;
}

void TMorphedAnimatedObjClass::Load(const std::string& meshName, const std::string& unitName, uint64_t,
                                    bool, const std::string&, const std::string&) {
  SetName(unitName);
  Guarded("TMorphedAnimatedObjClass.Load  AV (1)", "mhl", [&] {
    if (TBaseRenderUnit* parent = Parent()) parent->AddChild(this);
  });
  if (video_) return;
  for (const char* ext : {".avi", ".wmv", ".ogg"}) {
    const std::string file = DataPath + "cinematics/" + meshName + ext;
    if (!plat::FileExists(file)) continue;
    const bool avi = ext[1] == 'a';
    const auto step = [&](const char* guard, auto&& fn) {
      if (avi)
        Guarded(guard, "mhl", fn);
      else
        fn();
    };
    step("TMorphedAnimatedObjClass.Load  AV (2)", [&] { video_ = new VideoRendererClass(d3d, d3dd); });
    step("TMorphedAnimatedObjClass.Load  AV (3)", [&] {
      if (video_) video_->Load(plat::Cp1251ToUtf16(file));
    });
    step("TMorphedAnimatedObjClass.Load  AV (4)", [&] {
      if (video_) video_->Stop();
    });
    return;
  }
  // The morphed model form (animation, parts, lamps, background) is not built yet: the
  // character stays empty rather than failing the view.
  if (FastLogClass* log = EngineLogOrNull())
    log->Add("TMorphedAnimatedObjClass.Load: no clip under cinematics/ for " + meshName +
             "; morphed models are not shown yet");
}

void TMorphedAnimatedObjClass::StartAnimation(float seconds) {
  state_ |= kPlaying;
  time_ = seconds;
}

void TMorphedAnimatedObjClass::SetLoop(bool on) {
  if (on)
    state_ |= kLooping;
  else
    state_ &= ~kLooping;
  if (video_) video_->SetLoop(on);
}

ITeskVideoRenderer* TMorphedAnimatedObjClass::GetVideo() const {
  return video_ ? static_cast<ITeskVideoRenderer*>(video_) : nullptr;
}

void TMorphedAnimatedObjClass::RenderSelf() {
  lastDrawnFrame_ = RenderFrameCounter().GetFrame();
  if (!video_) return;
  D3DVIEWPORT9 rect{};
  if (TEngine) TEngine->Viewports().GetViewportRecordCopy(GetViewportID(), rect);
  video_->SetRect(int32_t(rect.X), int32_t(rect.Y), int32_t(rect.Width), int32_t(rect.Height));
  video_->Render();
}

void TMorphedAnimatedObjClass::SetVisible(bool on) {
  if (video_) {
    video_->SetVisible(on);
    if (on)
      video_->Play();
    else
      video_->Stop();
  }
  TBaseRenderUnit::SetVisible(on);
}

bool TMorphedAnimatedObjClass::DiscardBRU() {
  if (video_) video_->Free();
  video_ = nullptr;
  return TBaseRenderUnit::DiscardBRU();
}

bool TMorphedAnimatedObjClass::IsHiddenInPass(int32_t pass) {
  if (!video_) return TBaseRenderUnit::IsHiddenInPass(pass);
  return pass != BRU_PASS_OPAQUE || _Is(BRU_KILLED);
}
