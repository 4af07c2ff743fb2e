/*
 * Runs the GTK window over a real TForm1 and a real display list, and checks that widgets show the
 * form's state and that clicks reach its handlers. Each test fills the form with FormCreate,
 * builds the window from it, clicks buttons and looks at the window, the error texts and
 * config.bin. No main loop runs, so Pump has to follow a change before its effects are checked.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "setup/SetupDisplays.h"
#include "setup/SetupForm.h"
#include "setup/SetupWindow.h"
#include "support/TempDir.h"

namespace {

// The static pointer is set on the first call and keeps the application alive for the later tests.
// Registering initialises GTK without entering a main loop, and NON_UNIQUE stops a parallel run
// from being treated as the same instance.
void StartGtkOnce() {
  static Glib::RefPtr<Gtk::Application> app = [] {
    auto a = Gtk::Application::create("org.vantrel.setup.test", Gio::APPLICATION_NON_UNIQUE);
    a->register_application();
    return a;
  }();
}

// Handles what is queued without waiting for more, so it returns once the queue is empty.
void Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Binary mode keeps the UTF-16 bytes and CR LF unchanged. A file that can't be opened gives an
// empty string, which shows up later as an error box.
std::string ShippedLocalFile() {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/local/setup.xls", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The real window on the real (offscreen) display list, in a temporary current folder
// with the shipped captions and a program folder of its own.
struct WindowFixture {
  TempDir dir;
  setup::TSdlDisplays displays;
  std::vector<std::string> boxes;

  WindowFixture() {
    StartGtkOnce();
    dir.Write("data/local/setup.xls", ShippedLocalFile());
    std::filesystem::create_directories(dir / "prog");
  }
  // StartProgram is not replaced here, so the start test launches a real process. The callback
  // holds a pointer to the fixture, which must outlive the form.
  setup::TFormEnv Env(bool hasArgs = false) {
    setup::TFormEnv env;
    env.WorkFolder = dir.str();
    env.ProgramFolder = dir.str() + "/prog";
    env.HasArguments = hasArgs;
    env.ShowError = [this](const std::string& text) { boxes.push_back(text); };
    return env;
  }
};

}  // namespace

TEST(SetupWindow, ShowsTheFormAndSavesOnSaveAndExit) {
  WindowFixture fx;
  setup::TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  setup::TSetupWindow window(form);
  Pump();

  EXPECT_TRUE(fx.boxes.empty());
  EXPECT_TRUE(window.get_visible());
  // The window's texts are UTF-8, while the form keeps its captions in Windows-1251, so these
  // checks cover the conversion too.
  EXPECT_EQ(window.get_title(), "Vantrel - настройка");
  EXPECT_EQ(window.StartButton().get_label(), "Запуск игры");
  EXPECT_EQ(window.SaveButton().get_label(), "Сохранить и выйти");
  EXPECT_EQ(window.ExitButton().get_label(), "Выход");
  EXPECT_EQ(window.Pages().get_tab_label_text(*window.Pages().get_nth_page(0)), "Настройки");
  EXPECT_FALSE(window.DebugPage().get_visible());
  EXPECT_FALSE(window.NozzlesBox().get_visible());
  EXPECT_FALSE(window.AudioGroup().get_visible());
  EXPECT_EQ(window.TextureList().get_active_text(), "Среднее");
  // The row number is -1 when nothing is selected. The real display decides which sample counts
  // exist, so the test asks just for some selection.
  EXPECT_EQ(window.SampleList().get_active_row_number() >= 0, true);
  // The first ten characters are the resolution; the refresh rate after them depends on the
  // display.
  EXPECT_EQ(window.ModeList().get_active_text().substr(0, 10), "1024 x 768");

  // The form keeps its small size.
  int w = 0, h = 0;
  // Fonts and themes affect the size, so a range is checked.
  window.get_size(w, h);
  EXPECT_GE(w, 462);
  EXPECT_LE(w, 560);
  EXPECT_GE(h, 197);
  EXPECT_LE(h, 240);

  // Changes the widgets, not the form's controls, so the saved record proves that the window hands
  // its values to the form.
  window.TextureList().set_active(0);  // quarter size
  window.FullScreenBox().set_active(false);
  window.SampleList().set_active(0);  // none
  window.SaveButton().clicked();
  Pump();

  EXPECT_TRUE(window.Closed());
  EXPECT_FALSE(window.get_visible());
  std::string bytes = fx.dir.Read("config.bin");
  // Must hold before the copy below, which would read past the end of a shorter string.
  ASSERT_EQ(bytes.size(), 566u);
  TSetupConfig c{};
  std::memcpy(&c, bytes.data(), sizeof c);
  EXPECT_EQ(+c.Marker, 1);
  EXPECT_EQ(+c.FullScreen, 0);
  EXPECT_EQ(+c.TextureDivider, 4);
  EXPECT_EQ(+c.MultiSampleType, 0);
  EXPECT_EQ(+c.Width, 1024);
  EXPECT_EQ(+c.Height, 768);
  EXPECT_EQ(+c.AdapterOrdinal, 0);
  EXPECT_TRUE(fx.boxes.empty());
}

TEST(SetupWindow, StartGameSavesAndStartsTheGameFromTheProgramFolder) {
  WindowFixture fx;
  // A stand-in game that leaves a mark in its working folder.
  fx.dir.Write("prog/vantrel", "#!/bin/sh\necho started > started.txt\n");
  // Gives the script the execute permission it needs to be started.
  std::filesystem::permissions(fx.dir / "prog/vantrel", std::filesystem::perms::owner_all);

  setup::TForm1 form(fx.displays, fx.Env(/*hasArgs=*/true));
  form.FormCreate();
  setup::TSetupWindow window(form);
  Pump();
  EXPECT_TRUE(window.DebugPage().get_visible());

  window.StartButton().clicked();
  Pump();
  EXPECT_TRUE(window.Closed());
  EXPECT_EQ(fx.dir.Read("config.bin").size(), 566u);
  auto mark = fx.dir / "prog/started.txt";
  // The game is a separate process and may write its mark after the click has returned, so the
  // test polls for up to 200 x 25 ms, or 5 seconds. The script uses a relative path, so finding
  // the mark in prog also proves the working folder.
  for (int i = 0; i < 200 && !std::filesystem::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_TRUE(fx.boxes.empty());
}

// A save that fails keeps the window open, so the user can try again or leave.
TEST(SetupWindow, FailedSaveKeepsTheWindowOpen) {
  WindowFixture fx;
  // A folder with the target's name makes the save fail.
  std::filesystem::create_directories(fx.dir / "config.bin");
  setup::TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  setup::TSetupWindow window(form);
  Pump();
  window.SaveButton().clicked();
  Pump();
  EXPECT_FALSE(window.Closed());
  EXPECT_TRUE(window.get_visible());
  ASSERT_EQ(fx.boxes.size(), 1u);
  // Exit doesn't save, so it can close the window even though config.bin still can't be written.
  window.ExitButton().clicked();
  Pump();
  EXPECT_TRUE(window.Closed());
}
