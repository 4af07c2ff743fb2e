// Updaters tick their clients in fixed 20 ms steps, carrying the rest of the time, and
// survive clients that leave or end while they are being ticked; components end with
// their carriers.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/RE_Updaters.h"
#include "support/RecordingSink.h"

namespace {

// Writes each call it gets into a log shared by the whole test as "name:ms" or "name:after", so a
// test can compare the exact order of ticks across clients. The hook runs after the tick is logged
// and before _AfterTick, which lets a test change the updater's list in the middle of a walk. The
// destructor is protected, so a client is ended through Free.
class Client : public TEngineObject, public IUpdatableInterface {
 public:
  explicit Client(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void _Tick(float ms) override {
    // The time is cut to whole milliseconds, not rounded: a tick of 16.7 is logged as "a:16".
    log_->push_back(name_ + ":" + std::to_string(int(ms)));
    if (onTick) onTick();
  }
  void _AfterTick() override { log_->push_back(name_ + ":after"); }
  TEngineObject* _GetSelf() override { return this; }
  std::function<void()> onTick;

 protected:
  ~Client() override = default;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class FaultyClient : public Client {
 public:
  using Client::Client;
  // Throws before anything is logged, so a faulty tick leaves no entry in the log.
  void _Tick(float) override { throw std::runtime_error("fault"); }
};

class UpdatersTest : public ::testing::Test {
 protected:
  void SetUp() override { updater = new UpdaterClass; }
  // Each client is taken off the list before it is freed, and the updater goes last, because its
  // Free reports an error while clients are still listed. A test that frees a client itself must
  // call Forget first, or the client would be freed here a second time.
  void TearDown() override {
    for (Client* c : live) {
      updater->RemoveClient(c);
      c->Free();
    }
    updater->Free();
    EODestroyManager().Process();
  }
  Client* Add(const std::string& name) {
    Client* c = new Client(&log, name);
    updater->AddClient(c);
    live.push_back(c);
    return c;
  }
  // Changes only the fixture's own list of clients to free; the updater's list is left as it is.
  void Forget(Client* c) { std::erase(live, c); }
  // Counts the log lines without ":after". With several clients that is the sum over all of them,
  // so it equals the number of steps only while one client is listed.
  int Ticks() {
    int n = 0;
    for (const auto& l : log)
      if (l.find(":after") == std::string::npos) ++n;
    return n;
  }

  RecordingSink sink;
  UpdaterClass* updater = nullptr;
  std::vector<std::string> log;
  std::vector<Client*> live;
};

TEST_F(UpdatersTest, TicksInFixedStepsAndCarriesTheRest) {
  Add("a");
  struct Case {
    float dt;
    int steps;
    int remainder;
  };
  // Halves round to the even neighbour: 12.5 counts 12, 13.5 counts 14.
  const Case cases[] = {{45.0f, 2, 5}, {15.0f, 1, 0}, {12.5f, 0, 12}, {7.5f, 1, 0},
                        {13.5f, 0, 14}, {6.0f, 1, 0}, {0.4f, 0, 0}};
  // The cases share one updater and depend on their order, since each starts with the rest of the
  // one before. 45 gives two steps and leaves 5; 5 + 15 makes one full step; 12.5 counts 12, and
  // 7.5 counts 8, which completes the next 20; 14 + 6 completes another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    log.clear();
    int32_t steps = -1;
    EXPECT_EQ(updater->Update(c.dt, &steps), 1);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(updater->Remainder(), c.remainder);
    EXPECT_EQ(Ticks(), c.steps);
  }
  log.clear();
  updater->Update(40.0f, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:20", "a:after", "a:20", "a:after"}));
  log.clear();
  int32_t steps = 0;
  // Unlike Update, this passes the whole given time on as a single step, without cutting it into
  // 20 ms pieces.
  EXPECT_EQ(updater->UpdateOnce(16.7f, &steps), 1);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:16", "a:after"}));
}

TEST_F(UpdatersTest, ClientsLeavingDuringATickAreSkippedAndPackedAfterTheWalk) {
  Client* a = Add("a");
  Client* b = Add("b");
  Client* c = Add("c");
  // a takes itself out (a clip that ends), then b takes c out.
  a->onTick = [&] { updater->RemoveClient(a); };
  b->onTick = [&] { updater->RemoveClient(c); };
  int32_t steps = 0;
  EXPECT_EQ(updater->Update(40.0f, &steps), 3);  // counted before packing
  // c never appears because b removes it before the walk reaches it, and a has no ":after" because
  // it was already out when that call was due.
  EXPECT_EQ(log, (std::vector<std::string>{"a:20", "b:20", "b:after", "b:20", "b:after"}));
  EXPECT_EQ(updater->EntryCount(), 1u);
  EXPECT_FALSE(updater->HasClient(a));
  EXPECT_FALSE(updater->HasClient(c));
  EXPECT_TRUE(updater->HasClient(b));
  // Unlinked both ways: ending a and c later is no news to the updater.
  Forget(a);
  Forget(c);
  a->Free();
  c->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UpdatersTest, ClientsAddedDuringATickWaitForTheNextWalk) {
  Client* a = Add("a");
  Client* late = nullptr;
  a->onTick = [&] {
    if (!late) late = Add("late");
  };
  updater->Update(20.0f, nullptr);
  // The late client gets no tick in the walk that added it, yet it already gets the _AfterTick
  // that closes this step.
  EXPECT_EQ(log, (std::vector<std::string>{"a:20", "a:after", "late:after"}));
}

TEST_F(UpdatersTest, AClientThatEndsDuringATickIsNotTickedAgain) {
  Client* a = Add("a");
  Add("b");
  a->onTick = [&] {
    Forget(a);
    a->Free();
  };
  int32_t steps = 0;
  // The count still includes a, whose entry was there when the update began.
  EXPECT_EQ(updater->Update(40.0f, &steps), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:20", "b:20", "b:after", "b:20", "b:after"}));
  EXPECT_EQ(updater->EntryCount(), 1u);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(UpdatersTest, FreeAfterAClientEndedIsNoError) {
  Client* a = Add("a");
  Forget(a);
  a->Free();
  // The ended client's entry is only marked as gone; the list is packed later. Free must not take
  // such an entry for a client still listed.
  EXPECT_TRUE(updater->NeedsPack());
  updater->Free();
  updater = new UpdaterClass;
  EXPECT_TRUE(sink.boxes.empty());

  // A client still listed is the error.
  Client* b = new Client(&log, "b");
  updater->AddClient(b);
  updater->Free();
  updater = new UpdaterClass;
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "UpdaterClass.Free: clientList.Count");
  b->Free();
}

TEST_F(UpdatersTest, AFaultInATickStopsTheProgramNamingTheClient) {
  auto* bad = new FaultyClient(&log, "bad");
  updater->AddClient(bad);
  updater->Update(20.0f, nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "UpdaterClass.Tick: AV: classname: FaultyClient");
  EXPECT_EQ(sink.events.back(), "shutdown");
  // This client was not made through Add, so the test itself has to unlist and free it before
  // TearDown frees the updater.
  updater->RemoveClient(bad);
  bad->Free();
}

TEST_F(UpdatersTest, AnEndMessageFromAnUnlistedObjectIsAnError) {
  auto* stranger = new TEngineObject;
  updater->Message(stranger, EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  // (The inherited handler then reports the unknown subscriber too.)
  ASSERT_GE(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "clientList.IndexOf(_Sender as IEngineObject)=-1");
  stranger->Free();
}

class Shield : public ClamClass {
 public:
  using ClamClass::ClamClass;
  void CarrierLost() override { ++lost; }
  int lost = 0;
};

TEST(ClamTest, ReleasesItselfWhenItsCarrierEndsAndOnlyThen) {
  RecordingSink sink;
  auto* carrier = new TEngineObject;
  auto* other = new TEngineObject;
  auto* shield = new Shield(carrier);
  // The component is linked to a second object as well, so it also hears when that one ends and
  // has to tell it from its carrier.
  shield->Link(other);
  other->Free();  // some other linked object: the component stays
  EXPECT_FALSE(shield->IsReleased());
  EXPECT_EQ(shield->lost, 0);
  carrier->Free();
  EXPECT_EQ(shield->lost, 1);
  EXPECT_EQ(shield->Carrier(), nullptr);
  EXPECT_TRUE(shield->IsReleased());
  EXPECT_EQ(EODestroyManager().Process(), 1);
  EXPECT_TRUE(sink.boxes.empty());

  // Creating one without a carrier only reports the error; the object exists all the same and has
  // to be freed.
  auto* refused = new Shield();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "ClamClass.Create: use Init(_carrier) instead");
  refused->Free();
}

}  // namespace
