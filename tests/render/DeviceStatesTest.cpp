// The state cache keeps repeated values away from the device; the render-state lists
// expand their compact sets in a fixed order and keep tagged entries apart.
#include <gtest/gtest.h>

#include <cstring>

#include "core/EngineObject.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RenderTestSupport.h"

using rendertest::DeviceStateTest;
using rendertest::StateCall;

namespace {

using CacheTest = DeviceStateTest;

TEST_F(CacheTest, RepeatedValuesReachTheDeviceOnce) {
  RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  RE_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);  // another stage
  RE_SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  RE_SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  RE_SetFVF(0x142);
  RE_SetFVF(0x142);
  RE_SetPixelShader(nullptr);  // none is cached at start
  EXPECT_EQ(dev->Count("SetTextureStageState"), 2);
  EXPECT_EQ(dev->Count("SetSamplerState"), 1);
  EXPECT_EQ(dev->Count("SetFVF"), 1);
  EXPECT_EQ(dev->Count("SetPixelShader"), 0);

  // Kinds the cache does not hold always reach the device, as do render states.
  RE_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  RE_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  RE_SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  RE_SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  RE_SetRenderState(D3DRS_ZENABLE, 1);
  RE_SetRenderState(D3DRS_ZENABLE, 1);
  EXPECT_EQ(dev->Count("SetTextureStageState"), 4);
  EXPECT_EQ(dev->Count("SetSamplerState"), 3);
  EXPECT_EQ(dev->Count("SetRenderState"), 2);
}

TEST_F(CacheTest, ResetForgetsStageStatesAndTakesMinusOneAsSet) {
  RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->Reset();
  RE_ResetDeviceStates();
  EXPECT_EQ(dev->renderStates, (std::vector<StateCall>{{D3DRS_DITHERENABLE, 1, 0},
                                                       {D3DRS_SPECULARENABLE, 0, 0},
                                                       {D3DRS_NORMALIZENORMALS, 1, 0}}));
  // -1 is the "unknown" mark itself: asking for it right after the reset does nothing.
  RE_SetTextureStageState(0, D3DTSS_COLOROP, 0xFFFFFFFFu);
  RE_SetSamplerState(0, D3DSAMP_MAGFILTER, 0xFFFFFFFFu);
  EXPECT_EQ(dev->Count("SetTextureStageState"), 0);
  EXPECT_EQ(dev->Count("SetSamplerState"), 0);
  // The value set before the reset reaches the device again.
  RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  EXPECT_EQ(dev->Count("SetTextureStageState"), 1);
}

TEST_F(CacheTest, TexturesAreForgottenByTheClear) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  RE_SetTexture(3, nullptr);  // none right after the clear: no call
  EXPECT_EQ(dev->Count("SetTexture"), 0);
  RE_SetTexture(3, tex);
  RE_SetTexture(3, tex);
  RE_SetTexture(0x10003, tex);  // the stage is a 16-bit number: stage 3 again
  EXPECT_EQ(dev->Count("SetTexture"), 1);
  RE_ClearTextureCache();
  RE_SetTexture(3, tex);
  EXPECT_EQ(dev->Count("SetTexture"), 2);
  RE_SetTexture(3, nullptr);
  EXPECT_EQ(dev->Count("SetTexture"), 3);
  tex->Release();
}

// A bound texture freed by its owner and a new one made right after (the allocator tends to
// hand out the same address again): the new one reaches the stage and the draw shows it.
TEST_F(CacheTest, ATextureMadeAfterAFreedBoundOneReachesTheStage) {
  IDirect3DDevice9* real = dev->Real();
  auto make = [&](D3DCOLOR colour) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(real->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(lr.pBits) = colour;
    t->UnlockRect(0);
    return t;
  };
  IDirect3DTexture9* first = make(0xFFFF0000);
  RE_SetTexture(0, first);
  first->Release();
  IDirect3DTexture9* second = make(0xFF00FF00);
  RE_SetTexture(0, second);
  IDirect3DBaseTexture9* bound = nullptr;
  real->GetTexture(0, &bound);
  EXPECT_EQ(bound, second);
  if (bound) bound->Release();

  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  const Vertex quad[] = {{0, 0, 0.5f, 1, 0, 0}, {64, 0, 0.5f, 1, 1, 0}, {0, 48, 0.5f, 1, 0, 1},
                         {64, 0, 0.5f, 1, 1, 0}, {64, 48, 0.5f, 1, 1, 1}, {0, 48, 0.5f, 1, 0, 1}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(real->CreateVertexBuffer(sizeof quad, 0, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, quad, sizeof quad);
  vb->Unlock();
  // A plain baseline whatever earlier tests of the program left on the shared device.
  IDirect3DSurface9* back = nullptr;
  real->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  real->SetRenderTarget(0, back);
  real->SetPixelShader(nullptr);
  real->SetVertexShader(nullptr);
  for (D3DRENDERSTATETYPE off : {D3DRS_LIGHTING, D3DRS_ZENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE,
                                 D3DRS_FOGENABLE})
    real->SetRenderState(off, 0);
  real->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  real->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  real->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  RE_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  RE_SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  RE_SetStreamSource(0, vb, sizeof(Vertex));
  real->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  ASSERT_EQ(real->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  IDirect3DSurface9* mem = nullptr;
  real->CreateOffscreenPlainSurface(64, 48, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  ASSERT_EQ(real->GetRenderTargetData(back, mem), D3D_OK);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  D3DCOLOR centre = static_cast<const D3DCOLOR*>(lr.pBits)[24 * (lr.Pitch / 4) + 32];
  mem->UnlockRect();
  EXPECT_EQ(centre & 0xFFFFFF, 0x00FF00u);
  mem->Release();
  back->Release();
  RE_SetStreamSource(0, nullptr, 0);
  RE_SetTexture(0, nullptr);
  RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  vb->Release();
  second->Release();
}

TEST_F(CacheTest, OnlyStreamZeroIsCached) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(240, 0, 0x142, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  RE_SetStreamSource(1, vb, 24);
  RE_SetStreamSource(1, vb, 24);
  EXPECT_EQ(dev->Count("SetStreamSource"), 2);
  RE_SetStreamSource(0, vb, 24);
  RE_SetStreamSource(0, vb, 24);
  EXPECT_EQ(dev->Count("SetStreamSource"), 3);
  RE_SetStreamSource(0, vb, 12);  // same buffer, another stride
  EXPECT_EQ(dev->Count("SetStreamSource"), 4);
  RE_SetStreamSource(0, nullptr, 0);
  vb->Release();
}

TEST_F(CacheTest, NothingReachesAMissingDevice) {
  d3dd = nullptr;
  RE_SetFVF(0x142);
  RE_SetRenderState(D3DRS_ZENABLE, 1);
  RE_ResetDeviceStates();
  d3dd = dev;
  RE_SetFVF(0x142);  // not taken as set while there was no device
  EXPECT_EQ(dev->Count("SetFVF"), 1);
  EXPECT_EQ(dev->Count("SetRenderState"), 0);
}

// ---------------------------------------------------------------- render-state lists

// An owner whose end the list hears.
class Owner : public TEngineObject {};

struct Entry {
  D3DRENDERSTATETYPE state;
  DWORD value;
  std::string tag;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const std::vector<RenderStateEntry>& list) {
  std::vector<Entry> out;
  for (const auto& e : list) out.push_back({e.state, e.value, e.tag});
  return out;
}

using RenderStateListTest = DeviceStateTest;

TEST_F(RenderStateListTest, EveryBitPairEndsWithTheLaterBit) {
  struct Pair {
    uint64_t on, off;
    D3DRENDERSTATETYPE state;
    DWORD onValue, offValue;
  };
  const Pair pairs[] = {{0x1, 0x2, D3DRS_ZENABLE, 1, 0},
                        {0x4, 0x8, D3DRS_LIGHTING, 0xFFFFFFFF, 0},
                        {0x10, 0x20, D3DRS_ZWRITEENABLE, 0xFFFFFFFF, 0},
                        {0x40, 0x80, D3DRS_DITHERENABLE, 0xFFFFFFFF, 0},
                        {0x100, 0x200, D3DRS_ALPHABLENDENABLE, 0xFFFFFFFF, 0},
                        {0x400, 0x800, D3DRS_SPECULARENABLE, 0xFFFFFFFF, 0},
                        {0x1000, 0x2000, D3DRS_COLORVERTEX, 0xFFFFFFFF, 0},
                        {0x4000, 0x8000, D3DRS_NORMALIZENORMALS, 0xFFFFFFFF, 0},
                        {0x10000, 0x20000, D3DRS_CLIPPING, 0xFFFFFFFF, 0}};
  Owner* owner = new Owner;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.state);
    auto* rsm = new RenderStateManagerClass(owner);
    rsm->SetFlags(p.on, p.off);
    EXPECT_EQ(Entries(rsm->BeginStates()), (std::vector<Entry>{{p.state, p.onValue, ""}}));
    EXPECT_EQ(Entries(rsm->EndStates()), (std::vector<Entry>{{p.state, p.offValue, ""}}));
    rsm->SetFlags(p.on | p.off, 0);  // both bits: the "off" value wins
    EXPECT_EQ(Entries(rsm->BeginStates()), (std::vector<Entry>{{p.state, p.offValue, ""}}));
    rsm->Free();
  }
  // Cull modes: the highest bit of the set wins; cull entries come after all pairs.
  auto* rsm = new RenderStateManagerClass(owner);
  rsm->SetFlags(0x40000 | 0x80000 | 0x1, 0x40000);
  EXPECT_EQ(Entries(rsm->BeginStates()),
            (std::vector<Entry>{{D3DRS_ZENABLE, 1, ""}, {D3DRS_CULLMODE, D3DCULL_CW, ""}}));
  rsm->SetFlags(0x100000, 0);
  EXPECT_EQ(rsm->BeginStates().back().value, DWORD(D3DCULL_CCW));
  EXPECT_EQ(Entries(rsm->EndStates()), (std::vector<Entry>{{D3DRS_CULLMODE, D3DCULL_NONE, ""}}));
  // Bits above the cull modes are ignored.
  rsm->Free();
  rsm = new RenderStateManagerClass(owner);
  rsm->SetFlags(0x200000 | 0x8000000000000000ull, 0xFFFFFFFFFFE00000ull);
  EXPECT_TRUE(rsm->BeginStates().empty());
  EXPECT_TRUE(rsm->EndStates().empty());
  rsm->Free();
  owner->Free();
}

TEST_F(RenderStateListTest, TypicalBeginSetsApplyInOrder) {
  Owner* owner = new Owner;
  auto* rsm = new RenderStateManagerClass(owner);
  rsm->SetFlags(0x10029, 0x2002A);
  rsm->ApplyBeginStates();
  EXPECT_EQ(dev->renderStates, (std::vector<StateCall>{{D3DRS_ZENABLE, 1, 0},
                                                       {D3DRS_LIGHTING, 0, 0},
                                                       {D3DRS_ZWRITEENABLE, 0, 0},
                                                       {D3DRS_CLIPPING, 0xFFFFFFFF, 0}}));
  dev->Reset();
  rsm->ApplyEndStates();
  EXPECT_EQ(dev->renderStates, (std::vector<StateCall>{{D3DRS_ZENABLE, 0, 0},
                                                       {D3DRS_LIGHTING, 0, 0},
                                                       {D3DRS_ZWRITEENABLE, 0, 0},
                                                       {D3DRS_CLIPPING, 0, 0}}));
  // Render states are never cached: applying again reaches the device again.
  dev->Reset();
  rsm->ApplyEndStates();
  EXPECT_EQ(dev->Count("SetRenderState"), 4);
  rsm->Free();
  owner->Free();
}

TEST_F(RenderStateListTest, TagsKeepEntriesApart) {
  Owner* owner = new Owner;
  auto* rsm = new RenderStateManagerClass(owner);
  rsm->AddBeginState(D3DRS_ZENABLE, 1, "fog");
  rsm->AddBeginState(D3DRS_ZENABLE, 0);
  rsm->AddBeginState(D3DRS_ZENABLE, 5, "fog");  // same state and tag: value replaced in place
  rsm->AddBeginState(D3DRS_LIGHTING, 0, "Fog");  // tags compare with case
  rsm->AddEndState(D3DRS_LIGHTING, 1, "fog");
  rsm->AddEndState(D3DRS_ZENABLE, 1);
  rsm->ApplyBeginStates();
  EXPECT_EQ(dev->renderStates,
            (std::vector<StateCall>{{D3DRS_ZENABLE, 5, 0}, {D3DRS_ZENABLE, 0, 0}, {D3DRS_LIGHTING, 0, 0}}));

  rsm->ClearStates();  // the empty tag only
  EXPECT_EQ(Entries(rsm->BeginStates()), (std::vector<Entry>{{D3DRS_ZENABLE, 5, "fog"}, {D3DRS_LIGHTING, 0, "Fog"}}));
  EXPECT_EQ(Entries(rsm->EndStates()), (std::vector<Entry>{{D3DRS_LIGHTING, 1, "fog"}}));

  rsm->RemoveBeginStatesByTag("fog");
  EXPECT_EQ(Entries(rsm->BeginStates()), (std::vector<Entry>{{D3DRS_LIGHTING, 0, "Fog"}}));
  rsm->AddBeginState(D3DRS_LIGHTING, 1);
  rsm->RemoveBeginState(D3DRS_LIGHTING);  // whatever the tag
  EXPECT_TRUE(rsm->BeginStates().empty());
  rsm->RemoveEndStatesByTag("fog");
  EXPECT_TRUE(rsm->EndStates().empty());
  rsm->Free();
  owner->Free();
}

TEST_F(RenderStateListTest, TheOwnersEndReleasesTheList) {
  Owner* owner = new Owner;
  auto* rsm = new RenderStateManagerClass(owner);
  IRenderStatesInterface* states = nullptr;
  ASSERT_EQ(rsm->QueryInterface(IID_IRenderStatesInterface, reinterpret_cast<void**>(&states)), S_OK);
  EXPECT_EQ(states->GetSelf(), rsm);
  owner->Free();
  EXPECT_EQ(rsm->Owner(), nullptr);
  EXPECT_TRUE(rsm->IsReleased());
  EXPECT_EQ(EODestroyManager().Process(), 1);

  // And a list freed first leaves its owner with no dangling subscriber.
  owner = new Owner;
  rsm = new RenderStateManagerClass(owner);
  rsm->Free();
  EXPECT_EQ(std::count(owner->Subscribers().begin(), owner->Subscribers().end(), nullptr),
            std::ssize(owner->Subscribers()));
  owner->Free();
}

}  // namespace
