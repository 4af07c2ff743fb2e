#pragma once
// The unit of drawing: one vertex chunk of the shared pools, primitive groups each with
// its own material and (optionally) index chunk, render-state lists applied around the
// draw, and on demand a fog, a morph stream set and a vertex shader.
#include <cstdint>
#include <string>
#include <vector>

#include "render/RE_Fog.h"
#include "render/RE_Interfaces.h"
#include "render/RE_Morpher.h"
#include "render/RE_NameInterface.h"

class MaterialClass;
class ShaderClass;
class TexturePropertiesClass;
class ITeskTexture;
class RenderStateManagerClass;

// Render-object flag bits.
constexpr uint64_t RO_QUADLIST = 1ull << 21;
constexpr uint64_t RO_SINGLEQUAD = 1ull << 22;
constexpr uint64_t RO_SCREENQUADLIST = 1ull << 23;
constexpr uint64_t RO_SCREENQUADSTRIP = 1ull << 24;
constexpr uint64_t RO_POINTLIST = 1ull << 25;
constexpr uint64_t RO_LINELIST = 1ull << 26;
constexpr uint64_t RO_SCREENLINELIST = 1ull << 27;
constexpr uint64_t RO_VERTEXSHADER = 1ull << 28;
constexpr uint64_t RO_MORPHRESULT = 1ull << 29;
constexpr uint64_t RO_SCREENTRISTRIP = 1ull << 30;
constexpr uint64_t RO_SCREENTRIFAN = 1ull << 31;
constexpr uint64_t RO_SCREENLINESTRIP = 1ull << 32;
constexpr uint64_t RO_LINESTRIP = 1ull << 33;
constexpr uint64_t RO_SCREENPOINTLIST = 1ull << 34;
constexpr uint64_t RO_POINTSPRITES = 1ull << 36;
constexpr uint64_t RO_INDEXEDQUADLIST = 1ull << 37;
constexpr uint64_t RO_HIDDEN = 1ull << 63;

// Kinds of shader-constant records.
constexpr uint16_t kShaderConstF = 1, kShaderConstI = 2, kShaderConstB = 4;

struct ShaderConstantRecord {
  uint16_t kind;
  uint16_t first;
  const void* data;
  uint16_t count;
};

// One primitive group: its material (owned) and its index chunk, or none for drawing
// without indices. The group's primitive count is its material's.
class ROMaterialClass : public TEngineObject, public IResourceCopy {
 public:
  ROMaterialClass();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  // A group with a copy of the index chunk and a copy of the material.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  IIndexBuffer* GetIB() const { return ib_; }
  // None is fatal ("ROMaterialClass.SetIB: fib = nil").
  void SetIB(IIndexBuffer* ib);
  // The whole chunk.
  HRESULT LockIB(void*& data, DWORD flags);
  void UnlockIB();

  MaterialClass* Material() const { return material_; }
  void Apply();
  void Unapply();
  bool SetMaterialFromLua(const std::string& name, const std::string& fallback);
  void SetTechnique(int32_t technique);
  void SetColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR emissive, float power);
  void GetD3DMaterial(D3DMATERIAL9& m);
  void SetD3DMaterial(const D3DMATERIAL9& m);
  D3DMATERIAL9* GetD3DMaterialAddress();
  std::string GetName();
  void SetPrimitiveCount(int32_t count);
  int32_t GetPrimitiveCount();
  void AddPrimitiveCount(int32_t count);
  int32_t GetTechnique();
  void SetTwoSided();
  void SetShader(ShaderClass* shader);
  TexturePropertiesClass* GetTextureProp(size_t position);
  void SetStageTexture(size_t position, ITeskTexture* texture);
  ITeskTexture* GetStageTexture(size_t position);
  void LoadShader(const std::string& fileName);

 private:
  MaterialClass* material_ = nullptr;
  IIndexBuffer* ib_ = nullptr;
};

class TRenderObject : public TEngineObject, public IResourceCopy, public INameInterface {
 public:
  TRenderObject();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  // A new, empty object: nothing of this one is copied.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }

  // The state flag sets go to the object's render-state lists; flags that name a
  // preset build its geometry (the first of 21, 22, 23, 24, 25, 34, 26, 27, 30, 31,
  // 32, 33, 37, 36 that is set), other non-zero flags one empty group.
  void CreateWithGeometry(D3DPOOL pool, uint64_t beginStates, uint64_t endStates, uint64_t flags, int32_t unused,
                          int32_t elements, DWORD usage);

  ROMaterialClass* AddMaterial();
  ROMaterialClass* GetMaterial(size_t index);
  bool TryGetMaterial(size_t index, ROMaterialClass*& group);
  size_t MaterialCount() const { return materials_.size(); }

  bool _Is(uint64_t mask) const { return (flags & mask) != 0; }
  void SetFlags(uint64_t mask) { flags |= mask; }

  void SetVB(IVertexBuffer* vb) { vb_ = vb; }
  IVertexBuffer* GetVB() const { return vb_; }
  HRESULT LockVB(void*& data, UINT offset, UINT size, DWORD flags);
  void UnlockVB();

  // Copies the elements up to and including the end element; the declaration itself is
  // made once, by the first call or the first draw.
  void SetVertexDeclaration(const D3DVERTEXELEMENT9* elements);
  // A vs file of the data folder's "shaders/".
  void LoadVertexShader(const std::string& fileName);
  void SetVertexShaderFile(const std::string& fileName) { shaderFile_ = fileName; }
  // Constants for the next vertex-shader draw; the data must live until then.
  void AddShaderConstant(uint16_t kind, uint16_t first, const void* data, uint16_t count);

  void Draw();
  // Where the object comes in its unit's drawing order (TBaseRenderUnit::SortRenderObjects):
  // smaller first; 0 until set.
  void SetSortKey(float key) { sortKey_ = key; }
  float GetSortKey() const { return sortKey_; }
  void CalcMorph(int32_t frame) { morpher_->CalcMAResultVertexBuffer(frame); }

  IRenderStatesInterface* GetRenderStates() const { return renderStates_; }
  IFogOperationsInterface* GetFogOperations();
  MorpherClass* GetMorpher() const { return morpher_; }
  IDirect3DVertexDeclaration9* GetDeclaration() const { return declaration_; }
  IDirect3DVertexShader9* GetVertexShader() const { return vertexShader_; }
  const std::vector<D3DVERTEXELEMENT9>& DeclarationElements() const { return elements_; }

  // Filled by builders and render units.
  uint64_t flags = 0;
  std::string modelName;
  std::string objectName;
  UINT vertexCount = 0;
  float userValue = 1.0f;
  D3DPRIMITIVETYPE primitiveType = D3DPT_POINTLIST;
  D3DVECTOR boxMin{}, boxMax{};
  D3DVECTOR referencePoint{};
  int32_t elementCount = 0;
  UINT primitiveTotal = 0;
  UINT vertexTotal = 0;
  UINT vertexDataSize = 0;
  D3DMATRIX localMatrix;

 protected:
  ~TRenderObject() override;

 private:
  float sortKey_ = 0.0f;
  void Preset(D3DPRIMITIVETYPE type, UINT vertices, DWORD fvf, int32_t groupCount, UINT primitives, UINT dataSize,
              D3DPOOL pool, DWORD usage);
  void MakeDeclaration();

  IRenderStatesInterface* renderStates_ = nullptr;
  RenderStateManagerClass* stateManager_ = nullptr;
  IFogOperationsInterface* fog_ = nullptr;
  std::vector<ROMaterialClass*> materials_;
  std::vector<D3DVERTEXELEMENT9> elements_;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexShader9* vertexShader_ = nullptr;
  std::string shaderFile_;
  std::vector<ShaderConstantRecord> constants_;
  IVertexBuffer* vb_ = nullptr;
  MorpherClass* morpher_ = nullptr;
  std::string name_;
};

// Streams left bound by the last vertex-shader draw (its morpher's stream count); every
// fixed-function draw unbinds streams 1 up to it.
int32_t RE_StreamsInUse();
// The device that held those streams has ended.
void RE_ForgetStreamsInUse();
