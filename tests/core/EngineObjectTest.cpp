/*
 * Exercises how engine objects subscribe to each other, pass messages and end, and how a shared
 * queue postpones their destruction. Probe objects record the codes they receive and can write to
 * a journal shared by several of them, so a test can check order across objects as well as what
 * one object heard. A RecordingSink made at the top of a test collects error boxes and
 * process-ending events, letting the test run on after them. The destroy queue is shared by the
 * whole process, so a test that releases objects here runs Process before it ends.
 */
#include "core/EngineObject.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/RecordingSink.h"

namespace {

// An engine object that records the messages it receives and can run an action on one.
class Probe : public TEngineObject {
 public:
  explicit Probe(std::vector<std::string>* journal = nullptr, std::string name = "") : journal_(journal), name_(std::move(name)) {}
  // The code is recorded before the hook runs, so it is kept even when the hook throws. The base
  // call comes last: it is what drops a sender that has ended, and a throwing hook skips it.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    received.push_back(code);
    if (journal_) journal_->push_back(name_ + ":" + std::to_string(code));
    if (onMessage) onMessage(sender, code);
    TEngineObject::Message(sender, code, param);
  }
  void Free() override {
    if (journal_) journal_->push_back(name_ + ":free");
    // The hook and the journal need the members alive, so both come before the base Free, which
    // ends the object. Nothing may touch the object after that call.
    if (onFree) onFree();
    TEngineObject::Free();
  }
  std::vector<int32_t> received;
  std::function<void(IEngineObject*, int32_t)> onMessage;
  std::function<void()> onFree;

 private:
  std::vector<std::string>* journal_;
  std::string name_;
};

// A removed subscriber can leave a null in its place, which keeps the other entries at their
// indexes. A list holding {null, c} gives 1 here while its size is 2.
size_t EmptySlots(const TEngineObject& o) {
  size_t n = 0;
  for (auto* s : o.Subscribers()) n += s == nullptr;
  return n;
}

TEST(EngineObject, FreeWithoutSubscribersSendsNothing) {
  RecordingSink sink;
  std::vector<std::string> journal;
  auto* a = new Probe(&journal, "a");
  a->Free();
  EXPECT_EQ(journal, (std::vector<std::string>{"a:free"}));
  EXPECT_TRUE(sink.events.empty());
}

TEST(EngineObject, LinkedPairFreesEitherWayWithoutStrayMessages) {
  RecordingSink sink;
  auto* a = new Probe;
  auto* b = new Probe;
  a->Link(b);
  EXPECT_TRUE(a->IsSubscriber(b));
  EXPECT_TRUE(b->IsSubscriber(a));

  // Free tells b that a is ending, and b's base Message answers by removing a from its own list.
  // Link listed both sides, so that removal finds its entry and nothing is reported.
  a->Free();
  // b dropped a, leaving an empty slot until its next notification.
  EXPECT_EQ(b->received, (std::vector<int32_t>{EM_SENDER_IS_NO_LONGER_EXISTS}));
  EXPECT_EQ(b->Subscribers().size(), 1u);
  EXPECT_EQ(EmptySlots(*b), 1u);

  // The one slot is empty, so code 7 reaches nobody. The pass still compacts the list, taking its
  // size from 1 to 0.
  b->NotifyAllSubscribers(7, 0);
  EXPECT_TRUE(b->Subscribers().empty());
  b->Free();
  EXPECT_TRUE(sink.events.empty()) << "no error reported";
}

TEST(EngineObject, SubscriberUnlinkingDuringNotificationLeavesOthersVisitedOnce) {
  RecordingSink sink;
  auto* sender = new Probe;
  auto* a = new Probe;
  auto* b = new Probe;
  auto* c = new Probe;
  sender->Link(a);
  sender->Link(b);
  sender->Link(c);
  // Unlinks b while the sender's loop stands on b's entry. Were the list closed up at once, c
  // would move from index 2 to 1 and the loop would step over it. The slot is emptied instead, and
  // the size falls from 3 to 2 after the pass.
  b->onMessage = [&](IEngineObject* from, int32_t code) {
    if (code == 42) b->Unlink(from);
  };
  sender->NotifyAllSubscribers(42, 0);
  EXPECT_EQ(a->received, (std::vector<int32_t>{42}));
  EXPECT_EQ(b->received, (std::vector<int32_t>{42}));
  EXPECT_EQ(c->received, (std::vector<int32_t>{42}));
  EXPECT_EQ(EmptySlots(*sender), 0u) << "compacted when the notification ended";
  EXPECT_EQ(sender->Subscribers().size(), 2u);
  EXPECT_FALSE(sender->IsSubscriber(b));

  // The sender goes first, so a and c must drop it on its last message; otherwise their own Free
  // would notify an object that is gone.
  sender->Free();
  a->Free();
  b->Free();
  c->Free();
  EXPECT_TRUE(sink.events.empty());
}

TEST(EngineObject, DuplicateSubscriptionGetsEveryMessageTwiceAndNeedsTwoRemovals) {
  RecordingSink sink;
  auto* sender = new Probe;
  auto* sub = new Probe;
  sender->AddSubscriber(sub);
  sender->AddSubscriber(sub);
  sender->NotifyAllSubscribers(9, 0);
  // The list keeps duplicates: two entries for one object mean two deliveries of code 9.
  EXPECT_EQ(sub->received, (std::vector<int32_t>{9, 9}));

  // One call removes one entry. Both must be gone before the sender is freed, because sub does not
  // list the sender and would report its final message.
  sender->RemoveSubscriber(sub);
  EXPECT_TRUE(sender->IsSubscriber(sub));
  sender->RemoveSubscriber(sub);
  EXPECT_FALSE(sender->IsSubscriber(sub));
  // With no entry left, a removal throws instead of being ignored.
  EXPECT_THROW(sender->RemoveSubscriber(sub), SubscriberListError);

  sender->Free();
  sub->Free();
}

TEST(EngineObject, SubscriberAddedDuringNotificationMissesThatPass) {
  RecordingSink sink;
  auto* sender = new Probe;
  auto* first = new Probe;
  auto* late = new Probe;
  sender->AddSubscriber(first);
  // Adds to the list in the middle of a pass. The pass covers the subscribers present when it
  // began, so late misses 5 and gets 6. Checking for 5 keeps the second pass from adding late
  // again, which would deliver later codes twice.
  first->onMessage = [&](IEngineObject*, int32_t code) {
    if (code == 5) sender->AddSubscriber(late);
  };
  sender->NotifyAllSubscribers(5, 0);
  EXPECT_TRUE(late->received.empty());
  sender->NotifyAllSubscribers(6, 0);
  EXPECT_EQ(late->received, (std::vector<int32_t>{6}));
  // These subscriptions are one-way, so they are taken out by hand; left in, each subscriber would
  // report a final message from a sender it does not list.
  sender->RemoveSubscriber(first);
  sender->RemoveSubscriber(late);
  sender->Free();
  first->Free();
  late->Free();
}

TEST(EngineObject, FaultInOneSubscriberIsReportedAndTheLoopGoesOn) {
  RecordingSink sink;
  auto* sender = new Probe;
  auto* bad = new Probe;
  auto* good = new Probe;
  sender->AddSubscriber(bad);
  sender->AddSubscriber(good);
  // Registered ahead of good, so good's record proves that the loop went on past the throw.
  bad->onMessage = [](IEngineObject*, int32_t) { throw EngineFault("boom"); };
  sender->NotifyAllSubscribers(11, 0);
  EXPECT_EQ(good->received, (std::vector<int32_t>{11}));
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "TEngineObject.NotifyAllSubscribers AV: (feo as IEngineObject).Message: self.classname: Probe, "
            "feo.classname: Probe");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  sender->RemoveSubscriber(bad);
  sender->RemoveSubscriber(good);
  sender->Free();
  bad->Free();
  good->Free();
}

TEST(EngineObject, NilSubscriberEndsTheProcessAtOnce) {
  RecordingSink sink;
  auto* o = new Probe;
  // The sink records the end of the process instead of carrying it out, so the call returns and
  // the next line can test the removal the same way.
  o->AddSubscriber(nullptr);
  o->RemoveSubscriber(nullptr);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, "TEngineObject.AddSubscriber: _Subscriber=nil: INVALID SUBSCRIBER");
  EXPECT_EQ(sink.boxes[0].caption, "Error");
  EXPECT_EQ(sink.boxes[1].text, "TEngineObject.RemoveSubscriber: _Subscriber=nil");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"box", "end:1", "box", "end:1"}));
  o->Free();
}

TEST(EngineObject, CodeOneFromAnUnlistedSenderIsReported) {
  RecordingSink sink;
  auto* sender = new Probe;
  auto* sub = new Probe;
  sender->AddSubscriber(sub);  // one-way: sub does not list sender
  // Free sends its final code to sub, whose base Message then looks for sender in its own list.
  // The failed removal becomes a box and does not escape from Free.
  sender->Free();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TEngineObject.Message: RemoveSubscriber AV: self: \"Probe\", sender: Probe");
  sub->Free();
}

TEST(EngineObject, IdentityIsDecidedByGetSelfAndInterfacesCountNothing) {
  auto* o = new Probe;
  IEngineObject* i = o;
  EXPECT_EQ(i->GetSelf(), o);
  // Interface references do not govern lifetime: the object is still used after _Release and ends
  // through Free.
  EXPECT_EQ(i->_AddRef(), 1);
  EXPECT_EQ(i->_Release(), -1);
  void* out = nullptr;
  EXPECT_EQ(o->QueryInterface(IID_IEngineObject, &out), S_OK);
  EXPECT_EQ(static_cast<IEngineObject*>(out)->GetSelf(), o);
  GUID other = IID_IEngineObject;
  // Flipping one bit gives an identifier that differs from the known one in that bit alone.
  other.Data1 ^= 1;
  EXPECT_EQ(o->QueryInterface(other, &out), E_NOINTERFACE);
  IEngineObject* ref = o;
  // Clears the reference and returns true when it names the object. The second call finds a null
  // reference and returns false.
  EXPECT_TRUE(ClearIntfIfSame(o, ref));
  EXPECT_EQ(ref, nullptr);
  EXPECT_FALSE(ClearIntfIfSame(o, ref));
  o->Free();
}

TEST(DestroyQueue, ReleaseTwiceIsReportedAndQueuedOnce) {
  RecordingSink sink;
  auto* o = new Probe;
  // Counted from a baseline because the queue is shared by the whole process.
  size_t before = EODestroyManager().Count();
  o->Release();
  // A second entry would make Process free the same object twice, so the call is reported and adds
  // nothing.
  o->Release();
  EXPECT_EQ(EODestroyManager().Count(), before + 1);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text.rfind("TEngineObject.Release: already in list:", 0), 0u);
  EXPECT_NE(sink.boxes[0].text.find("_Probe"), std::string::npos);
  // 8 upper-case hex digits between the colon and the class name.
  std::string addr = sink.boxes[0].text.substr(std::string("TEngineObject.Release: already in list:").size(), 8);
  EXPECT_EQ(addr.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EODestroyManager().Process();
}

// An object freed at once while it waits in the queue leaves the queue: the next
// Process frees the others and never touches it again.
TEST(DestroyQueue, FreeingAQueuedObjectTakesItOutOfTheQueue) {
  RecordingSink sink;
  std::vector<std::string> journal;
  auto* a = new Probe(&journal, "a");
  auto* b = new Probe(&journal, "b");
  auto* c = new Probe(&journal, "c");
  auto* d = new Probe(&journal, "d");
  a->Release();
  b->Release();
  c->Release();
  b->Free();
  EXPECT_EQ(EODestroyManager().Count(), 2u);
  // During Process too: a's Free frees c, which waits further on in the queue, and d.
  a->onFree = [&] {
    c->Free();
    d->Release();
    d->Free();
  };
  // Returns 1 because the queue itself freed a alone: b had left earlier, c was freed by a's hook,
  // and d was queued and withdrawn inside that hook.
  EXPECT_EQ(EODestroyManager().Process(), 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"b:free", "a:free", "c:free", "d:free"}));
  EXPECT_EQ(EODestroyManager().Count(), 0u);
  EXPECT_TRUE(sink.events.empty());
}

TEST(DestroyQueue, ChainedReleasesAreFreedInOnePass) {
  RecordingSink sink;
  std::vector<std::string> journal;
  auto* a = new Probe(&journal, "a");
  auto* b = new Probe(&journal, "b");
  auto* c = new Probe(&journal, "c");
  // Each Free queues the next object while Process is running, so the pass must also take entries
  // added after it began. It counts all three, and the next call returns 0.
  a->onFree = [&] { b->Release(); };
  b->onFree = [&] { c->Release(); };
  a->Release();
  EXPECT_TRUE(journal.empty()) << "a released object stays whole until the queue runs";
  EXPECT_EQ(EODestroyManager().Process(), 3);
  EXPECT_EQ(journal, (std::vector<std::string>{"a:free", "b:free", "c:free"}));
  EXPECT_EQ(EODestroyManager().Count(), 0u);
  EXPECT_EQ(EODestroyManager().Process(), 0);
  EXPECT_TRUE(sink.events.empty());
}

TEST(DestroyQueue, SubscribersHearOfAReleasedObjectOnlyWhenTheQueueRuns) {
  RecordingSink sink;
  auto* a = new Probe;
  auto* watcher = new Probe;
  a->Link(watcher);
  a->Release();
  EXPECT_TRUE(watcher->received.empty());
  EODestroyManager().Process();
  EXPECT_EQ(watcher->received, (std::vector<int32_t>{EM_SENDER_IS_NO_LONGER_EXISTS}));
  watcher->Free();
}

}  // namespace

// A cache that is a static itself releases its objects into the destroy queue as the
// program ends, after statics made later are gone: the queue must outlive every one.
namespace {
struct StaticCache {
  ~StaticCache() {
    for (int i = 0; i < 100; ++i) (new Probe)->Release();
  }
};
}  // namespace

TEST(DestroyQueue, AStaticCacheReleasingAtTheProgramsEndFindsTheQueue) {
  // The threadsafe style starts the test program afresh for the child, so the queue is unused
  // there even when earlier tests have used it. Statics are destroyed in reverse order of
  // construction, so a cache made first is destroyed last. std::exit runs those destructors, and a
  // crash in them would spoil the expected exit code 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static StaticCache cache;  // made before the queue is first used in this process
        for (int i = 0; i < 5; ++i) (new Probe)->Release();
        EODestroyManager().Process();  // the queue holds storage from here on
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
