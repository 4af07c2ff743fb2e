/*
 * Plays a 3D sound as a node of the scene tree. A template gets its file, ranges and sound index
 * from script values, a copy takes them over, and playback starts only when the copy is given its
 * descriptor record. From then on each transform pass sends the followed place and speed to the
 * voice. The controller pointer is the state the rest turns on: while it is set, a sound that does
 * not loop refuses to be killed, and once it is cleared the node can go.
 */
#include "scene/FXSound.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "physics/BaseAIUnit.h"
#include "render/RE_D3DRoutine.h"
#include "scene/DynamicPosition.h"
#include "sound/SE_SoundEngine.h"

namespace {

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// An integer key, or its default when empty or no number.
int32_t IntOr(const std::string& id, const char* key, int32_t fallback) {
  const std::optional<int32_t> v = TryTextToInt(script_GetVar(FxKey(id, key)));
  return v ? *v : fallback;
}

// In a Direct3D world matrix the translation is the fourth row.
D3DVECTOR WorldPosition(const TBaseRenderUnit* unit) {
  const D3DMATRIX& w = unit->GetWorldMatrix();
  return {w._41, w._42, w._43};
}

}  // namespace

bool FXSoundCanPlay() { return SoundEngine && SoundEngine->CanPlay(); }

// Keeps the direction and bends the length through an arctangent, so no input speed gets past
// about 800. A speed of 300 gives atan(1) * 800 / 3.14 * 2, about 400, while very low speeds come
// out about 1.7 times larger.
D3DVECTOR FXSoundClass::SqueezeVelocity(const D3DVECTOR& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector has no length to divide by below.
  if (len == 0) return v;
  const float k = float(std::atan(len / 300.0) * 800.0 / 3.14 * 2.0) / len;
  return {v.x * k, v.y * k, v.z * k};
}

void FXSoundClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetSortKey(1.01f + float(MathRandomReal()) * 0.99f);
  SetFlags(BRU_FX | BRU_FXSOUND);
  targetObject_ = nullptr;
  fileName_.clear();
  carrier_ = nullptr;
}

void FXSoundClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  fileName_ = script_GetVar(FxKey(id, "name"));
  // Only the value 1 loops; a missing or unreadable key becomes -1 and plays once.
  loop_ = IntOr(id, "loop", -1) == 1;
  // Without an engine the index keeps its starting -1, which SetFromDescStruct takes as nothing to
  // play.
  if (SoundEngine) soundIndex_ = SoundEngine->AddSound(SK_SPACE, DataPath + fileName_, loop_, "", 0, 0);
  priority_ = IntOr(id, "priority", 1);
  minRange_ = IntOr(id, "minrange", 100);
  maxRange_ = IntOr(id, "maxrange", 1000);
}

TBaseRenderUnit* FXSoundClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  if (!FXSoundCanPlay()) return nullptr;
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXSoundClass*>(made);
  if (!copy) return made;
  // Only the template's settings are copied. The controller and the followed object belong to one
  // playing sound and are set in SetFromDescStruct.
  copy->fileName_ = fileName_;
  copy->soundIndex_ = soundIndex_;
  copy->minRange_ = minRange_;
  copy->maxRange_ = maxRange_;
  copy->priority_ = priority_;
  copy->loop_ = loop_;
  return copy;
}

void FXSoundClass::SetFromDescStruct(const void* data) {
  if (!data) return;
  const auto* record = static_cast<const FXDescrStruct*>(data);
  // A carrier wins over a target object, which is read only when the record has no carrier.
  if (record->SoundCarrier) {
    carrier_ = record->SoundCarrier;
    Link(carrier_);
    D3DVECTOR p;
    carrier_->GetPosition(p);
  } else {
    targetObject_ = record->SoundTargetBRU;
    if (targetObject_) Link(targetObject_);
  }
  if (SoundEngine && soundIndex_ >= 0) {
    SoundEngine->Play3DSound(SK_SPACE, soundIndex_, &controller_, this, priority_, maxRange_, minRange_);
    // Set whether or not a controller came back, so that Tick can tell a failed start from a sound
    // not started yet.
    played_ = true;
  }
  const std::string parentName = Parent() ? Parent()->GetName() : std::string();
  SetName(parentName + "." + GetName() + "_" + ObjToHex(this));
}

// A carrier gives both place and speed. Otherwise the speed comes from the physics unit of the
// target, or of the parent when no target was named.
void FXSoundClass::MoveSound() {
  if (!FXSoundCanPlay() || !controller_ || _Is(BRU_KILLED)) return;
  D3DVECTOR p{}, v{};
  if (carrier_) {
    carrier_->GetPosition(p);
    carrier_->GetVelocity(v);
  } else {
    auto* target = targetObject_ ? dynamic_cast<TBaseRenderUnit*>(targetObject_->GetSelf()) : nullptr;
    // A sound spawned with nothing to follow (a model's helper sound) follows its own
    // place in the tree and the physics of the ship it hangs from.
    if (!target && !targetObject_) target = Parent();
    // Under a shield flash the sound takes the target's place and sends zero velocity.
    if (target && Parent() && Parent()->ClassName() == "FXShieldClass") {
      p = WorldPosition(target);
    } else {
      BaseAIUnitClass* bpu = nullptr;
      if (!target || !target->GetBPU(bpu) || !bpu) {
        // A named target without physics sends nothing, so the voice keeps its last place. With no
        // named target the sound's own place still goes out, at zero speed.
        if (targetObject_) return;
      } else {
        v = SqueezeVelocity(bpu->GetVelocity());
      }
      p = WorldPosition(this);
    }
  }
  controller_->SetPositionAndVelocity(p, v);
}

void FXSoundClass::SmartTransform(const D3DMATRIX* parentWorld) {
  MoveSound();
  FXBaseClass::SmartTransform(parentWorld);
}

void FXSoundClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    // This has to be worked out before the pointers are cleared below, or the sender would no
    // longer match.
    const bool followed = (targetObject_ && SameEngineObject(sender, targetObject_)) ||
                          (carrier_ && SameEngineObject(sender, carrier_));
    ClearIntfIfSame(sender, targetObject_);
    ClearIntfIfSame(sender, carrier_);
    ClearIntfIfSame(sender, controller_);
    // What the sound followed has gone: it goes too, looping or not.
    if (followed) TBaseRenderUnit::Kill();
    Kill();
  } else if (code == 2) {
    Kill();
  } else if (code == EM_DYNAMIC_TARGET_LOST) {
    if (carrier_ && SameEngineObject(sender, carrier_)) {
      carrier_ = nullptr;
      // The base Kill is called directly because the override would let a sound that does not loop
      // play on.
      TBaseRenderUnit::Kill();
    }
    Kill();
  }
  FXBaseClass::Message(sender, code, param);
}

// Does nothing for a one-shot sound that still has its controller. When the controller itself
// reports its end, Message clears the pointer first and then calls this again, and that call
// removes the node.
void FXSoundClass::Kill() {
  // A sound that does not loop plays to its end: it goes when its playback has ended.
  if (loop_ || !controller_) TBaseRenderUnit::Kill();
}

void FXSoundClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetRenderStates();
}

// The check needs played_ because a template, or a copy still waiting for its record, has no
// controller either.
void FXSoundClass::Tick(float dt) {
  // A sound whose voice never started has nothing to wait for.
  if (played_ && !controller_ && !_Is(BRU_KILLED)) TBaseRenderUnit::Kill();
  FXBaseClass::Tick(dt);
}

bool FXSoundClass::DiscardBRU() {
  carrier_ = nullptr;
  // The voice hears the end of its source and stops (a looping one) or plays out.
  controller_ = nullptr;
  return FXBaseClass::DiscardBRU();
}

void RegisterSoundFXTypes() {
  RegisterFXType("sound", [] { return TBaseRenderUnit::CreateOfClass<FXSoundClass>(nullptr); });
}
