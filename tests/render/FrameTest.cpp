// Whole frames of the render engine on a real device: the order of its device calls, the
// post effects drawn through the scene texture, screenshots and the capture copy.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/RecordingSink.h"
#include "../support/TempDir.h"
#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "render/RE_Buffers.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_PostEffects.h"
#include "render/RE_RenderObject.h"
#include "render/RE_ResourceGlobals.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "render/RenderTestSupport.h"
#include "scene/Capture.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/MultiroleBRU.h"
#include "physics/CameraClass.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kWidth = 64, kHeight = 48;
constexpr D3DCOLOR kRed = 0xFFFF0000u;

TEnvironmentClass* g_environment = nullptr;
bool AnswerEnvironment(TBaseRenderUnit*& unit) {
  unit = g_environment;
  return unit != nullptr;
}

std::vector<std::string>* g_calls = nullptr;

// A part whose teardown is noted among the device calls.
class NotedPart : public MultiroleBRUClass {
 public:
  bool DiscardBRU() override {
    if (g_calls) g_calls->push_back("cleanup");
    return MultiroleBRUClass::DiscardBRU();
  }

 protected:
  friend class TBaseRenderUnit;
  NotedPart() = default;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowDesc desc;
    desc.caption = "frame";
    desc.clientWidth = int(kWidth);
    desc.clientHeight = int(kHeight);
    window_ = CreatePlatformWindow(desc, nullptr);
    ASSERT_NE(window_, nullptr);
    SetupConfig = TSetupConfig{};
    SetupConfig.Marker = 1;
    SetupConfig.DeviceType = 1;
    SetupConfig.BackBufferFormat = 22;
    SetupConfig.DepthStencilFormat = 75;
    savedBuffers_ = BuffersManager;
    BuffersManager = new BuffersManagerClass(2000, 1000);
    madeTextureManager_ = TextureManager == nullptr;
    madePause_ = RenderPause == nullptr;
    madeMaterialList_ = MaterialMan == nullptr;
    RE_CreateResourceGlobals(nullptr);
    engine_ = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    TEngine = engine_;
    ASSERT_TRUE(engine_->InitDevices(window_));
    RE_ForgetDeviceObjects();
    engine_->CreateDrawObjects();
    ShadersManager = new ShadersManagerClass(d3dd, &PixelShaderClass::Make);
    g_environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(engine_);
    engine_->AddChild(g_environment);
    RE_SetEnvironmentQuery(&AnswerEnvironment);
    // The post shaders of the demo data, in a data folder of the test's own.
    savedDir_ = fs::current_path();
    for (const char* f : {"pspost.txt", "pspost_grayscale.txt"})
      data_.Write(std::string("data/shaders/") + f, ReadFile(std::string(VANTREL_STAGED_DATA) + "/shaders/" + f));
    fs::current_path(data_.str());
  }
  void TearDown() override {
    fs::current_path(savedDir_);
    if (engine_) EndEngine();
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    // The resource globals outlive the engine, as in the game; those made here go with the
    // fixture so that no later test inherits them.
    if (madeTextureManager_ && TextureManager) TextureManager->Free();
    if (madePause_ && RenderPause) {
      RenderPause->Free();
      RenderPause = nullptr;
    }
    if (madeMaterialList_) {
      delete MaterialMan;
      MaterialMan = nullptr;
    }
    DestroyWindow(window_);
  }
  // The engine and its parts end; the window, the buffer pools and the resource globals stay.
  void EndEngine() {
    RE_SetEnvironmentQuery(nullptr);
    g_environment = nullptr;
    engine_->DiscardBRU();
    for (TRenderObject* o : objects_) o->Free();
    // Bound resources hold the device: unbind them so that it goes with the engine.
    for (UINT i = 0; i < 8; ++i) {
      d3dd->SetStreamSource(i, nullptr, 0, 0);
      d3dd->SetTexture(i, nullptr);
    }
    d3dd->SetIndices(nullptr);
    d3dd->SetPixelShader(nullptr);
    d3dd->SetVertexShader(nullptr);
    RE_ForgetDeviceObjects();
    // The post quads lend the manager's shaders: they go first.
    engine_->Free();
    delete ShadersManager;
    ShadersManager = nullptr;
    EODestroyManager().Process();
    RE_ForgetDeviceObjects();
    objects_.clear();
    engine_ = nullptr;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A part covering the screen in one colour (pre-transformed vertices, their colour).
  template <class T = MultiroleBRUClass>
  T* AddQuad(D3DCOLOR colour) {
    auto* quad = new TRenderObject;
    quad->CreateWithGeometry(D3DPOOL_MANAGED, RS_LIGHTING_OFF, 0, RO_SCREENQUADSTRIP, 0, 1, 0);
    quad->GetMaterial(0)->SetTechnique(10);
    const float w = float(kWidth), h = float(kHeight);
    const VertexScreenSpec v[4] = {{0, 0, 0.5f, 1, colour, 0, 0, 0},
                                   {0, h, 0.5f, 1, colour, 0, 0, 1},
                                   {w, 0, 0.5f, 1, colour, 0, 1, 0},
                                   {w, h, 0.5f, 1, colour, 0, 1, 1}};
    void* p = nullptr;
    EXPECT_EQ(quad->LockVB(p, 0, 0, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    quad->UnlockVB();
    objects_.push_back(quad);
    T* unit = TBaseRenderUnit::CreateUnit<T>(engine_);
    unit->SetSubObjectFlags();
    unit->SetFlags(BRU_OPAQUE);
    unit->SetVisible(true);
    unit->AddRenderObject(quad);
    engine_->AddChild(unit);
    return unit;
  }
  void Frame() {
    engine_->BeginScene();
    engine_->RenderScene();
    engine_->EndScene();
    engine_->Present();
  }
  // The middle pixel of the last frame, as the screenshot read it back.
  D3DCOLOR Centre() {
    engine_->RequestScreenshot();
    Frame();
    const FrameImage& shot = engine_->LastScreenshot();
    EXPECT_EQ(shot.width, kWidth);
    EXPECT_EQ(shot.height, kHeight);
    if (shot.pixels.empty()) return 0;
    return shot.pixels[(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFF;
  }
  PostEffectControllerClass* Controller() {
    auto* c = new PostEffectControllerClass(engine_);
    engine_->SetPostEffectController(c);
    return c;
  }

  HWND window_ = nullptr;
  TEngineClass* engine_ = nullptr;
  BuffersManagerClass* savedBuffers_ = nullptr;
  bool madeTextureManager_ = false, madePause_ = false, madeMaterialList_ = false;
  std::vector<TRenderObject*> objects_;
  TempDir data_;
  fs::path savedDir_;
  RecordingSink sink_;
};

TEST_F(FrameTest, AFrameBeginsSetsTheViewportClearsDrawsCleansUpEndsAndPresents) {
  AddQuad(kRed);
  AddQuad<NotedPart>(kRed)->Kill();
  IDirect3DDevice9* real = d3dd;
  rendertest::CountingDevice dev(real);
  d3dd = &dev;
  g_calls = &dev.sequence;  // the teardown is noted among the device calls
  // The desktop's loading screen and the core both begin: the device scene begins once.
  engine_->BeginScene();
  engine_->BeginScene();
  engine_->RenderScene();
  engine_->EndScene();
  engine_->EndScene();
  engine_->Present();
  g_calls = nullptr;
  d3dd = real;
  const std::set<std::string> frame = {"BeginScene", "SetViewport", "Clear", "DrawPrimitive", "DrawIndexedPrimitive",
                                       "cleanup", "EndScene", "Present"};
  std::vector<std::string> seen;
  for (const std::string& c : dev.sequence)
    if (frame.count(c)) seen.push_back(c);
  // Target, depth, then depth again after the environment's subtree; the killed part is
  // torn down after the draws, before the main viewport is made current again.
  EXPECT_EQ(seen, (std::vector<std::string>{"BeginScene", "SetViewport", "Clear", "Clear", "Clear", "DrawPrimitive",
                                            "cleanup", "SetViewport", "EndScene", "Present"}));
  // The engine's cursor, the environment and the part drawn.
  EXPECT_EQ(engine_->ChildCount(), 3) << "the killed part left the tree";
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_EQ(Centre(), kRed & 0xFFFFFF);
}

TEST_F(FrameTest, NothingIsDrawnWithoutAnEnvironmentButTheFrameIsStillCleared) {
  AddQuad(kRed);
  RE_SetEnvironmentQuery(nullptr);
  EXPECT_EQ(Centre(), kSceneClearColour & 0xFFFFFF);
  RE_SetEnvironmentQuery(&AnswerEnvironment);
  EXPECT_EQ(Centre(), kRed & 0xFFFFFF);
}

TEST_F(FrameTest, PostEffectsDrawTheSceneThroughTheirShader) {
  AddQuad(kRed);
  PostEffectControllerClass* post = Controller();
  struct Case {
    const char* mode;
    bool grey;
    const char* file;
  };
  const Case cases[] = {{"simple", false, kPostShaderFile},
                        {"grayscale", true, kPostGrayscaleShaderFile},
                        {"Grayscale", false, kPostShaderFile},  // exact spelling only
                        {"anything", false, kPostShaderFile}};
  for (const Case& c : cases) {
    post->SetMode(c.mode);
    EXPECT_TRUE(engine_->RendersToTexture()) << c.mode;
    EXPECT_EQ(post->FileName(), c.file) << c.mode;
    const D3DCOLOR p = Centre();
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    if (c.grey) {
      EXPECT_EQ(r, g) << c.mode;
      EXPECT_EQ(g, b) << c.mode;
      EXPECT_NEAR(r, 76, 3) << c.mode;  // the eye's weight of red
    } else {
      EXPECT_EQ(p, kRed & 0xFFFFFF) << c.mode;
    }
  }
  post->SetMode("none");
  EXPECT_FALSE(engine_->RendersToTexture());
  EXPECT_EQ(Centre(), kRed & 0xFFFFFF);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(FrameTest, SwitchingModesReusesTheAssembledShaders) {
  PostEffectControllerClass* post = Controller();
  post->SetMode("grayscale");
  ShaderClass* grey = post->GetShader();
  post->SetMode("simple");
  ShaderClass* plain = post->GetShader();
  ASSERT_NE(grey, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(grey, plain);
  post->SetMode("none");
  EXPECT_EQ(post->GetShader(), plain) << "none keeps the shader";
  post->SetMode("grayscale");
  EXPECT_EQ(post->GetShader(), grey);
  post->SetMode("simple");
  EXPECT_EQ(post->GetShader(), plain);
  EXPECT_EQ(ShadersManager->Count(), 2u);
  // The quads are made once and kept while the effect is off.
  TRenderObject* quad = engine_->PostQuad();
  post->SetMode("none");
  post->SetMode("grayscale");
  EXPECT_EQ(engine_->PostQuad(), quad);
}

TEST_F(FrameTest, ABrokenShaderFileDrawsTheSceneWithoutAShader) {
  data_.Write("data/shaders/pspost_grayscale.txt", "ps_2_0\nnot_an_instruction r0, t0\n");
  AddQuad(kRed);
  PostEffectControllerClass* post = Controller();
  post->SetMode("grayscale");
  ASSERT_NE(post->GetShader(), nullptr);
  EXPECT_EQ(post->GetShader()->GetPixelShader(), nullptr);
  ASSERT_NE(post->GetShader()->Messages(), nullptr);
  EXPECT_NE(post->GetShader()->Messages()->find("not_an_instruction"), std::string::npos)
      << *post->GetShader()->Messages();
  EXPECT_EQ(Centre(), kRed & 0xFFFFFF);
  EXPECT_TRUE(sink_.boxes.empty());
}

// The post effects' render targets are listed in the texture cache, which outlives the
// engine; listed after its end, they would keep its device alive past its window.
TEST_F(FrameTest, AnEndedEngineLeavesNoRenderTargetInTheTextureCache) {
  AddQuad(kRed);
  std::vector<TextureNodeClass*> before;
  for (size_t i = 0; i < TextureManager->Count(); ++i) before.push_back(TextureManager->Node(i));
  Controller()->SetMode("grayscale");
  EXPECT_NE(Centre(), kRed & 0xFFFFFF) << "drawn through the effect";
  EXPECT_GT(TextureManager->Count(), before.size());
  EndEngine();
  std::vector<TextureNodeClass*> after;
  for (size_t i = 0; i < TextureManager->Count(); ++i) after.push_back(TextureManager->Node(i));
  EXPECT_EQ(after, before);
}

// The pixels of a saved picture as 0xRRGGBB words, top row first (empty when unreadable).
std::vector<uint32_t> PictureOf(const fs::path& file, int& width, int& height) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  int comp = 0;
  std::vector<uint32_t> pixels;
  stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &width,
                                       &height, &comp, 3);
  if (!rgb) return pixels;
  for (int i = 0; i < width * height; ++i)
    pixels.push_back(uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]);
  stbi_image_free(rgb);
  return pixels;
}

std::vector<fs::path> SortedFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(FrameTest, AScreenshotIsTakenAtTheNextPresentOnlyOnce) {
  AddQuad(kRed);
  Frame();
  EXPECT_TRUE(engine_->LastScreenshot().pixels.empty());
  EXPECT_FALSE(fs::exists("screenshots"));
  engine_->RequestScreenshot();
  EXPECT_TRUE(engine_->ScreenshotRequested());
  Frame();
  EXPECT_FALSE(engine_->ScreenshotRequested());
  ASSERT_EQ(engine_->LastScreenshot().pixels.size(), size_t(kWidth) * kHeight);
  EXPECT_EQ(engine_->LastScreenshot().pixels[0] & 0xFFFFFF, kRed & 0xFFFFFF);
  Frame();
  EXPECT_EQ(SortedFiles("screenshots").size(), 1u);
}

// The screenshot is read before the swap, which leaves the back buffer undefined, and
// saved after it; it needs no capture settings (there is no Lua machine here at all).
TEST_F(FrameTest, AScreenshotSavesThePresentedFrameNotWhatIsDrawnAfterTheSwap) {
  constexpr D3DCOLOR kGreen = 0xFF00FF00u;
  MultiroleBRUClass* green = AddQuad(kGreen);
  Frame();
  green->SetVisible(false);
  AddQuad(kRed);
  engine_->RequestScreenshot();
  Frame();
  // Drawn after the swap, never presented.
  engine_->BeginScene();
  engine_->ClearTarget(0xFF0000FFu);
  engine_->EndScene();
  const std::vector<fs::path> files = SortedFiles("screenshots");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("Vantrel_", 0), 0u) << files[0];
  int w = 0, h = 0;
  const std::vector<uint32_t> pixels = PictureOf(files[0], w, h);
  EXPECT_EQ(w, int(kWidth));
  EXPECT_EQ(h, int(kHeight));
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  EXPECT_EQ(size_t(std::count(pixels.begin(), pixels.end(), kRed & 0xFFFFFF)), pixels.size());
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
  EXPECT_EQ(engine_->GetCapture(), nullptr) << "a screenshot makes no capture";
}

// Capture settings kept by the scripts, and an engine log to read.
class CaptureFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    savedLogs_ = LogsFolder;
    LogsFolder = data_.str();
    CreateEngineLogs();
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    LuaMachine->RunCommand("ini = {capture_fps = '10', capture_num_devices = '1', capture_init = '1', "
                           "capture_path_0 = " + LuaQuote(base_) + "}");
  }
  void TearDown() override {
    FrameTest::TearDown();
    delete LuaMachine;
    LuaMachine = nullptr;
    delete LogProvider;
    LogProvider = nullptr;
    delete FastLogFlushMan;
    FastLogFlushMan = nullptr;
    LogsFolder = savedLogs_;
  }
  // Frames for `ms` of wall-clock time.
  void FramesFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Frames until the newest file of the folder shows `colour` (however slow the machine).
  bool FramesUntilAFileShows(const std::string& folder, D3DCOLOR colour) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      Frame();
      const std::vector<fs::path> files = SortedFiles(folder);
      int w = 0, h = 0;
      if (!files.empty() && files.back().extension() == ".bmp") {
        const std::vector<uint32_t> pixels = PictureOf(files.back(), w, h);
        if (!pixels.empty() && pixels[0] == (colour & 0xFFFFFF)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string savedLogs_;
  std::string base_ = data_.str() + "/capture/";
};

TEST_F(CaptureFrameTest, ASecondOfKnownColoursIsWrittenAsConsecutiveFilesOfThosePixels) {
  constexpr D3DCOLOR kGreen = 0xFF00FF00u;
  MultiroleBRUClass* red = AddQuad(kRed);
  engine_->StopCapture();  // before any start: nothing
  EXPECT_FALSE(engine_->CopiesToCapture());
  engine_->StartCapture();
  ASSERT_NE(engine_->GetCapture(), nullptr);
  EXPECT_TRUE(engine_->CopiesToCapture());
  EXPECT_TRUE(engine_->GetCapture()->Capturing());
  const std::string folder = engine_->GetCapture()->Folder(0);
  FramesFor(500);
  ASSERT_TRUE(FramesUntilAFileShows(folder, kRed));
  red->SetVisible(false);
  AddQuad(kGreen);
  FramesFor(500);
  ASSERT_TRUE(FramesUntilAFileShows(folder, kGreen));
  engine_->StopCapture();
  EXPECT_FALSE(engine_->CopiesToCapture());
  EndEngine();  // the writers still saving have ended
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;

  const std::vector<fs::path> files = SortedFiles(folder);
  ASSERT_GE(files.size(), 3u);
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(files[i].filename().string(), CaptureClass::FrameFileName("", uint32_t(i)));
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = PictureOf(files[i], w, h);
    EXPECT_EQ(w, int(kWidth));
    EXPECT_EQ(h, int(kHeight));
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(size_t(std::count(pixels.begin(), pixels.end(), pixels[0])), pixels.size()) << "one frame a file";
    colours.push_back(pixels[0]);
  }
  // Red frames, then green ones.
  EXPECT_EQ(colours.front(), kRed & 0xFFFFFF);
  EXPECT_EQ(colours.back(), kGreen & 0xFFFFFF);
  const auto firstGreen = std::find(colours.begin(), colours.end(), kGreen & 0xFFFFFF);
  EXPECT_TRUE(std::all_of(colours.begin(), firstGreen, [](uint32_t c) { return c == (kRed & 0xFFFFFF); }));
  EXPECT_TRUE(std::all_of(firstGreen, colours.end(), [&](uint32_t c) { return c == (kGreen & 0xFFFFFF); }));

  std::vector<std::string> capture;
  for (const std::string& line : EngineLogOrNull()->Lines())
    if (line.rfind("CAPTURE", 0) == 0) capture.push_back(line);
  ASSERT_EQ(capture.size(), 2u);
  EXPECT_EQ(capture[0].rfind("CAPTURE: TIMER(BEGIN): ", 0), 0u) << capture[0];
  EXPECT_EQ(folder, base_ + capture[0].substr(23) + "/");
  EXPECT_EQ(capture[1].rfind("CAPTURE: TIMER(END): ", 0), 0u) << capture[1];
}

// The engine ends in the middle of a run: the pacing thread and the writers end before the
// capture texture goes.
TEST_F(CaptureFrameTest, AnEngineEndedMidCaptureEndsTheCaptureFirst) {
  AddQuad(kRed);
  engine_->StartCapture();
  ASSERT_NE(engine_->GetCapture(), nullptr);
  const std::string folder = engine_->GetCapture()->Folder(0);
  FramesFor(250);
  EndEngine();
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
  for (const fs::path& file : SortedFiles(folder)) EXPECT_EQ(file.extension(), ".bmp") << "no temporary file left";
}

// Settings the capture refuses are reported naming the key; frames go on, uncopied.
TEST_F(CaptureFrameTest, RefusedCaptureSettingsLeaveTheCopyOff) {
  LuaMachine->RunCommand("ini.capture_num_devices = '4'");
  AddQuad(kRed);
  engine_->StartCapture();
  EXPECT_EQ(engine_->GetCapture(), nullptr);
  EXPECT_FALSE(engine_->CopiesToCapture());
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("ini[\"capture_num_devices\"]"), std::string::npos) << sink_.boxes[0].text;
  Frame();
  EXPECT_EQ(sink_.boxes.size(), 1u);
}

// capture_init "0": start does nothing, and a screenshot switches the copy off.
TEST_F(CaptureFrameTest, CaptureInitZeroLetsAScreenshotSwitchTheCopyOff) {
  LuaMachine->RunCommand("ini.capture_init = '0'");
  AddQuad(kRed);
  engine_->StartCapture();
  ASSERT_NE(engine_->GetCapture(), nullptr);
  EXPECT_FALSE(engine_->GetCapture()->Capturing());
  EXPECT_TRUE(engine_->CopiesToCapture());
  Frame();
  // The copy reached the capture texture.
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(engine_->CaptureTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint32_t pixel = *static_cast<const uint32_t*>(locked.pBits);
  engine_->CaptureTexture()->UnlockRect(0);
  EXPECT_EQ(pixel & 0xFFFFFF, kRed & 0xFFFFFF);
  engine_->RequestScreenshot();
  Frame();
  EXPECT_FALSE(engine_->CopiesToCapture());
  EXPECT_EQ(SortedFiles("screenshots").size(), 1u);
}

CameraClass g_gameCamera;

TEST_F(FrameTest, AViewportWithoutACameraTakesTheGameCameraForItsNextUse) {
  SetGameCameraSource([]() -> CameraClass* { return &g_gameCamera; });
  TViewportClass& viewports = engine_->Viewports();
  const D3DVIEWPORT9 record{0, 0, 32, 16, 0.0f, 1.0f};
  const int32_t i = viewports.AddViewport(&record, nullptr);
  CameraClass* before = viewports.GetCurrentCamera();
  viewports.SetViewport(i);
  EXPECT_EQ(viewports.Current(), i);
  EXPECT_EQ(viewports.GetCamera(i), &g_gameCamera);
  EXPECT_EQ(viewports.GetCurrentCamera(), before) << "no camera was used this time";
  EXPECT_FLOAT_EQ(g_gameCamera.GetAspect(), 4.0f / 3.0f);
  // The next use computes the matrices and takes the entry's aspect.
  viewports.SetViewport(i);
  EXPECT_EQ(viewports.GetCurrentCamera(), &g_gameCamera);
  EXPECT_FLOAT_EQ(g_gameCamera.GetAspect(), 2.0f);
  D3DVIEWPORT9 device{};
  d3dd->GetViewport(&device);
  EXPECT_EQ(device.Width, 32u);
  EXPECT_EQ(device.Height, 16u);
  D3DMATRIX view{};
  d3dd->GetTransform(D3DTS_VIEW, &view);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.m[r][c], g_gameCamera.GetViewMatrix().m[r][c]);
  SetGameCameraSource(nullptr);
}

}  // namespace
