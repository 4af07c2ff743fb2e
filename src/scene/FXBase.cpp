#include "scene/FXBase.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "render/RE_TextureManager.h"
#include "scene/DynamicPosition.h"
#include "scene/FXBullet.h"
#include "scene/FXBurst.h"
#include "scene/FXDefect.h"
#include "scene/FXJet.h"
#include "scene/FXMesh.h"
#include "scene/FXSound.h"
#include "scene/FXSphere.h"
#include "scene/FXParticle.h"
#include "scene/FXSpawn.h"
#include "scene/FXGlow.h"
#include "scene/FXLaser.h"
#include "scene/FXPortal.h"
#include "scene/FXShield.h"
#include "scene/Helpers.h"

std::vector<TBaseRenderUnit*>* FXJetTemplates = nullptr;

namespace {

std::map<std::string, FXTemplateFactory>& FXFactories() {
  static std::map<std::string, FXTemplateFactory> factories;
  return factories;
}

// The Lua path of an entry's key; the id is quoted, so any text names its own entry.
std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// fx[id].hex := the template's identifier, as scripts name it.
void WriteHex(TBaseRenderUnit* unit) {
  if (LuaMachine) LuaMachine->RunCommand(FxKey(unit->GetName(), "hex") + "=" + LuaQuote(ObjIdText(unit)));
}

uint32_t g_loadCount = 0;

// An entry is read by its key, so its id must be that key; an entry that is no table, or
// whose id is missing or another name, is reported by its key and makes no template.
bool EntryIsWellFormed(const std::string& key) {
  const std::string kind = script_GetVar("type(fx[" + LuaQuote(key) + "])");
  if (kind != "table") {
    EngineError("FXE int err: fx[\"" + key + "\"] is not a table (it is " + (kind.empty() ? "nil" : kind) + ")",
                "mhl");
    return false;
  }
  const std::string id = script_GetVar(FxKey(key, "id"));
  if (id == key) return true;
  EngineError("FXE int err: fx[\"" + key + "\"].id <> " + key + (id.empty() ? " (it has none)" : " (it is \"" + id + "\")"),
              "mhl");
  return false;
}

void AddTemplate(TBaseRenderUnit* unit) {
  if (auto* fx = dynamic_cast<FXBaseClass*>(unit)) fx->CreateFromLua(unit->GetName());
  // A portal is no effect: it reads its entry itself.
  if (auto* portal = dynamic_cast<FXPortalClass*>(unit)) portal->LoadFromLua(unit->GetName());
  WriteHex(unit);
  FXTemplates->push_back(unit);
}

}  // namespace

void RegisterFXType(const std::string& type, FXTemplateFactory factory) { FXFactories()[type] = factory; }

uint32_t FXTemplatesLoadCount() { return g_loadCount; }

void FXLog(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  WriteLog(line);
}

bool PoorFX() {
  // The setting lives in the game's ini table, read by field.
  return IniParamInt(IniKey::poorfx) != 0;
}

namespace {
// Deeper than any scene; a parent chain that loops stops here.
constexpr int kMaxChainDepth = 64;

D3DMATRIX CurrentWorldOf(TBaseRenderUnit* unit, int depth) {
  TBaseRenderUnit* parent = unit->Parent();
  if (!parent || parent == unit || depth >= kMaxChainDepth) return unit->GetLocalMatrix();
  D3DMATRIX parentWorld;
  if (parent->_Is2(BRU2_DETACHCHILDREN))
    D3DXMatrixIdentity(&parentWorld);
  else
    parentWorld = CurrentWorldOf(parent, depth + 1);
  // Helper containers take their owner's place without its scale.
  if (dynamic_cast<HelperContainerBase*>(unit)) MatrixNormalizeColumns(parentWorld);
  D3DMATRIX world;
  D3DXMatrixMultiply(&world, &unit->GetLocalMatrix(), &parentWorld);
  return world;
}
}  // namespace

D3DVECTOR FXCurrentWorldPosition(TBaseRenderUnit* unit) {
  if (!unit) return {0, 0, 0};
  const D3DMATRIX w = CurrentWorldOf(unit, 0);
  return {w._41, w._42, w._43};
}

// ---------------------------------------------------------------- loader

void LoadFXTemplates() {
  static const bool builtIn = (RegisterParticleFXTypes(), RegisterJetFXTypes(), RegisterBurstFXTypes(),
                               RegisterBulletFXTypes(), RegisterSoundFXTypes(), RegisterSphereFXTypes(),
                               RegisterDefectFXTypes(), RegisterMeshFXTypes(),
                               // shield flashes, beams, glows and portals
                               RegisterShieldFXTypes(), RegisterLaserFXTypes(), RegisterGlowFXTypes(),
                               RegisterPortalFXTypes(), true);
  (void)builtIn;
  if (!FXTemplates) FXTemplates = new std::vector<TBaseRenderUnit*>();
  if (!FXJetTemplates) FXJetTemplates = new std::vector<TBaseRenderUnit*>();
  ++g_loadCount;
  std::vector<std::string> keys = script_GetGameTable("fx");
  keys.erase(std::remove_if(keys.begin(), keys.end(), [](const std::string& key) { return !EntryIsWellFormed(key); }),
             keys.end());
  // Particles first: the other effects name them.
  for (const std::string& key : keys) {
    if (script_GetVar(FxKey(key, "type")) != "particle") continue;
    const std::string id = script_GetVar(FxKey(key, "id"));
    auto it = FXFactories().find("particle");
    if (it == FXFactories().end()) continue;
    if (TBaseRenderUnit* unit = it->second()) {
      unit->SetName(id);
      AddTemplate(unit);
    }
  }
  std::set<std::string> unknown;
  for (const std::string& key : keys) {
    const std::string type = script_GetVar(FxKey(key, "type"));
    if (type == "particle") continue;
    const std::string id = script_GetVar(FxKey(key, "id"));
    auto it = FXFactories().find(type);
    if (it == FXFactories().end()) {
      // Effect kinds the engine does not draw make nothing; told once per load.
      if (unknown.insert(type).second) WriteLog("LoadFXTemplates: no effect class for type \"" + type + "\"");
      continue;
    }
    TBaseRenderUnit* unit = it->second();
    if (!unit) continue;
    unit->SetName(id);
    AddTemplate(unit);
    if (type == "nozzlejet") FXJetTemplates->push_back(unit);
  }
}

// ---------------------------------------------------------------- effect base

HRESULT FXBaseClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IUpdatableInterface) {
    *out = static_cast<IUpdatableInterface*>(this);
    return S_OK;
  }
  if (out && iid == IID_IFXShooter) {
    TBaseRenderUnit* shooter = nullptr;
    if (GetShooter(shooter)) {
      *out = static_cast<IFXShooter*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

void FXBaseClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_FX);
  // A template's list belongs to the template and its copies; it is never freed here.
  sounds_.reset();
  shooter_ = nullptr;
  texture_ = nullptr;
  hitFX1_ = hitFX2_ = hitFX3_ = nullptr;
}

TBaseRenderUnit* FXBaseClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* fx = dynamic_cast<FXBaseClass*>(copy)) {
    fx->texture_ = texture_;
    fx->sounds_ = sounds_;
  }
  return copy;
}

void FXBaseClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // The shooter's position releases itself with this effect; it is only forgotten.
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) ClearIntfIfSame(sender, shooter_);
  TBaseRenderUnit::Message(sender, code, param);
}

FXBaseClass::FXBaseClass() = default;
FXBaseClass::~FXBaseClass() = default;

EventConditionManagerClass* FXBaseClass::GetEventConditions() {
  if (!eventConditions_) eventConditions_ = std::make_unique<EventConditionManagerClass>();
  return eventConditions_.get();
}

TBaseRenderUnit* FXBaseClass::SpawnAt(TBaseRenderUnit* templ, TBaseRenderUnit* target, intptr_t destination) {
  if (IniParamText("poorfx") == "1") return nullptr;
  // Identifiers as scripts name them; the destination is a number the list carries on.
  auto* list = new std::vector<std::string>{"", ObjIdText(templ), ObjIdText(target), "", std::to_string(destination)};
  return FXSpawn(list);
}

void FXBaseClass::Free() {
  shooter_ = nullptr;
  texture_ = nullptr;
  eventConditions_.reset();
  TBaseRenderUnit::Free();
}

bool FXBaseClass::GetShooter(TBaseRenderUnit*& unit) {
  unit = nullptr;
  return shooter_ && shooter_->GetTarget(unit) && unit;
}

void FXBaseClass::SetShooter(TBaseRenderUnit* unit) {
  auto* position = DynamicPositionClass::Create(this, "", unit);
  shooter_ = position;
}

void FXBaseClass::SetTexture(const std::string& fileName) {
  texture_ = nullptr;
  if (TextureManager) static_cast<ITextureManager*>(TextureManager)->LoadTexture(fileName, D3DFMT_UNKNOWN, false, texture_);
}

void FXBaseClass::AddSound(const std::string& name) {
  if (!sounds_) sounds_ = std::make_shared<std::vector<FXSoundEntry>>();
  sounds_->push_back({name, nullptr});
}

float FXBaseClass::LifeFraction(float total, float left) { return float(1.0 - (total - left) / total); }

void FXBaseClass::CreateFromLua(const std::string& id) {
  SetName(id);
  const std::string own = script_GetVar(FxKey(id, "id"));
  if (own != id) {
    EngineError("FXE int err: fx[\"" + id + "\"].id <> " + id, "mhl");
    return;
  }
  if (PoorFX()) return;
  const int32_t n = tesks2i(script_GetVar("length(" + FxKey(id, "sounds") + ")"),
                            "FXBaseClass.CreateFromLua: script_GetVar(length(fx." + id + ".sounds))");
  auto soundId = [&](int32_t i) { return script_GetVar(FxKey(id, "sounds") + "[" + std::to_string(i) + "].id"); };
  bool added = false;
  // Sounds marked for the player win; without any, every listed sound plays.
  for (int32_t i = 1; i <= n; ++i) {
    const std::string sound = soundId(i);
    if (sound.empty()) break;
    if (script_GetVar(FxKey(sound, "player")) == "1") {
      AddSound(sound);
      added = true;
    }
  }
  if (added) return;
  for (int32_t i = 1; i <= n; ++i) {
    const std::string sound = soundId(i);
    if (sound.empty()) break;
    AddSound(sound);
  }
}

void FXBaseClass::SpawnSounds(TBaseRenderUnit* parent, FXDescrStruct* record) {
  if (!sounds_) return;
  for (FXSoundEntry& entry : *sounds_) {
    if (!entry.templ) entry.templ = FindFXTemplate(entry.name, nullptr);
    if (!entry.templ) return;
    if (!record) {
      EngineError("FXBaseClass.SpawnSounds: _pdesc=nil", "mhl");
      return;
    }
    if (TBaseRenderUnit* copy = parent->SpawnCopy(entry.templ, record)) parent->Link(copy);
  }
}

TBaseRenderUnit* FXTemplateByHandle(int32_t handle) {
  auto* unit = FindById<TBaseRenderUnit>(uint32_t(handle));
  if (!unit || !FXTemplates || std::find(FXTemplates->begin(), FXTemplates->end(), unit) == FXTemplates->end())
    return nullptr;
  return unit;
}
