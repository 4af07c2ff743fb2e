// Sprites of different kinds that overlap are drawn back to front by the depth-sorting
// renderer, each kind with its own blending: an added glow and an alpha-blended puff
// cover each other in the order they stand, whatever order they came in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "scene/EngineClass.h"
#include "scene/SpritesRenderer.h"
#include "scene/SpritesRendererDR.h"
#include "scene/UpdaterManager.h"

namespace {

using rendertest::PixelAt;
using rendertest::ReadPixels;

// A sprite client of one material kind standing at a point; it keeps the depth the
// sorting renderer gives it.
class KindSprite : public TEngineObject, public ISpriteRender {
 public:
  KindSprite(IDirect3DBaseTexture9* texture, const D3DVECTOR& at, float size, D3DCOLOR colour, int32_t kind)
      : texture_(texture), size_(size), colour_(colour), kind_(kind) {
    D3DXMatrixTranslation(&matrix_, at.x, at.y, at.z);
  }
  std::string GetSpriteName() override { return "sprite"; }
  float GetSize() override { return size_; }
  void GetTexture(IDirect3DBaseTexture9*& texture) override { texture = texture_; }
  void GetPosition(D3DVECTOR& out) override { out = {matrix_._41, matrix_._42, matrix_._43}; }
  D3DCOLOR GetColor() override { return colour_; }
  const D3DMATRIX& GetMatrix() override { return matrix_; }
  void SetDepth(float depth) override { depth_ = depth; }
  float GetDepth() override { return depth_; }
  int32_t GetMaterialType() override { return kind_; }

 private:
  IDirect3DBaseTexture9* texture_;
  float size_;
  D3DCOLOR colour_;
  int32_t kind_;
  float depth_ = 0;
  D3DMATRIX matrix_;
};

class BlendedSpritesPixelTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/materials.lua") + ")");
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(64, 48);
    camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
    camera.SetUp({0, 1, 0});
    const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    burst = SpritesRendererClass::Create(TEngine, "fx_burst");
    alpha = SpritesRendererClass::Create(TEngine, "fx_smoke_alpha");
    burstOps = burst;
    alphaOps = alpha;
    sorter = SpritesRendererDRClass::Create(TEngine, &burstOps, nullptr, &alphaOps, nullptr);
    white = Solid(0xFFFFFFFF);
  }
  void TearDown() override {
    for (KindSprite* s : sprites) s->Free();
    if (white) white->Release();
    sorter->DropSlots();
    for (TBaseRenderUnit* r : {static_cast<TBaseRenderUnit*>(sorter), static_cast<TBaseRenderUnit*>(burst),
                               static_cast<TBaseRenderUnit*>(alpha)})
      r->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    TEngine->Free();
    TEngine = nullptr;
    EODestroyManager().Process();
    FreeUpdaterManager();
    ModelTest::TearDown();
  }
  IDirect3DTexture9* Solid(D3DCOLOR colour) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    t->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<D3DCOLOR*>(lr.pBits)[y * (lr.Pitch / 4) + x] = colour;
    t->UnlockRect(0);
    return t;
  }
  KindSprite* Sprite(const D3DVECTOR& at, D3DCOLOR colour, int32_t kind) {
    sprites.push_back(new KindSprite(white, at, 2, colour, kind));
    return sprites.back();
  }
  // One frame of the sorter with the clients in the given order; the centre pixel.
  D3DCOLOR Draw(const std::vector<KindSprite*>& clients) {
    camera.CalcMatrices(d3dd, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
    d3dd->SetViewport(&record);
    for (KindSprite* c : clients) sorter->AddClient(c);
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    sorter->Render();
    sorter->ClearClients();
    d3dd->EndScene();
    return PixelAt(ReadPixels(), 32, 24);
  }

  CameraClass camera;
  SpritesRendererClass* burst = nullptr;
  SpritesRendererClass* alpha = nullptr;
  IRendererOps* burstOps = nullptr;
  IRendererOps* alphaOps = nullptr;
  SpritesRendererDRClass* sorter = nullptr;
  IDirect3DTexture9* white = nullptr;
  std::vector<KindSprite*> sprites;
  RecordingSink sink;
};

int Channel(D3DCOLOR c, int shift) { return int((c >> shift) & 0xFF); }

TEST_F(BlendedSpritesPixelTest, OverlappingSpritesOfTwoKindsCoverEachOtherInTheOrderTheyStand) {
  // A red glow (added) and a green puff three quarters opaque (alpha-blended), one behind
  // the other on the line of sight.
  struct Case {
    const char* what;
    float glowDepth, puffDepth;
    int red, green;  // expected at the centre
  } cases[] = {
      // The puff in front covers three quarters of the glow behind it.
      {"glow behind the puff", 20, 10, 64, 191},
      // The glow in front adds its light to the puff over black.
      {"glow before the puff", 10, 20, 255, 191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KindSprite* glow = Sprite({0, 0, c.glowDepth}, 0xFFFF0000, 1);
    // The sizes keep both quads over the centre whatever their depth.
    KindSprite* puff = Sprite({0, 0, c.puffDepth}, 0xC000FF00, 4);
    for (const auto& order : {std::vector<KindSprite*>{glow, puff}, std::vector<KindSprite*>{puff, glow}}) {
      const D3DCOLOR centre = Draw(order);
      EXPECT_NEAR(Channel(centre, 16), c.red, 10) << std::hex << centre;
      EXPECT_NEAR(Channel(centre, 8), c.green, 10) << std::hex << centre;
      EXPECT_LE(Channel(centre, 0), 10) << std::hex << centre;
    }
  }
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
}

}  // namespace
