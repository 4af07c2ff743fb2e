// Pools hand out and take back pre-made slots without allocating, grow when their last
// free slot goes, keep active slots packed at the front, and keep track of the partners
// that fill, empty and watch their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/RecordingSink.h"
#include "render/RE_ObjManagers.h"

namespace {

// Plays every partner part and records what the pool asked of it.
class Partner : public TEngineObject,
                public IManagedObjectInitiator,
                public IManagedObjectDeInitiator,
                public IManagedObjectActioner {
 public:
  void InitObject(ManagedObjectClass* slot) override {
    inits.push_back(slot);
    slot->SetObject(slot);  // every slot knows itself, as pooled objects do
  }
  void DeInitObject(ManagedObjectClass* slot) override { deinits.push_back(slot); }
  void ActivateObject(ManagedObjectClass* slot) override { log.push_back("+" + std::to_string(slot->Position())); }
  void DeactivateObject(ManagedObjectClass* slot) override { log.push_back("-" + std::to_string(slot->Position())); }

  std::vector<ManagedObjectClass*> inits, deinits;
  std::vector<std::string> log;

 protected:
  ~Partner() override = default;
};

class ObjManagersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pool) pool->Free();
    if (partner) partner->Free();
  }
  ObjManagerClass* Make(int limit, int grow, bool actioner = true) {
    partner = new Partner;
    pool = new ObjManagerClass(limit, grow, "test pool", partner, partner, actioner ? partner : nullptr);
    return pool;
  }
  // Every slot's position matches the index array, and active ones are at the front.
  void ExpectConsistent() {
    for (int32_t p = 0; p < pool->GetLimit(); ++p) EXPECT_EQ(pool->SlotAt(p)->Position(), p);
  }

  RecordingSink sink;
  Partner* partner = nullptr;
  ObjManagerClass* pool = nullptr;
};

TEST_F(ObjManagersTest, GrowsWhenTheLastFreeSlotIsHandedOut) {
  Make(3, 2);
  EXPECT_EQ(partner->inits.size(), 3u);
  ManagedObjectClass* a = pool->GetNewObject();
  ManagedObjectClass* b = pool->GetNewObject();
  EXPECT_EQ(pool->GetLimit(), 3);
  ManagedObjectClass* c = pool->GetNewObject();
  // The third request took the last free slot: the pool grew before anyone found it empty.
  EXPECT_EQ(pool->GetLimit(), 5);
  EXPECT_EQ(pool->GetCount(), 3);
  EXPECT_EQ(partner->inits.size(), 5u);
  EXPECT_EQ(partner->log, (std::vector<std::string>{"+0", "+1", "+2"}));
  // Old slots stayed where they were; the new ones are initialised and free.
  EXPECT_EQ(pool->Slot(0), a);
  EXPECT_EQ(pool->Slot(1), b);
  EXPECT_EQ(pool->Slot(2), c);
  EXPECT_EQ(pool->Slot(4)->GetObject(), pool->Slot(4));
  ExpectConsistent();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ObjManagersTest, GivingBackKeepsActiveSlotsPackedAndAWalkGoesOn) {
  Make(4, 4);
  ManagedObjectClass* s[3];
  for (auto& slot : s) slot = pool->GetNewObject();

  // Walk, giving back the first slot seen: the last active slot moves into position 0,
  // which the walk has passed, so this walk does not see it.
  ObjManagerIteratorClass it;
  pool->GetIterator(it);
  std::vector<ManagedObjectClass*> seen;
  ManagedObjectClass* slot = nullptr;
  while (pool->Next(it, slot)) {
    seen.push_back(slot);
    if (slot == s[0]) slot->Release();
  }
  EXPECT_EQ(seen, (std::vector<ManagedObjectClass*>{s[0], s[1]}));
  EXPECT_FALSE(it.active);
  EXPECT_FALSE(pool->Next(it, slot));  // a finished iterator stays finished

  EXPECT_EQ(pool->GetCount(), 2);
  EXPECT_EQ(s[2]->Position(), 0);
  EXPECT_EQ(s[0]->Position(), 2);  // the first free slot: handed out next
  ExpectConsistent();
  EXPECT_EQ(partner->log.back(), "-0");
  EXPECT_EQ(pool->GetNewObject(), s[0]);

  // A fresh walk sees every active slot once.
  pool->GetIterator(it);
  seen.clear();
  while (pool->Next(it, slot)) seen.push_back(slot);
  EXPECT_EQ(seen, (std::vector<ManagedObjectClass*>{s[2], s[1], s[0]}));
}

TEST_F(ObjManagersTest, GivingBackASlotThatIsNotHandedOutIsReported) {
  Make(3, 1);
  ManagedObjectClass* a = pool->GetNewObject();
  a->Release();
  a->Release();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("ObjManagerClass.FreeObject"), std::string::npos);
  EXPECT_EQ(pool->GetCount(), 0);
  ExpectConsistent();
}

TEST_F(ObjManagersTest, APoolThatCannotGrowReportsARequestItCannotServe) {
  Make(2, 0);
  EXPECT_NE(pool->GetNewObject(), nullptr);
  EXPECT_NE(pool->GetNewObject(), nullptr);
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_EQ(pool->GetNewObject(), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "ObjManagerClass.GetNewObject: all 2 slots are in use and the pool does not grow: test pool");
  EXPECT_EQ(sink.events.back(), "shutdown");
  EXPECT_EQ(pool->GetLimit(), 2);
  EXPECT_EQ(pool->GetCount(), 2);
}

TEST_F(ObjManagersTest, SlotDataIsSetOnceUntilDeleted) {
  Make(1, 1);
  ManagedObjectClass* slot = pool->Slot(0);
  // Already holds the initiator's object: a second store is refused.
  slot->SetObject(nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "ManagedObjectClass.SetData: pData<>nil, test pool");
  EXPECT_EQ(slot->GetObject(), slot);

  slot->DeleteStructData();
  EXPECT_EQ(slot->GetData(), nullptr);
  EXPECT_EQ(slot->DataSize(), 0u);
  const int values[3] = {7, 8, 9};
  slot->SetData(values, sizeof values);
  EXPECT_EQ(static_cast<int*>(slot->GetData())[2], 9);
  EXPECT_EQ(sink.boxes.size(), 1u);

  slot->DeleteStructData();
  slot->DeleteStructData();
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[1].text, "ManagedObjectClass.DeleteStructData: pData = nil, test pool");
}

TEST_F(ObjManagersTest, OnePartnerInEveryPartIsLinkedOnceAndDeinitialisesEverySlot) {
  Make(3, 1);
  EXPECT_EQ(pool->Subscribers().size(), 1u);
  EXPECT_EQ(partner->Subscribers().size(), 1u);
  std::vector<ManagedObjectClass*> slots{pool->Slot(0), pool->Slot(1), pool->Slot(2)};
  pool->Free();
  pool = nullptr;
  EXPECT_EQ(partner->deinits, slots);
  // The pool's end reached the partner, which no longer lists it.
  const auto& subs = partner->Subscribers();
  EXPECT_EQ(std::count(subs.begin(), subs.end(), nullptr), std::ptrdiff_t(subs.size()));
}

TEST_F(ObjManagersTest, PartnersThatEndEarlyAreDroppedButTheInitiatorMustOutliveThePool) {
  partner = new Partner;
  Partner* deinit = new Partner;
  Partner* actioner = new Partner;
  pool = new ObjManagerClass(2, 1, "test pool", partner, deinit, actioner);
  deinit->Free();
  actioner->Free();
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_NE(pool->GetNewObject(), nullptr);  // no actioner any more: nothing to call
  pool->Free();  // slots freed without deinitialising through the ended partner
  pool = nullptr;

  // The initiator ending first is an error naming the pool.
  Partner* init = new Partner;
  pool = new ObjManagerClass(1, 1, "early", init);
  init->Free();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "ObjManagerClass.Message: EM_SENDER_IS_NO_LONGER_EXISTS: _Sender.GetSelf = fInitiator.GetSelf: early");
}

// A pool owner that is its own initiator, deinitiator and actioner.
class ParticlePool : public AbstractObjManagerClass {
 public:
  void InitObject(ManagedObjectClass* slot) override {
    int zero[4] = {};
    slot->SetData(zero, sizeof zero);
    ++inits;
  }
  void DeInitObject(ManagedObjectClass*) override { ++(*deinits); }
  void ActivateObject(ManagedObjectClass*) override { ++active; }
  void DeactivateObject(ManagedObjectClass*) override { --active; }
  int inits = 0, active = 0;
  int* deinits = nullptr;

 protected:
  ~ParticlePool() override = default;
};

TEST(AbstractObjManagersTest, TheOwnerFillsWatchesAndEmptiesItsOwnSlots) {
  RecordingSink sink;
  auto* owner = new ParticlePool;
  int deinits = 0;
  owner->deinits = &deinits;
  owner->Create(2, 3, "particles");
  EXPECT_EQ(owner->inits, 2);
  ManagedObjectClass* a = owner->GetNewObject();
  owner->GetNewObject();
  EXPECT_EQ(owner->Manager()->GetLimit(), 5);
  EXPECT_EQ(owner->active, 2);
  a->Release();
  EXPECT_EQ(owner->active, 1);
  owner->Free();
  EXPECT_EQ(deinits, 5);
  EXPECT_TRUE(sink.boxes.empty());
}

class RingObject : public TEngineObject {
 public:
  explicit RingObject(std::vector<int>* freed, int id, bool faulty = false) : freed_(freed), id_(id), faulty_(faulty) {}
  void Free() override {
    if (faulty_) throw std::runtime_error("fault");
    freed_->push_back(id_);
    TEngineObject::Free();
  }
  int id() const { return id_; }

 private:
  std::vector<int>* freed_;
  int id_;
  bool faulty_;
};

TEST(SwapManagerTest, HandsOutTheRingInTurnAndFreesEveryObjectEvenPastAFault) {
  RecordingSink sink;
  std::vector<int> freed;
  SwapManagerClass ring("quads");
  TEngineObject* obj = nullptr;
  ring.GetNextObj(obj);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "SwapManagerClass.GetNextObj: list.Count=0: quads");

  std::vector<RingObject*> objs;
  for (int i = 0; i < 4; ++i) objs.push_back(new RingObject(&freed, i, i == 1));
  for (auto* o : objs) ring.Add(o);
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) {
    ring.GetNextObj(obj);
    order.push_back(static_cast<RingObject*>(obj)->id());
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 0, 1}));

  sink.boxes.clear();
  sink.events.clear();
  ring.FreeObjects();
  EXPECT_EQ(freed, (std::vector<int>{0, 2, 3}));
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, "SwapManagerClass.FreeObjects: TEngineObject( obj ).Free");
  EXPECT_EQ(sink.boxes[1].text, "SwapManagerClass.FreeObjects: obj.ClassName: RingObject");
  // "m" alone: a message, no shutdown.
  for (const auto& e : sink.events) EXPECT_NE(e, "shutdown");
  // The faulty object never ended; end it for the test's sake.
  objs[1]->TEngineObject::Free();
}

TEST(ROManagerTest, FindsTheFirstEntryOfANameIgnoringCase) {
  ROManagerClass registry;
  auto* first = reinterpret_cast<TRenderObject*>(uintptr_t(0x1000));
  auto* second = reinterpret_cast<TRenderObject*>(uintptr_t(0x2000));
  registry.Add("Hull", first);
  registry.Add("HULL", second);
  TRenderObject* found = nullptr;
  EXPECT_TRUE(registry.Find("hull", found));
  EXPECT_EQ(found, first);
  EXPECT_FALSE(registry.Find("wing", found));
  EXPECT_EQ(found, nullptr);
}

bool g_paused = false;

TEST(RenderPauseTest, AnswersTheDesktopsPauseAndFalseWithoutOne) {
  auto* none = new RenderPauseClass;
  EXPECT_FALSE(none->IsPaused());
  none->Free();
  auto* pause = new RenderPauseClass([] { return g_paused; });
  IRenderPause* intf = nullptr;
  ASSERT_EQ(pause->QueryInterface(IID_IRenderPause, reinterpret_cast<void**>(&intf)), S_OK);
  g_paused = true;
  EXPECT_TRUE(intf->IsPaused());
  pause->Free();
}

}  // namespace
