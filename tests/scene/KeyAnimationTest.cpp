// Key-frame animation: the demo ship's 91-key turn played on a unit key to key, looping,
// holding while paused, with its two flags, copied from the first key, and ending with
// its unit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "scene/SceneTestSupport.h"
#include "scene/SimpleKeyAnimation.h"

namespace {

// Plays the demo ship's key track on units and compares each local matrix with the track's own
// keys. SetUp loads the model and points track into its tree, Animated attaches that track by
// name, and Tick advances the updater that moves the animations on. Because track is borrowed from
// the tree, it is valid only while the tree lives, and tests that need a damaged or shortened
// track change a copy or their own test's tree. Tests that free or copy a unit keep roots in step
// with what is still alive.
class KeyAnimationTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    tree = CMTreeClass::Create();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with track still
    // null.
    ASSERT_TRUE(tree->LoadFromFile(std::string(VANTREL_DEMO_DATA) + "/Models/demo_ship.cm"));
    const CMObjectRecord* radar = nullptr;
    ASSERT_TRUE(tree->GetObjectByName("radar", radar));
    ASSERT_TRUE(radar->animation);
    track = &*radar->animation;
  }
  // The tree goes last, the reverse of SetUp, so the track records still exist while the base
  // teardown runs.
  void TearDown() override {
    SceneTest::TearDown();
    tree->Free();
  }
  // The unit gives out its animation through an interface. GetSelf leads back to the object behind
  // it, and the cast to this class is unchecked.
  SimpleKeyAnimationClass* Animated(TBaseRenderUnit* u) {
    EXPECT_TRUE(u->AttachKeyAnimation(tree, "radar"));
    return static_cast<SimpleKeyAnimationClass*>(u->GetKeyAnimation()->GetSelf());
  }
  // Takes milliseconds, while the animation reports seconds: Tick(1500) adds 1.5 to GetTime.
  void Tick(float ms) {
    int32_t steps = 0;
    UpdaterManager->Update(ms, &steps);
  }
  const D3DMATRIX& Key(int i) const { return track->keys[size_t(i)].matrix; }
  // Compares bytes, not values, so a match means the key reached the unit without any arithmetic.
  // Even 0.0 and -0.0 would differ.
  static bool Same(const D3DMATRIX& a, const D3DMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  CMTreeClass* tree = nullptr;
  const CMAnimationRecord* track = nullptr;
};

TEST_F(KeyAnimationTest, TheDemoTrackTurnsOnceInThreeSeconds) {
  EXPECT_EQ(track->keyCount, 91);
  // The frame range is stored as float bits in integer words, hence the bit_cast here and wherever
  // a test writes one.
  EXPECT_EQ(std::bit_cast<float>(track->values[0]), 0.0f);
  EXPECT_EQ(std::bit_cast<float>(track->values[1]), 90.0f);
  // Key 45 is half a turn about the part's centre, which stays where it is.
  const CMObjectRecord* radar = nullptr;
  ASSERT_TRUE(tree->GetObjectByName("radar", radar));
  const D3DVECTOR c{(radar->boxMin.x + radar->boxMax.x) / 2, (radar->boxMin.y + radar->boxMax.y) / 2,
                    (radar->boxMin.z + radar->boxMax.z) / 2};
  D3DVECTOR moved;
  D3DXVec3TransformCoord(&moved, &c, &Key(45));
  EXPECT_NEAR(moved.x, c.x, 1e-4f);
  EXPECT_NEAR(moved.z, c.z, 1e-4f);
  // The centre lies off the axis, so the key must carry a translation too: a bare half turn about
  // the origin would send z from -1.2 to 1.2.
  EXPECT_NEAR(c.z, -1.2f, 1e-4f);
  EXPECT_NEAR(Key(45)._11, -1.0f, 1e-5f);
  EXPECT_NEAR(Key(0)._11, 1.0f, 1e-5f);
}

TEST_F(KeyAnimationTest, KeysFollowTheTimeAndTheLoopRestartsAtZero) {
  TBaseRenderUnit* u = Make(nullptr, "radar");
  SimpleKeyAnimationClass* a = Animated(u);
  // The count is last frame minus first, 90 - 0, and not the 91 keys. At 30 frames a second that
  // makes 3 seconds.
  EXPECT_EQ(a->GetFrameCount(), 90);
  EXPECT_FLOAT_EQ(a->GetDuration(), 3.0f);
  EXPECT_EQ(a->GetName(), "radar");
  struct Case {
    float dt;
    float time;
    int key;
  };
  // The steps add up, as one animation runs through all the rows. The key is time times 30, cut
  // down: 2.999 s gives 89.97, so key 89. Then 5 ms more passes 3 s and time becomes 0, not 0.004.
  const Case cases[] = {
      {1500, 1.5f, 45},   // half way
      {1000, 2.5f, 75},   //
      {499, 2.999f, 89},  // the last key is never shown
      {5, 0.0f, 0},       // at 3 s the loop restarts
      {100, 0.1f, 3},     //
      {2950, 0.0f, 0},    // past the end: 0, not the remainder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    Tick(c.dt);
    EXPECT_NEAR(a->GetTime(), c.time, 1e-4f);
    EXPECT_EQ(a->GetKeyIndex(), c.key);
    EXPECT_TRUE(Same(u->GetLocalMatrix(), Key(c.key)));
  }
  EXPECT_LT(a->GetProgress(), 1.0f);

  // The pause flag is a global, so it is put back below before the test ends. Running, this tick
  // would have shown key 45.
  scenetest::g_paused = true;
  Tick(1500);
  EXPECT_EQ(a->GetKeyIndex(), 0) << "paused: time holds";
  EXPECT_EQ(a->GetTime(), 0.0f);
  scenetest::g_paused = false;
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(KeyAnimationTest, InverseFlagKeepsTheTranslationAndNoDriveNeverWrites) {
  TBaseRenderUnit* u = Make(nullptr, "u");
  D3DMATRIX start;
  D3DXMatrixTranslation(&start, 7, 8, 9);
  u->SetLocalMatrix(start);
  SimpleKeyAnimationClass* a = Animated(u);
  a->SetFlags(KEYANIM_INVERSE);
  // 0.75 s times 30 is 22.5, cut to 22. At 4 degrees a key that is 88 degrees.
  Tick(750);  // key 22: a quarter turn less a bit
  ASSERT_EQ(a->GetKeyIndex(), 22);
  const D3DMATRIX& m = u->GetLocalMatrix();
  // The unit's own place survives. The key's translation, there only to turn the part about its
  // centre, is not taken over.
  EXPECT_FLOAT_EQ(m._41, 7);
  EXPECT_FLOAT_EQ(m._42, 8);
  EXPECT_FLOAT_EQ(m._43, 9);
  // The opposite turn: the key's sine with its sign changed.
  EXPECT_NEAR(m._13, -Key(22)._13, 1e-5f);
  // The cosine is the same for both directions of turn, so only the sine terms tell them apart.
  EXPECT_NEAR(m._11, Key(22)._11, 1e-5f);

  TBaseRenderUnit* still = Make(nullptr, "still");
  still->SetLocalMatrix(start);
  SimpleKeyAnimationClass* counter = Animated(still);
  // Time and key index still advance under this flag, but the unit's matrix is left alone.
  counter->SetFlags(KEYANIM_NODRIVE);
  Tick(1500);
  EXPECT_EQ(counter->GetKeyIndex(), 45);
  EXPECT_TRUE(Same(still->GetLocalMatrix(), start));
}

TEST_F(KeyAnimationTest, ShortAndKeylessTracksAndTheLookups) {
  TBaseRenderUnit* u = Make(nullptr, "u");
  D3DMATRIX start;
  D3DXMatrixTranslation(&start, 1, 2, 3);
  u->SetLocalMatrix(start);
  // Under one frame long: no duration. The first key is shown, never a NaN index.
  CMAnimationRecord shortTrack = *track;
  // A range of 0 to 0.5 is cut down to 0 whole frames.
  shortTrack.values[1] = std::bit_cast<uint32_t>(0.5f);
  auto* a = new SimpleKeyAnimationClass(u, "short");
  u->SetKeyAnimation(a);
  ASSERT_TRUE(a->SetTrack(&shortTrack));
  EXPECT_EQ(a->GetFrameCount(), 0);
  Tick(16);
  EXPECT_EQ(a->GetKeyIndex(), 0);
  // With a duration of zero, time divided by duration would be 0/0.
  EXPECT_FALSE(std::isnan(a->GetProgress()));
  EXPECT_TRUE(Same(u->GetLocalMatrix(), Key(0)));

  // No keys: the unit keeps its matrix.
  CMAnimationRecord keyless = *track;
  keyless.keyCount = 0;
  keyless.keys.clear();
  // The short track has just written key 0 into the unit, so the matrix is set again to show that
  // the keyless track writes nothing.
  u->SetLocalMatrix(start);
  // A track without keys is accepted, unlike a null one, which is refused below.
  EXPECT_TRUE(a->SetTrack(&keyless));
  Tick(1500);
  EXPECT_EQ(a->GetKey(), nullptr);
  D3DMATRIX out = start;
  EXPECT_FALSE(a->GetMatrix(out));
  EXPECT_TRUE(Same(u->GetLocalMatrix(), start));
  EXPECT_FALSE(a->SetTrack(nullptr));
  EXPECT_EQ(a->GetKey(), nullptr) << "a refused track changes nothing";

  // Names that have no track: the animation held is kept or, for a name found nowhere,
  // cleared.
  EXPECT_FALSE(u->AttachKeyAnimation(tree, "wings"));  // an object without a track
  EXPECT_EQ(u->GetKeyAnimation(), a);
  EXPECT_FALSE(u->AttachKeyAnimation(nullptr, "radar"));
  EXPECT_EQ(u->GetKeyAnimation(), a);
  EXPECT_FALSE(u->AttachKeyAnimation(tree, "no such thing"));
  EXPECT_EQ(u->GetKeyAnimation(), nullptr);
  EXPECT_FALSE(UpdaterManager->HasClient(a)) << "the old animation stops at once";
  EXPECT_TRUE(sink.boxes.empty());
}

// A damaged model's frame range that is no number of frames refuses the track as a
// missing one is refused: no animation, the game goes on.
TEST_F(KeyAnimationTest, ATrackWhoseFrameRangeIsNoFrameCountIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float first, last;
    bool taken;
    int32_t frames;
  };
  // The ends and their difference must fit a signed 32-bit count. 3e9 is too large by itself,
  // while -2e9 and 2e9 each fit but lie 4e9 apart. A range that runs backwards is taken as a
  // negative count.
  const Case cases[] = {
      {nan, 90, false, 0},  {0, nan, false, 0}, {0, inf, false, 0},       {-inf, 0, false, 0},
      {0, 3e9f, false, 0},  {-3e9f, 0, false, 0}, {-2e9f, 2e9f, false, 0}, {0, 2e9f, true, 2000000000},
      {10, -20, true, -30}, {0, 90, true, 90},
  };
  TBaseRenderUnit* u = Make(nullptr, "u");
  CMObjectRecord* radar = nullptr;
  // The record is changed inside the tree, since AttachKeyAnimation finds the track there by name.
  for (CMObjectRecord& o : tree->MutableObjects())
    if (o.name == "radar") radar = &o;
  ASSERT_NE(radar, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.last));
    radar->animation->values[0] = std::bit_cast<uint32_t>(c.first);
    radar->animation->values[1] = std::bit_cast<uint32_t>(c.last);
    EXPECT_EQ(u->AttachKeyAnimation(tree, "radar"), c.taken);
    if (!c.taken) {
      EXPECT_EQ(u->GetKeyAnimation(), nullptr) << "the unit goes without animation";
      continue;
    }
    auto* a = static_cast<SimpleKeyAnimationClass*>(u->GetKeyAnimation()->GetSelf());
    EXPECT_EQ(a->GetFrameCount(), c.frames);
    Tick(16);
    // A negative or huge frame count must still give an index that can be used on the key list.
    EXPECT_GE(a->GetKeyIndex(), 0);
  }
  EXPECT_TRUE(sink.boxes.empty()) << "a damaged model is no reason to stop";
}

TEST_F(KeyAnimationTest, ACopyStartsAtTheFirstKeyAndFreeingTheUnitEndsTheAnimation) {
  TBaseRenderUnit* u = Make(nullptr, "u");
  SimpleKeyAnimationClass* a = Animated(u);
  a->SetFlags(KEYANIM_INVERSE);
  Tick(1500);
  TBaseRenderUnit* copy = u->CreateCopy(nullptr, nullptr);
  // The copy has no parent, so it joins the roots that the fixture cleans up.
  roots.push_back(copy);
  ASSERT_NE(copy->GetKeyAnimation(), nullptr);
  auto* b = static_cast<SimpleKeyAnimationClass*>(copy->GetKeyAnimation()->GetSelf());
  EXPECT_NE(b, a);
  EXPECT_EQ(b->GetCarrierUnit(), copy);
  EXPECT_EQ(b->GetKeyIndex(), 0);
  EXPECT_EQ(b->GetTime(), 0.0f);
  EXPECT_EQ(b->GetFlags(), KEYANIM_INVERSE);
  EXPECT_EQ(b->GetName(), "radar");
  Tick(100);
  EXPECT_EQ(b->GetKeyIndex(), 3);
  // Each animation keeps its own time: the first is at 1.6 s, key 48, while the copy at 0.1 s
  // shows key 3.
  EXPECT_EQ(a->GetKeyIndex(), 48);

  IUpdatableInterface* tickA = a;
  EXPECT_TRUE(UpdaterManager->HasClient(tickA));
  // The unit is freed here, so it leaves roots first; otherwise the teardown would free it again.
  std::erase(roots, u);
  u->DiscardBRU();
  u->Free();
  EODestroyManager().Process();
  int32_t steps = 0;
  // The list is counted after a further update, which must run without the freed unit's animation.
  UpdaterManager->Update(16, &steps);
  auto* manager = static_cast<UpdaterManagerClass*>(UpdaterManager->GetSelf());
  EXPECT_EQ(manager->GetList(UpdaterManagerClass::kKeyAnimations)->EntryCount(), 1u) << "only the copy's";
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
