/*
 * Checks the numbers by which scripts name objects. An object gets its id when first asked for it,
 * and the id leads back to the object until its destruction, and to null from then on. Lookups
 * also check the requested type; ResolveId accepts text or a number and reports a failure along
 * with the caller's context.
 */
#include "core/ObjectIds.h"

#include <gtest/gtest.h>

#include <set>

#include "core/EngineObject.h"
#include "support/RecordingSink.h"

namespace {

class Ship : public TEngineObject {};
class Planet : public TEngineObject {};
// An object that scripts name but that is not an engine object.
class Template : public TIdentified {};

TEST(ObjectIds, IdResolvesWhileTheObjectLivesAndNotAfterFree) {
  RecordingSink sink;
  auto* ship = new Ship;
  // Taken while the object lives, since it cannot be asked after Free.
  const std::string id = ObjIdText(ship);
  EXPECT_EQ(ResolveId<Ship>(id, "engine_PhCommand"), ship);
  EXPECT_EQ(ResolveId<TEngineObject>(id, "engine_PhCommand"), ship);
  EXPECT_EQ(ResolveId<Ship>(ship->ObjectId(), "engine_PhCommand"), ship);
  EXPECT_TRUE(sink.boxes.empty());

  ship->Free();
  EXPECT_EQ(ResolveId<Ship>(id, "engine_PhCommand"), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "engine_PhCommand: identifier \"" + id + "\" names no live Ship");
  EXPECT_EQ(sink.events.back(), "shutdown");
}

TEST(ObjectIds, ReleasedObjectResolvesUntilTheQueueFreesIt) {
  RecordingSink sink;
  auto* ship = new Ship;
  uint32_t id = ship->ObjectId();
  ship->Release();
  // Release only queues the object, so its id still works until Process frees it.
  EXPECT_EQ(FindById<Ship>(id), ship);
  EODestroyManager().Process();
  EXPECT_EQ(FindById<Ship>(id), nullptr);
}

TEST(ObjectIds, AnIdOfAnotherKindIsReported) {
  RecordingSink sink;
  auto* planet = new Planet;
  // The id is live but belongs to a Planet, so the lookup gives null instead of a wrongly typed
  // pointer.
  EXPECT_EQ(ResolveId<Ship>(ObjIdText(planet), "TEnv.AddShip"), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("TEnv.AddShip: identifier \"" + ObjIdText(planet) + "\""), std::string::npos);
  planet->Free();
}

TEST(ObjectIds, UnknownAndMalformedIdsAreReportedWithTheirText) {
  // Values too large for 32 bits must be refused, not cut down: 4294967296 would become 0, and the
  // nine-digit hex value would become another valid number. Each text gets a fresh sink, so one
  // box is expected every time.
  for (const char* text : {"0", "4294967295", "", "12a", "-1", "4294967296", "$123456789"}) {
    RecordingSink sink;
    EXPECT_EQ(ResolveId<TEngineObject>(text, "ctx"), nullptr) << text;
    ASSERT_EQ(sink.boxes.size(), 1u) << text;
    EXPECT_EQ(sink.boxes[0].text, std::string("ctx: identifier \"") + text + "\" names no live TEngineObject");
  }
}

TEST(ObjectIds, IdsAreNeverReusedAndStartAboveZero) {
  std::set<uint32_t> seen;
  uint32_t previous = 0;
  for (int i = 0; i < 50; ++i) {
    auto* ship = new Ship;
    uint32_t id = ship->ObjectId();
    // Starting from 0, this demands ids of at least 1 that keep rising, so a reused address cannot
    // bring an old id back.
    EXPECT_GT(id, previous);
    EXPECT_EQ(ship->ObjectId(), id);  // stable once given
    EXPECT_TRUE(seen.insert(id).second);
    previous = id;
    // Freed at once: the next object may well get the same address.
    ship->Free();
  }
}

TEST(ObjectIds, HexAndDecimalFormsNameTheSameObject) {
  RecordingSink sink;
  auto* ship = new Ship;
  const uint32_t id = ship->ObjectId();
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", id);
  EXPECT_EQ(ObjToHex(ship), hex);
  EXPECT_EQ(ObjIdText(ship), std::to_string(id));
  // The "$" marks hex. Without it, id 16, written 00000010, would be read as decimal 10.
  EXPECT_EQ(ResolveId<Ship>("$" + ObjToHex(ship), "ctx"), ship);
  EXPECT_EQ(ObjToHex(nullptr), "00000000");
  EXPECT_TRUE(sink.boxes.empty());
  ship->Free();
}

TEST(ObjectIds, TableHoldsOnlyObjectsThatWereNamedAndLeaveItWhenDestroyed) {
  const size_t before = ObjectIds::LiveCount();
  auto* unnamed = new Ship;
  EXPECT_FALSE(unnamed->HasObjectId());
  EXPECT_EQ(ObjectIds::LiveCount(), before);
  {
    Template t;
    // A copy is a separate object and must get its own id. Leaving the block destroys both, taking
    // the count from before + 2 back to before.
    Template copy = t;
    EXPECT_NE(t.ObjectId(), copy.ObjectId());
    EXPECT_EQ(FindById<Template>(t.ObjectId()), &t);
    EXPECT_EQ(FindById<Ship>(t.ObjectId()), nullptr);
    EXPECT_EQ(ObjectIds::LiveCount(), before + 2);
  }
  EXPECT_EQ(ObjectIds::LiveCount(), before);
  unnamed->Free();
}

}  // namespace
