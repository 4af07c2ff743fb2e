#pragma once
// How one set of primitives is shaded: the fixed-function colours, a texturing technique
// that fixes how the texture stages combine and blend, the stages with their textures,
// filters and mip bias, an optional pixel shader and a two-sided switch. Materials are
// data: the Lua table "materials", one entry per name, always read with "checker" as the
// fallback for keys an entry lacks.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/RE_DeviceStates.h"
#include "render/RE_Interfaces.h"

class ITeskTexture;
class ShaderClass;

struct StageStateRecord {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE type;
  DWORD value;
  bool operator==(const StageStateRecord&) const = default;
};

struct RenderStateRecord {
  D3DRENDERSTATETYPE state;
  DWORD value;
  bool operator==(const RenderStateRecord&) const = default;
};

// One texture stage and sampler of a material.
class TexturePropertiesClass : public TEngineObject, public IResourceCopy {
 public:
  explicit TexturePropertiesClass(uint16_t stage);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // None selects the texture manager's default node (no texture).
  void SetTexture(ITeskTexture* texture);
  ITeskTexture* GetTexture() const { return texture_; }
  void SetMipBias(float bias);
  void SetFilters(DWORD minFilter, DWORD magFilter, DWORD mipFilter);
  void AddStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void AddRestoreStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void AddRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void SetColorOp(DWORD op, DWORD arg1, DWORD arg2);
  void SetAlphaOp(DWORD op, DWORD arg1, DWORD arg2);
  // Sampler states (only with a texture to bind), render states, stage states, then the
  // texture.
  void Apply();
  void ApplyRestoreStates();
  void ClearStates();
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  uint16_t Stage() const { return stage_; }
  float MipBias() const { return mipBias_; }
  DWORD MinFilter() const { return minFilter_; }
  DWORD MagFilter() const { return magFilter_; }
  DWORD MipFilter() const { return mipFilter_; }
  const std::vector<StageStateRecord>& StageStates() const { return stageStates_; }
  const std::vector<StageStateRecord>& RestoreStageStates() const { return restoreStates_; }
  const std::vector<RenderStateRecord>& RenderStates() const { return renderStates_; }

 protected:
  ~TexturePropertiesClass() override = default;

 private:
  uint16_t stage_;
  ITeskTexture* texture_ = nullptr;
  float mipBias_ = -1.0f;
  DWORD mipFilter_ = D3DTEXF_LINEAR;
  DWORD minFilter_ = D3DTEXF_LINEAR;
  DWORD magFilter_ = D3DTEXF_LINEAR;
  std::vector<StageStateRecord> stageStates_;
  std::vector<StageStateRecord> restoreStates_;
  std::vector<RenderStateRecord> renderStates_;
};

class MaterialClass : public TEngineObject, public IResourceCopy {
 public:
  // Three default stages, technique -1, zero colours, no shader, nothing drawn.
  MaterialClass();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Rebuilds the stages for the technique unless it is the current one; ids of 255 and
  // above mean 10.
  void SetTechnique(int32_t technique);
  void AddStatesForTexturingTehcnique();
  // Reads materials[name], each key falling back to materials[fallback]; true when the
  // material was not found (the fallback's values are used).
  bool SetMaterialFromLua(const std::string& name, const std::string& fallbackName);
  int32_t ReadDWORDFromLUA(const std::string& key, const std::string& name, const std::string& fallbackName);
  D3DCOLOR ReadColorFromLUA(const std::string& key, const std::string& name, const std::string& fallbackName);
  float ReadFloatFromLUA(const std::string& key, const std::string& name, const std::string& fallbackName);
  // Diffuse, specular and ambient from ARGB words; the emissive word is not used.
  void SetColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR emissive, float power);
  void GetD3DMaterial(D3DMATERIAL9& material) const { material = material_; }
  void SetD3DMaterial(const D3DMATERIAL9& material) {
    material_ = material;
    RE_ForgetAppliedMaterial();
  }
  // Writes through the address reach the device at the next Apply: from here on, every
  // Apply compares the colours with those it sent last.
  D3DMATERIAL9* GetD3DMaterialAddress() {
    coloursByAddress_ = true;
    return &material_;
  }
  // The stage at that list position; a position past the end is reported (nullptr).
  TexturePropertiesClass* GetTextureProp(size_t position);
  void SetStageTexture(size_t position, ITeskTexture* texture);
  ITeskTexture* GetStageTexture(size_t position);
  void SetPrimitiveCount(int32_t count) { primitiveCount_ = count; }
  int32_t GetPrimitiveCount() const { return primitiveCount_; }
  void AddPrimitiveCount(int32_t count) { primitiveCount_ += count; }
  int32_t GetTechnique() const { return technique_; }
  const std::string& GetName() const { return name_; }
  void SetTwoSided();
  bool TwoSided() const { return twoSided_ != 0; }
  // Takes the shaders manager's shader of that file in place of the current one.
  void LoadShader(const std::string& fileName);
  void SetShader(ShaderClass* shader);
  ShaderClass* GetShader() const { return shader_; }
  size_t StageCount() const { return stages_.size(); }

  // Sends the material's states. Drawn again with nothing changed since its last Apply
  // (see RE_DeviceStates.h), it sends nothing: its states are on the device already.
  void Apply() {
    if (RE_IsAppliedMaterial(this) && (!coloursByAddress_ || SameColours(material_, sentColours_))) return;
    ApplyAll();
  }
  // The stages' restore states; most materials have none, and every draw asks. While this
  // is the applied material its stages are as its last ApplyAll found them, so the answer
  // found there holds; otherwise the stages are asked.
  void Unapply() {
    if (RE_IsAppliedMaterial(this) && !restores_) return;
    for (TexturePropertiesClass* s : stages_)
      if (!s->RestoreStageStates().empty()) s->ApplyRestoreStates();
  }
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;
  // Frees the stages and gives the shader back.
  void Free() override;

 protected:
  ~MaterialClass() override = default;

 private:
  void ApplyAll();
  // Bit for bit: the colours may have been written through their address.
  static bool SameColours(const D3DMATERIAL9& a, const D3DMATERIAL9& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
  void FreeStages();
  TexturePropertiesClass* AddStage(uint16_t stage);
  ITeskTexture* LoadMap(const std::string& materialName, const std::string& map);
  void SetStageFromMap(size_t position, const std::string& materialName, ITeskTexture* texture,
                       const std::string& map);
  std::string ReadWithFallback(const std::string& key, const std::string& name, const std::string& fallbackName,
                               std::string& readFrom);

  std::string name_;
  uint8_t twoSided_ = 0;
  D3DMATERIAL9 material_{};
  D3DMATERIAL9 sentColours_{};  // what the last ApplyAll sent
  bool coloursByAddress_ = false;
  bool restores_ = true;  // some stage had restore states at the last ApplyAll
  int32_t technique_ = -1;
  std::vector<TexturePropertiesClass*> stages_;
  ShaderClass* shader_ = nullptr;
  int32_t primitiveCount_ = 0;
};

// The text of one field of materials[name]: `key` is a field name or a path of them
// ("diffuse_map.name", "maps[2].mipbias"). A Lua number comes back as its decimal text;
// anything missing, of another type or failing comes back empty. The name is used as a
// table key, never as Lua source.
std::string ReadMaterialField(const std::string& name, const std::string& key);
// The value of the scripts' length() on materials[name].maps; 0 when there is none.
int32_t ReadMaterialMapsCount(const std::string& name);
// "X8R8G8B8" 22, "A8R8G8B8" 21, "R8G8B8" 20, "R5G6B5" 23 (ignoring case), else 0.
D3DFORMAT TextureFormatFromWord(const std::string& word);

// The list the render start-up makes; nothing else uses it.
class MaterialManClass {
 public:
  std::vector<MaterialClass*> list;
};
extern MaterialManClass* MaterialMan;
