#include "scene/SimpleKeyAnimation.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/EngineError.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_ObjManagers.h"
#include "scene/BaseRenderUnit.h"
#include "scene/UpdaterManager.h"

namespace {
// Model tracks count 30 frames a second.
constexpr float kFramesPerSecond = 30.0f;
}  // namespace

SimpleKeyAnimationClass::SimpleKeyAnimationClass(TBaseRenderUnit* carrier, const std::string& name)
    : ClamClass(carrier), unit_(carrier), name_(name) {
  GetUpdaterManager()->AddClient(this);
}

HRESULT SimpleKeyAnimationClass::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IKeyAnimation || iid == IID_ICreateCopy) {
    *out = static_cast<IKeyAnimation*>(this);
    return S_OK;
  }
  if (iid == IID_IUpdatableInterface) {
    *out = static_cast<IUpdatableInterface*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void SimpleKeyAnimationClass::Free() {
  // The updater lists hear of the end through the link AddClient made.
  name_.clear();
  duration_ = 0;
  track_ = nullptr;
  flags_ = 0;
  ClamClass::Free();
}

bool SimpleKeyAnimationClass::SetTrack(const CMAnimationRecord* track) {
  if (!track) return false;
  // The first and last frame are stored as the raw bits of 32-bit reals. A damaged model
  // may hold anything there: a length that is no number of frames refuses the track as a
  // missing one is refused, and the unit goes without animation.
  const float first = std::bit_cast<float>(track->values[0]);
  const float last = std::bit_cast<float>(track->values[1]);
  const double frames = std::trunc(double(last) - double(first));
  if (!std::isfinite(frames) || std::fabs(frames) > double(std::numeric_limits<int32_t>::max())) {
    EngineError("SimpleKeyAnimationClass.SetTrack: track \"" + track->name + "\" of \"" + name_ +
                    "\" has no frame count (first frame " + std::to_string(first) + ", last frame " +
                    std::to_string(last) + ")",
                "l");
    return false;
  }
  track_ = track;
  frameCount_ = int32_t(frames);
  duration_ = float(frameCount_) / kFramesPerSecond;
  return true;
}

void SimpleKeyAnimationClass::Update(float milliseconds) {
  if (RenderPause && RenderPause->IsPaused()) return;
  if (!track_) return;
  time_ = float(double(time_) + double(milliseconds) * 0.001);
  // The loop restarts on the frame that reaches its end, not at the remainder.
  if (time_ >= duration_) time_ = 0;
  // A track shorter than one frame has no length: it shows its first key.
  progress_ = duration_ > 0 ? std::fmin(time_ / duration_, 1.0f) : 0.0f;
  const int32_t keys = track_->keyCount;
  keyIndex_ = keys > 0 ? int32_t(std::trunc(float(keys - 1) * progress_)) : 0;
  if (flags_ & KEYANIM_NODRIVE) return;
  if (!unit_) return;
  D3DMATRIX m;
  // Without a key the carrier keeps its matrix.
  if (GetMatrix(m)) unit_->SetLocalMatrix(m);
}

const CMKeyRecord* SimpleKeyAnimationClass::GetKey() const {
  if (!track_ || keyIndex_ < 0 || keyIndex_ >= track_->keyCount || size_t(keyIndex_) >= track_->keys.size())
    return nullptr;
  return &track_->keys[size_t(keyIndex_)];
}

bool SimpleKeyAnimationClass::GetMatrix(D3DMATRIX& out) {
  // GetKey checks the index against the track, so nothing here can fault.
  const CMKeyRecord* key = GetKey();
  if (!key) return false;
  if (!(flags_ & KEYANIM_INVERSE)) {
    out = key->matrix;
    return true;
  }
  D3DMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &key->matrix)) return false;
  if (unit_) {
    const D3DMATRIX& local = unit_->GetLocalMatrix();
    inverse._41 = local._41;
    inverse._42 = local._42;
    inverse._43 = local._43;
  }
  out = inverse;
  return true;
}

IKeyAnimation* SimpleKeyAnimationClass::CreateCopy(TBaseRenderUnit* carrier) {
  auto* copy = new SimpleKeyAnimationClass(carrier, name_);
  copy->SetTrack(track_);
  copy->flags_ = flags_;
  return copy;
}
