// Sound effects of the scene heard on the memory device: a sound that does not loop plays
// to its end and then goes, a looping one follows its ship and stops when the ship goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "physics/BaseAIUnit.h"
#include "render/RE_ObjManagers.h"
#include "scene/BRUMan.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"
#include "scene/FXSound.h"
#include "scene/FXSpawn.h"
#include "scene/SceneTestSupport.h"
#include "scene/UpdaterManager.h"
#include "sound/SE_SoundEngine.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "SoundTestSupport.h"

namespace {

constexpr int kFrameMs = 20;

// A mono 16-bit tone of `seconds` at half scale.
std::string Tone(double seconds, double hz) {
  const uint32_t frames = uint32_t(seconds * kOutputRate);
  std::string pcm;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = int16_t(std::lround(16000.0 * std::sin(2 * M_PI * hz * double(i) / kOutputRate)));
    pcm += char(v & 0xFF);
    pcm += char((v >> 8) & 0xFF);
  }
  return WaveBytes(FormatBody(1, 1, kOutputRate, 16), pcm);
}

constexpr const char* kEffects = R"(
fx = {}
fx.beep = { type = "sound", id = "beep", name = "beep.wav", minrange = "5", maxrange = "1000", sounds = {} }
fx.hum = { type = "sound", id = "hum", name = "hum.wav", loop = "1", minrange = "5", maxrange = "1000", sounds = {} }
)";

class EffectSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sound.InitResult(), 0);
    dir.Write("beep.wav", Tone(0.2, 440));
    dir.Write("hum.wav", Tone(0.25, 300));
    engine = std::make_unique<TSoundEngine>();
    engine->Init(nullptr);
    engine->SetFileFolder(dir.str() + "/");
    engine->Mute(SK_SPACE, false);
    engine->SetChannelVolume(SK_SPACE, 1.0f);
    engine->SetListenerCommitPeriod(0);
    engine->SetListenerPosition({0, 0, 0});
    engine->SetListenerOrientation({0, 0, 1}, {0, 1, 0});
    engine->Tick(2000);
    savedEngine_ = SoundEngine;
    SoundEngine = engine.get();
    savedData_ = DataPath;
    DataPath = "";
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    LuaMachine->RunCommand(scenetest::kScriptHelpers);
    LuaMachine->RunCommand(kEffects);
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    LoadFXTemplates();
    ASSERT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  }
  void TearDown() override {
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : *children)
        if (child) child->TBaseRenderUnit::Kill();
    EndFrame();
    scenetest::FreeEffectTemplates();
    TEngine->Free();
    TEngine = nullptr;
    FreeBRUMan();
    EODestroyManager().Process();
    FreeUpdaterManager();
    delete LuaMachine;
    LuaMachine = nullptr;
    DataPath = savedData_;
    SoundEngine = savedEngine_;
    engine.reset();
  }

  static TBaseRenderUnit* Templ(const std::string& id) { return TBaseRenderUnit::FindFXTemplate(id, nullptr); }
  TBaseRenderUnit* Ship(const D3DVECTOR& at) {
    auto* ship = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
    TEngine->AddChild(ship);
    ship->SetName("ship");
    auto* physics = new BaseAIUnitClass();
    physics->SetOwnerBRU(ship);
    ship->SetBPU(physics);
    ship->SetPosition(at);
    return ship;
  }
  // What the frame end does: killed units leave the tree and are released.
  static void EndFrame() {
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    EODestroyManager().Process();
  }
  // One game frame: the units tick and move their sounds, 20 ms of sound is heard, the
  // sound engine takes in what ended, and the frame ends. Gives the frame's level, left
  // and right.
  std::pair<double, double> Frame() {
    clock.Advance(kFrameMs);
    TEngine->MakeTicks(float(kFrameMs));
    TEngine->SmartTransform(nullptr);
    engine->Tick(kFrameMs);
    const size_t from = out.Frames();
    out.Render(sound.Device(), kOutputRate * kFrameMs / 1000);
    EndFrame();
    return {out.Rms(0, from, out.Frames()), out.Rms(1, from, out.Frames())};
  }
  static int Sounds(TBaseRenderUnit* under) {
    int n = 0;
    if (const auto* children = under->Children())
      for (TBaseRenderUnit* c : *children)
        if (dynamic_cast<FXSoundClass*>(c) && !c->_Is(BRU_KILLED)) ++n;
    return n;
  }

  AtomicTestClock clock;
  LoopbackSoundCore sound;
  TempDir dir;
  std::unique_ptr<TSoundEngine> engine;
  SoundOutput out;
  RecordingSink sink;

 private:
  ISoundEngine* savedEngine_ = nullptr;
  std::string savedData_;
};

TEST_F(EffectSoundsTest, ASoundThatDoesNotLoopPlaysToItsEndThenGoes) {
  TBaseRenderUnit* ship = Ship({0, 0, 10});
  TBaseRenderUnit* beep = FXSpawn(new std::vector<std::string>{"", ObjIdText(Templ("beep")), ObjIdText(ship)});
  ASSERT_NE(beep, nullptr);
  auto heard = [](const std::pair<double, double>& level) { return level.first + level.second > 0.02; };
  EXPECT_TRUE(heard(Frame()));
  // Killing it does not cut it short: it plays its 0.2 s out.
  beep->Kill();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(heard(Frame())) << "frame " << i;
  EXPECT_EQ(Sounds(TEngine), 1);
  // Then it goes, and nothing more is heard.
  int frames = 0;
  while (Sounds(TEngine) > 0 && frames < 50) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Sounds(TEngine), 0) << "gone once its playback ended";
  EXPECT_LT(frames, 10);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(heard(Frame()));
  EXPECT_EQ(engine->GetPlayingCount(SK_SPACE), 0);
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

TEST_F(EffectSoundsTest, ALoopingSoundFollowsItsShipAndStopsWhenTheShipGoes) {
  // The listener looks along +z with +y up: +x is on its right.
  TBaseRenderUnit* ship = Ship({10, 0, 5});
  FXDescrStruct record;
  TBaseRenderUnit* hum = ship->SpawnCopy(Templ("hum"), &record);
  ASSERT_NE(hum, nullptr);
  for (int i = 0; i < 3; ++i) Frame();
  const auto right = Frame();
  EXPECT_GT(right.second, right.first * 1.5) << "on the right with its ship";
  ship->SetPosition({-10, 0, 5});
  Frame();
  const auto left = Frame();
  EXPECT_GT(left.first, left.second * 1.5) << "on the left, where the ship went";
  // Looping on past its file's 0.25 s.
  for (int i = 0; i < 20; ++i) Frame();
  const auto later = Frame();
  EXPECT_GT(later.first + later.second, 0.02);

  ship->Kill();
  Frame();
  Frame();
  EXPECT_EQ(Sounds(TEngine), 0);
  const auto after = Frame();
  EXPECT_LT(after.first + after.second, 0.001) << "silent once the ship has gone";
  EXPECT_EQ(engine->GetPlayingCount(SK_SPACE), 0);
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

}  // namespace
