/*
 * Drives TForm1 without a window, on fake displays and a temporary folder, and checks how
 * config.bin turns into control values and back. A test prepares the folder and displays, calls
 * FormCreate to read both files and fill the lists, changes controls, then calls a button handler
 * and reads config.bin again. A config.bin that should be loaded has to be written before
 * FormCreate. The callbacks from Env append error texts and started programs to the fixture's
 * vectors, so the fixture must outlive the form.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "SetupTestSupport.h"

using setup::TForm1;
using setup::TFormResult;

namespace {

// Describes the first mode of Card B, with values that differ from the first-run choices
// (windowed, sound off, divider 4, four samples), so a test can tell a loaded record from
// defaults.
TSetupConfig StoredConfig() {
  // The braces zero the whole record, including the reserved bytes and the tail of the
  // description, which the round-trip test compares byte for byte.
  TSetupConfig c{};
  c.Marker = 1;
  c.FullScreen = 0;
  c.SoundEnabled = 0;
  c.DeviceType = 1;
  c.Width = 1920;
  c.Height = 1080;
  c.RefreshRate = 60;
  c.BackBufferFormat = 22;
  c.ModeIndex = 0;
  c.DepthStencilFormat = 75;
  std::strcpy(c.AdapterDescription, "Card B");
  c.TextureDivider = 4;
  c.ShowLowPoly = 1;
  c.EnableMemLog = 1;
  c.MultiSampleType = 4;
  c.AdapterOrdinal = 1;
  return c;
}

}  // namespace

// EnumModes filters the adapter's modes, then selects the last one 1024 wide. Card A loses 640 x
// 480, which leaves five items with the 85 Hz mode at index 3. Card B loses the 799-wide mode, so
// 1024 x 600 is found at index 1.
TEST(SetupForm, ModesNarrowerThan800AreNotOfferedAndLast1024IsSelected) {
  struct Case {
    int adapter;
    std::vector<std::string> items;
    int selected;
  };
  const Case cases[] = {
      {0, {"800 x 600 @ 60Hz", "1024 x 768 @ 60Hz", "1024 x 768 @ 75Hz", "1024 x 768 @ 85Hz", "1280 x 1024 @ 60Hz"}, 3},
      {1, {"1920 x 1080 @ 60Hz", "1024 x 600 @ 60Hz"}, 1},
      {2, {"800 x 600 @ 60Hz", "1280 x 720 @ 60Hz"}, -1},  // no mode 1024 wide: nothing selected
  };
  FormFixture fx;
  fx.displays.names.push_back("Card C");
  fx.displays.modes.push_back({{800, 600, 60, 22}, {1024, 768, 60, 16}, {1280, 720, 60, 22}});  // format 16: not 32-bit
  TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  // One form serves all the cases, so EnumModes must also replace the previous adapter's list
  // instead of adding to it.
  for (const Case& c : cases) {
    form.EnumModes(c.adapter);
    EXPECT_EQ(form.ComboBox1.Items, c.items) << "adapter " << c.adapter;
    EXPECT_EQ(form.ComboBox1.ItemIndex, c.selected) << "adapter " << c.adapter;
    // A mode left out of the combo box has to be left out of Modes too, or the two would no longer
    // match by index.
    EXPECT_EQ(form.Modes.size(), c.items.size());
  }
}

// A config.bin of any size but 566 bytes is not read: the first-run choices apply.
TEST(SetupForm, FirstRunDefaultsWhenConfigIsMissingOrOfAnotherSize) {
  // -1 stands for no file at all; 565 and 567 are one byte short and one byte over.
  for (int size : {-1, 565, 567}) {
    FormFixture fx;
    if (size >= 0) fx.dir.Write("config.bin", std::string(size_t(size), '\x01'));
    TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    SCOPED_TRACE(size);
    EXPECT_TRUE(form.FirstRun);
    EXPECT_TRUE(form.CheckBox2.Checked);
    EXPECT_TRUE(form.CheckBox3.Checked);
    EXPECT_EQ(form.ComboBox2.ItemIndex, 1);  // half-size textures
    EXPECT_EQ(form.ComboBox3.ItemIndex, 0);
    // The general rule would take the last 1024-wide mode, 85 Hz at index 3; a first run prefers
    // 75 Hz at index 2.
    EXPECT_EQ(form.ComboBox1.Text(), "1024 x 768 @ 75Hz");
    EXPECT_EQ(form.ComboBox4.Text(), "2");  // first supported anti-aliasing type
    EXPECT_EQ(form.ComboBox4.Items, (std::vector<std::string>{"none", "2", "4", "8"}));
    EXPECT_FALSE(form.tsDebug.Visible);
    EXPECT_FALSE(form.CheckBox4.Visible);
    EXPECT_FALSE(form.GroupBox1.Visible);

    ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close);
    TSetupConfig c = fx.ReadConfig();
    // The record is packed, so its integers can be misaligned, and the macro takes its arguments
    // by reference. The unary plus passes a copy of the value instead of binding to the field.
    EXPECT_EQ(+c.Marker, 1);
    EXPECT_EQ(+c.Width, 1024);
    EXPECT_EQ(+c.RefreshRate, 75);
    // The index counts listed modes, not the adapter's own: 640 x 480 is skipped, so the 75 Hz
    // mode is 2 here although it is entry 3 of the display's list.
    EXPECT_EQ(+c.ModeIndex, 2);
    EXPECT_EQ(+c.TextureDivider, 2);
    EXPECT_EQ(+c.MultiSampleType, 2);
    EXPECT_EQ(+c.FullScreen, 1);
    EXPECT_EQ(+c.SoundEnabled, 1);
    EXPECT_STREQ(c.AdapterDescription, "Card A");
  }
}

// With no 75 Hz mode to prefer, the choice made by EnumModes stands: the last 1024-wide entry, 70
// Hz at index 1. With no sample count supported, the anti-aliasing list shrinks to its "none"
// item.
TEST(SetupForm, FirstRunWithout75HzKeepsTheLast1024Mode) {
  FormFixture fx;
  fx.displays.modes[0] = {{1024, 768, 60, 22}, {1024, 768, 70, 22}, {1280, 1024, 60, 22}};
  fx.displays.samples.clear();
  TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  EXPECT_EQ(form.ComboBox1.Text(), "1024 x 768 @ 70Hz");
  EXPECT_EQ(form.ComboBox4.Items, std::vector<std::string>{"none"});
  EXPECT_EQ(form.ComboBox4.ItemIndex, 0);
}

// A stored record comes back into the controls, and saving untouched controls writes it back.
TEST(SetupForm, StoredRecordRoundTrips) {
  FormFixture fx;
  const TSetupConfig stored = StoredConfig();
  fx.WriteConfig(stored);
  // Program arguments are what make the debug page visible; the first-run test passes none and
  // expects it hidden.
  TForm1 form(fx.displays, fx.Env(/*hasArgs=*/true));
  form.FormCreate();
  EXPECT_FALSE(form.FirstRun);
  EXPECT_TRUE(form.tsDebug.Visible);
  EXPECT_FALSE(form.CheckBox2.Checked);
  EXPECT_FALSE(form.CheckBox3.Checked);
  EXPECT_EQ(form.ComboBox2.ItemIndex, 0);
  EXPECT_EQ(form.ComboBox3.Text(), "Card B");
  EXPECT_EQ(form.ComboBox1.Text(), "1920 x 1080 @ 60Hz");
  EXPECT_EQ(form.ComboBox4.Text(), "4");
  EXPECT_TRUE(form.CheckBox5.Checked);
  EXPECT_FALSE(form.CheckBox6.Checked);
  EXPECT_TRUE(form.CheckBox8.Checked);
  // Windowed record: the windowed sample counts are asked for.
  ASSERT_FALSE(fx.displays.windowedAsked.empty());
  EXPECT_TRUE(fx.displays.windowedAsked.front());

  ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close);
  // Comparing the raw bytes also covers the reserved fields and the unused end of the description,
  // which no control shows.
  EXPECT_EQ(fx.dir.Read("config.bin"), std::string(reinterpret_cast<const char*>(&stored), sizeof stored));
  EXPECT_TRUE(fx.boxes.empty());
}

// The stored mode belongs to a card that is gone, so its index is not applied to Card A, where 0
// would mean 800 x 600. The form takes 75 Hz as on a first run, and saving replaces both the
// description and the ordinal.
TEST(SetupForm, StoredAdapterMissingFallsBackToTheFirstAdapter) {
  FormFixture fx;
  TSetupConfig stored = StoredConfig();
  std::strcpy(stored.AdapterDescription, "Card Z");
  fx.WriteConfig(stored);
  TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  EXPECT_EQ(form.ComboBox3.ItemIndex, 0);
  EXPECT_EQ(form.ComboBox1.Text(), "1024 x 768 @ 75Hz");
  ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close);
  EXPECT_STREQ(fx.ReadConfig().AdapterDescription, "Card A");
  EXPECT_EQ(+fx.ReadConfig().AdapterOrdinal, 0);
}

TEST(SetupForm, ChangingTheAdapterListsItsModes) {
  FormFixture fx;
  TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  form.ComboBox3.ItemIndex = 1;
  // The handler takes no argument, so the new index has to be in the box before the call.
  form.ComboBox3Change();
  EXPECT_EQ(form.ComboBox1.Items.size(), 2u);
  EXPECT_EQ(form.ComboBox1.ItemIndex, 1);
  // Moves off the automatic choice, 1024 x 600, so the saved width of 1920 proves that the user's
  // pick is what gets written.
  form.ComboBox1.ItemIndex = 0;
  ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close);
  TSetupConfig c = fx.ReadConfig();
  EXPECT_STREQ(c.AdapterDescription, "Card B");
  EXPECT_EQ(+c.AdapterOrdinal, 1);
  EXPECT_EQ(+c.Width, 1920);
  EXPECT_EQ(+c.ModeIndex, 0);
}

// "none", an anti-aliasing type the driver no longer offers, and no selection all store 0.
TEST(SetupForm, NoAntiAliasingWritesZero) {
  struct Case {
    const char* what;
    int storedType;
    // -1 is itself a tested value, no selection, so "leave it alone" needs another number.
    int pick;  // -2: leave the form's choice
  };
  // The stored types are nonzero, so a 0 in the file can't be a leftover. Type 16 is outside the
  // fake's 2, 4 and 8, and the form must drop it without the user touching the list.
  const Case cases[] = {{"none picked", 4, 0}, {"type no longer offered", 16, -2}, {"nothing selected", 4, -1}};
  for (const Case& c : cases) {
    FormFixture fx;
    TSetupConfig stored = StoredConfig();
    stored.MultiSampleType = c.storedType;
    fx.WriteConfig(stored);
    TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    if (c.pick != -2) form.ComboBox4.ItemIndex = c.pick;
    ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close) << c.what;
    EXPECT_EQ(+fx.ReadConfig().MultiSampleType, 0) << c.what;
  }
}

// Without a selected mode the stored one is kept (and the user told); with none stored,
// nothing is saved.
TEST(SetupForm, SavingWithoutAModeKeepsTheStoredModeOrRefuses) {
  {
    FormFixture fx;
    TSetupConfig stored = StoredConfig();
    stored.ModeIndex = 40;  // the list has changed since: no item selected
    fx.WriteConfig(stored);
    TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    EXPECT_EQ(form.ComboBox1.ItemIndex, -1);
    // Card B lists two modes, so index 40 selects nothing. Saving still succeeds: size and index
    // are carried over from the stored record, and the box names the mode that was kept.
    ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close);
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_NE(fx.boxes[0].find("1920 x 1080 @ 60Hz"), std::string::npos) << fx.boxes[0];
    TSetupConfig c = fx.ReadConfig();
    EXPECT_EQ(+c.Width, 1920);
    EXPECT_EQ(+c.Height, 1080);
    EXPECT_EQ(+c.ModeIndex, 40);
  }
  {
    FormFixture fx;
    fx.displays.modes[0] = {{1280, 1024, 60, 22}};  // no 1024-wide mode: first run selects none
    TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    ASSERT_EQ(form.ComboBox1.ItemIndex, -1);
    // A first run has no stored mode to fall back on, so both buttons refuse, with one box per
    // click, and the game is not started on a missing configuration.
    EXPECT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Stay);
    EXPECT_EQ(form.Button1Click(), TFormResult::Stay);
    EXPECT_EQ(fx.boxes.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(fx.dir / "config.bin"));
    EXPECT_TRUE(fx.started.empty());
  }
}

// No display list: the box, then the remaining settings still save over the stored mode and adapter.
TEST(SetupForm, NoDisplaysStillSavesTheOtherSettings) {
  // With no adapters listed, the stored card can't be judged missing. Its description and ordinal
  // stay, unlike in the fallback test above, where Card A replaces an unknown card.
  FormFixture fx;
  fx.displays.available = false;
  fx.WriteConfig(StoredConfig());
  TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  ASSERT_FALSE(fx.boxes.empty());
  EXPECT_EQ(fx.boxes[0], "Failed Direct3DCreate");
  EXPECT_TRUE(form.ComboBox3.Items.empty());
  EXPECT_TRUE(form.ComboBox1.Items.empty());
  EXPECT_EQ(form.ComboBox4.Items, std::vector<std::string>{"none"});
  // List positions 0, 1 and 2 map to dividers 4, 2 and 1, so this pick must change the stored 4 to
  // 1.
  form.ComboBox2.ItemIndex = 2;
  form.CheckBox3.Checked = true;
  ASSERT_EQ(form.Sav_Ext_BtnClick(), TFormResult::Close);
  TSetupConfig c = fx.ReadConfig();
  EXPECT_EQ(+c.TextureDivider, 1);
  EXPECT_EQ(+c.SoundEnabled, 1);
  EXPECT_EQ(+c.Width, 1920);
  EXPECT_STREQ(c.AdapterDescription, "Card B");
  EXPECT_EQ(+c.AdapterOrdinal, 1);
}

TEST(SetupForm, ButtonsSaveStartAndExit) {
  {
    FormFixture fx;
    TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    // Exit returns Close without writing anything. The form object remains usable, so the same one
    // then saves and starts the game.
    EXPECT_EQ(form.btExitClick(), TFormResult::Close);
    EXPECT_FALSE(std::filesystem::exists(fx.dir / "config.bin"));
    EXPECT_EQ(form.Button1Click(), TFormResult::Close);
    EXPECT_EQ(fx.dir.Read("config.bin").size(), 566u);
    // The entry is folder and name joined by a bar: the game starts in the program folder, while
    // config.bin goes to the current one.
    EXPECT_EQ(fx.started, std::vector<std::string>{fx.dir.str() + "/prog|vantrel"});
    EXPECT_TRUE(fx.boxes.empty());
  }
  {
    FormFixture fx;
    fx.startSucceeds = false;
    TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    EXPECT_EQ(form.Button1Click(), TFormResult::Close);  // saved; the box says the game did not start
    EXPECT_EQ(fx.dir.Read("config.bin").size(), 566u);
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_NE(fx.boxes[0].find("vantrel"), std::string::npos);
  }
}

// A failed write is reported, leaves the previous file as it was, and neither starts the
// game nor ends setup.
TEST(SetupForm, FailedWriteKeepsTheOldFileAndStays) {
  const TSetupConfig stored = StoredConfig();
  const std::string oldBytes(reinterpret_cast<const char*>(&stored), sizeof stored);
  // The three ways fail at different points: while the data is being written, when the result has
  // to take the place of a folder, and when the current folder doesn't exist.
  enum Way { kPartialWrite, kTargetIsFolder, kFolderMissing };
  for (Way way : {kPartialWrite, kTargetIsFolder, kFolderMissing}) {
    SCOPED_TRACE(int(way));
    FormFixture fx;
    setup::TFormEnv env = fx.Env();
    if (way == kTargetIsFolder) std::filesystem::create_directories(fx.dir / "config.bin");
    else fx.WriteConfig(stored);
    if (way == kFolderMissing) {
      // The old config.bin stays in the existing folder, where the later checks look for it.
      // Moving the program folder there lets the captions load, so no caption error adds to the
      // box count.
      env.WorkFolder = fx.dir.str() + "/gone";
      env.ProgramFolder = fx.dir.str();  // setup.xls is found beside the program
    }
    TForm1 form(fx.displays, env);
    form.FormCreate();
    form.CheckBox2.Checked = true;  // something to change

    // Files may grow to 100 bytes only: the write stops part-way (root is not exempt).
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the form can report.
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    if (way == kPartialWrite) {
      rlimit small = old;
      // Lowering just the soft limit leaves the hard one alone, so the old value can be put back
      // without privileges. The 566-byte record can't fit in 100 bytes.
      small.rlim_cur = 100;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    TFormResult save = form.Sav_Ext_BtnClick();
    TFormResult start = form.Button1Click();
    // The limit and signal are restored before any check, because a failed ASSERT leaves the test
    // at once and would pass the limit on to later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(save, TFormResult::Stay);
    EXPECT_EQ(start, TFormResult::Stay);
    EXPECT_TRUE(fx.started.empty());
    // One box for each of the two clicks.
    ASSERT_EQ(fx.boxes.size(), 2u);
    EXPECT_NE(fx.boxes[0].find("config.bin"), std::string::npos) << fx.boxes[0];
    if (way == kTargetIsFolder) EXPECT_TRUE(std::filesystem::is_directory(fx.dir / "config.bin"));
    else EXPECT_EQ(fx.dir.Read("config.bin"), oldBytes);
    // No temporary file is left behind.
    size_t entries = 0;
    // Adds 1 for an entry not named "data". Just config.bin, as file or folder, may remain, so a
    // leftover temporary file or a newly made "gone" folder would raise the count to 2.
    for (const auto& e : std::filesystem::directory_iterator(fx.dir.str())) entries += e.path().filename() != "data";
    EXPECT_EQ(entries, 1u);
  }
}
