#pragma once
// The device state cache, and the render-state lists that owners apply around their
// drawing.
//
// Every draw goes through the cached setters, which keep repeated values away from the
// device. The cache compares values and interface pointers only and holds no reference.
// "Unknown" is the value -1: a request for -1 right after a reset is taken as already
// set.
//
// The cache also remembers which material's states are all on the device as that material
// sent them, so that a run of draws with one material sends its states once. Whatever may
// change one of those states forgets it: a setter call that reaches the device with a new
// value, a reset or clear of the cache, and any change to a material, its stages, a texture
// node or a shader. State set on `d3dd` directly, past these setters, must be followed by
// `RE_ForgetAppliedMaterial`.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/RE_Interfaces.h"

constexpr DWORD kUnknownState = 0xFFFFFFFFu;
constexpr int kCachedStages = 8;
constexpr int kCachedStageKinds = 6;
constexpr int kCachedSamplerKinds = 3;

// The cache itself, in the open so that the setters below can answer a repeated value
// inline: every draw of every render object asks for the same states again, and a compare
// is all that takes.
namespace re_states {

constexpr DWORD kStageTypes = 33;   // D3DTEXTURESTAGESTATETYPE values 0..32
constexpr DWORD kSamplerTypes = 14;  // D3DSAMPLERSTATETYPE values 0..13
constexpr DWORD kRenderStateTypes = 210;  // D3DRENDERSTATETYPE values 0..209

struct Cache {
  DWORD stage[kCachedStages][kCachedStageKinds];
  DWORD sampler[kCachedStages][kCachedSamplerKinds];
  IDirect3DBaseTexture9* texture[kCachedStages];
  DWORD fvf;
  IDirect3DVertexBuffer9* stream0;
  DWORD stream0Stride;
  IDirect3DPixelShader9* pixelShader;
  // The material whose states are all on the device, or null.
  const void* appliedMaterial;
  // The last value asked of each render state. Render states always reach the device; this
  // only tells whether a call changed one, which the applied material must then hear of.
  DWORD renderState[kRenderStateTypes];
};
extern Cache g_cache;

// The kinds the cache holds; all others always reach the device.
constexpr D3DTEXTURESTAGESTATETYPE kStageKinds[kCachedStageKinds] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_TEXCOORDINDEX,
    D3DTSS_TEXTURETRANSFORMFLAGS};
constexpr D3DSAMPLERSTATETYPE kSamplerKinds[kCachedSamplerKinds] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER,
                                                                    D3DSAMP_MIPFILTER};

template <size_t N, class T, size_t K>
constexpr std::array<int8_t, N> SlotTable(const T (&kinds)[K]) {
  std::array<int8_t, N> slots{};
  for (auto& s : slots) s = -1;
  for (size_t i = 0; i < K; ++i) slots[kinds[i]] = int8_t(i);
  return slots;
}
// The cache slot of each state type, or -1. Known at compile time, so that a setter called
// with a constant type compiles to one compare, or straight to the device call.
inline constexpr std::array<int8_t, kStageTypes> kStageSlot = SlotTable<kStageTypes>(kStageKinds);
inline constexpr std::array<int8_t, kSamplerTypes> kSamplerSlot = SlotTable<kSamplerTypes>(kSamplerKinds);

// The cached value of (stage, type), or null when that pair is not cached.
inline DWORD* StageSlot(DWORD stage, DWORD type) {
  if (stage >= DWORD(kCachedStages) || type >= kStageTypes || kStageSlot[type] < 0) return nullptr;
  return &g_cache.stage[stage][kStageSlot[type]];
}
inline DWORD* SamplerSlot(DWORD sampler, DWORD type) {
  if (sampler >= DWORD(kCachedStages) || type >= kSamplerTypes || kSamplerSlot[type] < 0) return nullptr;
  return &g_cache.sampler[sampler][kSamplerSlot[type]];
}

}  // namespace re_states

// The applied material: whether `material` may skip sending its states again.
inline bool RE_IsAppliedMaterial(const void* material) { return re_states::g_cache.appliedMaterial == material; }
inline void RE_SetAppliedMaterial(const void* material) { re_states::g_cache.appliedMaterial = material; }
// Something may have changed a state the applied material set; its next apply sends all.
inline void RE_ForgetAppliedMaterial() { re_states::g_cache.appliedMaterial = nullptr; }

// Stage and sampler states unknown; then dithering on, specular off, normals normalised.
void RE_ResetDeviceStates();
// The device's answer (D3D_OK without a device).
HRESULT RE_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
// The setters' way to the device, for values the cache does not already hold.
void RE_SendTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
void RE_SendSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
void RE_SendTexture(DWORD stage, IDirect3DBaseTexture9* texture);

inline void RE_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  const DWORD* cached = re_states::StageSlot(stage, type);
  if (cached && *cached == value) return;
  RE_SendTextureStageState(stage, type, value);
}
inline void RE_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  const DWORD* cached = re_states::SamplerSlot(sampler, type);
  if (cached && *cached == value) return;
  RE_SendSamplerState(sampler, type, value);
}
// The stage is taken as a 16-bit number.
inline void RE_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  DWORD s = stage & 0xFFFF;
  if (s < DWORD(kCachedStages) && re_states::g_cache.texture[s] == texture) return;
  RE_SendTexture(stage, texture);
}
// Forgets the stage textures (a new texture may take a freed one's address).
void RE_ClearTextureCache();
void RE_SetFVF(DWORD fvf);
// Stream 0 is cached (buffer and stride); other streams always reach the device.
void RE_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT stride);
void RE_SetPixelShader(IDirect3DPixelShader9* shader);
// Forgets the cached vertex format and stream 0, after a draw that set its declaration
// and streams on the device directly (the next cached setter then reaches the device).
void RE_ForgetVertexSource();
// Forgets everything the cache holds of a device that goes (its objects and states).
void RE_ForgetDeviceObjects();

// One entry of a render-state list; the empty tag is the default.
struct RenderStateEntry {
  D3DRENDERSTATETYPE state;
  DWORD value;
  std::string tag;
};

// Bits of the compact render-state sets (begin and end flags of SetFlags).
enum : uint64_t {
  RS_ZENABLE_ON = 0x1,
  RS_ZENABLE_OFF = 0x2,
  RS_LIGHTING_ON = 0x4,
  RS_LIGHTING_OFF = 0x8,
  RS_ZWRITE_ON = 0x10,
  RS_ZWRITE_OFF = 0x20,
  RS_DITHER_ON = 0x40,
  RS_DITHER_OFF = 0x80,
  RS_ALPHABLEND_ON = 0x100,
  RS_ALPHABLEND_OFF = 0x200,
  RS_SPECULAR_ON = 0x400,
  RS_SPECULAR_OFF = 0x800,
  RS_COLORVERTEX_ON = 0x1000,
  RS_COLORVERTEX_OFF = 0x2000,
  RS_NORMALIZE_ON = 0x4000,
  RS_NORMALIZE_OFF = 0x8000,
  RS_CLIPPING_ON = 0x10000,
  RS_CLIPPING_OFF = 0x20000,
  RS_CULL_NONE = 0x40000,
  RS_CULL_CW = 0x80000,
  RS_CULL_CCW = 0x100000,
};

// The render states an owner applies before (begin list) and after (end list) it draws.
// It lives as long as its owner: the owner's end releases it into the destroy queue.
class RenderStateManagerClass : public TEngineObject, public IRenderStatesInterface {
 public:
  explicit RenderStateManagerClass(IEngineObject* owner);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  void SetFlags(uint64_t beginFlags, uint64_t endFlags) override;
  void AddBeginState(D3DRENDERSTATETYPE state, DWORD value, const std::string& tag = "") override;
  void AddEndState(D3DRENDERSTATETYPE state, DWORD value, const std::string& tag = "") override;
  void RemoveBeginState(D3DRENDERSTATETYPE state) override;
  void RemoveEndState(D3DRENDERSTATETYPE state) override;
  void ApplyBeginStates() override;
  void ApplyEndStates() override;
  void RemoveBeginStatesByTag(const std::string& tag) override;
  void RemoveEndStatesByTag(const std::string& tag) override;
  // Removes the entries with the empty tag; tagged entries stay.
  void ClearStates() override;

  const std::vector<RenderStateEntry>& BeginStates() const { return begin_; }
  const std::vector<RenderStateEntry>& EndStates() const { return end_; }
  IEngineObject* Owner() const { return owner_; }

 private:
  std::vector<RenderStateEntry> begin_;
  std::vector<RenderStateEntry> end_;
  IEngineObject* owner_;
};
