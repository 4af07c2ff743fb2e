/*
 * Draws one object from a vertex chunk, a morph result or a set of shader streams, and builds the
 * geometry and vertex shader such a draw needs. CreateWithGeometry picks a preset from the flags,
 * which takes a vertex chunk and adds the first primitive group; callers then fill the chunk
 * through LockVB and adjust the groups. Draw applies the begin states, binds the vertex source,
 * draws each group that has primitives between its material's Apply and Unapply, then applies the
 * end states. The stream count of the last vertex-shader draw is shared by all objects, so that a
 * later fixed-function draw can unbind what it left.
 */
#include "render/RE_RenderObject.h"

#include <cstring>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "platform/d3dx/d3dx9shader.h"
#include "platform/win/paths.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"

namespace {

// Written by vertex-shader draws only: the streams their morpher bound.
int32_t g_streamsInUse = 0;

// Room for the device's 64 elements and the end one.
constexpr size_t kMaxDeclarationElements = 65;

const char* const kDeclarationMessage = "d3dd.CreateVertexDeclaration(PVertexDeclarationData,VertexDeclaration9);";

D3DMATRIX IdentityMatrix() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

}  // namespace

// The count belongs to the device and not to one object: a draw of one object leaves streams bound
// that the draw of another has to clear.
int32_t RE_StreamsInUse() { return g_streamsInUse; }
// With the count at 0 the unbinding loop in Draw has nothing to do until the next vertex-shader
// draw writes it again.
void RE_ForgetStreamsInUse() { g_streamsInUse = 0; }

// ---------------------------------------------------------------- ROMaterialClass

ROMaterialClass::ROMaterialClass() : material_(new MaterialClass) {}

HRESULT ROMaterialClass::QueryInterface(REFIID iid, void** out) {
  // The cast is needed because the interface is a second base, whose address can differ from that
  // of the object. No reference is counted for the caller here.
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// The index chunk goes back through ReleaseChunk and the material is freed with the group. Both
// pointers are cleared before the base call, which comes last because it ends the object.
void ROMaterialClass::Free() {
  if (ib_) ib_->ReleaseChunk();
  ib_ = nullptr;
  if (material_) material_->Free();
  material_ = nullptr;
  TEngineObject::Free();
}

// The owner is passed on unchanged to both copies. The material must still be there, so a group
// cannot be copied after Free.
void ROMaterialClass::CreateCopy(IEngineObject* owner, IEngineObject*& copy) {
  auto* group = new ROMaterialClass;
  // The chunk is known only by its interface, so it is asked for its copy interface first and the
  // result is asked for the index-buffer one. If either answer is missing, the new group has no
  // indices and Draw takes it as non-indexed.
  if (ib_) {
    IResourceCopy* source = nullptr;
    IEngineObject* ibCopy = nullptr;
    if (SUCCEEDED(ib_->QueryInterface(IID_IResourceCopy, reinterpret_cast<void**>(&source))) && source)
      source->CreateCopy(owner, ibCopy);
    IIndexBuffer* ib = nullptr;
    if (ibCopy && SUCCEEDED(ibCopy->QueryInterface(IID_IIndexBuffer, reinterpret_cast<void**>(&ib))) && ib)
      group->ib_ = ib;
  }
  IEngineObject* materialCopy = nullptr;
  material_->CreateCopy(owner, materialCopy);
  // The constructor has already given the new group a material, which is freed before the copy
  // takes its place. When no MaterialClass comes back, that first material stays, so the group is
  // never without one.
  if (auto* m = materialCopy ? dynamic_cast<MaterialClass*>(materialCopy->GetSelf()) : nullptr) {
    group->material_->Free();
    group->material_ = m;
  }
  copy = group;
}

void ROMaterialClass::SetIB(IIndexBuffer* ib) {
  if (!ib) return EngineError("ROMaterialClass.SetIB: fib = nil", "mhl");
  ib_ = ib;
}

// The pointer is cleared first, so a group without indices gives nullptr together with the error
// code. Offset and size 0 ask for the whole chunk.
HRESULT ROMaterialClass::LockIB(void*& data, DWORD flags) {
  data = nullptr;
  return ib_ ? ib_->Lock(data, 0, 0, flags) : D3DERR_INVALIDCALL;
}

void ROMaterialClass::UnlockIB() {
  if (ib_) ib_->Unlock();
}

// This and the forwarding calls below use the material without a test. It exists from the
// constructor until Free, so none of them may be called after Free.
void ROMaterialClass::Apply() { material_->Apply(); }
void ROMaterialClass::Unapply() { material_->Unapply(); }
bool ROMaterialClass::SetMaterialFromLua(const std::string& name, const std::string& fallback) {
  return material_->SetMaterialFromLua(name, fallback);
}
void ROMaterialClass::SetTechnique(int32_t technique) { material_->SetTechnique(technique); }
void ROMaterialClass::SetColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR emissive,
                                float power) {
  material_->SetColors(diffuse, specular, ambient, emissive, power);
}
void ROMaterialClass::GetD3DMaterial(D3DMATERIAL9& m) { material_->GetD3DMaterial(m); }
void ROMaterialClass::SetD3DMaterial(const D3DMATERIAL9& m) { material_->SetD3DMaterial(m); }
D3DMATERIAL9* ROMaterialClass::GetD3DMaterialAddress() { return material_->GetD3DMaterialAddress(); }
std::string ROMaterialClass::GetName() { return material_->GetName(); }
void ROMaterialClass::SetPrimitiveCount(int32_t count) { material_->SetPrimitiveCount(count); }
int32_t ROMaterialClass::GetPrimitiveCount() { return material_->GetPrimitiveCount(); }
void ROMaterialClass::AddPrimitiveCount(int32_t count) { material_->AddPrimitiveCount(count); }
int32_t ROMaterialClass::GetTechnique() { return material_->GetTechnique(); }
void ROMaterialClass::SetTwoSided() { material_->SetTwoSided(); }
void ROMaterialClass::LoadShader(const std::string& fileName) { material_->LoadShader(fileName); }
void ROMaterialClass::SetShader(ShaderClass* shader) { material_->SetShader(shader); }
TexturePropertiesClass* ROMaterialClass::GetTextureProp(size_t position) { return material_->GetTextureProp(position); }
void ROMaterialClass::SetStageTexture(size_t position, ITeskTexture* texture) {
  material_->SetStageTexture(position, texture);
}
ITeskTexture* ROMaterialClass::GetStageTexture(size_t position) { return material_->GetStageTexture(position); }

// ---------------------------------------------------------------- TRenderObject

TRenderObject::TRenderObject() : localMatrix(IdentityMatrix()) {
  // Both pointers name the same object: one by its class, the other by the interface through which
  // the lists are filled and applied.
  stateManager_ = new RenderStateManagerClass(this);
  renderStates_ = stateManager_;
  morpher_ = new MorpherClass;
}

TRenderObject::~TRenderObject() = default;

HRESULT TRenderObject::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  if (out && iid == IID_INameInterface) {
    *out = static_cast<INameInterface*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// Groups go first, then the vertex chunk, and the base call last. The declaration and the shader
// are device objects, so this gives up the object's reference with Release and does not free them
// as engine objects.
void TRenderObject::Free() {
  for (ROMaterialClass* g : materials_) g->Free();
  materials_.clear();
  if (vb_) vb_->ReleaseChunk();
  vb_ = nullptr;
  // The render-state lists hear of this object's end and follow it into the destroy
  // queue; the fog follows them.
  renderStates_ = nullptr;
  stateManager_ = nullptr;
  fog_ = nullptr;
  if (morpher_) morpher_->Free();
  morpher_ = nullptr;
  if (declaration_) declaration_->Release();
  declaration_ = nullptr;
  if (vertexShader_) vertexShader_->Release();
  vertexShader_ = nullptr;
  TEngineObject::Free();
}

void TRenderObject::CreateCopy(IEngineObject*, IEngineObject*& copy) { copy = new TRenderObject; }

// The object keeps ownership: the returned pointer is good until Free, which frees the groups in
// the list.
ROMaterialClass* TRenderObject::AddMaterial() {
  auto* group = new ROMaterialClass;
  materials_.push_back(group);
  return group;
}

ROMaterialClass* TRenderObject::GetMaterial(size_t index) {
  return index < materials_.size() ? materials_[index] : nullptr;
}

bool TRenderObject::TryGetMaterial(size_t index, ROMaterialClass*& group) {
  group = GetMaterial(index);
  return group != nullptr;
}

// Without a chunk the caller gets nullptr and D3DERR_INVALIDCALL, so the result has to be checked
// before anything is written.
HRESULT TRenderObject::LockVB(void*& data, UINT offset, UINT size, DWORD lockFlags) {
  data = nullptr;
  return vb_ ? vb_->Lock(data, offset, size, lockFlags) : D3DERR_INVALIDCALL;
}

void TRenderObject::UnlockVB() {
  if (vb_) vb_->Unlock();
}

IFogOperationsInterface* TRenderObject::GetFogOperations() {
  // The fog is made on first request and works on this object's render-state lists. After Free
  // those are gone, so no new fog is made and the answer is nullptr.
  if (!fog_ && renderStates_) fog_ = new FogClass(renderStates_, this);
  return fog_;
}

void TRenderObject::AddShaderConstant(uint16_t kind, uint16_t first, const void* data, uint16_t count) {
  // Only the pointer is stored. The values are read when Draw sends them, so a change made in
  // between is what the shader sees.
  constants_.push_back({kind, first, data, count});
}

// ---------------------------------------------------------------- geometry presets

void TRenderObject::Preset(D3DPRIMITIVETYPE type, UINT vertices, DWORD fvf, int32_t groupCount, UINT primitives,
                           UINT dataSize, D3DPOOL pool, DWORD usage) {
  modelName.clear();
  primitiveType = type;
  vertexCount = vertices;
  vertexTotal = vertices;
  primitiveTotal = primitives;
  // The size is in bytes: 10 quads of RO_QUADLIST are 60 vertices of 32 bytes, which gives 1920.
  vertexDataSize = vertices * dataSize;
  if (BuffersManager) vb_ = BuffersManager->GetVB(vertices, fvf, usage, pool);
  // The group's count is what Draw uses; primitiveTotal is only recorded here. The two differ for
  // some presets.
  AddMaterial()->SetPrimitiveCount(groupCount);
}

void TRenderObject::CreateWithGeometry(D3DPOOL pool, uint64_t beginStates, uint64_t endStates, uint64_t roFlags,
                                       int32_t, int32_t elements, DWORD usage) {
  // The states are set before the test for zero flags, so an object created with no flags still
  // has its state lists but gets no geometry and no group.
  renderStates_->SetFlags(beginStates, endStates);
  // This replaces the whole flag set, while SetFlags adds to it; bits set before this call are
  // lost.
  flags = roFlags;
  if (flags == 0) return;
  const int32_t n = elements;
  const UINT u = UINT(n);
  elementCount = n;
  if (_Is(RO_QUADLIST)) {
    Preset(D3DPT_TRIANGLELIST, 6 * u, FVF_POSCOLORTEX2, 2 * n, 2 * u, 32, pool, usage);
  } else if (_Is(RO_SINGLEQUAD)) {
    elementCount = 1;
    Preset(D3DPT_TRIANGLELIST, 6, FVF_POSCOLORTEX2, 2, 2, 32, pool, usage);
  } else if (_Is(RO_SCREENQUADLIST)) {
    // The group starts with 0 primitives and Draw skips such a group, so nothing appears until the
    // caller sets the count for the quads it has filled in.
    Preset(D3DPT_TRIANGLELIST, 6 * u, FVF_SCREENSPEC, 0, 2 * u, 32, pool, usage);
  } else if (_Is(RO_SCREENQUADSTRIP)) {
    elementCount = 1;
    Preset(D3DPT_TRIANGLESTRIP, 4, FVF_SCREENSPEC, 2, 2, 32, pool, usage);
  } else if (_Is(RO_POINTLIST)) {
    Preset(D3DPT_POINTLIST, u, FVF_POSCOLORTEX2, n, 0, 32, pool, usage);
  } else if (_Is(RO_SCREENPOINTLIST)) {
    Preset(D3DPT_POINTLIST, u, FVF_SCREEN, n, 0, 32, pool, usage);
  } else if (_Is(RO_LINELIST)) {
    Preset(D3DPT_LINELIST, 2 * u, FVF_POSCOLORTEX2, n, 0, 32, pool, usage);
  } else if (_Is(RO_SCREENLINELIST)) {
    Preset(D3DPT_LINELIST, 2 * u, FVF_SCREENSPEC, n, 0, 32, pool, usage);
  } else if (_Is(RO_SCREENTRISTRIP)) {
    Preset(D3DPT_TRIANGLESTRIP, u, FVF_SCREENSPEC, n, u, 32, pool, usage);
  } else if (_Is(RO_SCREENTRIFAN)) {
    Preset(D3DPT_TRIANGLEFAN, u, FVF_SCREENSPEC, n, u, 32, pool, usage);
  } else if (_Is(RO_SCREENLINESTRIP)) {
    Preset(D3DPT_LINESTRIP, 2 * u, FVF_SCREENSPEC, n, 0, 32, pool, usage);
  } else if (_Is(RO_LINESTRIP)) {
    Preset(D3DPT_LINESTRIP, 2 * u, FVF_POSCOLORTEX2, n, 0, 32, pool, usage);
  } else if (_Is(RO_INDEXEDQUADLIST)) {
    // Four corners are shared by the two triangles of a quad: 10 quads take 40 vertices of 24
    // bytes (960 bytes), 60 indices and 20 triangles.
    Preset(D3DPT_TRIANGLELIST, 4 * u, FVF_POSCOLORTEX, 2 * n, 2 * u, 24, pool, usage);
    if (BuffersManager) {
      // The index chunk is always 16-bit and managed, whatever pool the vertices use. It is
      // attached to the group Preset has just added, and its contents are left for the caller to
      // write. Sixteen bits reach 65536 vertices, which is 16384 quads.
      if (IIndexBuffer* ib = BuffersManager->GetIB(6 * u, D3DFMT_INDEX16, D3DPOOL_MANAGED)) materials_.back()->SetIB(ib);
    }
  } else if (_Is(RO_POINTSPRITES)) {
    Preset(D3DPT_POINTLIST, u, FVF_POSSIZECOLOR, n, 0, 32, pool, usage | D3DUSAGE_POINTS);
    renderStates_->AddBeginState(D3DRS_POINTSPRITEENABLE, 0xFFFFFFFFu, "");
    renderStates_->AddEndState(D3DRS_POINTSPRITEENABLE, 0, "");
    renderStates_->AddBeginState(D3DRS_POINTSCALEENABLE, 0xFFFFFFFFu, "");
    renderStates_->AddEndState(D3DRS_POINTSCALEENABLE, 0, "");
    // With A and B at 0 and C at 1 the size on screen falls in proportion to distance: a point of
    // size 1 in a viewport 600 high covers 60 pixels at distance 10 and 30 at distance 20.
    renderStates_->AddBeginState(D3DRS_POINTSCALE_A, FloatBits(0.0f), "");
    renderStates_->AddBeginState(D3DRS_POINTSCALE_B, FloatBits(0.0f), "");
    renderStates_->AddBeginState(D3DRS_POINTSCALE_C, FloatBits(1.0f), "");
  } else {
    // No preset bit is set, so the element count is dropped and one empty group is added for a
    // builder that supplies its own geometry.
    elementCount = 0;
    AddMaterial();
  }
}

// ---------------------------------------------------------------- vertex shader path

void TRenderObject::SetVertexDeclaration(const D3DVERTEXELEMENT9* elements) {
  size_t count = 0;
  if (elements) {
    // The search starts at 1, so the first element is taken as a real one. It stops at the size
    // limit, and an array without an end element in that range is reported like a missing one. Two
    // elements and the end give a count of 3.
    for (size_t i = 1; i < kMaxDeclarationElements; ++i)
      if (elements[i].Type == D3DDECLTYPE_UNUSED && elements[i].Usage == 0) {
        count = i + 1;
        break;
      }
  }
  if (count == 0) return EngineError("PVertexDeclarationData=nil", "mhl");
  elements_.assign(elements, elements + count);
  if (!declaration_) MakeDeclaration();
}

void TRenderObject::MakeDeclaration() {
  // Without a device nothing is made and nothing is reported; Draw calls this again while the
  // declaration is missing.
  if (!d3dd) return;
  CheckDXResult(d3dd->CreateVertexDeclaration(elements_.empty() ? nullptr : elements_.data(), &declaration_),
                kDeclarationMessage, "mhl");
}

void TRenderObject::LoadVertexShader(const std::string& fileName) {
  // The name is kept before anything can fail, because Draw loads from it whenever the object has
  // no shader.
  shaderFile_ = fileName;
  const std::string path = ConvertPathSPTS(DataPath + "shaders/" + fileName);
  if (!plat::FileExists(path)) return EngineError(path + " not found", "mhl");
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  HRESULT hr = D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &code, &messages);
  // Messages can come with a successful result too, so they are logged and released before the
  // result is looked at.
  if (messages) {
    // The assembler says what is wrong and where; the report below only that it failed.
    if (FastLogClass* log = EngineLogOrNull())
      log->Add(std::string(static_cast<const char*>(messages->GetBufferPointer())));
    messages->Release();
  }
  CheckDXResult(hr, "D3DXAssembleShaderFromFile(PAnsiChar(fname),nil,nil,D3DXSHADER_DEBUG,@pCode,@pErrorMsgs)", "mhl");
  if (FAILED(hr) || !code) {
    if (code) code->Release();
    return;
  }
  if (!d3dd) {
    code->Release();
    return EngineError("Can not create vertex shader while d3dd=nil", "mhl");
  }
  // The former shader is given up only now, with the new code assembled and a device present; a
  // failure before this point leaves it in use.
  if (vertexShader_) vertexShader_->Release();
  vertexShader_ = nullptr;
  CheckDXResult(d3dd->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vertexShader_),
                "CreateVertexShader", "mhl");
  code->Release();
}

// ---------------------------------------------------------------- Draw

void TRenderObject::Draw() {
  // The return comes before the begin states, so a skipped draw leaves no states applied without
  // their end states.
  if (_Is(RO_HIDDEN) || !d3dd) return;
  renderStates_->ApplyBeginStates();
  if (_Is(RO_VERTEXSHADER)) {
    // Declaration and shader are made here if they could not be made earlier, for example when
    // they were set before the device existed.
    if (!declaration_) MakeDeclaration();
    if (!vertexShader_) LoadVertexShader(shaderFile_);
    for (const ShaderConstantRecord& c : constants_) {
      switch (c.kind) {
        case kShaderConstF:
          // The count is in registers of four floats, so a 4x4 matrix is sent with a count of 4.
          // The integer kind also counts in fours, the boolean kind in single values.
          CheckDXResult(d3dd->SetVertexShaderConstantF(c.first, static_cast<const float*>(c.data), c.count),
                        "d3dd.SetVertexShaderConstantF", "mhl");
          break;
        case kShaderConstI:
          CheckDXResult(d3dd->SetVertexShaderConstantI(c.first, static_cast<const int*>(c.data), c.count),
                        "SetVertexShaderConstantI", "mhl");
          break;
        case kShaderConstB:
          CheckDXResult(d3dd->SetVertexShaderConstantB(c.first, static_cast<const BOOL*>(c.data), c.count),
                        "SetVertexShaderConstantB", "mhl");
          break;
        default: break;
      }
    }
    CheckDXResult(d3dd->SetVertexDeclaration(declaration_), "d3dd.SetVertexDeclaration(VertexDeclaration9)", "mhl");
    CheckDXResult(d3dd->SetVertexShader(vertexShader_), "d3dd.SetVertexShader(VertexShader)", "mhl");
    morpher_->BindStreams();
    // The count is recorded after binding, so that the next fixed-function draw knows how many
    // streams to clear.
    morpher_->GetStreamCount(g_streamsInUse);
    // The declaration replaced the vertex format and the streams were set directly.
    RE_ForgetVertexSource();
  } else {
    // A shader left by an earlier draw would otherwise process these vertices, which are described
    // by a vertex format.
    d3dd->SetVertexShader(nullptr);
    if (!_Is(RO_MORPHRESULT)) {
      if (vb_) {
        RE_SetFVF(vb_->GetFVF());
        IDirect3DVertexBuffer9* buffer = nullptr;
        vb_->GetBuffer(buffer);
        RE_SetStreamSource(0, buffer, vb_->GetStride());
        if (buffer) buffer->Release();  // the device holds its own while bound
      }
    } else {
      VertexStreamDataClass* result = nullptr;
      // The morph result replaces the object's own chunk as vertex source. Entry 0 is accepted
      // only with Stream at -1; in both error cases no source is set here.
      if (!morpher_->GetVertexData(0, result)) {
        EngineError("not morpher.GetVertexData(0,pVertexStreamDataBuffer)", "mhl");
      } else if (result->Stream != -1) {
        EngineError("RO: pVertexStreamDataBuffer.Stream<>-1", "mhl");
      } else {
        RE_SetFVF(result->FVF);
        RE_SetStreamSource(0, result->Buffer, result->Stride);
      }
    }
    // Stream 0 has its source from the code above, so clearing starts at 1. After a shader draw
    // with 3 streams, streams 1 and 2 are unbound.
    for (int32_t s = 1; s < g_streamsInUse; ++s)
      CheckDXResult(d3dd->SetStreamSource(UINT(s), nullptr, 0, 0), "SetStreamSource", "mhl");
  }
  // Chunks share larger buffers, so drawing has to start at the chunk's first vertex. For a chunk
  // that starts at 1000, index 3 reads vertex 1003, which lets the indices count from the chunk's
  // own start.
  const UINT baseVertex = vb_ ? vb_->GetStart() : 0;
  for (ROMaterialClass* group : materials_) {
    const int32_t primitives = group->GetPrimitiveCount();
    // An empty group is passed over before its material is applied, so it costs no state changes.
    if (primitives == 0) continue;
    group->Apply();
    if (IIndexBuffer* ib = group->GetIB()) {
      if (BuffersManager) BuffersManager->SetIndices(ib);
      // The vertex range is given as lowest index and number of vertices: indices from 0 to 39
      // make 40 vertices.
      d3dd->DrawIndexedPrimitive(primitiveType, INT(baseVertex), ib->GetMinIndex(),
                                 ib->GetMaxIndex() - ib->GetMinIndex() + 1, ib->GetStart(), UINT(primitives));
    } else {
      d3dd->DrawPrimitive(primitiveType, baseVertex, UINT(primitives));
    }
    group->Unapply();
  }
  // The records hold pointers that need to live only until this draw. They are dropped on both
  // paths, so constants queued for a fixed-function draw are not carried over to a later one.
  constants_.clear();
  renderStates_->ApplyEndStates();
}
