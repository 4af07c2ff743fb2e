// The script globals of the ship model cache: which calls are refused, with what text.
#include <gtest/gtest.h>

#include <string>

#include "lua/LuaFixture.h"
#include "scene/BRUCacheMan.h"

namespace {

class ModelCacheGlobalsTest : public LuaTest {
 protected:
  RecordingSink sink_;
};

TEST_F(ModelCacheGlobalsTest, OnlyShipsAreCachedAndAMissingClassIsNamed) {
  ASSERT_EQ(BRUCacheMan, nullptr) << "no render engine in this test";
  struct Case {
    const char* call;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"engine_AddMeshToCache('demo_ship')", "engine_AddMeshToCache(): demo_ship, object class is missing"},
      {"engine_AddMeshToCache()", "engine_AddMeshToCache(): , object class is missing"},
      {"engine_AddMeshToCache('demo_ship', 'WingClass')", "engine_AddMeshToCache(): demo_ship, unknown class name: WingClass"},
      {"engine_AddMeshToCache('demo_ship', 'shipclass')", "engine_AddMeshToCache(): demo_ship, unknown class name: shipclass"},
      {"engine_AddMeshToCache('demo_ship', nil)", "engine_AddMeshToCache(): demo_ship, unknown class name: "},
      // Without a render engine there is no cache to warm: accepted, nothing done.
      {"engine_AddMeshToCache('demo_ship', 'ShipClass')", ""},
      {"engine_clearCache()", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    sink_.boxes.clear();
    LuaMachine->RunCommand(c.call);
    if (*c.message) {
      ASSERT_EQ(sink_.boxes.size(), 1u);
      EXPECT_EQ(sink_.boxes[0].text, c.message);
    } else {
      EXPECT_TRUE(sink_.boxes.empty());
    }
  }
}

}  // namespace
