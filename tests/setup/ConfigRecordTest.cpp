#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "SetupTestSupport.h"
#include "setup/TSetupConfig.h"

// The game reads config.bin by copying it over the record: every field must sit where the
// file has always kept it.
TEST(SetupConfigRecord, EveryFieldAtItsOffset) {
  struct Field {
    const char* name;
    size_t offset, size, expectOffset, expectSize;
  };
#define F(f, off, sz) Field{#f, offsetof(TSetupConfig, f), sizeof(TSetupConfig::f), off, sz}
  const Field fields[] = {
      F(Marker, 0, 4),           F(FullScreen, 4, 1),         F(Reserved1, 5, 1),           F(SoundEnabled, 6, 1),
      F(DeviceType, 7, 4),       F(Width, 11, 4),             F(Height, 15, 4),             F(RefreshRate, 19, 4),
      F(BackBufferFormat, 23, 4), F(ModeIndex, 27, 4),        F(DepthStencilFormat, 31, 4), F(AdapterDescription, 35, 513),
      F(TextureDivider, 548, 4), F(ShowNozzles, 552, 1),      F(ShowLowPoly, 553, 1),       F(ShowBSpheres, 554, 1),
      F(Reserved2, 555, 1),      F(EnableLog, 556, 1),        F(EnableMemLog, 557, 1),      F(MultiSampleType, 558, 4),
      F(AdapterOrdinal, 562, 4),
  };
#undef F
  size_t next = 0;
  for (const Field& f : fields) {
    EXPECT_EQ(f.offset, f.expectOffset) << f.name;
    EXPECT_EQ(f.size, f.expectSize) << f.name;
    EXPECT_EQ(f.offset, next) << f.name << " leaves a gap";
    next = f.offset + f.size;
  }
  EXPECT_EQ(next, 566u);
  EXPECT_EQ(sizeof(TSetupConfig), 566u);
}

// What lands in the file: exact size, the marker first, little-endian fields at their offsets,
// the fixed values, and the reserved bytes of an existing file kept.
TEST(SetupConfigRecord, SavedFileBytes) {
  FormFixture fx;
  TSetupConfig old{};
  old.Marker = 1;
  old.Reserved1 = 0x5A;
  old.Reserved2 = 0xA5;
  old.TextureDivider = 4;
  old.ModeIndex = 4;  // 1280 x 1024 @ 60 on Card A
  old.Width = 1280;
  old.Height = 1024;
  std::strcpy(old.AdapterDescription, "Card A");
  fx.WriteConfig(old);

  setup::TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  form.CheckBox2.Checked = false;
  form.CheckBox7.Checked = true;
  ASSERT_EQ(form.Sav_Ext_BtnClick(), setup::TFormResult::Close);

  std::string bytes = fx.dir.Read("config.bin");
  ASSERT_EQ(bytes.size(), 566u);
  auto i32 = [&](size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  };
  EXPECT_EQ(i32(0), 1);
  EXPECT_EQ(bytes[4], 0);        // windowed
  EXPECT_EQ(uint8_t(bytes[5]), 0x5A);
  EXPECT_EQ(i32(7), 1);
  EXPECT_EQ(i32(11), 1280);
  EXPECT_EQ(i32(15), 1024);
  EXPECT_EQ(i32(19), 60);
  EXPECT_EQ(i32(23), 22);
  EXPECT_EQ(i32(27), 4);
  EXPECT_EQ(i32(31), 75);
  EXPECT_EQ(std::string(bytes.data() + 35), "Card A");
  EXPECT_EQ(i32(548), 4);
  EXPECT_EQ(uint8_t(bytes[555]), 0xA5);
  EXPECT_EQ(bytes[556], 1);      // log switch
  EXPECT_EQ(i32(562), 0);
  EXPECT_TRUE(fx.boxes.empty());
}
