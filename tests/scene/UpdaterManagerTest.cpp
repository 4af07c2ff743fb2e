// The updater manager files clients by their exact class and ticks each list its own way;
// interface scenes tick only in the frame after they were drawn, and never while paused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/SceneClass.h"
#include "scene/SceneTestSupport.h"

namespace {

using scenetest::SceneTest;

// A client that logs its ticks as "name:ms"; its class name decides its list.
class LoggingClient : public TEngineObject, public IUpdatableInterface {
 public:
  LoggingClient(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void _Tick(float ms) override { log_->push_back(name_ + ":" + std::to_string(int(ms))); }
  void _AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};
// Named as the classes the manager files apart.
class FXBulletClass : public LoggingClient {
  using LoggingClient::LoggingClient;
};
class TMorphedAnimatedObjClass : public LoggingClient {
  using LoggingClient::LoggingClient;
};
class SimpleKeyAnimationClass : public LoggingClient {
  using LoggingClient::LoggingClient;
};
class SceneClass : public LoggingClient {
  using LoggingClient::LoggingClient;
};
class TracerBulletClass : public FXBulletClass {
  using FXBulletClass::FXBulletClass;
};

// Records the ticks that reach a scene's subtree.
class TickingUnit : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TickingUnit>; }
  void Tick(float dt) override { log->push_back(GetName() + ":" + std::to_string(int(dt))); }
  std::vector<std::string>* log = nullptr;

 protected:
  friend class TBaseRenderUnit;
  TickingUnit() = default;
};

class MenuSceneClass : public ::SceneClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<MenuSceneClass>; }

 protected:
  friend class TBaseRenderUnit;
  MenuSceneClass() = default;
};

class UpdaterManagerTest : public SceneTest {
 protected:
  void TearDown() override {
    for (LoggingClient* c : clients) c->Free();
    SceneTest::TearDown();
  }
  template <class T>
  T* Client(const std::string& name) {
    T* c = new T(&log, name);
    UpdaterManager->AddClient(c);
    clients.push_back(c);
    return c;
  }
  UpdaterManagerClass* Manager() { return static_cast<UpdaterManagerClass*>(UpdaterManager->GetSelf()); }
  std::vector<std::string> log;
  std::vector<LoggingClient*> clients;
};

TEST_F(UpdaterManagerTest, ListsByExactClassTickInOrderWithStepsOrTheWholeTime) {
  auto* general = Client<LoggingClient>("general");
  auto* bullet = Client<FXBulletClass>("bullet");
  auto* tracer = Client<TracerBulletClass>("tracer");  // a subclass: general
  auto* morphed = Client<TMorphedAnimatedObjClass>("morphed");
  auto* scene = Client<SceneClass>("scene");
  auto* key = Client<SimpleKeyAnimationClass>("key");
  struct Case {
    IUpdatableInterface* client;
    UpdaterManagerClass::List list;
  };
  for (const Case& c : {Case{general, UpdaterManagerClass::kGeneral}, Case{bullet, UpdaterManagerClass::kBullets},
                        Case{tracer, UpdaterManagerClass::kGeneral}, Case{morphed, UpdaterManagerClass::kMorphed},
                        Case{scene, UpdaterManagerClass::kScenes}, Case{key, UpdaterManagerClass::kKeyAnimations}}) {
    SCOPED_TRACE(c.client->GetSelf()->ClassName());
    EXPECT_TRUE(Manager()->GetList(c.list)->HasClient(c.client));
    EXPECT_TRUE(UpdaterManager->HasClient(c.client));
  }

  int32_t steps = -1;
  EXPECT_EQ(UpdaterManager->Update(45.0f, &steps), 6);
  // General in two 20 ms steps (5 carried), bullets once, morphed in steps, then scenes
  // and key animations once.
  EXPECT_EQ(log, (std::vector<std::string>{"general:20", "tracer:20", "general:20", "tracer:20", "bullet:45",
                                           "morphed:20", "morphed:20", "scene:45", "key:45"}));
  EXPECT_EQ(steps, 1) << "the last list writes the steps";
  EXPECT_EQ(Manager()->GetList(UpdaterManagerClass::kGeneral)->Remainder(), 5);
  log.clear();
  UpdaterManager->Update(15.0f, &steps);  // 5 carried + 15: one step for the stepped lists
  EXPECT_EQ(log, (std::vector<std::string>{"general:20", "tracer:20", "bullet:15", "morphed:20", "scene:15",
                                           "key:15"}));

  UpdaterManager->RemoveClient(bullet);
  EXPECT_FALSE(UpdaterManager->HasClient(bullet));
  log.clear();
  UpdaterManager->Update(10.0f, &steps);
  EXPECT_EQ(log, (std::vector<std::string>{"scene:10", "key:10"}));
  for (LoggingClient* c : clients) UpdaterManager->RemoveClient(c);
  EXPECT_EQ(UpdaterManager->Update(10.0f, &steps), 0);
}

TEST_F(UpdaterManagerTest, AClientThatEndsLeavesItsList) {
  auto* key = Client<SimpleKeyAnimationClass>("key");
  std::erase(clients, key);
  key->Free();
  int32_t steps = 0;
  EXPECT_EQ(UpdaterManager->Update(16.0f, &steps), 1) << "counted before packing";
  EXPECT_EQ(UpdaterManager->Update(16.0f, &steps), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UpdaterManagerTest, ScenesAreRootsFiledAsScenesUnlessSubclassed) {
  auto* scene = Make<::SceneClass>(nullptr, "scene");
  auto* menu = Make<MenuSceneClass>(nullptr, "menu");
  EXPECT_TRUE(scene->_Is(BRU_ROOT));
  auto* child = Make(scene, "child");
  EXPECT_EQ(child->GetRoot(), scene);
  EXPECT_TRUE(Manager()->GetList(UpdaterManagerClass::kScenes)->HasClient(scene));
  EXPECT_TRUE(Manager()->GetList(UpdaterManagerClass::kGeneral)->HasClient(menu));
  EXPECT_FALSE(Manager()->GetList(UpdaterManagerClass::kScenes)->HasClient(menu));
  EXPECT_EQ(scene->GetFrameStamp(), ~0ull);

  EXPECT_FALSE(scene->DiscardBRU());
  EXPECT_EQ(scene->GetName(), "scene") << "nothing torn down";
  EXPECT_EQ(scene->CreateCopy(nullptr, nullptr), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "SceneClass.CreateCopy: not supported");
}

TEST_F(UpdaterManagerTest, ASceneTicksInTheFrameAfterItWasDrawnAndNeverWhilePaused) {
  auto* scene = Make<::SceneClass>(nullptr, "scene");
  auto* unit = Make<TickingUnit>(scene, "unit");
  unit->log = &log;
  int32_t steps = 0;
  // Frame by frame: whether the scene is drawn (transformed) after the tick, whether the
  // game is paused, and whether the subtree ticked.
  struct Frame {
    bool drawn;
    bool paused;
    bool ticks;
  };
  const Frame frames[] = {
      {false, false, false},  // frame 0: never drawn, though the stamp's all bits + 1 is 0
      {true, false, false},   // 1: drawn after the tick
      {false, false, true},   // 2: drawn in 1
      {true, false, false},   // 3: not drawn in 2
      {true, false, true},    // 4
      {false, true, false},   // 5: drawn in 4, but paused
      {false, false, false},  // 6: drawn in 4 only
  };
  for (uint64_t n = 0; n < std::size(frames); ++n) {
    SCOPED_TRACE(n);
    RenderFrameCounter().SetFrame(n);
    scenetest::g_paused = frames[n].paused;
    log.clear();
    UpdaterManager->Update(16.0f, &steps);
    EXPECT_EQ(log, frames[n].ticks ? std::vector<std::string>{"unit:16"} : std::vector<std::string>{});
    if (frames[n].drawn) scene->SmartTransform(nullptr);
  }
  EXPECT_EQ(scene->GetFrameStamp(), 4u);
}

}  // namespace
