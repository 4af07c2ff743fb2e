// Spawned effects on the screen, drawn through the engine's own frame: a bullet's streak,
// a burst's sprites, a hit mark laid on a hull and a sphere around a unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/ModelTestSupport.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "scene/BRUMan.h"
#include "scene/BSphere.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/FXBullet.h"
#include "scene/FXConfigurator.h"
#include "scene/FXDefect.h"
#include "scene/FXSpawn.h"
#include "scene/FXSphere.h"
#include "scene/RenderOps.h"
#include "scene/SceneTestSupport.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr UINT kWidth = 256, kHeight = 192;

// The effects drawn here.
constexpr const char* kEffects = R"(
fx = {}
fx.px_spark = { type = "particle", id = "px_spark", texture = "fx/glow", sounds = {} }
fx.px_burst = { type = "burst", id = "px_burst", numParticles = "4", vmin = "0", vmax = "0", MinSize = "6",
                MaxSize = "6", MinLifeTime = "0.5", MaxLifeTime = "0.5", particleID = "px_spark",
                color = "FF083008", friction = "0", sounds = {} }
fx.px_shot = { type = "bullet", id = "px_shot", texture = "fx/glow", velocity = "100", lifetime = "10",
               len = "100", startsize = "4", color = "FFFF4000", bursts = {}, sounds = {} }
fx.px_mark = { type = "defect", id = "px_mark", texture = "fx/glow", LifeTime = "10", size = "12",
               color = "FFFF2020", color2 = "FFFF2020", sounds = {} }
fx.px_sphere = { type = "sphere", id = "px_sphere", mesh = "fx_sphere", r = "20", color = "4080FF",
                 opacity = "1", sounds = {} }
)";

// A pixel, and a box of pixels (inclusive).
struct Pt {
  int x, y;
};
struct Box {
  int left, top, right, bottom;
};

TBaseRenderUnit* g_environment = nullptr;
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}

// The streak's orange: strong red, some green, little blue (over the clear colour's).
bool Orange(D3DCOLOR c) {
  const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return r > 150 && r > g + 60 && g > b;
}

int Red(D3DCOLOR c) { return int((c >> 16) & 0xFF); }
int Green(D3DCOLOR c) { return int((c >> 8) & 0xFF); }
// Light over the scene's clear colour.
int Brightness(D3DCOLOR c) {
  int b = 0;
  for (int shift : {16, 8, 0})
    b = std::max(b, int((c >> shift) & 0xFF) - int((kSceneClearColour >> shift) & 0xFF));
  return b;
}

class SpawnedEffectPixelsTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    const std::filesystem::path fx = std::filesystem::path(VANTREL_STAGED_DATA) / "Textures/fx";
    for (const auto& file : std::filesystem::directory_iterator(fx))
      data->Copy(file.path().string(), "Textures/fx/" + file.path().filename().string());
    LuaMachine->RunCommand(scenetest::kScriptHelpers);
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/materials.lua") + ")");
    // The sphere model as the build generates it, under the entry the demo names.
    LuaMachine->RunCommand("mesh = { fx_sphere = { name = 'fx_sphere', path = " +
                           LuaQuote(std::string(VANTREL_STAGED_DATA) + "/Models") + " } }");
    LuaMachine->RunCommand(kEffects);
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    LoadFXTemplates();
    // The sprite renderers of the scene, made once before the first frame as the game's
    // first sprites make them.
    static_cast<RenderOpsClass*>(TEngine->GetRenderOps()->GetSelf())->GetRenderer(nullptr);

    ASSERT_EQ(d3dd->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &target_, nullptr),
              D3D_OK);
    target_->GetSurfaceLevel(0, &surface_);
    d3dd->SetRenderTarget(0, surface_);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(kWidth, kHeight);
    camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 record{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    g_environment = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    RE_SetEnvironmentQuery(&AnswerEnvironment);
  }
  void TearDown() override {
    RE_SetEnvironmentQuery(nullptr);
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : *children)
        if (child) child->TBaseRenderUnit::Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    scenetest::FreeEffectTemplates();
    FXBulletClass::FreeSharedStreak();
    TEngine->Free();
    TEngine = nullptr;
    g_environment->TBaseRenderUnit::DiscardBRU();
    g_environment->Free();
    g_environment = nullptr;
    FreeBRUMan();
    EODestroyManager().Process();
    FreeUpdaterManager();
    // The sphere model's render objects go before the buffers they were made in.
    CMTreeManager.Clear();
    IDirect3DSurface9* back = nullptr;
    d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    d3dd->SetRenderTarget(0, back);
    if (back) back->Release();
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    ModelTest::TearDown();
  }

  void Look(const D3DVECTOR& from, const D3DVECTOR& at) {
    camera.SetPosAndTarget(from, at);
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  static TBaseRenderUnit* Templ(const std::string& id) { return TBaseRenderUnit::FindFXTemplate(id, nullptr); }
  // A unit under the engine root at `at`, with a physics unit at rest.
  TBaseRenderUnit* Unit(const std::string& name, const D3DVECTOR& at) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
    TEngine->AddChild(u);
    u->SetName(name);
    u->SetViewportID(TEngine->MainViewport());
    auto* physics = new BaseAIUnitClass();
    physics->SetOwnerBRU(u);
    u->SetBPU(physics);
    scenetest::PlaceAndDraw(u, at);
    return u;
  }
  void DrawFrame() {
    TEngine->SmartTransform(nullptr);
    for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    IDirect3DSurface9* mem = nullptr;
    d3dd->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    d3dd->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    pixels_.assign(size_t(kWidth) * kHeight, 0);
    for (UINT y = 0; y < kHeight; ++y)
      std::memcpy(&pixels_[size_t(y) * kWidth], static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch),
                  kWidth * 4);
    mem->UnlockRect();
    mem->Release();
  }
  D3DCOLOR Px(int x, int y) const { return pixels_[size_t(y) * kWidth + size_t(x)]; }
  // The brightest pixel of column x within two rows of y.
  D3DCOLOR Peak(int x, int y) const {
    D3DCOLOR best = Px(x, y);
    for (int r = std::max(0, y - 2); r <= std::min(int(kHeight) - 1, y + 2); ++r)
      if (Brightness(Px(x, r)) > Brightness(best)) best = Px(x, r);
    return best;
  }
  // The screen pixel of a world point.
  Pt Screen(const D3DVECTOR& p) const {
    D3DXVECTOR4 v;
    const D3DXVECTOR3 at(p.x, p.y, p.z);
    D3DMATRIX m;
    D3DXMatrixMultiply(&m, &camera.GetViewMatrix(), &camera.GetProjMatrix());
    D3DXVec3Transform(&v, &at, &m);
    return {int((v.x / v.w + 1) * 0.5f * float(kWidth)), int((1 - v.y / v.w) * 0.5f * float(kHeight))};
  }
  // The box around every pixel brighter than `threshold`; empty (right < left) when none.
  Box Lit(int threshold) const {
    Box r{int(kWidth), int(kHeight), -1, -1};
    for (int y = 0; y < int(kHeight); ++y)
      for (int x = 0; x < int(kWidth); ++x)
        if (Brightness(Px(x, y)) > threshold) {
          r.left = std::min(r.left, x);
          r.top = std::min(r.top, y);
          r.right = std::max(r.right, x);
          r.bottom = std::max(r.bottom, y);
        }
    return r;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }

  RecordingSink sink;
  CameraClass camera;
  std::vector<D3DCOLOR> pixels_;

 private:
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
};

TEST_F(SpawnedEffectPixelsTest, ABulletDrawsAStreakOfItsColourAlongItsFlight) {
  // A shooter at x = -80 fires along +x, 300 units ahead: the streak runs from the bullet
  // 100 units along its flight, 10 units (5.5 pixels) wide.
  TBaseRenderUnit* shooter = Unit("shooter", {-80, 0, 300});
  TBaseRenderUnit* aim = Unit("aim", {200, 0, 300});
  IFXConfigBullet* config = nullptr;
  FXConfigurator().CreateBulletConfig(config);
  IFXConfigBullet* out = nullptr;
  config->SetData(shooter, "", out, aim);
  auto* bullet = dynamic_cast<FXBulletClass*>(Templ("px_shot")->SpawnEffect2(config));
  ASSERT_NE(bullet, nullptr);
  DrawFrame();
  EXPECT_EQ(Texts(), std::vector<std::string>{});

  // The mirrored picture puts the flight toward +x to the left.
  const Pt head = Screen({-80, 0, 300}), tip = Screen({20, 0, 300});
  const int from = std::min(head.x, tip.x), to = std::max(head.x, tip.x), middle = (head.x + tip.x) / 2;
  ASSERT_GT(to - from, 40);
  const Box lit = Lit(20);
  ASSERT_GE(lit.right, lit.left) << "the streak shows";
  // The glow texture is brightest in the middle of the streak and fades to its ends.
  EXPECT_GE(lit.left, from - 1);
  EXPECT_LE(lit.right, to + 1);
  EXPECT_LE(std::abs((lit.left + lit.right) / 2 - middle), 2);
  EXPECT_GT(lit.right - lit.left, (to - from) / 2) << "long along the flight";
  EXPECT_LE(std::abs((lit.top + lit.bottom) / 2 - head.y), 1);
  EXPECT_LE(lit.bottom - lit.top, 6) << "about 10 units across";
  // Orange: the entry's colour.
  const D3DCOLOR c = Peak(middle, head.y);
  EXPECT_TRUE(Orange(c)) << std::hex << c;

  // Two bullets in one frame each get their own quad of the shared streak object.
  TBaseRenderUnit* low = Unit("low", {-80, -60, 300});
  TBaseRenderUnit* lowAim = Unit("low_aim", {200, -60, 300});
  IFXConfigBullet* second = nullptr;
  FXConfigurator().CreateBulletConfig(second);
  second->SetData(low, "", out, lowAim);
  ASSERT_NE(Templ("px_shot")->SpawnEffect2(second), nullptr);
  DrawFrame();
  const Pt lowHead = Screen({-80, -60, 300});
  EXPECT_TRUE(rendertest::NearRgb(Peak(middle, head.y), c, 4));
  EXPECT_TRUE(Orange(Peak(middle, lowHead.y))) << std::hex << Peak(middle, lowHead.y);

  // Flown on for half a second (50 units), the streak moves with it.
  bullet->_Tick(500);
  DrawFrame();
  const int moved = Screen({20, 0, 300}).x;
  EXPECT_TRUE(Orange(Peak(moved, head.y))) << "its middle is 50 units on";
  EXPECT_LT(Brightness(Peak(middle, head.y)), Red(c) / 2);
  EXPECT_TRUE(Orange(Peak(middle, lowHead.y))) << "the other has not moved";
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(SpawnedEffectPixelsTest, ABurstShowsItsSpritesAtItsUnitUntilTheirLifeEnds) {
  TBaseRenderUnit* ship = Unit("ship", {30, 10, 200});
  TBaseRenderUnit* burst =
      FXSpawn(new std::vector<std::string>{"", ObjIdText(Templ("px_burst")), ObjIdText(ship), ""});
  ASSERT_NE(burst, nullptr);
  TEngine->MakeTicks(20);
  DrawFrame();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  const Pt at = Screen({30, 10, 200});
  const Box lit = Lit(30);
  ASSERT_GE(lit.right, lit.left) << "the sprites show";
  // Four sprites of size 6 at rest on the unit, added up: a green glow about 6 pixels
  // round it.
  EXPECT_LE(std::abs((lit.left + lit.right) / 2 - at.x), 1);
  EXPECT_LE(std::abs((lit.top + lit.bottom) / 2 - at.y), 1);
  EXPECT_LT(lit.right - lit.left, 14);
  EXPECT_GT(lit.right - lit.left, 3);
  const D3DCOLOR centre = Px(at.x, at.y);
  EXPECT_GT(Green(centre), 120) << std::hex << centre;
  EXPECT_GT(Green(centre), Red(centre) + 80) << std::hex << centre;

  // The sprites' life is half a second: after it nothing is drawn.
  for (int i = 0; i < 30; ++i) TEngine->MakeTicks(20);
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  TEngine->PackChildLists();
  DrawFrame();
  const Box gone = Lit(0);
  EXPECT_LT(gone.right, gone.left) << "nothing after the sprites' life";
}

TEST_F(SpawnedEffectPixelsTest, AHitMarkLiesFlatOnTheHullItHit) {
  // A hull below the view whose upper face (normal +y) was hit ahead of the camera: the
  // mark lies on that face, so it shows far wider than tall; a sprite facing the camera
  // would be as tall as it is wide.
  Look({0, 40, 0}, {0, 0, 150});
  TBaseRenderUnit* hull = Unit("hull", {0, -20, 150});
  auto* info = new CollisionInformatorClass(TEngine, hull, {0, 0, 150}, {0, 1, 0});
  IFXConfigDefect* config = nullptr;
  FXConfigurator().CreateDefectConfig(config);
  IFXConfigDefect* out = nullptr;
  config->SetData(hull, info, out, 1.0f);
  auto* mark = dynamic_cast<FXDefectClass*>(Templ("px_mark")->SpawnEffect2(config));
  ASSERT_NE(mark, nullptr);
  mark->Tick(20);
  DrawFrame();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  const Box lit = Lit(20);
  ASSERT_GE(lit.right, lit.left) << "the mark shows";
  const Pt at = Screen({0, 0, 150});
  EXPECT_LE(std::abs((lit.left + lit.right) / 2 - at.x), 2);
  EXPECT_LE(std::abs((lit.top + lit.bottom) / 2 - at.y), 2);
  EXPECT_GT(lit.right - lit.left, 2 * (lit.bottom - lit.top)) << "flat on the face, seen at a slant";
  const D3DCOLOR centre = Px(at.x, at.y);
  EXPECT_GT(Red(centre), 120);
  EXPECT_GT(Red(centre), Green(centre) + 60);
  info->Free();
}

TEST_F(SpawnedEffectPixelsTest, ASphereShowsItsColourOverItsRadius) {
  // The ambient light of a scene: the sphere's ambient colour is what it shows.
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  TBaseRenderUnit* ship = Unit("ship", {0, 0, 100});
  auto* sphere = dynamic_cast<FXSphereClass*>(
      FXSpawn(new std::vector<std::string>{"", ObjIdText(Templ("px_sphere")), ObjIdText(ship), "20", "4080FF", "1"}));
  ASSERT_NE(sphere, nullptr);
  ASSERT_NE(sphere->RenderObjects(), nullptr) << "the sphere model is loaded";
  DrawFrame();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  // 20 units at 100 ahead: about 33 pixels round the middle.
  const Pt at = Screen({0, 0, 100});
  const int r = std::abs(at.x - Screen({-20, 0, 100}).x);
  // Its colour added to the clear colour.
  const D3DCOLOR centre = Px(at.x, at.y);
  EXPECT_TRUE(rendertest::NearRgb(centre, 0x4080FF + (kSceneClearColour & 0xFFFF00), 16)) << std::hex << centre;
  EXPECT_TRUE(rendertest::NearRgb(Px(at.x + r * 2 / 3, at.y), centre, 24)) << "the same colour off the middle";
  EXPECT_EQ(Brightness(Px(at.x + r + 4, at.y)), 0) << "nothing beyond the radius";
  EXPECT_EQ(Brightness(Px(at.x, at.y - r - 4)), 0) << "nothing beyond the radius";

  // Half the opacity, half the light.
  sphere->SetFromDescStruct([] {
    static FXDescrStruct record;
    record.SphereRadius = 20;
    record.SphereColor = 0x4080FF;
    record.SphereOpacity = 0.5f;
    return &record;
  }());
  DrawFrame();
  EXPECT_TRUE(rendertest::NearRgb(Px(at.x, at.y), 0x204080 + kSceneClearColour, 16)) << std::hex << Px(at.x, at.y);
}

TEST_F(SpawnedEffectPixelsTest, TheDemoSpheresDrawTheirModel) {
  LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/fx.lua") + ")");
  LoadFXTemplates();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

  // The demo bubble: its colour times its opacity, added to the scene.
  TBaseRenderUnit* ship = Unit("ship", {0, 0, 100});
  auto* bubble = dynamic_cast<FXSphereClass*>(FXSpawn(
      new std::vector<std::string>{"", ObjIdText(Templ("fx_demo_bubble")), ObjIdText(ship), "20", "4080FF", "0.4"}));
  ASSERT_NE(bubble, nullptr);
  DrawFrame();
  const Pt at = Screen({0, 0, 100});
  EXPECT_TRUE(rendertest::NearRgb(Px(at.x, at.y), (ScaleColor(0x4080FF, 0.4f) & 0xFFFFFF) + kSceneClearColour, 16))
      << std::hex << Px(at.x, at.y);
  bubble->Kill();

  // The sphere-tree debug view puts a sphere of the collision sphere's radius on it, with
  // the model (the debug view gives it no opacity: only lights show it).
  TBaseRenderUnit* rock = Unit("rock", {0, 0, 100});
  rock->CreateBSphereContainer();
  BSphereClass* shown = rock->GetBSphereContainer()->AddSphere({0, 0, 0}, true, 15);
  FXSphereClass* debug = nullptr;
  if (const auto* children = shown->Children())
    for (TBaseRenderUnit* c : *children)
      if (auto* s = dynamic_cast<FXSphereClass*>(c)) debug = s;
  ASSERT_NE(debug, nullptr) << "the debug view's sphere is a sphere effect";
  ASSERT_NE(debug->RenderObjects(), nullptr);
  EXPECT_EQ(debug->RenderObjects()->size(), 1u) << "the model's \"base\" object";
  EXPECT_FLOAT_EQ(debug->Radius(), 15);
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

}  // namespace
