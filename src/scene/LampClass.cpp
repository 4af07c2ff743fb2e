/*
 * Makes a glow pulse by advancing a phase on each tick and turning it into the colour of one
 * particle. The mode flags choose the waveform, SetValue passes the result to the particle, and
 * RenderInList offers that particle to the render list in the lamp's place. CreateParticle has to
 * succeed first: until then particle_ is null, the setters leave the glow alone and the lamp draws
 * nothing.
 */
#include "scene/LampClass.h"

#include <cmath>

#include "core/CoreHelpers.h"
#include "core/EngineMath.h"
#include "physics/CameraClass.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_TextureManager.h"
#include "scene/BRUTickMan.h"
#include "scene/DynamicPosition.h"
#include "scene/FXParticle.h"

namespace {
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kPi = 3.141592653589793f;
// The first bits of a lamp's glow particle: driven by its lamp, never by itself.
constexpr uint64_t kLampParticle = 1ull << 9;
}  // namespace

void TLampClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("Lamp");
  SetFlags(BRU_LAMP | LAMP_SINUS | BRU_BLENDED);
  SetFlags(BRU_VISIBLE);
  phase_ = 0;
  frequency_ = 1.0f;
  value_ = 1.0f;
  color_ = 0xFFFFFF;
  size_ = 10.0f;
  baseValue_ = 1.0f;
  amplitude_ = 0.5f;
  dynamic_ = 0;
  particle_ = nullptr;
  follow_ = nullptr;
  texture_ = nullptr;
  void* slot = nullptr;  // the tick manager keeps nothing
  if (BRUTickMan) BRUTickMan->AddObject(this, slot);
}

void TLampClass::Free() {
  // The position is the lamp's own and ends with it.
  follow_ = nullptr;
  particle_ = nullptr;
  TBaseRenderUnit::Free();
}

bool TLampClass::IsHiddenInPass(int32_t pass) {
  // The glow is blended, so the lamp has nothing to offer the opaque pass.
  return pass == BRU_PASS_OPAQUE || TBaseRenderUnit::IsHiddenInPass(pass);
}

TBaseRenderUnit* TLampClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = TBaseRenderUnit::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<TLampClass*>(made);
  // A copy made as another class has none of these fields and is returned as the base made it.
  if (!copy) return made;
  copy->color_ = color_;
  copy->size_ = size_;
  copy->baseValue_ = baseValue_;
  copy->amplitude_ = amplitude_;
  copy->dynamic_ = dynamic_;
  copy->texture_ = texture_;
  // The base copy copied the glow among the children, in the same order.
  if (particle_ && Children() && copy->Children()) {
    // Counts the children the base copy took over before the glow, to find the glow's twin by
    // position. With children X (marked as not copied), A and the glow, X is skipped, A makes the
    // count 1, and the copy's second non-null child is the twin.
    size_t copied = 0;
    for (TBaseRenderUnit* child : *Children()) {
      if (!child || child->_Is(BRU_DONTCREATECOPY)) continue;
      if (child == particle_) {
        size_t seen = 0;
        for (TBaseRenderUnit* made2 : *copy->Children()) {
          if (!made2) continue;
          if (seen++ == copied) {
            copy->particle_ = dynamic_cast<FXParticleClass*>(made2);
            break;
          }
        }
        break;
      }
      ++copied;
    }
  }
  return copy;
}

void TLampClass::SetValue(float v) {
  value_ = v;
  // The scaling starts from the full colour_ field's value each time, so repeated dimming does not
  // add up.
  if (particle_) particle_->SetColor(ScaleColor(color_, v));
}

void TLampClass::SetBaseValue(float v) {
  // In sinus or blink mode the next tick replaces the shown value, while static and flicker modes
  // leave it standing.
  baseValue_ = v;
  SetValue(v);
}

void TLampClass::SetSize(float s) {
  size_ = s;
  SetBrightness(s);
}

void TLampClass::SetBrightness(float s) {
  // Only the particle changes; size_ keeps the lamp's nominal size, which SetSize sets.
  if (particle_) particle_->SetSize(s);
}

void TLampClass::Flicker() {
  const float r = float(MathRandomReal());
  // Spreads the factor evenly around 1. With an amplitude of 0.5, r = 0 gives 0.5, r = 0.5 gives 1
  // and r = 1 gives 1.5.
  SetSizeFactor(r * 2 * amplitude_ - amplitude_ + 1);
}

void TLampClass::ClearModes() { ClearFlags(LAMP_SINUS | LAMP_BLINK | LAMP_FLICKER); }

void TLampClass::SetSinus() {
  ClearModes();
  SetFlags(LAMP_SINUS);
}

void TLampClass::SetBlink() {
  ClearModes();
  SetFlags(LAMP_BLINK);
}

void TLampClass::SetStatic() {
  ClearModes();
  SetFlags(LAMP_STATIC);
}

void TLampClass::SetFlicker(float amplitude) {
  ClearModes();
  SetFlags(LAMP_FLICKER);
  amplitude_ = amplitude;
}

namespace {
const char* const kLampTemplate = "fx_simple_lamp";
}  // namespace

void TLampClass::CreateParticle() {
  // Looked up by name on each call rather than kept: the effects may register the
  // template after the first lamps. Before any effects are loaded a lamp shows nothing.
  if (!FXTemplates) return;
  TBaseRenderUnit* templ = nullptr;
  for (TBaseRenderUnit* unit : *FXTemplates)
    if (unit && unit->GetName() == kLampTemplate) {
      templ = unit;
      break;
    }
  if (!templ) {
    // Loaded effects without the glow: told once per load, not once per lamp.
    static uint32_t reportedLoad = ~0u;
    if (reportedLoad != FXTemplatesLoadCount()) {
      reportedLoad = FXTemplatesLoadCount();
      // Called only for its report, as the search above has already shown that the template is
      // absent.
      FindFXTemplate(kLampTemplate, nullptr);
    }
    return;
  }
  FXDescrStruct record;
  record.ParticlePosition = {0, 0, 0};
  particle_ = dynamic_cast<FXParticleClass*>(SpawnCopy(templ, &record));
  if (!particle_) return;
  // A life this long keeps the glow from running out while its lamp exists.
  particle_->SetLife(1e10f);
  particle_->SetFlags(kLampParticle);
}

void TLampClass::SetTexture(const std::string& fileName) {
  // Without a glow the file is neither loaded nor remembered, so the particle has to be created
  // first. SetTextureObject, by contrast, stores its texture in either case.
  if (!particle_ || !TextureManager) return;
  ITeskTexture* texture = nullptr;
  static_cast<ITextureManager*>(TextureManager)->LoadTexture(fileName, D3DFMT_UNKNOWN, false, texture);
  SetTextureObject(texture);
}

void TLampClass::SetTextureObject(ITeskTexture* texture) {
  texture_ = texture;
  if (particle_) particle_->SetTextureObject(texture);
}

void TLampClass::AttachTo(TBaseRenderUnit* unit) { follow_ = DynamicPositionClass::Create(this, "", unit); }

void TLampClass::Tick(float dtMs) {
  // A pause freezes the phase, so the lamp resumes where it stopped.
  if (RenderPause && RenderPause->IsPaused()) return;
  TBaseRenderUnit::Tick(dtMs);
  // The step is in milliseconds and the frequency in turns per second: at 1.0 a 250 ms tick adds a
  // quarter turn, about 1.57.
  phase_ += frequency_ * dtMs * kTwoPi * 0.001f;
  // Gives a new random size about once per turn. It has to be tested before the phase is wrapped,
  // which would hide that the turn was completed.
  if (phase_ >= kTwoPi && _Is(LAMP_FLICKER)) Flicker();
  // A phase of exactly one full turn stays as it is.
  if (phase_ > kTwoPi)
    phase_ -= kTwoPi;
  else if (phase_ < 0)
    phase_ += kTwoPi;
  // The order decides when several flags are set, with static last. Sinus is brightest at phase 0
  // and dark at half a turn; blink is dark for the first half and lit for the second. Flicker
  // changes only the size, so it has no branch here.
  if (_Is(LAMP_SINUS))
    SetValue((std::cos(phase_) + 1) * 0.5f);
  else if (_Is(LAMP_BLINK))
    SetValue(phase_ <= kPi ? 0.0f : 1.0f);
  else if (_Is(LAMP_STATIC))
    SetValue(value_);
}

void TLampClass::RenderInList(int16_t layer, int32_t pass) {
  // A lamp in the dark part of its cycle, at or below 0.001, is left out of the list altogether.
  if (IsHiddenInPass(pass) || layer != GetLayer() || !particle_ || value_ <= 0.001f) return;
  // With no camera the view test is skipped and the lamp is drawn.
  if (CameraClass* camera = GetCamera())
    if (!camera->GetFrustum().IsPointInside(GetPosition())) return;
  // The followed point is read at draw time, so the lamp takes its latest position before the glow
  // enters the list.
  if (follow_) {
    D3DVECTOR at;
    follow_->GetPosition(at);
    SetWorldPosition(at);
  }
  particle_->RenderInList(layer, pass);
}
