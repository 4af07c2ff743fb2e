// Light slots of a viewport, the frame number and the named performance counters.
#include <gtest/gtest.h>

#include "platform/win/clock.h"
#include "render/FrameCounter.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DebugOps.h"
#include "render/RE_Lights.h"
#include "render/RenderTestSupport.h"

using rendertest::StateCall;

namespace {

using LightsTest = rendertest::DeviceStateTest;

// Slots fill in index order, and the pointer an add returns is the light inside the manager's own
// slot. With eight taken, both kinds of add return null, leave the count at 8 and send nothing to
// the device.
TEST_F(LightsTest, EightSlotsThenNone) {
  TLightManager lights;
  const D3DCOLORVALUE white{1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    // The masks cycle through 1, 2 and 4, and x equals the slot number, so slot 3 can be
    // recognised below by its x of 3.
    D3DLIGHT9* l = lights.AddPointLight(uint16_t(1 << (i % 3)), {float(i), 0, 0}, 0.5f, 1.0f, white);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l, &lights.Slot(i).light);
  }
  EXPECT_EQ(lights.ActiveCount(), 8);
  dev->Reset();
  EXPECT_EQ(lights.AddPointLight(1, {0, 0, 0}, 0, 1, white), nullptr);
  EXPECT_EQ(lights.AddDirectionalLight(1, {0, 0, 1}, white), nullptr);
  EXPECT_EQ(lights.ActiveCount(), 8);
  EXPECT_TRUE(dev->calls.empty());

  const D3DLIGHT9& p = lights.Slot(3).light;
  EXPECT_EQ(p.Type, D3DLIGHT_POINT);
  EXPECT_EQ(p.Position.x, 3.0f);
  EXPECT_EQ(p.Attenuation0, 1.0f);
  EXPECT_EQ(p.Attenuation1, 0.5f);
  // Neither this range nor the specular alpha is an argument of the add: the colour passed has
  // alpha 1, yet 0.4 is stored.
  EXPECT_EQ(p.Range, 1e9f);
  EXPECT_EQ(p.Specular.a, 0.4f);
  // Reading index 3 back from the device shows that a slot's number is also its light index there.
  D3DLIGHT9 onDevice{};
  dev->GetLight(3, &onDevice);
  EXPECT_EQ(onDevice.Position.x, 3.0f);
  BOOL on = 0;
  dev->GetLightEnable(3, &on);
  EXPECT_TRUE(on);
}

// A mask removes each light that shares at least one bit with it. The three lights carry 0x1, 0x2
// and 0x3.
TEST_F(LightsTest, RemovalByGroupMask) {
  TLightManager lights;
  const D3DCOLORVALUE c{0.5f, 0.5f, 0.5f, 1};
  lights.AddPointLight(0x1, {0, 0, 0}, 0, 1, c);
  D3DLIGHT9* sun = lights.AddDirectionalLight(0x2, {0, -1, 0}, c);
  lights.AddPointLight(0x3, {0, 0, 0}, 0, 1, c);
  EXPECT_EQ(sun->Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(sun->Range, 9999.0f);
  EXPECT_EQ(sun->Attenuation1, 0.05f);
  EXPECT_EQ(sun->Direction.y, -1.0f);

  dev->Reset();
  // Zero shares a bit with no light, so nothing is switched off; the device record checked below
  // would show it otherwise.
  lights.RemoveLights(0);
  EXPECT_EQ(lights.ActiveCount(), 3);
  lights.RemoveLights(0x2);  // slots 1 and 2 share bit 0x2
  EXPECT_EQ(lights.ActiveCount(), 1);
  // Each removed light is switched off once, in slot order. Slot 0 stays, as 0x1 & 0x2 is 0.
  EXPECT_EQ(dev->lights, (std::vector<StateCall>{{1, 0, 0}, {2, 0, 0}}));
  // A freed slot is taken again first.
  EXPECT_EQ(lights.AddPointLight(0x4, {0, 0, 0}, 0, 1, c), &lights.Slot(1).light);
  // A group keeps its place in the mask while any of its lights is left.
  EXPECT_EQ(lights.AddPointLight(0x4, {0, 0, 0}, 0, 1, c), &lights.Slot(2).light);
  // Slot 1 goes by its index while slot 2 still carries 0x4, so removing the group must still find
  // slot 2 and must not switch slot 1 off again.
  lights.RemoveLight(1);
  dev->Reset();
  lights.RemoveLights(0x4);
  EXPECT_EQ(dev->lights, (std::vector<StateCall>{{2, 0, 0}}));
  lights.RemoveLights(0x4);
  // There was no Reset since the last removal: the one record is slot 2's, and removing an emptied
  // group added none.
  EXPECT_EQ(dev->lights.size(), 1u);
  EXPECT_EQ(lights.AddPointLight(0x4, {0, 0, 0}, 0, 1, c), &lights.Slot(1).light);
  lights.RemoveLights(0xFFFF);
  EXPECT_EQ(lights.ActiveCount(), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(lights.Slot(i).mask, 0);
  // Removing a free slot does not count a light twice.
  lights.RemoveLight(5);
  // An index beyond the eight slots is ignored.
  lights.RemoveLight(42);
  EXPECT_EQ(lights.ActiveCount(), 0);
}

// A plain TEST, without the device fixture: slots are handed out and freed with no device to send
// to.
TEST(LightsWithoutDeviceTest, SlotsWorkWithoutADevice) {
  TLightManager lights;
  EXPECT_NE(lights.AddPointLight(1, {0, 0, 0}, 0, 1, {1, 1, 1, 1}), nullptr);
  lights.RemoveLight(0);
  EXPECT_EQ(lights.ActiveCount(), 0);
}

TEST(FrameCounterTest, SixtyFourBitFrames) {
  RenderFrameCounterClass& counter = RenderFrameCounter();
  EXPECT_EQ(&counter, &RenderFrameCounter());
  // One step past the largest 32-bit value gives 0x100000000, where a 32-bit counter would wrap to
  // 0. NextFrame and Next both advance by one.
  counter.SetFrame(0xFFFFFFFFull);
  counter.NextFrame();
  EXPECT_EQ(counter.GetFrame(), 0x100000000ull);
  counter.Next();
  EXPECT_EQ(counter.GetFrame(), 0x100000001ull);
  IRenderFrameCounter* i = nullptr;
  ASSERT_EQ(counter.QueryInterface(IID_IRenderFrameCounter, reinterpret_cast<void**>(&i)), S_OK);
  EXPECT_EQ(i->GetFrame(), 0x100000001ull);
}

TEST(PerformanceCounterTest, IntervalsAddUpAndDump) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  rendertest::EngineLogScope log;
  DebugOpsClass& ops = DebugOps();
  IPerfomanceCounter* glow = ops.GetGlowPC();
  // The counter belongs to the shared DebugOps object, so earlier times and calls are dropped
  // before measuring.
  glow->Reset();
  int64_t stamp = 0;
  glow->Start(stamp);
  clock.AdvanceUs(250);
  glow->Stop(stamp);
  glow->Start(stamp);
  clock.AdvanceUs(750);
  glow->Stop(stamp);
  // 250 + 750 microseconds over two Start/Stop pairs; the total is in microseconds.
  EXPECT_EQ(glow->GetTime(), 1000.0f);
  auto* glowClass = static_cast<PerfomanceCounterClass*>(glow->GetSelf());
  EXPECT_EQ(glowClass->Calls(), 2);
  // The frame counter is shared by the whole program, so the number that the dump prints is set
  // here.
  RenderFrameCounter().SetFrame(42);
  glow->Dump();
  ASSERT_EQ(log.Lines().size(), 1u);
  // Calls stand in brackets, the frame in parentheses, then the total time: 1.0E+0003 is 1000.
  EXPECT_EQ(log.Lines()[0], "  GlowPC[2](42):\t 1.00000000000000E+0003");
  glow->Reset();
  EXPECT_EQ(glow->GetTime(), 0.0f);
  EXPECT_EQ(glowClass->Calls(), 0);
  // The manual clock is a local of this test, so it must be unhooked before it goes out of scope.
  plat::SetClock(nullptr);
}

TEST(PerformanceCounterTest, NineteenNamedCounters) {
  DebugOpsClass& ops = DebugOps();
  std::vector<std::string> names;
  for (auto* c : ops.Counters()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"BulletsPC", "JetsPC", "ParticlesPC", "BurstPC", "ShieldsPC", "GlowPC",
                                             "CollisionPC", "Smokes", "Morph", "Animator", "JetsLinesPC", "ShipsPC",
                                             "TurretsPC", "DustsPC", "LampsPC", "SoundsPC", "User9PC", "User10PC",
                                             "User11PC"}));
  // The list above proves names and order only; this checks that a getter leads to the counter of
  // its name.
  auto name = [](IPerfomanceCounter* c) { return static_cast<PerfomanceCounterClass*>(c->GetSelf())->Name(); };
  EXPECT_EQ(name(ops.GetBulletsPC()), "BulletsPC");
  EXPECT_EQ(name(ops.GetJetsPC()), "JetsPC");
  EXPECT_EQ(name(ops.GetParticlesPC()), "ParticlesPC");
  EXPECT_EQ(name(ops.GetBurstPC()), "BurstPC");
  EXPECT_EQ(name(ops.GetShieldsPC()), "ShieldsPC");
  EXPECT_EQ(name(ops.GetSoundsPC()), "SoundsPC");
  IDebugOps* i = nullptr;
  ASSERT_EQ(ops.QueryInterface(IID_IDebugOps, reinterpret_cast<void**>(&i)), S_OK);
  EXPECT_EQ(i->GetSelf(), &ops);
}

}  // namespace
