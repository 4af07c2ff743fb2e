/*
 * Turns a named entry of the scripts' materials table into the device states that draw with it.
 * SetMaterialFromLua reads the fields, falling back to a second material, and chooses a technique;
 * the technique rebuilds the list of texture stages, and the named maps then fill their textures
 * and filters. Stages only record states, which reach the device when ApplyAll replays them. The
 * material last applied is remembered outside these classes, so a change to a stage or a material
 * has to forget it, or a draw could go out with stale states.
 */
#include "render/RE_Materials.h"

#include <algorithm>
#include <cstring>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "platform/win/text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_LuaFields.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"

MaterialManClass* MaterialMan = nullptr;

// ---------------------------------------------------------------------------------------
// Reading the "materials" table

namespace {

// materials[name] followed by the key path; with `mapsCount`, the scripts' length() of
// that field instead of its text. A Lua error is logged and reads as the empty text.
std::string ReadProtected(const std::string& name, const std::string& key, bool mapsCount) {
  LuaFieldRead request;
  request.global = "materials";
  request.path.push_back({name});
  AppendKeyPath(request.path, key);
  request.withLength = mapsCount;
  LuaFieldTexts texts;
  std::string error;
  // No leaves are requested, so the single text is that of the node itself. A missing Lua machine
  // also ends here, with an empty text and no log line.
  if (ReadLuaFields(request, texts, error) && texts.lengthError.empty())
    return mapsCount ? texts.length : texts.leaves.front();
  if (error.empty()) error = texts.lengthError;
  const std::string line = "MaterialClass: Lua error reading materials[\"" + name + "\"]." + key + ": " + error;
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  return "";
}

// Content the game survives: the switched-off error log, and the engine log.
void ReportContent(const std::string& line) {
  WriteErrLog(line);
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

ITeskTexture* DefaultTexture() {
  ITeskTexture* node = nullptr;
  if (TextureManager) TextureManager->GetDefaultTexture(node);
  return node;
}

// D3DCOLOR packs alpha, red, green, blue from the top byte down, while the result starts with red:
// 0xFF804000 gives red 0.502, green 0.251, blue 0, alpha 1.
D3DCOLORVALUE ColorValue(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float((c >> 24) & 0xFF) / 255.0f};
}

const char* const kNamedMaps[] = {"diffuse_map", "luminace_map", "light_map", "opacity_map"};

}  // namespace

std::string ReadMaterialField(const std::string& name, const std::string& key) {
  return ReadProtected(name, key, false);
}

int32_t ReadMaterialMapsCount(const std::string& name) {
  auto n = TryTextToInt(ReadProtected(name, "maps", true));
  return n ? *n : 0;
}

// Case does not matter: "r5g6b5" and "R5G6B5" give the same format. Any other word, the empty one
// included, gives D3DFMT_UNKNOWN.
D3DFORMAT TextureFormatFromWord(const std::string& word) {
  const std::string w = plat::Cp1251UpperStr(word);
  if (w == "X8R8G8B8") return D3DFMT_X8R8G8B8;
  if (w == "A8R8G8B8") return D3DFMT_A8R8G8B8;
  if (w == "R8G8B8") return D3DFMT_R8G8B8;
  if (w == "R5G6B5") return D3DFMT_R5G6B5;
  return D3DFMT_UNKNOWN;
}

// ---------------------------------------------------------------------------------------
// TexturePropertiesClass

// Every change to a stage or a material forgets the applied material: the one changed may
// be it, and a new one may take a freed one's address.
TexturePropertiesClass::TexturePropertiesClass(uint16_t stage) : stage_(stage), texture_(DefaultTexture()) {
  RE_ForgetAppliedMaterial();
}

HRESULT TexturePropertiesClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TexturePropertiesClass::SetTexture(ITeskTexture* texture) {
  texture_ = texture ? texture : DefaultTexture();
  RE_ForgetAppliedMaterial();
}

void TexturePropertiesClass::SetMipBias(float bias) {
  mipBias_ = bias;
  RE_ForgetAppliedMaterial();
}

void TexturePropertiesClass::SetFilters(DWORD minFilter, DWORD magFilter, DWORD mipFilter) {
  RE_ForgetAppliedMaterial();
  minFilter_ = minFilter;
  magFilter_ = magFilter;
  mipFilter_ = mipFilter;
}

// Records are appended, not replaced, and replayed in that order: when a type is added twice, the
// later value is the one left on the device.
void TexturePropertiesClass::AddStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  RE_ForgetAppliedMaterial();
  stageStates_.push_back({stage_, type, value});
}

// Apply does not send these; ApplyRestoreStates does, to undo a state that would disturb later
// draws, such as a changed coordinate index.
void TexturePropertiesClass::AddRestoreStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  RE_ForgetAppliedMaterial();
  restoreStates_.push_back({stage_, type, value});
}

void TexturePropertiesClass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  RE_ForgetAppliedMaterial();
  renderStates_.push_back({state, value});
}

void TexturePropertiesClass::SetColorOp(DWORD op, DWORD arg1, DWORD arg2) {
  AddStageState(D3DTSS_COLOROP, op);
  AddStageState(D3DTSS_COLORARG1, arg1);
  AddStageState(D3DTSS_COLORARG2, arg2);
}

void TexturePropertiesClass::SetAlphaOp(DWORD op, DWORD arg1, DWORD arg2) {
  AddStageState(D3DTSS_ALPHAOP, op);
  AddStageState(D3DTSS_ALPHAARG1, arg1);
  AddStageState(D3DTSS_ALPHAARG2, arg2);
}

void TexturePropertiesClass::Apply() {
  IDirect3DTexture9* texture = nullptr;
  if (texture_) texture_->GetTexture(texture);
  // A sampler filters only the texture bound to it: a stage without one has nothing to
  // filter, and whichever apply binds a texture there next sends its own filters first.
  if (texture) {
    RE_SetSamplerState(stage_, D3DSAMP_MIPMAPLODBIAS, FloatBits(mipBias_));
    RE_SetSamplerState(stage_, D3DSAMP_MINFILTER, minFilter_);
    RE_SetSamplerState(stage_, D3DSAMP_MAGFILTER, magFilter_);
    RE_SetSamplerState(stage_, D3DSAMP_MIPFILTER, mipFilter_);
  }
  for (const RenderStateRecord& r : renderStates_) RE_SetRenderState(r.state, r.value);
  for (const StageStateRecord& r : stageStates_) RE_SetTextureStageState(r.stage, r.type, r.value);
  // Also sent when null, so that a texture left on the stage by an earlier material is unbound.
  RE_SetTexture(stage_, texture);
}

void TexturePropertiesClass::ApplyRestoreStates() {
  for (const StageStateRecord& r : restoreStates_) RE_SetTextureStageState(r.stage, r.type, r.value);
}

void TexturePropertiesClass::ClearStates() {
  RE_ForgetAppliedMaterial();
  stageStates_.clear();
  restoreStates_.clear();
  renderStates_.clear();
}

// The copy uses the same texture but gets its own state lists, so later changes to either stage's
// states do not show in the other. The owner plays no part.
void TexturePropertiesClass::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  auto* c = new TexturePropertiesClass(stage_);
  c->texture_ = texture_;
  c->mipBias_ = mipBias_;
  c->SetFilters(minFilter_, magFilter_, mipFilter_);
  c->stageStates_ = stageStates_;
  c->restoreStates_ = restoreStates_;
  c->renderStates_ = renderStates_;
  IEngineObject& made = *c;  // through a reference: the object is never null
  copy = &made;
}

// ---------------------------------------------------------------------------------------
// MaterialClass

MaterialClass::MaterialClass() {
  AddStage(0);
  AddStage(1);
  AddStage(2);
}

HRESULT MaterialClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// The list owns the new stage, and the returned pointer is good until FreeStages. Lookups go by
// position in the list, not by the stage number given here.
TexturePropertiesClass* MaterialClass::AddStage(uint16_t stage) {
  auto* s = new TexturePropertiesClass(stage);
  stages_.push_back(s);
  return s;
}

void MaterialClass::FreeStages() {
  RE_ForgetAppliedMaterial();
  for (TexturePropertiesClass* s : stages_) s->Free();
  stages_.clear();
}

// The current id changes nothing, so the stages and their textures stay. Ids from 255 up become
// 10, the plain diffuse technique: 300 ends as 10.
void MaterialClass::SetTechnique(int32_t technique) {
  if (technique == technique_) return;
  if (technique >= 255) {
    SetTechnique(10);
    return;
  }
  // Set before the rebuild, which reads the id from the member. The old stages must be gone by
  // then too, or the new ones would land behind them and be missed by position.
  technique_ = technique;
  FreeStages();
  AddStatesForTexturingTehcnique();
}

// Each id is a recipe for the fixed-function texture stages: stage 0 also carries the blend
// states, stage 1 an optional second texture. The lambdas name the recurring pieces; the states
// are recorded here and sent by Apply.
void MaterialClass::AddStatesForTexturingTehcnique() {
  TexturePropertiesClass* s0 = AddStage(0);
  TexturePropertiesClass* s1 = AddStage(1);
  AddStage(2);
  const int32_t t = technique_;
  auto blendOff = [&] { s0->AddRenderState(D3DRS_ALPHABLENDENABLE, 0); };
  auto blendOn = [&](DWORD src, DWORD dest) {
    s0->AddRenderState(D3DRS_ALPHABLENDENABLE, 1);
    s0->AddRenderState(D3DRS_SRCBLEND, src);
    s0->AddRenderState(D3DRS_DESTBLEND, dest);
  };
  // COLOROP op with the texture and the diffuse colour.
  auto mod = [&](DWORD op) { s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE); };
  auto select = [&](DWORD arg) {
    s0->AddStageState(D3DTSS_COLORARG1, arg);
    s0->AddStageState(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  };
  // The pipeline stops at the first stage whose colour operation is disabled, so this shuts off
  // stage 2 as well.
  auto stage1Off = [&] {
    s1->AddStageState(D3DTSS_COLOROP, D3DTOP_DISABLE);
    s1->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  };
  // MODULATE, MODULATE2X, MODULATE4X by the last digit of the id.
  const DWORD modOp = D3DTOP_MODULATE + DWORD(t % 10);
  int reset = -1;
  switch (t) {
    case 10:
      blendOff();
      select(D3DTA_DIFFUSE);
      stage1Off();
      reset = 0;
      break;
    case 20:
    case 133:
      blendOff();
      select(D3DTA_TEXTURE);
      stage1Off();
      reset = 1;
      break;
    // Opaque texture times diffuse, with each step of the last digit doubling the result: texture
    // 0.5 and diffuse 0.4 come out as 0.2 for 30, 0.4 for 31 and 0.8 for 32.
    case 30:
    case 31:
    case 32:
      blendOff();
      mod(modOp);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      stage1Off();
      reset = 1;
      break;
    case 40:
    case 41:
    case 42:
      blendOff();
      mod(modOp);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      s1->AddStageState(D3DTSS_TEXCOORDINDEX, 0);
      s1->SetColorOp(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
      s1->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      reset = 2;
      break;
    // ONE and ONE add the drawn colour to what is already there, so black leaves the picture
    // unchanged and 0.3 over 0.5 gives 0.8. The same blend serves 51 and 60 to 62.
    case 50:
      blendOn(D3DBLEND_ONE, D3DBLEND_ONE);
      select(D3DTA_TEXTURE);
      stage1Off();
      reset = 1;
      break;
    case 51:
      blendOn(D3DBLEND_ONE, D3DBLEND_ONE);
      select(D3DTA_DIFFUSE);
      stage1Off();
      reset = 0;
      break;
    case 60:
    case 61:
    case 62:
      blendOn(D3DBLEND_ONE, D3DBLEND_ONE);
      mod(modOp);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      stage1Off();
      reset = 1;
      break;
    case 70:
      blendOn(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      s0->AddStageState(D3DTSS_COLORARG1, D3DTA_TEXTURE);
      s0->AddStageState(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      s0->AddStageState(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      s1->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      reset = 1;
      break;
    // Alpha is texture times diffuse, so the diffuse alpha can fade the whole object: 0.5 times
    // 0.5 blends in a quarter of the new colour.
    case 80:
    case 81:
    case 82:
      blendOn(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      mod(modOp);
      s0->SetAlphaOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
      stage1Off();
      reset = 1;
      break;
    // With stage 0 disabled no texture takes part, and the diffuse colour and alpha go straight to
    // the blending.
    case 90:
      blendOn(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      s0->AddStageState(D3DTSS_COLOROP, D3DTOP_DISABLE);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      stage1Off();
      reset = 0;
      break;
    case 100:
    case 101:
    case 102:
      blendOn(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      mod(modOp);
      s0->AddStageState(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      stage1Off();
      reset = 1;
      break;
    // As 80 to 82, but with the alpha product doubled: 0.5 times 0.5 gives 0.5, and products above
    // one half saturate at 1.
    case 110:
    case 111:
    case 112:
      blendOn(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      mod(modOp);
      s0->SetAlphaOp(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
      stage1Off();
      reset = 1;
      break;
    // Records nothing, so the draw uses whatever blend and stage states the device already has.
    case 113:
      break;
    // The stages swap coordinate sets: stage 0 reads set 1 and stage 1 reads set 0. The restore
    // states put each stage's index back to its own number, since techniques such as 30 do not set
    // it.
    case 114:
    case 115:
    case 116:
      blendOff();
      s0->AddStageState(D3DTSS_TEXCOORDINDEX, 1);
      s0->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 0);
      s0->SetColorOp(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
      s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      s1->AddStageState(D3DTSS_TEXCOORDINDEX, 0);
      s1->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 1);
      // The factor counts from 114, since the last digit here runs from 4 to 6: 114 modulates, 115
      // doubles and 116 quadruples.
      s1->SetColorOp(D3DTOP_MODULATE + DWORD(t - 114), D3DTA_TEXTURE, D3DTA_CURRENT);
      s1->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      reset = 2;
      break;
    case 130:
    case 131:
    case 132:
      blendOff();
      reset = t - 129;  // 132 names a fourth stage, which the list lacks
      break;
    default:
      EngineError("utt", "mhl");
      return;
  }
  if (reset >= 0) {
    if (TexturePropertiesClass* s = GetTextureProp(size_t(reset))) s->SetTexture(nullptr);
  }
}

// Out-of-range positions are reported and give null, which callers must test. With the three
// stages of a technique, 0 to 2 are valid.
TexturePropertiesClass* MaterialClass::GetTextureProp(size_t position) {
  if (position >= stages_.size()) {
    EngineError("MaterialClass.GetTextureProp: Texture.Count<=_stage", "mhl");
    return nullptr;
  }
  return stages_[position];
}

void MaterialClass::SetStageTexture(size_t position, ITeskTexture* texture) {
  if (TexturePropertiesClass* s = GetTextureProp(position)) s->SetTexture(texture);
}

ITeskTexture* MaterialClass::GetStageTexture(size_t position) {
  TexturePropertiesClass* s = GetTextureProp(position);
  return s ? s->GetTexture() : nullptr;
}

void MaterialClass::SetTwoSided() {
  twoSided_ = 1;
  RE_ForgetAppliedMaterial();
}

void MaterialClass::SetColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR, float power) {
  material_.Diffuse = ColorValue(diffuse);
  material_.Specular = ColorValue(specular);
  material_.Ambient = ColorValue(ambient);
  material_.Power = power;
  RE_ForgetAppliedMaterial();
}

// The fallback works per field, so a material may give just what differs. A missing field and an
// empty text look the same, but 0 arrives as "0" and counts as given. `readFrom` names the source
// for error messages.
std::string MaterialClass::ReadWithFallback(const std::string& key, const std::string& name,
                                            const std::string& fallbackName, std::string& readFrom) {
  readFrom = name;
  std::string text = ReadMaterialField(name, key);
  if (text.empty()) {
    readFrom = fallbackName;
    text = ReadMaterialField(fallbackName, key);
  }
  return text;
}

namespace {
std::string Context(const char* operation, const std::string& readFrom, const std::string& key,
                    const std::string& name, const std::string& fallbackName) {
  return std::string("MaterialClass.") + operation + ": script_GetVar(material[\"" + readFrom + "\"]." + key +
         "), _PropertyName: " + key + ", _MaterialName: " + name + ", _AlternateMaterialName: " + fallbackName;
}
}  // namespace

int32_t MaterialClass::ReadDWORDFromLUA(const std::string& key, const std::string& name,
                                        const std::string& fallbackName) {
  std::string from;
  const std::string text = ReadWithFallback(key, name, fallbackName, from);
  return tesks2i(text, Context("ReadDWORDFromLUA", from, key, name, fallbackName));
}

float MaterialClass::ReadFloatFromLUA(const std::string& key, const std::string& name,
                                      const std::string& fallbackName) {
  std::string from;
  const std::string text = ReadWithFallback(key, name, fallbackName, from);
  return float(tesks2f(text, Context("ReadFloatFromLUA", from, key, name, fallbackName)));
}

D3DCOLOR MaterialClass::ReadColorFromLUA(const std::string& key, const std::string& name,
                                         const std::string& fallbackName) {
  std::string from;
  const std::string text = ReadWithFallback(key, name, fallbackName, from);
  // Six digits give an opaque colour; 0xFFFFFF itself and everything above stay as read.
  D3DCOLOR c = D3DCOLOR(tesks2i(text.empty() ? text : "$" + text, Context("ReadColorFromLUA", from, key, name,
                                                                          fallbackName)));
  // Read as hexadecimal, FF8000 becomes 0xFFFF8000. Alpha digits of 00 do not give a transparent
  // colour here: 00123456 becomes 0xFF123456.
  if (c < 0x00FFFFFFu) c |= 0xFF000000u;
  return c;
}

// True means that the named material has no id, or that the fallback could not be used; in the
// latter case only the name has been changed. Colours and technique are already set when a clash
// of maps ends the call early.
bool MaterialClass::SetMaterialFromLua(const std::string& name, const std::string& fallbackName) {
  name_ = name;
  if (fallbackName.empty()) {
    EngineError("MaterialClass.SetMaterialFromLua: _alternateMaterialName=\"\" - you must pass valid name", "mhl");
    return true;
  }
  // A non-empty id is the sign that a material exists. The fallback is checked first because the
  // reads below lean on it for fields the named material lacks.
  if (ReadMaterialField(fallbackName, "id").empty()) {
    EngineError("MaterialClass.SetMaterialFromLua: IsLuaStringNotEmpty(_alternateMaterialName,_alternateMaterialName): "
                "<>" +
                    fallbackName,
                "mhl");
    return true;
  }
  const bool notFound = ReadMaterialField(name, "id").empty();
  if (notFound) ReportContent("MaterialClass.SetMaterialFromLua: MATERIAL NOT FOUND: " + name + ", use " + fallbackName);

  // Must come before the maps: a new technique frees the stages, and textures set earlier would go
  // with them.
  SetTechnique(ReadDWORDFromLUA("texture_technique", name, fallbackName));
  const std::string shader = ReadMaterialField(name, "shader");
  if (!shader.empty()) LoadShader(shader);

  const D3DCOLOR diffuse = ReadColorFromLUA("diffuse_color", name, fallbackName);
  const D3DCOLOR specular = ReadColorFromLUA("specular_color", name, fallbackName);
  const D3DCOLOR ambient = ReadColorFromLUA("ambient_color", name, fallbackName);
  const D3DCOLOR emissive = ReadColorFromLUA("emissive_color", name, fallbackName);
  const float power = ReadFloatFromLUA("power", name, fallbackName);
  SetColors(diffuse, specular, ambient, emissive, power);

  const int32_t n = ReadMaterialMapsCount(name);
  if (n > 0) {
    FreeStages();
    for (int32_t i = 1; i <= n; ++i) {
      TexturePropertiesClass* stage = AddStage(uint16_t(i));
      const std::string entry = "maps[" + std::to_string(i) + "].";
      const std::string texName = ReadMaterialField(name, entry + "name");
      // The stage is already in the list at this point, so a nameless entry ends the loop but
      // leaves a stage with the default texture.
      if (texName.empty()) break;
      const D3DFORMAT format = TextureFormatFromWord(ReadMaterialField(name, entry + "format"));
      // A number or string 1 turns mipmaps on; a Lua boolean reads as the empty text and means
      // off.
      const bool mipmaps = ReadMaterialField(name, entry + "mipmaps") == "1";
      ITeskTexture* texture = nullptr;
      if (TextureManager) TextureManager->LoadTexture(texName, format, mipmaps, texture);
      stage->SetTexture(texture);
      stage->SetMipBias(ReadFloatFromLUA(entry + "mipbias", name, fallbackName));
      const DWORD minFilter = DWORD(ReadDWORDFromLUA(entry + "minfilter", name, fallbackName));
      const DWORD magFilter = DWORD(ReadDWORDFromLUA(entry + "magfilter", name, fallbackName));
      const DWORD mipFilter = DWORD(ReadDWORDFromLUA(entry + "mipfilter", name, fallbackName));
      stage->SetFilters(minFilter, magFilter, mipFilter);
    }
  }

  bool given[4];
  for (int m = 0; m < 4; ++m) {
    std::string from;
    given[m] = !ReadWithFallback(std::string(kNamedMaps[m]) + ".name", name, fallbackName, from).empty();
  }
  const bool luminance = given[1], light = given[2], opacity = given[3];
  const std::string mapsError = "MaterialClass.SetMaterialFromLua: " + name + " maps error";
  // At most one of the luminance, light and opacity maps is allowed, because each arrangement
  // takes over both positions 0 and 1.
  if (luminance) {
    if (light || opacity) {
      EngineError(mapsError, "mhl");
      return notFound;
    }
    SetStageFromMap(0, name, LoadMap(name, "diffuse_map"), "diffuse_map");
    SetStageFromMap(1, name, LoadMap(name, "luminace_map"), "luminace_map");
  } else if (light) {
    if (opacity) {
      EngineError(mapsError, "mhl");
      return notFound;
    }
    // The light map takes position 0, which fits techniques 114 to 116, where stage 0 reads the
    // second coordinate set and stage 1 modulates with the diffuse map.
    SetStageFromMap(0, name, LoadMap(name, "light_map"), "light_map");
    SetStageFromMap(1, name, LoadMap(name, "diffuse_map"), "diffuse_map");
  } else if (opacity) {
    ITeskTexture* texture = LoadMap(name, "opacity_map");
    SetStageFromMap(0, name, texture, "opacity_map");
    SetStageFromMap(1, name, texture, "opacity_map");
  } else {
    SetStageFromMap(0, name, LoadMap(name, "diffuse_map"), "diffuse_map");
  }
  return notFound;
}

// Without a maxdivider the size mode is 1. Otherwise the smaller of it and the configured divider
// is taken: with 4 configured, 2 gives 2 and 8 gives 4.
ITeskTexture* MaterialClass::LoadMap(const std::string& materialName, const std::string& map) {
  int32_t sizeMode = 1;
  const std::string divider = ReadMaterialField(materialName, "maxdivider");
  if (!divider.empty()) {
    const int32_t value = tesks2i(divider, "MaterialClass.LoadMap: maxdivider: " + materialName);
    sizeMode = std::min(value, SetupConfig.TextureDivider);
  }
  const D3DFORMAT format = TextureFormatFromWord(ReadMaterialField(materialName, map + "_map.format"));
  const bool mipmaps = ReadMaterialField(materialName, map + ".mipmaps") == "1";
  const std::string texName = ReadMaterialField(materialName, map + ".name");
  ITeskTexture* texture = nullptr;
  if (TextureManager) TextureManager->GetTexture(texName, sizeMode, format, mipmaps, texture);
  return texture;
}

// Bias and filters missing from the map come from the material "checker", whichever fallback
// SetMaterialFromLua was given, so that entry has to carry them.
void MaterialClass::SetStageFromMap(size_t position, const std::string& materialName, ITeskTexture* texture,
                                    const std::string& map) {
  TexturePropertiesClass* stage = GetTextureProp(position);
  if (!stage) return;
  stage->SetTexture(texture);
  stage->SetMipBias(ReadFloatFromLUA(map + ".mipbias", materialName, "checker"));
  const DWORD mipFilter = DWORD(ReadDWORDFromLUA(map + ".mipfilter", materialName, "checker"));
  const DWORD magFilter = DWORD(ReadDWORDFromLUA(map + ".magfilter", materialName, "checker"));
  const DWORD minFilter = DWORD(ReadDWORDFromLUA(map + ".minfilter", materialName, "checker"));
  stage->SetFilters(minFilter, magFilter, mipFilter);
}

// The old shader goes first, so without a shader manager, or when none is delivered, the material
// ends with no shader.
void MaterialClass::LoadShader(const std::string& fileName) {
  SetShader(nullptr);
  if (!ShadersManager) return;
  ShaderClass* shader = nullptr;
  ShadersManager->GetShader(fileName, shader);
  shader_ = shader;
}

// Takes over the caller's reference: the old shader is released, but nothing is added for the new
// one. Passing the shader already held therefore needs a further reference.
void MaterialClass::SetShader(ShaderClass* shader) {
  RE_ForgetAppliedMaterial();
  if (shader_) shader_->Release();
  shader_ = shader;
}

// Without a device nothing is sent and the material is not marked as applied. The mark comes last,
// once the states it vouches for are out.
void MaterialClass::ApplyAll() {
  if (!d3dd) return;
  d3dd->SetMaterial(&material_);
  for (TexturePropertiesClass* s : stages_) s->Apply();
  RE_SetRenderState(D3DRS_CULLMODE, twoSided_ ? D3DCULL_NONE : D3DCULL_CW);
  RE_SetPixelShader(shader_ ? shader_->GetPixelShader() : nullptr);
  // Every state above went through the cache (or is the material's own colours): until
  // something changes one of them, drawing with this material again needs none of them.
  sentColours_ = material_;
  // True for a material of technique 114, whose stages record coordinate indices to put back, and
  // false for one of 30, which records none.
  restores_ = std::any_of(stages_.begin(), stages_.end(),
                          [](const TexturePropertiesClass* s) { return !s->RestoreStageStates().empty(); });
  RE_SetAppliedMaterial(this);
}

void MaterialClass::CreateCopy(IEngineObject* owner, IEngineObject*& copy) {
  auto* c = new MaterialClass;
  c->twoSided_ = twoSided_;
  c->name_ = name_;
  c->material_ = material_;
  c->technique_ = technique_;
  c->primitiveCount_ = primitiveCount_;
  for (TexturePropertiesClass* s : stages_) {
    IEngineObject* stageCopy = nullptr;
    s->CreateCopy(c, stageCopy);
    c->stages_.push_back(static_cast<TexturePropertiesClass*>(stageCopy->GetSelf()));
  }
  if (shader_) {
    IEngineObject* shaderCopy = nullptr;
    shader_->CreateCopy(owner, shaderCopy);
    c->shader_ = shaderCopy ? static_cast<ShaderClass*>(shaderCopy->GetSelf()) : nullptr;
  }
  IEngineObject& made = *c;  // through a reference: the object is never null
  copy = &made;
}

// Stages and shader are let go before the base class's Free, since releasing them still needs this
// object's members.
void MaterialClass::Free() {
  RE_ForgetAppliedMaterial();
  FreeStages();
  SetShader(nullptr);
  TEngineObject::Free();
}
