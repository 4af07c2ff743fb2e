#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/AsyncObjects.h"
#include "core/Statistics.h"
#include "support/RecordingSink.h"

namespace {

TEST(AsyncObjects, EmptyManagerWaitsForNothing) {
  AsyncObjectsManClass* man = new AsyncObjectsManClass("m");
  EXPECT_FALSE(man->AnyLocked());
  man->WaitAll();
  man->Free();
}

TEST(AsyncObjects, LockWaitsForTheOtherThreadAndFreeWaitsForLockedObjects) {
  auto* man = new AsyncObjectsManClass("m");
  auto* obj = new AsyncLockedObjectClass;
  man->Add(obj);
  obj->Lock();
  std::atomic<bool> gotLock{false}, released{false};
  std::thread other([&] {
    obj->Lock();
    gotLock = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    released = true;
    obj->Unlock();  // the last touch of the object
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(gotLock.load());
  EXPECT_TRUE(man->AnyLocked());
  obj->Unlock();
  // The other thread holds the lock now; freeing must wait for it (freeing between its
  // wait and its lock would leave it spinning on a freed object).
  while (!gotLock.load()) std::this_thread::yield();
  man->Free();  // waits until nothing is locked, then frees the object and itself
  EXPECT_TRUE(released.load());
  other.join();
}

TEST(AsyncObjects, PlainCreateRefuses) {
  RecordingSink sink;
  AsyncLockedObjectClass::Create();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "AsyncLockedObjectClass.Create: use Init");
}

TEST(Statistics, CounterKeepsValueChangesSumAndMaximum) {
  TStatisticCounter c("c", 1, 1);
  c.Inc();
  c.Inc();
  c.Dec();
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(c.increments, 2);
  EXPECT_EQ(c.decrements, 1);
  EXPECT_EQ(c.changes, 3);
  EXPECT_FLOAT_EQ(c.sum, 4.0f);
  EXPECT_EQ(c.maximum, 2);
}

TEST(Statistics, TimerFinishesAPeriodWhenItsTimeIsReached) {
  TStatisticsTimer t("t", 1000);
  t.AddChanges(3);
  t.Tick(400);
  t.Tick(400);
  EXPECT_EQ(t.periods, 0);
  t.Tick(300);
  EXPECT_EQ(t.periods, 1);
  EXPECT_EQ(t.last, 3);
  EXPECT_FLOAT_EQ(t.AverageChanges(), 3.0f);
}

TEST(Statistics, SummaryOfUntouchedCountersIsZeroNotADivisionByZero) {
  TStatictics s;
  s.Summarize();
  for (auto* c : s.counters) {
    EXPECT_EQ(c->average, 0) << c->Name();
    EXPECT_FLOAT_EQ(c->load, 0.0f) << c->Name();
  }
  s.IncCounter(s.gameAiCounter);
  s.Summarize();
  EXPECT_EQ(s.gameAiCounter.average, 1);
  EXPECT_FLOAT_EQ(s.gameAiCounter.load, 700.0f);
}

}  // namespace
