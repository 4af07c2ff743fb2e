/*
 * Keeps one lamp in step with a followed position and, if there is one, a brightness source.
 * CreateFromLua builds and configures the lamp, CreateCopy finds the copied lamp again, and
 * SetFromDescStruct attaches the two sources. From then on the work happens at draw time:
 * RenderSelf calls SetRenderStates, which moves the glow and then its lamp. Message and Free drop
 * the borrowed pointers, so later drawing does not follow a source that has gone.
 */
#include "scene/FXGlow.h"

#include "core/Conversions.h"
#include "core/EngineObject.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_D3DRoutine.h"
#include "scene/DynamicPosition.h"
#include "scene/FXShield.h"
#include "scene/LampClass.h"

namespace {

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

}  // namespace

void FXGlowClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetFlags(BRU_FX | BRU_BLENDED);
  source_ = nullptr;
  colorSource_ = nullptr;
  lamp_ = nullptr;
  color_ = 0;
}

void FXGlowClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string name = GetName();
  lamp_ = AddLamp("glowlamp", {0, 0, 0}, 10);
  const std::string size = script_GetVar(FxKey(id, "size"));
  // An empty answer means the entry has no such key, and the lamp keeps what it was created with;
  // colour and texture below follow the same rule.
  if (!size.empty())
    lamp_->SetBrightness(float(tesks2f(size, "FXGlowClass.CreateFromLua: size: " + size + " for " + name)));
  const std::string color = script_GetVar(FxKey(id, "color"));
  if (!color.empty()) {
    color_ = D3DCOLOR(tesks2i("$" + color, "FXGlowClass.CreateFromLua: color: " + color + " for " + name));
    lamp_->SetColor(color_);
  }
  const std::string texture = script_GetVar(FxKey(id, "texture"));
  if (!texture.empty()) {
    lamp_->SetStatic();
    lamp_->SetTexture(texture);
    SetTexture(texture);
  }
}

TBaseRenderUnit* FXGlowClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  if (auto* copy = dynamic_cast<FXGlowClass*>(made)) {
    // The two sources are not carried over here: a copy follows nothing until it gets its own
    // description.
    copy->color_ = color_;
    // The base copy copied the lamp among the children.
    copy->lamp_ = static_cast<TLampClass*>(copy->FindChildOfClass(&CreateOfClass<TLampClass>));
  }
  return made;
}

void FXGlowClass::SetFromDescStruct(const void* raw) {
  const auto* record = static_cast<const FXDescrStruct*>(raw);
  // Leaving here keeps both sources as they were, so a fresh glow stays where it is placed and its
  // lamp keeps its configured brightness.
  if (!record || IniParamInt(IniKey::poorfx) == 1) return;
  colorSource_ = nullptr;
  void* found = nullptr;
  // A source without the colour interface is acceptable: colorSource_ stays null and
  // SetRenderStates then leaves the brightness alone.
  if (record->GlowColorSource && record->GlowColorSource->QueryInterface(IID_IColorInterface, &found) == S_OK && found) {
    colorSource_ = static_cast<IColorInterface*>(found);
    Link(colorSource_);
  }
  source_ = DynamicPositionClass::Create(this, "", record->GlowTargetBRU);
}

void FXGlowClass::SetRenderStates() {
  FXBaseClass::SetRenderStates();
  if (source_) {
    D3DVECTOR at{};
    source_->GetPosition(at);
    SetPosition(at);
  }
  if (!lamp_) return;
  // Must follow SetPosition, so that the lamp is placed from this frame's position.
  lamp_->SmartTransform(&GetLocalMatrix());
  if (colorSource_) lamp_->SetValue(colorSource_->GetIntensity());
}

void FXGlowClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetRenderStates();
}

void FXGlowClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    ClearIntfIfSame(sender, colorSource_);
    ClearIntfIfSame(sender, source_);
  }
  if (code == EM_DYNAMIC_TARGET_LOST && source_ && SameEngineObject(sender, source_)) {
    // What the glow follows has gone: so does the glow.
    Kill();
    source_ = nullptr;
  }
  FXBaseClass::Message(sender, code, param);
}

void FXGlowClass::Free() {
  // Message may already have cleared the pointer if the source went first, so there is something
  // to unlink only while it is still held.
  if (colorSource_) Unlink(colorSource_);
  colorSource_ = nullptr;
  // The position ends with its owner, this glow.
  source_ = nullptr;
  lamp_ = nullptr;
  FXBaseClass::Free();
}

void RegisterGlowFXTypes() {
  RegisterFXType("glow", [] { return TBaseRenderUnit::CreateOfClass<FXGlowClass>(nullptr); });
}
