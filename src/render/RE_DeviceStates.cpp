/*
 * Stands between drawing code and the Direct3D device: it drops repeated texture, sampler, stream,
 * format and shader settings, and keeps lists of render states to apply around a draw. The setters
 * share one cache, g_cache, and write the new value there before calling the device. A change that
 * could disturb the applied material's states also clears the material mark, so that material
 * sends everything again. The render-state lists go through RE_SetRenderState and so take part in
 * the same bookkeeping.
 */
#include "render/RE_DeviceStates.h"

#include <algorithm>
#include <utility>

#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"

namespace {

// The slot tables and the renderState array are indexed directly by Direct3D type numbers, so a
// size that differs from the device's state counts must stop the build.
static_assert(re_states::kStageTypes == kD3DStageStateCount && re_states::kSamplerTypes == kD3DSamplerStateCount &&
              re_states::kRenderStateTypes == kD3DRenderStateCount);

// Touches the stage and sampler rows only. Textures, vertex format, stream 0, pixel shader and
// render states keep their cached values through a reset.
constexpr void MarkStatesUnknown(re_states::Cache& c) {
  for (auto& row : c.stage) std::fill(std::begin(row), std::end(row), kUnknownState);
  for (auto& row : c.sampler) std::fill(std::begin(row), std::end(row), kUnknownState);
}

constexpr re_states::Cache MakeCache() {
  re_states::Cache c{};
  // The braces above set the pointers to null and the numbers to 0, but 0 is a real value for a
  // state, so the numeric fields are overwritten with all ones.
  MarkStatesUnknown(c);
  c.fvf = 0xFFFFFFFFu;
  c.stream0Stride = 0xFFFFFFFFu;
  std::fill(std::begin(c.renderState), std::end(c.renderState), kUnknownState);
  return c;
}

using re_states::g_cache;

}  // namespace

namespace re_states {

// Filled at compile time, so code that runs during static initialisation already finds the unknown
// values and not zeros.
constinit Cache g_cache = MakeCache();

}  // namespace re_states

void RE_ResetDeviceStates() {
  MarkStatesUnknown(g_cache);
  RE_ForgetAppliedMaterial();
  if (!d3dd) return;
  for (auto [state, value] : {std::pair{D3DRS_DITHERENABLE, 1u}, {D3DRS_SPECULARENABLE, 0u}, {D3DRS_NORMALIZENORMALS, 1u}}) {
    // These three go to the device directly, so the cache is updated by hand; otherwise a later
    // RE_SetRenderState would compare with an outdated value. The material mark was already
    // cleared above.
    g_cache.renderState[state] = value;
    d3dd->SetRenderState(state, value);
  }
}

void RE_ForgetDeviceObjects() {
  // The pointers must go too: an object of the next device may get the address of an old one and
  // would be taken as already set.
  g_cache = MakeCache();
  RE_ForgetStreamsInUse();
}

void RE_ForgetVertexSource() {
  g_cache.fvf = 0xFFFFFFFFu;
  g_cache.stream0 = nullptr;
  g_cache.stream0Stride = 0xFFFFFFFFu;
}

HRESULT RE_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (!d3dd) return D3D_OK;
  // A state number past the array cannot be compared, so it counts as a change.
  if (state >= re_states::kRenderStateTypes) {
    RE_ForgetAppliedMaterial();
  } else if (g_cache.renderState[state] != value) {
    // Asking for D3DRS_ZENABLE 1 twice clears the material mark at most the first time, yet both
    // calls reach the device.
    g_cache.renderState[state] = value;
    RE_ForgetAppliedMaterial();
  }
  return d3dd->SetRenderState(state, value);
}

void RE_SendTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (!d3dd) return;
  // A kind without a slot skips the comparison, so it is sent each time and counts as a change.
  // The check repeats the inline setter's, for callers that come here directly.
  if (DWORD* cached = re_states::StageSlot(stage, type)) {
    if (*cached == value) return;
    *cached = value;
  }
  RE_ForgetAppliedMaterial();
  d3dd->SetTextureStageState(stage, type, value);
}

void RE_SendSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (!d3dd) return;
  if (DWORD* cached = re_states::SamplerSlot(sampler, type)) {
    if (*cached == value) return;
    *cached = value;
  }
  RE_ForgetAppliedMaterial();
  d3dd->SetSamplerState(sampler, type, value);
}

void RE_SendTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (!d3dd) return;
  // Keeps the low 16 bits, as the inline setter does: 0x10002 becomes stage 2. Stages from 8 up
  // are sent without caching.
  stage &= 0xFFFF;
  if (stage < kCachedStages) {
    if (g_cache.texture[stage] == texture) return;
    g_cache.texture[stage] = texture;
  }
  RE_ForgetAppliedMaterial();
  d3dd->SetTexture(stage, texture);
}

void RE_ClearTextureCache() {
  std::fill(std::begin(g_cache.texture), std::end(g_cache.texture), nullptr);
  RE_ForgetAppliedMaterial();
}

void RE_SetFVF(DWORD fvf) {
  // The vertex format does not count as a material state, so the material mark stays, as it does
  // for stream sources.
  if (!d3dd || g_cache.fvf == fvf) return;
  g_cache.fvf = fvf;
  d3dd->SetFVF(fvf);
}

void RE_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT stride) {
  if (!d3dd) return;
  if (stream == 0) {
    // Both must match, since the same buffer with another stride is read differently.
    if (g_cache.stream0 == buffer && g_cache.stream0Stride == stride) return;
    g_cache.stream0 = buffer;
    g_cache.stream0Stride = stride;
  }
  d3dd->SetStreamSource(stream, buffer, 0, stride);
}

void RE_SetPixelShader(IDirect3DPixelShader9* shader) {
  if (!d3dd || g_cache.pixelShader == shader) return;
  g_cache.pixelShader = shader;
  RE_ForgetAppliedMaterial();
  d3dd->SetPixelShader(shader);
}

// ---------------------------------------------------------------- render-state lists

namespace {

// An entry is identified by state and tag together. The same state under two tags gives two
// entries, and since Apply runs front to back, the later one wins. Setting an existing pair
// changes its value but keeps its place.
void AddOrSet(std::vector<RenderStateEntry>& list, D3DRENDERSTATETYPE state, DWORD value, const std::string& tag) {
  for (RenderStateEntry& e : list)
    if (e.state == state && e.tag == tag) {
      e.value = value;
      return;
    }
  list.push_back({state, value, tag});
}

template <class Pred>
void RemoveIf(std::vector<RenderStateEntry>& list, Pred pred) {
  // The remaining entries keep their order, which decides the winner when a state occurs more than
  // once.
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

void Apply(const std::vector<RenderStateEntry>& list) {
  for (const RenderStateEntry& e : list) RE_SetRenderState(e.state, e.value);
}

struct FlagState {
  uint64_t bit;
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// The on/off pairs, in the order they are taken.
constexpr FlagState kPairFlags[] = {
    {RS_ZENABLE_ON, D3DRS_ZENABLE, 1},
    {RS_ZENABLE_OFF, D3DRS_ZENABLE, 0},
    {RS_LIGHTING_ON, D3DRS_LIGHTING, 0xFFFFFFFFu},
    {RS_LIGHTING_OFF, D3DRS_LIGHTING, 0},
    {RS_ZWRITE_ON, D3DRS_ZWRITEENABLE, 0xFFFFFFFFu},
    {RS_ZWRITE_OFF, D3DRS_ZWRITEENABLE, 0},
    {RS_DITHER_ON, D3DRS_DITHERENABLE, 0xFFFFFFFFu},
    {RS_DITHER_OFF, D3DRS_DITHERENABLE, 0},
    {RS_ALPHABLEND_ON, D3DRS_ALPHABLENDENABLE, 0xFFFFFFFFu},
    {RS_ALPHABLEND_OFF, D3DRS_ALPHABLENDENABLE, 0},
    {RS_SPECULAR_ON, D3DRS_SPECULARENABLE, 0xFFFFFFFFu},
    {RS_SPECULAR_OFF, D3DRS_SPECULARENABLE, 0},
    {RS_COLORVERTEX_ON, D3DRS_COLORVERTEX, 0xFFFFFFFFu},
    {RS_COLORVERTEX_OFF, D3DRS_COLORVERTEX, 0},
    {RS_NORMALIZE_ON, D3DRS_NORMALIZENORMALS, 0xFFFFFFFFu},
    {RS_NORMALIZE_OFF, D3DRS_NORMALIZENORMALS, 0},
    {RS_CLIPPING_ON, D3DRS_CLIPPING, 0xFFFFFFFFu},
    {RS_CLIPPING_OFF, D3DRS_CLIPPING, 0},
};
// Kept apart from the pairs because three bits share one state. If several are set, the last in
// this table wins: RS_CULL_NONE with RS_CULL_CCW gives D3DCULL_CCW.
constexpr FlagState kCullFlags[] = {
    {RS_CULL_NONE, D3DRS_CULLMODE, D3DCULL_NONE},
    {RS_CULL_CW, D3DRS_CULLMODE, D3DCULL_CW},
    {RS_CULL_CCW, D3DRS_CULLMODE, D3DCULL_CCW},
};

}  // namespace

RenderStateManagerClass::RenderStateManagerClass(IEngineObject* owner) : owner_(owner) {
  // The link is for the owner's end message, handled in Message. Without an owner, that path never
  // releases the manager.
  if (owner_) Link(owner_);
}

HRESULT RenderStateManagerClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IRenderStatesInterface) {
    *out = static_cast<IRenderStatesInterface*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void RenderStateManagerClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && owner_ && SameEngineObject(sender, owner_)) {
    // Cleared first so that a second message finds no owner; the test below avoids releasing an
    // object that is already released.
    owner_ = nullptr;
    if (!IsReleased()) Release();
  }
  TEngineObject::Message(sender, code, param);
}

void RenderStateManagerClass::Free() {
  ClearStates();
  // ClearStates leaves tagged entries, so the lists are emptied here as well.
  begin_.clear();
  end_.clear();
  TEngineObject::Free();
}

// Adds to the lists and removes nothing from earlier calls. When both bits of a pair are set, off
// wins because it comes later and overwrites the same entry: beginFlags 0x3 leaves D3DRS_ZENABLE
// at 0.
void RenderStateManagerClass::SetFlags(uint64_t beginFlags, uint64_t endFlags) {
  for (const FlagState& f : kPairFlags) {
    if (beginFlags & f.bit) AddBeginState(f.state, f.value, "");
    if (endFlags & f.bit) AddEndState(f.state, f.value, "");
  }
  for (const FlagState& f : kCullFlags)
    if (beginFlags & f.bit) AddBeginState(f.state, f.value, "");
  for (const FlagState& f : kCullFlags)
    if (endFlags & f.bit) AddEndState(f.state, f.value, "");
}

void RenderStateManagerClass::AddBeginState(D3DRENDERSTATETYPE state, DWORD value, const std::string& tag) {
  AddOrSet(begin_, state, value, tag);
}

void RenderStateManagerClass::AddEndState(D3DRENDERSTATETYPE state, DWORD value, const std::string& tag) {
  AddOrSet(end_, state, value, tag);
}

void RenderStateManagerClass::RemoveBeginState(D3DRENDERSTATETYPE state) {
  // Takes out the state under every tag, including entries another object added under its own tag.
  RemoveIf(begin_, [&](const RenderStateEntry& e) { return e.state == state; });
}

void RenderStateManagerClass::RemoveEndState(D3DRENDERSTATETYPE state) {
  RemoveIf(end_, [&](const RenderStateEntry& e) { return e.state == state; });
}

void RenderStateManagerClass::ApplyBeginStates() { Apply(begin_); }
void RenderStateManagerClass::ApplyEndStates() { Apply(end_); }

void RenderStateManagerClass::RemoveBeginStatesByTag(const std::string& tag) {
  RemoveIf(begin_, [&](const RenderStateEntry& e) { return e.tag == tag; });
}

void RenderStateManagerClass::RemoveEndStatesByTag(const std::string& tag) {
  RemoveIf(end_, [&](const RenderStateEntry& e) { return e.tag == tag; });
}

void RenderStateManagerClass::ClearStates() {
  RemoveBeginStatesByTag("");
  RemoveEndStatesByTag("");
}
