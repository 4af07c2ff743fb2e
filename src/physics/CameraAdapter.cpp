#include "physics/CameraAdapter.h"

#include "core/EngineError.h"
#include "physics/CameraClass.h"
#include "render/CM_Tree.h"
#include "scene/BaseRenderUnit.h"
#include "scene/UpdaterManager.h"

namespace {
// Camera modes the adapter takes over: user control and idle sway.
constexpr uint64_t kUserControl = 1, kIdleSway = 8;
}  // namespace

HRESULT CameraAdapterClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IUpdatableInterface) {
    *out = static_cast<IUpdatableInterface*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void CameraAdapterClass::Init(CameraClass* camera, TBaseRenderUnit* carrier) {
  camera_ = camera;
  if (camera_) camera_->ClearFlag(kUserControl | kIdleSway);
  if (!carrier) {
    EngineError("CameraAdapterClass.Init: carrier = nil", "mhl");
    return;
  }
  carrier_ = carrier;
  const std::string id = std::to_string(ObjectId());
  eye_ = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(carrier);
  eye_->SetName("cam_for_camadapter_" + id);
  target_ = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(carrier);
  target_->SetName("camtarget_for_camadapter_" + id);
  carrier->AddChild(eye_);
  carrier->AddChild(target_);
  // The carrier owns the units; the adapter hears when they end.
  Link(eye_);
  Link(target_);
  GetUpdaterManager()->AddClient(this);
}

void CameraAdapterClass::AttachAnimators(CMTreeClass* tree, const std::string& eyeName,
                                         const std::string& targetName) {
  if (!tree || tree->Cameras().empty()) {
    EngineError("CameraAdapterClass.AttachAnimators: _cmtree.CameraList = nil", "mhl");
    return;
  }
  auto attach = [&](TBaseRenderUnit* unit, const std::string& name, bool takeFov) {
    if (!unit || unit->AttachKeyAnimation(tree, name)) return;
    const CMCameraRecord* record = nullptr;
    if (!tree->GetCamera(name, record) || !record) return;
    unit->SetLocalMatrix(record->matrix);
    if (takeFov && camera_) camera_->SetFOV(record->tail[3]);
  };
  attach(eye_, eyeName, true);
  attach(target_, targetName, false);
}

void CameraAdapterClass::Update() {
  if (!camera_ || !eye_ || !target_) return;
  const D3DMATRIX& e = eye_->GetWorldMatrix();
  const D3DMATRIX& t = target_->GetWorldMatrix();
  // The fixed mode puts the camera at its fixed place at each matrix build: that place
  // is the one to move, or the view is built from wherever it was last fixed.
  camera_->SetPosAndTarget({e._41, e._42, e._43}, {t._41, t._42, t._43});
}

void CameraAdapterClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == 1 && sender) {
    TEngineObject* self = sender->GetSelf();
    if (eye_ && self == eye_) eye_ = nullptr;
    if (target_ && self == target_) target_ = nullptr;
  }
  TEngineObject::Message(sender, code, param);
}

void CameraAdapterClass::Free() {
  if (UpdaterManager) UpdaterManager->RemoveClient(this);
  if (eye_ && IsSubscriber(eye_)) Unlink(eye_);
  if (target_ && IsSubscriber(target_)) Unlink(target_);
  eye_ = target_ = nullptr;
  camera_ = nullptr;
  carrier_ = nullptr;
  TEngineObject::Free();
}
