/*
 * Moves and draws one model object along its key-frame track. Load fetches the trees, makes the
 * render object and works out the track's length; Tick then advances the clock in seconds and
 * derives phase and key frame from it. Colours are kept twice: material_ holds the base and
 * drawMaterial_ what is drawn. RenderSelf hands the drawn set to the render objects just before
 * drawing, so a colour change shows at the next draw.
 */
#include "scene/AnimatedObjClass.h"

#include <bit>
#include <cmath>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "platform/win/paths.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Lights.h"
#include "render/RE_Materials.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/LampClass.h"

namespace {

constexpr float kFramesPerSecond = 30.0f;
// The light groups of the sun's light and of the lamps.
constexpr uint16_t kSunLightGroups = 18;
constexpr uint16_t kLampLightGroups = 6;

// Null until the engine exists; SetupLights then adds no lights of its own.
TLightManager* ViewportLights() { return TEngine ? &TEngine->Viewports().GetLightManager() : nullptr; }

void ScaleColour(D3DCOLORVALUE& out, const D3DCOLORVALUE& in, float x) {
  out = {in.r * x, in.g * x, in.b * x, in.a * x};
}

// Maps each byte to 0..1: 0xFF804000 gives red 128/255, about 0.5, green 64/255, about 0.25, blue
// 0 and alpha 1.
D3DCOLORVALUE FromARGB(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float(c >> 24) / 255.0f};
}

}  // namespace

void AnimatedObjClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_ANIMATED);
  SetName("AnimatedObj");
  state_ = 0;
  time_ = 0;
  duration_ = 0;
  phase_ = 0;
  frame_ = 0;
}

TBaseRenderUnit* AnimatedObjClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = TBaseRenderUnit::CreateCopy(cls, parent);
  // The class asked for may be another one, or no copy may be made; the base's result then goes
  // back as it is.
  if (auto* copy = dynamic_cast<AnimatedObjClass*>(made)) {
    copy->state_ = state_;
    copy->phase_ = phase_;
    copy->frame_ = frame_;
    copy->time_ = time_;
    copy->duration_ = duration_;
    // The copy draws the same render objects, so it starts with the same colours.
    copy->material_ = material_;
    copy->drawMaterial_ = drawMaterial_;
  }
  return made;
}

void AnimatedObjClass::Load(const std::string& meshId, const std::string& objectName, uint64_t buildFlags) {
  const std::string path = script_GetVar("mesh[" + LuaQuote(meshId) + "].path");
  const std::string stem = path + "/" + meshId;
  CMTreeClass* model = CMTreeManager.GetCMTree(stem + ".cm");
  if (!model) return;
  CMTreeClass* animation = plat::FileExists(stem + ".cma") ? CMTreeManager.GetCMTree(stem + ".cma") : model;
  // A companion that exists but yields no tree falls back to the model as well.
  if (!animation) animation = model;
  // The trees stay the cache's: other units may draw from the same model.
  SetFlags2(BRU2_SHAREDTREE);
  SetModelTree(animation);
  const CMObjectRecord* object = nullptr;
  if (!model->GetObjectByName(objectName, object) || !object) {
    EngineError("not cmtree.GetGeomobject(_GOName,pgeomobj): " + objectName, "mhl");
    return;
  }
  TRenderObject* ro = model->CreateRO(objectName, false, buildFlags);
  if (!ro) return;
  AddRenderObject(ro);
  // Reads the first render object, so it has to follow AddRenderObject.
  SaveRoMaterial();
  SetLocalMatrix(ro->localMatrix);
  AttachKeyAnimation(animation, objectName);
  if (TBaseRenderUnit* parent = Parent()) parent->AddLampsFromCM(model);
  if (!animation->Animations().empty()) {
    if (!animation->SceneInfo()) {
      EngineError("CMAData.PAnimationRoot=nil", "mhl");
      return;
    }
    const CMAnimationRecord& first = animation->Animations().front();
    // The first two values hold the start and end frames as raw float bits: 0 and 45 give 1.5
    // seconds. Without animations this is skipped, and a duration still at 0 makes the first
    // playing Tick reach the end at once.
    duration_ = (std::bit_cast<float>(first.values[1]) - std::bit_cast<float>(first.values[0])) / kFramesPerSecond;
  }
}

void AnimatedObjClass::SaveRoMaterial() {
  const auto* ros = RenderObjects();
  if (!ros) return;
  if (ros->empty()) {
    EngineError("AnimatedObjClass.SaveRoMaterial: ROList.Count=0", "mhl");
    return;
  }
  TRenderObject* first = ros->front();
  ROMaterialClass* group = first ? first->GetMaterial(0) : nullptr;
  if (!group) return;
  group->GetD3DMaterial(drawMaterial_);
  material_ = drawMaterial_;
}

void AnimatedObjClass::GetROMaterialPointer(D3DMATERIAL9*& material, D3DMATERIAL9*& drawMaterial) {
  const auto* ros = RenderObjects();
  if (!ros) {
    EngineError("AnimatedObjClass.GetROMaterialPointer: ROList=nil", "mhl");
    return;
  }
  if (ros->empty()) {
    EngineError("AnimatedObjClass.GetROMaterialPointer: ROList.Count=0", "mhl");
    return;
  }
  // Both point into this object and are valid only while it lives. On the error paths above the
  // caller's pointers stay unchanged.
  material = &material_;
  drawMaterial = &drawMaterial_;
}

void AnimatedObjClass::GetFirstRO(TRenderObject*& ro) {
  const auto* ros = RenderObjects();
  // Without a list ro is left as it was, so the caller should set it to null beforehand.
  if (!ros) return;
  if (ros->empty()) {
    EngineError("AnimatedObjClass.GetROMaterialPointer: ROList.Count=0", "mhl");
    return;
  }
  ro = ros->front();
}

void AnimatedObjClass::SetIntensity(float x) {
  const D3DCOLORVALUE white{1, 1, 1, 1};
  // The loaded base colours are replaced by white, and Power is kept. Scaling starts from white
  // each time, so calls do not build up: 0.5 and then 0.5 again gives 0.5.
  material_.Diffuse = material_.Ambient = material_.Specular = material_.Emissive = white;
  ScaleColour(drawMaterial_.Diffuse, material_.Diffuse, x);
  ScaleColour(drawMaterial_.Ambient, material_.Ambient, x);
  ScaleColour(drawMaterial_.Specular, material_.Specular, x);
  ScaleColour(drawMaterial_.Emissive, material_.Emissive, x);
}

void AnimatedObjClass::Play(float startTime) {
  // Other bits stay, so a loop or kill-at-end set through SetState beforehand holds. The start
  // time is in seconds, while Tick takes milliseconds.
  state_ |= ANIM_PLAYING;
  time_ = startTime;
}

void AnimatedObjClass::SetPaused(bool on) {
  if (on)
    state_ |= ANIM_PAUSED;
  else
    state_ &= ~ANIM_PAUSED;
}

void AnimatedObjClass::Tick(float dt) {
  // Overwrites the paused bit on each tick, so a SetPaused from elsewhere lasts only until the
  // next one.
  SetPaused(RenderPause && RenderPause->IsPaused());
  if (state_ & ANIM_PLAYING) {
    if (!(state_ & ANIM_PAUSED)) time_ += dt * 0.001f;
    if (time_ >= duration_) {
      if (state_ & ANIM_LOOP) {
        // The overshoot is dropped: at 1.52 of 1.5 seconds the loop restarts at 0, not at 0.02.
        time_ = 0;
      } else {
        if (state_ & ANIM_KILLATEND) Kill();
        // One second, not the track's length.
        time_ = 1.0f;
        state_ &= ~ANIM_PLAYING;
      }
    }
  }
  // A track of no length has no phase.
  phase_ = duration_ != 0 ? time_ / duration_ : 0.0f;
  frame_ = 0;
  if (CMTreeClass* tree = GetModelTree())
    if (!tree->Animations().empty() && duration_ != 0) {
      // The last key has index keyCount - 1. With 31 keys and phase 0.75 this is 22.5, which
      // rounds to 22.
      const float frame = float(tree->Animations().front().keyCount - 1) * phase_;
      // Halves go to the even neighbour.
      frame_ = std::isfinite(frame) ? int32_t(std::nearbyint(frame)) : 0;
    }
}

void AnimatedObjClass::SetupLights(uint16_t mask) {
  // The parent gets the same mask and adds its lights first, even when there is no light manager
  // for the rest.
  if (_Is2(BRU2_PARENTLIGHTS) && Parent()) Parent()->SetupLights(mask);
  TLightManager* lights = ViewportLights();
  if (!lights) return;
  TEnvironmentSet* environment = nullptr;
  if ((mask & 2) && RE_GetEnvironmentSet(environment) && environment)
    lights->AddDirectionalLight(kSunLightGroups, environment->LightDirection, environment->LightDiffuse);
  if (!(mask & 4)) return;
  const auto* children = Children();
  if (!children) return;
  for (TBaseRenderUnit* child : *children) {
    auto* lamp = child && child->_Is(BRU_LAMP) ? dynamic_cast<TLampClass*>(child) : nullptr;
    if (!lamp) continue;
    lamp->SetBrightness(0.01f);
    D3DCOLORVALUE colour = FromARGB(lamp->GetColor());
    // Only the colour is scaled by the lamp's value; alpha stays as converted.
    colour.r *= lamp->GetValue();
    colour.g *= lamp->GetValue();
    colour.b *= lamp->GetValue();
    lights->AddPointLight(kLampLightGroups, lamp->GetPosition(), 0.0f, 1.0f, colour);
  }
}

void AnimatedObjClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  // Mask 4 asks for the lamps alone, so the sun is not added from here.
  SetupLights(4);
  SetRenderStates();
  if (_Is(BRU_VISIBLE))
    if (const auto* ros = RenderObjects())
      for (TRenderObject* ro : *ros) {
        if (!ro) continue;
        // Copies draw the same render objects, so each unit must put its colours in before its own
        // draw or it would show those of the unit drawn before.
        if (ROMaterialClass* group = ro->GetMaterial(0)) group->SetD3DMaterial(drawMaterial_);
        ro->Draw();
      }
  // Stands outside the visibility test because the lights were set up for a hidden unit too.
  RemoveUnitLights();
}
