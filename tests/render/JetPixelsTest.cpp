// Engine jets and lamps on the screen: a ribbon behind a moving source fades from the
// nozzle to its tail, the demo jet leaves a visible trail at the demo's own scale and
// speed, and a lamp and its copy each show their glow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BRUMan.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/FXBase.h"
#include "scene/FXJet.h"
#include "scene/LampClass.h"
#include "scene/SceneTestSupport.h"
#include "scene/UpdaterManager.h"

namespace {

// The frame the tests draw into: wide enough for a whole trail beside empty space.
constexpr UINT kWidth = 320, kHeight = 192;

TBaseRenderUnit* g_environment = nullptr;
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}

// How much light a pixel has over the scene's clear colour (jets and glows add theirs).
int Brightness(D3DCOLOR c) {
  int b = 0;
  for (int shift : {16, 8, 0})
    b = std::max(b, int((c >> shift) & 0xFF) - int((kSceneClearColour >> shift) & 0xFF));
  return b;
}

class JetPixelsTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The effect textures as the build generates them.
    const std::filesystem::path fx = std::filesystem::path(VANTREL_STAGED_DATA) / "Textures/fx";
    for (const auto& file : std::filesystem::directory_iterator(fx))
      data->Copy(file.path().string(), "Textures/fx/" + file.path().filename().string());
    LuaMachine->RunCommand(scenetest::kScriptHelpers);
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/materials.lua") + ")");
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/fx.lua") + ")");
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    LoadFXTemplates();

    ASSERT_EQ(d3dd->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &target_, nullptr),
              D3D_OK);
    target_->GetSurfaceLevel(0, &surface_);
    d3dd->SetRenderTarget(0, surface_);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(kWidth, kHeight);
    Look({0, 0, 0}, {0, 0, 1});
    const D3DVIEWPORT9 record{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    g_environment = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    RE_SetEnvironmentQuery(&AnswerEnvironment);
  }
  void TearDown() override {
    RE_SetEnvironmentQuery(nullptr);
    for (TBaseRenderUnit* u : roots_)
      if (u->DiscardBRU()) u->Free();
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : *children)
        if (child) child->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    scenetest::FreeEffectTemplates();
    TEngine->Free();
    TEngine = nullptr;
    g_environment->TBaseRenderUnit::DiscardBRU();
    g_environment->Free();
    g_environment = nullptr;
    FreeBRUMan();
    EODestroyManager().Process();
    FreeUpdaterManager();
    IDirect3DSurface9* back = nullptr;
    d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    d3dd->SetRenderTarget(0, back);
    if (back) back->Release();
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    ModelTest::TearDown();
  }

  // A ship outside the engine with a physics unit, and a nozzle helper `behind` units
  // behind its centre along x (the way it flies).
  TBaseRenderUnit* Ship(float behind) {
    TBaseRenderUnit* ship = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    roots_.push_back(ship);
    ship->SetName("ship");
    ship->SetFlags(BRU_SHIP);
    ship->SetViewportID(TEngine->MainViewport());
    auto* physics = new BaseAIUnitClass();
    physics->SetOwnerBRU(ship);
    ship->SetBPU(physics);
    ship->AddHelper("nozzle", {-behind, 0, 0});
    return ship;
  }
  static void Place(TBaseRenderUnit* ship, const D3DVECTOR& at, const D3DVECTOR& v) {
    BaseAIUnitClass* physics = nullptr;
    if (ship->GetBPU(physics)) physics->SetVelocity(v);
    scenetest::PlaceAndDraw(ship, at);
  }
  // Flies the ship along x at `speed` for `seconds` in frames of `fps` a second, ending
  // with its centre at `endX`, the engine's units ticking each frame as the game does.
  void Fly(TBaseRenderUnit* ship, float speed, float seconds, float fps, float endX, float z) {
    const float tickMs = 1000.0f / fps, step = speed / fps;
    const int ticks = int(seconds * fps + 0.5f);
    for (int i = ticks - 1; i >= 0; --i) {
      Place(ship, {endX - step * float(i), 0, z}, {speed, 0, 0});
      TEngine->MakeTicks(tickMs);
    }
  }
  // A jet under the engine, made from the template as the nozzles controller makes it,
  // following the ship's nozzle and emitting.
  FXJetClass* Jet(const std::string& templ, TBaseRenderUnit* ship) {
    TBaseRenderUnit* helper = nullptr;
    EXPECT_TRUE(ship->GetHelper("nozzle", helper));
    FXDescrStruct record;
    record.JetBRU = helper;
    TBaseRenderUnit* made = TEngine->SpawnCopy(TBaseRenderUnit::FindFXTemplate(templ, nullptr), &record);
    EXPECT_NE(dynamic_cast<FXJetClass*>(made), nullptr) << templ;
    auto* jet = static_cast<FXJetClass*>(made);
    jet->SetFlags(BRU_JETEMIT);
    return jet;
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
  // The brightest pixel of column x within `rows` rows of the middle row.
  int Column(int x, int rows = 3) const {
    int b = 0;
    for (int y = int(kHeight) / 2 - rows; y <= int(kHeight) / 2 + rows; ++y) b = std::max(b, Brightness(Px(x, y)));
    return b;
  }
  void Look(const D3DVECTOR& from, const D3DVECTOR& at) {
    camera.SetPosAndTarget(from, at);
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  // The screen column of a world point on the middle row, through the camera's own view
  // and projection.
  int ScreenX(float x, float z) const {
    D3DXVECTOR4 v;
    const D3DXVECTOR3 p(x, 0, z);
    D3DMATRIX m;
    D3DXMatrixMultiply(&m, &camera.GetViewMatrix(), &camera.GetProjMatrix());
    D3DXVec3Transform(&v, &p, &m);
    return int((v.x / v.w + 1) * 0.5f * float(kWidth));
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
  std::vector<TBaseRenderUnit*> roots_;
};

TEST_F(JetPixelsTest, ARibbonFadesEvenlyFromTheNozzleToItsTail) {
  // At the scale ribbons are made for: 20 units a frame across the view, 400 ahead, a
  // point living 0.29 s, so 18 points stay and the tail is 340 units behind the nozzle.
  // The camera looks back along -z from 800, so the ribbon goes through a turned and
  // moved view: the ship flies toward +x, which the mirrored picture shows to the right.
  LuaMachine->RunCommand(R"(fx.test_ribbon = { id = "test_ribbon", type = "nozzlejet", lifetime = 0.29,
      thickness = 10, color = "FFC0C0C0", texture = "fx/jet", sounds = {} })");
  LoadFXTemplates();
  Look({0, 0, 800}, {0, 0, 0});
  constexpr float kDepth = 400, kSpeed = 1200, kNozzleX = 200;
  TBaseRenderUnit* ship = Ship(0);
  FXJetClass* jet = Jet("test_ribbon", ship);
  Fly(ship, kSpeed, 40 / 60.0f, 60, kNozzleX, kDepth);
  ASSERT_EQ(jet->Points().size(), 18u);
  DrawFrame();
  EXPECT_EQ(Texts(), std::vector<std::string>{});

  const int nozzle = ScreenX(kNozzleX, kDepth), tail = ScreenX(jet->Points().front().position.x, kDepth);
  ASSERT_LT(tail, nozzle - 100);
  EXPECT_GT(Column(nozzle - 3), 120) << "bright at the nozzle";
  // From the tail to the nozzle the ribbon only brightens: no dark notch where its
  // segments join, no step back.
  std::vector<int> line;
  for (int x = tail + 2; x <= nozzle - 2; ++x) line.push_back(Column(x));
  for (size_t i = 1; i < line.size(); ++i)
    EXPECT_GE(line[i], line[i - 1] - 6) << "column " << tail + 2 + int(i);
  EXPECT_GT(line[line.size() * 3 / 4], line[line.size() / 4] + 30) << "fading toward the tail";
  EXPECT_LT(line.front(), 40) << "nearly gone at the tail";
  // Nothing past either end, and the ribbon is as wide as its thickness: 10 of its units
  // either side, 10 / 400 of the half height at that depth, about 2.4 pixels.
  for (int x = 0; x < tail - 3; ++x) EXPECT_EQ(Column(x, int(kHeight) / 2 - 1), 0) << "past the tail, column " << x;
  for (int x = nozzle + 3; x < int(kWidth); ++x)
    EXPECT_EQ(Column(x, int(kHeight) / 2 - 1), 0) << "ahead of the nozzle, column " << x;
  const int middle = (tail + nozzle) / 2;
  EXPECT_GT(Brightness(Px(middle, int(kHeight) / 2)), 20);
  EXPECT_EQ(Brightness(Px(middle, int(kHeight) / 2 + 6)), 0);
  EXPECT_EQ(Brightness(Px(middle, int(kHeight) / 2 - 7)), 0);
}

TEST_F(JetPixelsTest, TheDemoJetTrailsAShipOfTheDemoScaleWhateverTheFrameRate) {
  // The demo model is 6 units long with its nozzles 3.05 behind its centre; it flies 50
  // units in front of the camera, at the demo's speed limit and at a few hundred units a
  // second, in frames of 60 a second and of 200 (the game does not hold its frame rate).
  struct Case {
    float speed, fps;
  };
  const Case cases[] = {{300, 60}, {120, 60}, {300, 200}};
  constexpr float kDepth = 50, kNozzleX = 30, kBehind = 3.05f;
  // Seen from beyond the flight line, looking back along -z: the mirrored picture shows
  // the flight toward +x going to the right.
  Look({0, 0, 2 * kDepth}, {0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " units a second, " << c.fps << " frames a second");
    TBaseRenderUnit* ship = Ship(kBehind);
    FXJetClass* jet = Jet("fx_demo_jet", ship);
    ASSERT_NE(jet->ParticleTemplate(), nullptr) << "the demo jet lays particles";
    Fly(ship, c.speed, 0.5f, c.fps, kNozzleX + kBehind, kDepth);
    DrawFrame();
    EXPECT_EQ(Texts(), std::vector<std::string>{});

    // The trail is the jet's life long: 0.2 s, 60 units at 300 units a second.
    const int nozzle = ScreenX(kNozzleX, kDepth), tail = ScreenX(kNozzleX - c.speed * jet->BaseLifeTime(), kDepth);
    ASSERT_GT(tail, 20);
    ASSERT_GT(nozzle - tail, 60);
    // Seen as a trail, not a string of dots: every column of the newer three quarters
    // shows it.
    const int span = nozzle - tail;
    for (int x = tail + span / 4; x <= nozzle - 2; ++x) EXPECT_GT(Column(x), 24) << "column " << x;
    // Brightest at the nozzle, dimming in steps toward the tail.
    auto mean = [&](int from, int to) {
      int sum = 0;
      for (int x = from; x < to; ++x) sum += Column(x);
      return sum / (to - from);
    };
    const int quarters[4] = {mean(nozzle - span / 4, nozzle - 1), mean(nozzle - span / 2, nozzle - span / 4),
                             mean(nozzle - span * 3 / 4, nozzle - span / 2), mean(tail, nozzle - span * 3 / 4)};
    EXPECT_GT(quarters[0], 100);
    for (int q = 1; q < 4; ++q) EXPECT_LT(quarters[q], quarters[q - 1]) << "quarter " << q;
    // Blue-white, as the entry's colour.
    const D3DCOLOR head = Px(nozzle - 4, int(kHeight) / 2);
    EXPECT_GT(head & 0xFF, (head >> 16) & 0xFF) << std::hex << head;
    // Nothing beyond the tail, nothing ahead of the nozzle.
    for (int x = 0; x < tail - 4; ++x) EXPECT_EQ(Column(x, int(kHeight) / 2 - 1), 0) << "past the tail, column " << x;
    for (int x = nozzle + 4; x < int(kWidth); ++x)
      EXPECT_EQ(Column(x, int(kHeight) / 2 - 1), 0) << "ahead of the nozzle, column " << x;
    // The next case starts on an empty scene.
    jet->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
  }
}

TEST_F(JetPixelsTest, ALampAndItsCopyEachShowTheirOwnGlow) {
  TBaseRenderUnit* holder = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
  TEngine->AddChild(holder);
  TLampClass* lamp = holder->AddLamp("lamp", {-10, 0, 40}, 3);
  ASSERT_NE(lamp->GetParticle(), nullptr);
  lamp->SetColor(0xFF2020);
  lamp->SetValue(1);
  auto* copy = static_cast<TLampClass*>(lamp->CreateCopy(lamp->GetClass(), holder));
  holder->AddChild(copy);
  copy->SetPosition({10, 0, 40});
  copy->SetColor(0x20FF20);
  copy->SetValue(1);
  const int left = ScreenX(-10, 40), right = ScreenX(10, 40), y = int(kHeight) / 2;

  DrawFrame();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  const D3DCOLOR red = Px(left, y), green = Px(right, y);
  EXPECT_GT((red >> 16) & 0xFF, 160u) << std::hex << red;
  EXPECT_LT((red >> 8) & 0xFF, 64u) << std::hex << red;
  EXPECT_GT((green >> 8) & 0xFF, 160u) << std::hex << green;
  EXPECT_LT((green >> 16) & 0xFF, 64u) << std::hex << green;
  EXPECT_EQ(Brightness(Px(int(kWidth) / 2, y)), 0) << "nothing between them";
  // A glow is brightest in its middle: 3 units are 6.5 pixels at that depth.
  EXPECT_LT(Brightness(Px(left + 9, y)), Brightness(red) / 2);

  // Each lamp's value drives its own glow: the copy dimmed out leaves the original.
  copy->SetValue(0.0005f);
  DrawFrame();
  EXPECT_TRUE(rendertest::NearRgb(Px(left, y), red, 4));
  EXPECT_EQ(Brightness(Px(right, y)), 0);
}

}  // namespace
