/*
 * Drives game events through whole frames and checks which handlers fire, in what order, and what
 * reaches Lua. A test builds events under an owner object, gives them a C++ handler or Lua code,
 * and then either runs a frame or calls the event directly. Handlers get their context through an
 * untyped pointer and write to a log or counter, while Lua code leaves its results in globals that
 * are read back. Creation, load and tick events depend on being active when the frame reaches
 * them, so the order of activation, deletion and frame calls is what most of the tests vary.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include "GameFixture.h"
#include "core/EngineError.h"
#include "game/GameParams.h"
#include "platform/win/text.h"

namespace {

// A handler that appends its label to a shared log.
struct Recorder {
  // Points at the test's local vector, so handlers with different labels write into one sequence
  // and their relative order can be compared.
  std::vector<std::string>* log;
  std::string label;
  static void Handle(void* d, TEngineObject*, TEngineObject*) {
    auto* r = static_cast<Recorder*>(d);
    r->log->push_back(r->label);
  }
};

// Logs the moment a linked object announces its end. The log pointer starts null and is
// dereferenced on that notice, so it must be set before the observed object can go.
class Watcher : public TEngineObject {
 public:
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    if (code == EM_SENDER_IS_NO_LONGER_EXISTS) log->push_back("deleted");
    // The base class still gets every message, including the one just logged, so its own handling
    // of links is not bypassed.
    TEngineObject::Message(sender, code, param);
  }
  std::vector<std::string>* log = nullptr;
};

}  // namespace

TEST_F(GameTest, FrameListsFireInTheirOrder) {
  std::vector<std::string> log;
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  auto* events = new TGameEventList("events", ship);
  // The events hold only the addresses of these locals, so they must live until the last frame.
  // Only the tick recorder is still in use when the first frame runs, as the other two handlers
  // are replaced below.
  Recorder created{&log, "created"}, load{&log, "created2"}, tick{&log, "ticked"};
  // No Activate call follows, unlike for the load and tick events: a creation event is active from
  // construction.
  auto* onCreated = new TonCreated("onCreated", events);
  onCreated->SetEventMethod(Recorder::Handle, &created);
  auto* onLoad = new TonLoad("onLoad", events);
  onLoad->SetEventMethod(Recorder::Handle, &load);
  onLoad->Activate();
  auto* onTick = new TonTick("onTick", events);
  onTick->SetEventMethod(Recorder::Handle, &tick);
  onTick->Activate();
  // A link resolved at "linked" and an object freed at "deleted", both observed.
  auto* link = new TGameObjectLink("target", ship);
  // The name is stored before any object called "later" exists, so the link cannot resolve here
  // and has to wait for the frame.
  link->stringUpdate("later");
  auto* later = new TBaseGameObject("later", GameObjectsList);
  auto* doomed = new TBaseGameObject("doomed", GameObjectsList);
  auto* watcher = new Watcher;
  watcher->log = &log;
  watcher->Link(doomed);
  // Deletion is deferred: the watcher's notice comes last in the log, after the tick of the next
  // frame, and not at this call.
  doomed->Delete();
  struct LinkProbe {
    std::vector<std::string>* log;
    TGameObjectLinkParam* link;
    TBaseGameObject* expected;
  } probe{&log, link, later};
  // The creation call sees the link still unresolved; the load call sees it resolved.
  created.label = "created";
  // A second SetEventMethod replaces the first handler instead of adding to it, which is why the
  // log holds one creation entry. The lambda captures nothing so that it can convert to a plain
  // function pointer, and the probe travels as the data pointer.
  onCreated->SetEventMethod(
      [](void* d, TEngineObject*, TEngineObject*) {
        auto* p = static_cast<LinkProbe*>(d);
        p->log->push_back(p->link->getValue() ? "created(linked)" : "created");
      },
      &probe);
  onLoad->SetEventMethod(
      [](void* d, TEngineObject*, TEngineObject*) {
        auto* p = static_cast<LinkProbe*>(d);
        p->log->push_back(p->link->getValue() == p->expected ? "created2(linked)" : "created2");
      },
      &probe);

  Frame(16);
  EXPECT_EQ(log, (std::vector<std::string>{"created", "created2(linked)", "ticked", "deleted"}));
  log.clear();
  // The second frame shows that creation and load events fire once, while the tick repeats.
  Frame(16);
  EXPECT_EQ(log, (std::vector<std::string>{"ticked"}));
  log.clear();
  // With the second argument true even the active tick event stays silent.
  Frame(16, true);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(onCreated->IsActive());
  EXPECT_FALSE(onLoad->IsActive());
  watcher->Free();
}

TEST_F(GameTest, ACreationEventDeletedInItsFrameNeverFires) {
  std::vector<std::string> log;
  Recorder r{&log, "fired"};
  auto* owner = new TBaseGameObjectList("o", GameObjectsList);
  auto* ev = new TonCreated("onCreated", owner);
  ev->SetEventMethod(Recorder::Handle, &r);
  EXPECT_TRUE(ev->IsActive());
  // Deleting the owner takes its child event along before any frame has run. Two frames follow, so
  // a firing that was merely postponed would be caught too.
  owner->Delete();
  Frame(16);
  Frame(16);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, ActivationOrderFollowsTheWalk) {
  std::vector<std::string> log;
  auto* owner = new TBaseGameObjectList("o", GameObjectsList);
  struct Ctx {
    std::vector<std::string>* log;
    TGameEvent* self;
    TGameEvent* activate = nullptr;  // activated by this handler
    bool leave = false;              // this handler deactivates its own event
  };
  auto* a = new TonTick("a", owner);
  auto* b = new TonTick("b", owner);
  auto* c = new TonTick("c", owner);
  // Only a's handler activates another event, c, which is not activated anywhere else in the test.
  Ctx ca{&log, a, c}, cb{&log, b}, cc{&log, c};
  auto handler = [](void* d, TEngineObject*, TEngineObject*) {
    auto* x = static_cast<Ctx*>(d);
    x->log->push_back(x->self->Name());
    if (x->activate) x->activate->Activate();
    if (x->leave) x->self->Deactivate();
  };
  a->SetEventMethod(handler, &ca);
  b->SetEventMethod(handler, &cb);
  c->SetEventMethod(handler, &cc);
  a->Activate();
  a->Activate();  // twice: nothing more
  b->Activate();
  // Activated during the walk: fires in the same frame, after those already active.
  Frame(16);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  // Deactivated by its own handler: the next one still fires in this walk.
  cb.leave = true;
  log.clear();
  Frame(16);
  // b is still in the log because it leaves only after its own entry is written. a's handler
  // activates c again here, and c still appears once.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  log.clear();
  Frame(16);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  b->Deactivate();  // inactive: nothing
  // A hole re-used before the walk reaches it keeps its old place in the order.
  const int aIndex = a->ManagerIndex();
  a->Deactivate();
  b->Activate();
  // a's freed place goes to b, so b comes before c although c has been active for longer.
  // Appending b at the end would give "c", "b" instead.
  EXPECT_EQ(b->ManagerIndex(), aIndex);
  cb.leave = false;
  log.clear();
  Frame(16);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, PlainEventsCannotBeActivated) {
  auto* owner = new TBaseGameObjectList("o", GameObjectsList);
  for (TGameEvent* ev : {static_cast<TGameEvent*>(new TGameEvent("e", owner)),
                         static_cast<TGameEvent*>(new TonDestroyed("d", owner))}) {
    // Cleared on each pass so that the count of one belongs to this event alone.
    sink_.boxes.clear();
    ev->Activate();
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(sink_.boxes[0].text,
              W1251("TGameEvent.Activate error: попытка активизации обьекта ") + ev->GetFullName() + " ");
  }
}

TEST_F(GameTest, EventCodeRunsAsWrittenWithItsObjectsAndHook) {
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  auto* events = new TGameEventList("events", ship);
  auto* ev = new TGameEvent("onHit", events);
  auto* other = new TBaseGameObject("other", GameObjectsList);
  ev->SetEventMethod([](void*, TEngineObject*, TEngineObject*) {}, nullptr);
  LuaMachine->RunCommand("t={} k={'key'} hooks={} "
                         "function setHook(n, c) table.insert(hooks, n .. '|' .. c) end "
                         "function emptyHook() table.insert(hooks, 'end') end");
  // The nested index puts "]]" into the code, which would close a Lua long-bracket string early if
  // the text were wrapped in one. The last assignment records how many hook calls came before the
  // code.
  ev->SetCode("t[k[1]]=1 seen1=tmp[1] seen2=tmp[2] hookedAt=table.getn(hooks)");
  ev->SetEventData(other);
  ev->Event();
  EXPECT_EQ(Lua("t.key"), "1");
  // tmp[1] is the ship, not the event list that directly holds the event; tmp[2] is the object
  // given to SetEventData.
  EXPECT_EQ(Lua("seen1"), ObjIdText(ship));
  EXPECT_EQ(Lua("seen2"), ObjIdText(other));
  // One entry at that time means that setHook had run and emptyHook had not, so the two calls
  // enclose the event's code.
  EXPECT_EQ(Lua("hookedAt"), "1");
  EXPECT_EQ(Lua("hooks[1]"), "->onHit->events->ship->obj->_G|" + ev->Code());
  EXPECT_EQ(Lua("hooks[2]"), "end");
  EXPECT_TRUE(ev->IsFired());

  // A name that would close the hook's string runs nothing of its own.
  auto* evil = new TGameEvent("\")evil_ran=true--", events);
  evil->SetEventMethod([](void*, TEngineObject*, TEngineObject*) {}, nullptr);
  evil->SetCode("x=1");
  evil->Event();
  EXPECT_EQ(Lua("tostring(evil_ran)"), "nil");
  // The event's own code still runs, so the odd name neither injects code nor breaks the call.
  EXPECT_EQ(Lua("x"), "1");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, ExecuteSetsTheObjectsFromIdentifiers) {
  auto* ev = new TGameEvent("e", GameObjectsList);
  ev->SetEventMethod([](void*, TEngineObject*, TEngineObject*) {}, nullptr);
  ev->SetCode("got1, got2 = tmp[1], tmp[2]");
  auto* a = new TBaseGameObject("a", GameObjectsList);
  auto* b = new TBaseGameObject("b", GameObjectsList);
  lua_State* L = LuaMachine->State();
  // Execute takes its arguments from the Lua stack: a path, then the two objects. One identifier
  // is passed as text and the other as a number, and both must be resolved.
  lua_pushstring(L, "path");
  lua_pushstring(L, ObjIdText(a).c_str());
  lua_pushnumber(L, double(b->ObjectId()));
  EXPECT_EQ(ev->Execute(L), 0);
  // Empties the stack so that the Lua reads below do not start on top of leftover arguments.
  lua_settop(L, 0);
  EXPECT_EQ(ev->GetEventObj(), a);
  EXPECT_EQ(ev->GetEventData(), b);
  EXPECT_EQ(Lua("got1"), ObjIdText(a));
  EXPECT_EQ(Lua("got2"), ObjIdText(b));
}

TEST_F(GameTest, AHandlerFaultDumpsTheOwnerAndStops) {
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  (new TGameObjectStringParam("title", ship))->setValue("dumped");
  auto* events = new TGameEventList("events", ship);
  auto* ev = new TonTick("onTick", events);
  // The C++ handler runs before the event's Lua code, so a throw here must also keep that code
  // from running.
  ev->SetEventMethod([](void*, TEngineObject*, TEngineObject*) { throw EngineFault("boom"); }, nullptr);
  ev->SetCode("never_ran=true");
  ev->Activate();
  Frame(16);
  const std::string dump = dir_.Read("last_AV_object.lua");
  // The dump covers the ship, found above the event list, with its parameter values and its full
  // name.
  EXPECT_NE(dump.find("\"dumped\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"obj.ship\""), std::string::npos);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "Exception in the event object ->onTick->events->ship->obj->_G ");
  EXPECT_EQ(sink_.events.back(), "shutdown");
  EXPECT_TRUE(LogMentions("TGameEvent.Event: AV: onTick"));
  EXPECT_EQ(Lua("tostring(never_ran)"), "nil");
}

TEST_F(GameTest, TwentyThousandActiveEventsRunWithoutAStop) {
  // Taken before any event is added, so the size check at the end does not depend on how many
  // entries the list starts with.
  constexpr int kEvents = 20000;
  // The list's own events (the detectors' pass) stay.
  const size_t own = TickedObjects->Order().Size();
  int fired = 0;
  auto count = [](void* d, TEngineObject*, TEngineObject*) { ++*static_cast<int*>(d); };
  std::vector<TonTick*> ticks;
  // 20000 / 100 gives 200 owners with 100 events each, so event names need to differ only within
  // one owner.
  for (int o = 0; o < kEvents / 100; ++o) {
    auto* owner = new TBaseGameObjectList("o" + std::to_string(o), GameObjectsList);
    for (int i = 0; i < 100; ++i) {
      auto* ev = new TonTick("t" + std::to_string(i), owner);
      ev->SetEventMethod(count, &fired);
      ev->Activate();
      ticks.push_back(ev);
    }
  }
  Frame(16);
  EXPECT_EQ(fired, kEvents);
  EXPECT_TRUE(sink_.boxes.empty());
  // Passing 10000 active events leaves a line in the log but raises no message box and drops no
  // event.
  EXPECT_TRUE(LogMentions("more than 10000 active events in ->ticked->_G"));

  // Half leave; the rest keep their order and fire once each.
  for (size_t i = 0; i < ticks.size(); i += 2) ticks[i]->Deactivate();
  fired = 0;
  Frame(16);
  EXPECT_EQ(fired, kEvents / 2);
  // The size falls from own + 20000 to own + 10000, so the places of the deactivated events are
  // gone from the list after the frame, not just skipped.
  EXPECT_EQ(TickedObjects->Order().Size(), own + size_t(kEvents / 2));
}
