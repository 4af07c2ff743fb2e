#include <gtest/gtest.h>

#include "setup/SetupDisplays.h"

// The real display list on the headless video driver: the form gets 32-bit modes and a
// description it can store.
TEST(SetupSdlDisplays, ListsTheHeadlessDisplay) {
  setup::TSdlDisplays displays;
  ASSERT_TRUE(displays.Available());
  ASSERT_GE(displays.AdapterCount(), 1);
  EXPECT_FALSE(displays.AdapterDescription(0).empty());
  auto modes = displays.Modes(0);
  ASSERT_FALSE(modes.empty());
  for (const auto& m : modes) {
    EXPECT_GT(m.Width, 0);
    EXPECT_EQ(m.Format, 22);
  }
}
