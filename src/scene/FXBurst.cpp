/*
 * Emits particles in two ways: a burst throws all of its particles at once, while a smoke gives
 * them off one after another. Both read the same emitter keys from Lua, look up their particle
 * template when copied, and follow a position source handed over at the start. The burst ends in
 * Tick once its child list is empty. The smoke is run by the updater manager through _Tick, and
 * its Kill only stops the emission, so the smoke itself ends after its last particle.
 */
#include "scene/FXBurst.h"

#include <typeinfo>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_ObjManagers.h"
#include "scene/DynamicPosition.h"
#include "scene/EngineClass.h"
#include "scene/FXConfigurator.h"
#include "scene/FXParticle.h"
#include "scene/UpdaterManager.h"

namespace {

// Particles a burst throws at most: the count comes from data.
constexpr int32_t kMaxBurstParticles = 2000;

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

float Random() { return float(MathRandomReal()); }

// The keys both emitters share, in the order the burst reads them after its count.
void ReadEmitterKeys(const std::string& id, const std::string& prefix, FXEmitterKeys& k) {
  // Passes the id and key along as error context, so a bad value can be traced to its entry.
  auto f = [&](const char* key) {
    return float(tesks2f(script_GetVar(FxKey(id, key)), prefix + id + ": " + key));
  };
  k.VMax = f("vmax");
  k.VMin = f("vmin");
  k.MaxSize = f("MaxSize");
  k.MinSize = f("MinSize");
  k.MaxLifeTime = f("MaxLifeTime");
  k.MinLifeTime = f("MinLifeTime");
  k.ParticleID = script_GetVar(FxKey(id, "particleID"));
  k.Color = D3DCOLOR(tesks2i("$" + script_GetVar(FxKey(id, "color")), prefix + id + ": color"));
  const std::string color2 = script_GetVar(FxKey(id, "color2"));
  // Without a second colour the particle ends in the colour it starts with.
  k.Color2 = color2.empty() ? k.Color : D3DCOLOR(tesks2i("$" + color2, prefix + id + ": color2"));
  k.Friction = f("friction");
}

// Speed, colours, life, size and drag of one particle, each from its own draw.
void Configure(FXParticleClass* p, const FXEmitterKeys& k, const D3DVECTOR& direction) {
  // Picks a point between the bounds: VMin 10, VMax 30 and a draw of 0.25 give 15. Life and size
  // work alike, and equal bounds give a fixed value.
  const float speed = k.VMin + Random() * (k.VMax - k.VMin);
  p->SetVelocity({direction.x * speed, direction.y * speed, direction.z * speed});
  p->SetColor(k.Color);
  p->SetEndColor(k.Color2);
  p->SetLife(k.MinLifeTime + Random() * (k.MaxLifeTime - k.MinLifeTime));
  p->SetSize(k.MinSize + Random() * (k.MaxSize - k.MinSize));
  p->SetDrag(k.Friction);
}

// Finds the particle template by id on first use and keeps it in the object being copied, so later
// copies skip the search. If it isn't found, both pointers stay null and the next copy tries
// again.
void ResolveParticle(TBaseRenderUnit* templ, FXEmitterKeys& own, FXEmitterKeys& copy) {
  if (!own.ParticleTemplate) own.ParticleTemplate = TBaseRenderUnit::FindFXTemplate(own.ParticleID, nullptr);
  (void)templ;
  copy.ParticleTemplate = own.ParticleTemplate;
}

// Null entries count as absent, so a list of nothing but nulls is empty. Both emitters rely on
// this to notice that their last particle is gone.
bool ChildListEmpty(const TBaseRenderUnit* unit) {
  const auto* children = unit->Children();
  if (!children) return true;
  for (TBaseRenderUnit* child : *children)
    if (child) return false;
  return true;
}

// Follows the source: written directly under the engine root, else through the parent.
void FollowSource(TBaseRenderUnit* unit, IDynamicTargetPosition* source) {
  D3DVECTOR p;
  source->GetPosition(p);
  unit->SetPosition(p);
  TBaseRenderUnit* parent = unit->Parent();
  if (IsEngineRoot(parent))
    unit->SetWorldPosition(p);
  else
    unit->SmartTransform(parent ? &parent->GetWorldMatrix() : nullptr);
}

}  // namespace

// ---------------------------------------------------------------- burst

void FXBurstClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  // With draws between 0 and 1, bursts get keys from 1.01 to 2.00 and smokes from 2.01 to 3.00, so
  // the two ranges don't overlap.
  SetSortKey(1.01f + Random() * 0.99f);
  SetFlags(BRU_FX | BRU_BLENDED | BRU_BURST);
  source_ = nullptr;
  notAttached_ = false;
}

void FXBurstClass::Free() {
  source_ = nullptr;
  FXBaseClass::Free();
}

void FXBurstClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string prefix = "FXBurstClass.CreateFromLua: ";
  numParticles_ = tesks2i(script_GetVar(FxKey(id, "numParticles")), prefix + id + ": numParticles");
  // The count drives the spawn loop, so it is clamped: -5 becomes 0 and 5000 becomes 2000.
  if (numParticles_ < 0 || numParticles_ > kMaxBurstParticles) {
    FXLog(prefix + id + ": numParticles " + std::to_string(numParticles_) + " is kept within 0.." +
          std::to_string(kMaxBurstParticles));
    numParticles_ = numParticles_ < 0 ? 0 : kMaxBurstParticles;
  }
  ReadEmitterKeys(id, prefix, keys_);
  notAttached_ = script_GetVar(FxKey(id, "notattached")) == "1";
}

// Copies the settings but not the source, which a copy gets when it is started.
TBaseRenderUnit* FXBurstClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXBurstClass*>(made);
  if (!copy) return made;
  copy->numParticles_ = numParticles_;
  copy->keys_ = keys_;
  copy->notAttached_ = notAttached_;
  ResolveParticle(this, keys_, copy->keys_);
  return copy;
}

void FXBurstClass::UpdatePosition() {
  if (source_) FollowSource(this, source_);
}

void FXBurstClass::RenderSelf() {
  UpdatePosition();
  SetRenderStates();
}

// Throws the particles from the burst's own origin, each in its own random direction. A missing
// template, or one that isn't a particle, ends the loop at once, since further rounds would use
// the same template.
void FXBurstClass::AddParticles() {
  for (int32_t i = 0; i < numParticles_; ++i) {
    if (!keys_.ParticleTemplate) {
      EngineError("FXBurstClass.AddParticle: ParticleTemplate=nil", "mhl");
      return;
    }
    auto* p = dynamic_cast<FXParticleClass*>(SpawnCopy(keys_.ParticleTemplate, nullptr));
    if (!p) return;
    p->SetPosition({0, 0, 0});
    D3DVECTOR direction;
    RandomUnitVector(direction);
    Configure(p, keys_, direction);
  }
}

// Places the burst before throwing its particles and gives the sound the same point. Without a
// source that point is the origin.
void FXBurstClass::Start() {
  D3DVECTOR p{};
  if (source_) source_->GetPosition(p);
  SetPosition(p);
  AddParticles();
  FXDescrStruct record;
  record.BurstPosition = p;
  record.SoundCarrier = source_;
  if (TEngine) SpawnSounds(TEngine, &record);
}

// Picks the source in one of three ways: a fixed helper for a burst that isn't attached, the
// target unit, or the initiator itself. The early returns skip Start and so leave a burst without
// particles, which the next Tick kills.
void FXBurstClass::SetFromDescStruct(const void* data) {
  if (IniParamText("poorfx") == "1" || !data) return;
  const auto* record = static_cast<const FXDescrStruct*>(data);
  if (notAttached_) {
    D3DVECTOR at{};
    if (record->BurstTargetBRU) {
      // Where the unit is now, not where the last scene walk left it: the burst stays there.
      at = FXCurrentWorldPosition(record->BurstTargetBRU);
    } else if (record->BurstInitiator) {
      record->BurstInitiator->GetPosition(at);
    } else {
      EngineError("FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 2", "mhl");
      return;
    }
    if (!TEngine) return;
    // The helper hangs under the engine root at the point found above, so the burst stays there
    // when the unit moves on. AttachKiller ties the helper's life to the burst.
    TBaseRenderUnit* helper = TEngine->AddHelper("!attached", at);
    helper->AttachKiller(this);
    source_ = DynamicPositionClass::Create(this, "", helper);
  } else if (record->BurstTargetBRU) {
    source_ = DynamicPositionClass::Create(this, record->BurstTargetHelper, record->BurstTargetBRU);
    UpdatePosition();
  } else {
    if (!record->BurstInitiator) {
      EngineError("FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 1", "mhl");
      return;
    }
    TBaseRenderUnit* unit = nullptr;
    if (!record->BurstInitiator->GetTarget(unit) || !unit) {
      EngineError("FXBurstClass.SetFromDescStruct: not FInitiator.GetObject(bru)", "mhl");
      return;
    }
    // This source is borrowed from the record, so the burst links to it; the sources created above
    // are given the burst at creation instead.
    source_ = record->BurstInitiator;
    Link(source_);
  }
  Start();
}

void FXBurstClass::SetFromConfig(IFXConfigBase* config) {
  if (IniParamText("poorfx") == "1" || !config) return;
  void* found = nullptr;
  if (config->QueryInterface(IID_IFXInitiator, &found) != S_OK || !found) {
    EngineError("FXBurstClass.SetFromDescStruct: _fConfig.QueryInterface(IID_IFXInitiator, FInitiator)", "mhl");
    return;
  }
  source_ = static_cast<IDynamicTargetPosition*>(found);
  UpdatePosition();
  Start();
}

void FXBurstClass::Tick(float dt) {
  // Also a burst that threw nothing (no particles, reduced effects): nothing else would
  // ever end it.
  if (!_Is(BRU_KILLED) && ChildListEmpty(this)) {
    Kill();
    if (notAttached_ && source_) {
      TBaseRenderUnit* helper = nullptr;
      if (source_->GetTarget(helper) && helper) helper->Kill();
    }
  }
  UpdatePosition();
  FXBaseClass::Tick(dt);
}

// ---------------------------------------------------------------- smoke

void FXSmokeClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetSortKey(2.01f + Random() * 0.99f);
  SetFlags(BRU_FX | BRU_BLENDED);
  carrier_ = nullptr;
  // A countdown of zero makes the first _Tick emit at once.
  countdown_ = period_ = 0;
  stopping_ = false;
}

void FXSmokeClass::Free() {
  carrier_ = nullptr;
  FXBaseClass::Free();
}

// Without a carrier AddParticle emits nothing, but the smoke itself lives on until it is killed.
void FXSmokeClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if ((code == EM_SENDER_IS_NO_LONGER_EXISTS || code == EM_DYNAMIC_TARGET_LOST) && carrier_ &&
      SameEngineObject(sender, carrier_))
    carrier_ = nullptr;
  FXBaseClass::Message(sender, code, param);
}

void FXSmokeClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string prefix = "FXSmokeClass.CreateFromLua: ";
  ReadEmitterKeys(id, prefix, keys_);
  const float frequency = float(tesks2f(script_GetVar(FxKey(id, "frequency")), prefix + id + ": frequency"));
  if (frequency > 0) {
    // Turns particles per second into seconds per particle: 50 gives 0.02.
    period_ = 1.0f / frequency;
  } else {
    // At most one particle a tick whatever the period: a bad frequency emits every tick.
    FXLog(prefix + id + ": frequency " + std::to_string(frequency) + " is no rate; it emits every tick");
    period_ = 0;
  }
}

TBaseRenderUnit* FXSmokeClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXSmokeClass*>(made);
  if (!copy) return made;
  copy->keys_ = keys_;
  copy->carrier_ = carrier_;
  copy->materialType_ = materialType_;
  copy->period_ = period_;
  copy->countdown_ = countdown_;
  ResolveParticle(this, keys_, copy->keys_);
  return copy;
}

void FXSmokeClass::UpdatePosition() {
  // Under the engine root the particles carry world positions: the smoke stays put.
  if (!carrier_ || IsEngineRoot(Parent())) return;
  FollowSource(this, carrier_);
}

void FXSmokeClass::RenderSelf() {
  UpdatePosition();
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetRenderStates();
}

// Takes the carrier from the target unit if there is one, else from the record. With neither it
// returns before AddClient, so the updater manager isn't asked to run it.
void FXSmokeClass::SetFromDescStruct(const void* data) {
  if (!data) return;
  const auto* record = static_cast<const FXDescrStruct*>(data);
  if (record->SmokeTargetBRU) {
    carrier_ = DynamicPositionClass::Create(this, record->SmokeTargetHelper, record->SmokeTargetBRU);
    UpdatePosition();
  } else {
    if (!record->SmokeCarrier) {
      EngineError("FXSmokeClass.SetFromDescStruct: FCarrier=nil: invalid params", "mhl");
      return;
    }
    carrier_ = record->SmokeCarrier;
    Link(carrier_);
  }
  D3DVECTOR p{};
  if (carrier_) carrier_->GetPosition(p);
  SetPosition(p);
  // Covers a smoke that wasn't made by CreateCopy, or whose template couldn't be found at that
  // time.
  if (!keys_.ParticleTemplate && !keys_.ParticleID.empty())
    keys_.ParticleTemplate = FindFXTemplate(keys_.ParticleID, nullptr);
  FXDescrStruct own;
  own.SmokePosition = p;
  own.SoundCarrier = carrier_;
  if (TEngine) SpawnSounds(TEngine, &own);
  GetUpdaterManager()->AddClient(this);
}

// Only asks for the end. _Tick stops emitting and calls the base Kill once the last particle is
// gone, so particles already out live to their own end.
void FXSmokeClass::Kill() { stopping_ = true; }

void FXSmokeClass::AddParticle(const D3DVECTOR& direction) {
  if (!keys_.ParticleTemplate) {
    EngineError("FXSmokeClass.AddParticle: ParticleTemplate=nil", "mhl");
    return;
  }
  if (!carrier_) return;
  FXDescrStruct record;
  carrier_->GetPosition(record.ParticlePosition);
  // The particle is given the carrier's position through the record, so the smoke's own is zeroed
  // to keep the two from adding up.
  SetPosition({0, 0, 0});
  auto* p = dynamic_cast<FXParticleClass*>(SpawnCopy(keys_.ParticleTemplate, &record));
  if (!p) return;
  p->SetMaterialType(materialType_);
  Configure(p, keys_, direction);
}

void FXSmokeClass::_Tick(float dtMs) {
  if (RenderPause && RenderPause->IsPaused()) return;
  if (_Is(BRU_KILLED)) return;
  countdown_ -= dtMs * 0.001f;
  if (countdown_ <= 0) {
    if (!stopping_) {
      D3DVECTOR direction;
      RandomUnitVector(direction);
      AddParticle(direction);
    }
    // Restarts at the period: the overshoot is dropped, one particle a tick at most.
    countdown_ = period_;
  }
  // The children are taken to be particles still alive. One of another type is reported, and the
  // return skips the end check below.
  if (const auto* children = Children())
    for (TBaseRenderUnit* child : *children)
      if (child && !dynamic_cast<FXParticleClass*>(child)) {
        EngineError("FXSmokeClass._Tick: bru.ClassType<>FXParticleClass", "mhl");
        return;
      }
  // Also a smoke stopped before it ever emitted: nothing else would end it.
  if (stopping_ && ChildListEmpty(this)) TBaseRenderUnit::Kill();
}

// The two smoke names share one class and differ only in the mode set before the maker returns.
void RegisterBurstFXTypes() {
  RegisterFXType("burst", [] { return TBaseRenderUnit::CreateOfClass<FXBurstClass>(nullptr); });
  RegisterFXType("smoke_blend", []() -> TBaseRenderUnit* {
    auto* smoke = TBaseRenderUnit::CreateUnit<FXSmokeClass>(nullptr);
    smoke->SetSmokeMode(3);
    return smoke;
  });
  RegisterFXType("smoke_alpha", []() -> TBaseRenderUnit* {
    auto* smoke = TBaseRenderUnit::CreateUnit<FXSmokeClass>(nullptr);
    smoke->SetSmokeMode(4);
    return smoke;
  });
}
