/*
 * Turns the caption file, config.bin and the machine's display lists into the state of a form, and
 * that state back into the record. FormCreate loads in a fixed order: captions, adapters, stored
 * record, sample counts, then the controls. The mode, adapter and sample lists each have a vector
 * filled in step with them, so one index serves both. Both saving buttons go through
 * ControlsToConfig and then SaveConfig, and a failure in either keeps the form open. FirstRun,
 * cleared once a record of the right size is read, chooses between defaults and stored settings.
 */
#include "setup/SetupForm.h"

#include <algorithm>
#include <cstring>

#include "platform/win/msgbox.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "setup/SetupLocal.h"

namespace setup {

namespace {

constexpr const char* kLocalFile = "data\\local\\setup.xls";
constexpr const char* kConfigFile = "config.bin";
constexpr int kMinModeWidth = 800;

// An empty folder or "." gives the bare name, relative to the current folder; "game" and
// "config.bin" give "game\config.bin".
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder + "\\" + name;
}

std::string DescriptionOf(const TSetupConfig& c) {
  // The stored text may lack its terminator; never read past the field.
  return std::string(c.AdapterDescription, strnlen(c.AdapterDescription, sizeof c.AdapterDescription));
}

// Zeroing first removes the tail of a longer earlier text and supplies the terminator: of the
// field's 513 bytes at most 512 are copied, and a longer text is cut.
void SetDescription(TSetupConfig& c, const std::string& text) {
  std::memset(c.AdapterDescription, 0, sizeof c.AdapterDescription);
  std::memcpy(c.AdapterDescription, text.data(), std::min(text.size(), sizeof c.AdapterDescription - 1));
}

}  // namespace

// An index outside the list gives an empty text. The sign is tested before the cast, because -1 as
// size_t would be a huge number.
std::string TComboBox::Text() const {
  return ItemIndex >= 0 && size_t(ItemIndex) < Items.size() ? Items[size_t(ItemIndex)] : std::string();
}

// The index goes with the items, so an old selection cannot point into a refilled list; whoever
// refills it must select again.
void TComboBox::Clear() {
  Items.clear();
  ItemIndex = -1;
}

// The display object is held by reference and must outlive the form. Hooks left empty in env get
// the platform versions here, so later calls need no check.
TForm1::TForm1(ISetupDisplays& displays, TFormEnv env) : displays_(displays), env_(std::move(env)) {
  if (!env_.ShowError)
    env_.ShowError = [](const std::string& text) { MessageBoxA(text, kSetupErrorCaption, MB_OK | MB_ICONERROR); };
  if (!env_.StartProgram)
    env_.StartProgram = [](const std::string& folder, const std::string& name) { return plat::StartProgram(folder, name); };

  // Design-time captions; the localisation file replaces most of them.
  Caption = DesignCaption(0);
  TabSheet1.Caption = DesignCaption(4);
  tsDebug.Caption = "Debug";
  Label1.Caption = W1251("Видеокарта:");
  Label2.Caption = W1251("Разрешение экрана:");
  Label3.Caption = W1251("Качество текстур:");
  Label4.Caption = W1251("Сглаживание:");
  CheckBox2 = {"Fullscreen", true, true};
  // The nozzle switch, the audio group and the sound switch start hidden. ReadLocalData replaces
  // only their captions, so they stay hidden, yet their checked states still pass to and from the
  // record.
  CheckBox4 = {"Show nozzles", true, false};
  GroupBox1 = {" Audio ", false};
  CheckBox3 = {"       Sound enable", true, false};
  CheckBox5.Caption = "Show Lowpoly (DBG)";
  CheckBox6.Caption = "Show BSpheres (DBG)";
  CheckBox7.Caption = "Enable log";
  CheckBox8.Caption = "Enable mem log";
  Button1.Caption = W1251("Запуск игры");
  Sav_Ext_Btn.Caption = W1251("Сохранить и выйти");
  btExit.Caption = W1251("Выход");
}

std::string TForm1::ModeText(const TDisplayMode& m) {
  return std::to_string(m.Width) + " x " + std::to_string(m.Height) + " @ " + std::to_string(m.RefreshRate) + "Hz";
}

std::string TForm1::ConfigPath() const { return InFolder(env_.WorkFolder, kConfigFile); }

// A negative index becomes a huge size_t and so also falls through to DesignCaption.
std::string TForm1::Line(int i) const { return size_t(i) < Lines.size() ? Lines[size_t(i)] : DesignCaption(i); }

void TForm1::ShowSetupError(const std::string& text) { env_.ShowError(text); }

void TForm1::FormCreate() {
  ReadLocalData();
  Config = TSetupConfig{};
  EnumAdapters();
  std::string bytes;
  // A file of any other size than the record counts as a first run. The copy replaces the whole
  // record, including the description EnumAdapters has just set.
  if (plat::ReadWholeFile(ConfigPath(), bytes) && bytes.size() == sizeof(TSetupConfig)) {
    std::memcpy(&Config, bytes.data(), sizeof Config);
    FirstRun = false;
  }
  // Depends on Config.FullScreen, so it follows the read; ConfigToControls then searches the list
  // it builds.
  EnumMultisample();
  ConfigToControls();
  tsDebug.Visible = env_.HasArguments;
  ActivePage = 0;
}

// Looks in the work folder first, then beside the program. With neither file present the work
// folder's path stays, the read fails, and the form carries on with its design captions.
void TForm1::ReadLocalData() {
  std::string path = InFolder(env_.WorkFolder, kLocalFile);
  if (!plat::FileExists(path) && !env_.ProgramFolder.empty()) {
    std::string beside = InFolder(env_.ProgramFolder, kLocalFile);
    if (plat::FileExists(beside)) path = beside;
  }
  std::string bytes;
  if (!plat::ReadWholeFile(path, bytes) || bytes.empty()) {
    // Drops whatever a failed read may have left. The empty text parses to no lines, so the line
    // count message below follows this one.
    bytes.clear();
    ShowSetupError("TForm1.ReadLocalData: GetFileSize(hFile,nil)=0");
  }
  Lines = ParseLocalLines(bytes);
  if (Lines.size() < size_t(kLocalLineCount)) {
    ShowSetupError("error in setup.loc, num of lines must be 20");
    // Go on with the form's own captions where the file has none.
    for (int i = int(Lines.size()); i < kLocalLineCount; ++i) Lines.push_back(DesignCaption(i));
  }

  GroupBox3.Caption.clear();
  Label1.Caption = Line(5);
  Label2.Caption = Line(6);
  Label3.Caption = Line(7);
  // Item order is low, medium, high; ConfigToControls relies on these positions. High stays
  // selected unless the record's divider picks another.
  ComboBox2.Clear();
  ComboBox2.Add(Line(8));
  ComboBox2.Add(Line(9));
  ComboBox2.Add(Line(10));
  ComboBox2.ItemIndex = 2;
  CheckBox2.Caption = Line(11);
  CheckBox4.Caption = Line(12);
  GroupBox1.Caption = Line(13);
  CheckBox3.Caption = Line(14);
  Button1.Caption = Line(15);
  Sav_Ext_Btn.Caption = Line(16);
  btExit.Caption = Line(17);
  Label4.Caption = Line(18);
  TabSheet1.Caption = Line(4);
  Caption = Line(0);
  ApplicationTitle = Caption;
}

void TForm1::EnumAdapters() {
  ComboBox3.Clear();
  AdapterOrdinals.clear();
  if (!displays_.Available()) {
    // The other settings can still be chosen; the record keeps its adapter and mode.
    ShowSetupError("Failed Direct3DCreate");
    return;
  }
  // Ordinals are stored beside the items, so ControlsToConfig can turn a list position into the
  // adapter number for the record.
  int count = displays_.AdapterCount();
  for (int i = 0; i < count; ++i) {
    ComboBox3.Add(displays_.AdapterDescription(i));
    AdapterOrdinals.push_back(i);
  }
  if (!ComboBox3.Items.empty()) {
    ComboBox3.ItemIndex = 0;
    SetDescription(Config, ComboBox3.Text());
  }
}

// Puts the selected adapter's description in the record and rebuilds the mode list, which belongs
// to one adapter. The ordinal waits for ControlsToConfig.
void TForm1::ComboBox3Change() {
  SetDescription(Config, ComboBox3.Text());
  EnumModes(ComboBox3.ItemIndex);
}

// Positions count only the modes that pass the filter, and ModeIndex in the record refers to them.
// With widths 640, 800 and 1024, the 800 mode is item 0 and the 1024 mode item 1.
void TForm1::EnumModes(int adapter) {
  ComboBox1.Clear();
  Modes.clear();
  if (adapter < 0 || size_t(adapter) >= AdapterOrdinals.size()) return;
  for (const TDisplayMode& m : displays_.Modes(AdapterOrdinals[size_t(adapter)])) {
    if (m.Format != SETUP_FORMAT_X8R8G8B8 || m.Width < kMinModeWidth) continue;
    Modes.push_back(m);
    ComboBox1.Add(ModeText(m));
  }
  // Runs to the end, so the last mode 1024 wide wins; without one nothing is selected.
  for (size_t i = 0; i < Modes.size(); ++i)
    if (Modes[i].Width == 1024) ComboBox1.ItemIndex = int(i);
}

// The "none" item is present even without a display. If 2, 4 and 8 samples are accepted,
// MultiSamples becomes 0, 2, 4, 8, and a first run selects item 1, which is 2 samples.
void TForm1::EnumMultisample() {
  ComboBox4.Clear();
  MultiSamples.clear();
  ComboBox4.Add(Line(19));
  MultiSamples.push_back(0);
  ComboBox4.ItemIndex = 0;
  if (!displays_.Available() || displays_.AdapterCount() == 0) return;
  bool windowed = Config.FullScreen != 1;
  for (int t = 2; t <= 16; ++t) {
    if (!displays_.MultiSampleSupported(0, t, windowed)) continue;
    ComboBox4.Add(std::to_string(t));
    MultiSamples.push_back(t);
  }
  if (FirstRun && MultiSamples.size() > 1) ComboBox4.ItemIndex = 1;
}

// Needs all lists filled. On a first run it sets its own defaults; otherwise it looks up each
// stored choice in the current lists.
void TForm1::ConfigToControls() {
  if (FirstRun) {
    CheckBox2.Checked = true;
    CheckBox3.Checked = true;
    Config.TextureDivider = 2;
  } else {
    CheckBox2.Checked = Config.FullScreen != 0;
    CheckBox3.Checked = Config.SoundEnabled != 0;
  }

  // Divider 4 is the low item 0, 2 is medium and 0 or 1 is high. Another value leaves the
  // selection from ReadLocalData.
  switch (Config.TextureDivider) {
    case 0:
    case 1: ComboBox2.ItemIndex = 2; break;
    case 2: ComboBox2.ItemIndex = 1; break;
    case 4: ComboBox2.ItemIndex = 0; break;
    default: break;
  }

  CheckBox4.Checked = Config.ShowNozzles != 0;
  CheckBox5.Checked = Config.ShowLowPoly != 0;
  CheckBox6.Checked = Config.ShowBSpheres != 0;
  CheckBox7.Checked = Config.EnableLog != 0;
  CheckBox8.Checked = Config.EnableMemLog != 0;

  // The adapter is recognised by its description, not its ordinal; the first equal text wins.
  int stored = -1;
  std::string description = DescriptionOf(Config);
  for (size_t i = 0; i < ComboBox3.Items.size() && stored < 0; ++i)
    if (ComboBox3.Items[i] == description) stored = int(i);
  if (ComboBox3.Items.empty()) {
    // No display listed: nothing to choose, the record keeps its adapter and mode.
  } else if (FirstRun || stored < 0) {
    // New or unknown adapter: take the first one and prefer 1024 x 768 at 75 Hz. If that is not
    // listed, the choice EnumModes made remains.
    ComboBox3.ItemIndex = 0;
    ComboBox3Change();
    for (size_t i = 0; i < ComboBox1.Items.size(); ++i)
      if (ComboBox1.Items[i].find("1024 x 768 @ 75") != std::string::npos) ComboBox1.ItemIndex = int(i);
  } else {
    ComboBox3.ItemIndex = stored;
    EnumModes(stored);
    // A stored position beyond the list selects nothing, and ControlsToConfig then keeps the
    // stored size.
    bool inList = Config.ModeIndex >= 0 && size_t(Config.ModeIndex) < ComboBox1.Items.size();
    ComboBox1.ItemIndex = inList ? Config.ModeIndex : -1;
  }

  if (!FirstRun) {
    // A stored count that is no longer offered leaves nothing selected, which is saved as 0.
    if (Config.MultiSampleType != 0) {
      ComboBox4.ItemIndex = -1;
      std::string text = std::to_string(Config.MultiSampleType);
      for (size_t i = 0; i < ComboBox4.Items.size(); ++i)
        if (ComboBox4.Items[i] == text) ComboBox4.ItemIndex = int(i);
    } else {
      ComboBox4.ItemIndex = 0;
    }
  }
}

// The mode is checked before any field changes, so a refusal leaves the record as it was.
bool TForm1::ControlsToConfig() {
  bool haveMode = ComboBox1.ItemIndex >= 0 && size_t(ComboBox1.ItemIndex) < Modes.size();
  if (!haveMode) {
    // The game cannot open a window without a mode: keep the stored one, or save nothing.
    if (Config.Width <= 0 || Config.Height <= 0) {
      ShowSetupError("TForm1.ControlsToConfig: no screen resolution is selected and config.bin holds none; "
                     "choose a screen resolution");
      return false;
    }
    TDisplayMode kept{Config.Width, Config.Height, Config.RefreshRate, Config.BackBufferFormat};
    ShowSetupError("TForm1.ControlsToConfig: no screen resolution is selected; the previous one, " + ModeText(kept) +
                   ", is kept");
  }

  Config.Marker = SETUP_CONFIG_MARKER;
  Config.FullScreen = CheckBox2.Checked ? 1 : 0;
  Config.DeviceType = SETUP_DEVICE_HARDWARE;
  Config.DepthStencilFormat = SETUP_FORMAT_D24S8;
  Config.SoundEnabled = CheckBox3.Checked ? 1 : 0;

  if (haveMode) {
    const TDisplayMode& m = Modes[size_t(ComboBox1.ItemIndex)];
    Config.Width = m.Width;
    Config.Height = m.Height;
    Config.RefreshRate = m.RefreshRate;
    Config.BackBufferFormat = m.Format;
    Config.ModeIndex = ComboBox1.ItemIndex;
  }
  if (ComboBox3.ItemIndex >= 0 && size_t(ComboBox3.ItemIndex) < AdapterOrdinals.size())
    Config.AdapterOrdinal = AdapterOrdinals[size_t(ComboBox3.ItemIndex)];

  // Quality is matched by caption, using the same lines that filled the list; if none matches, the
  // stored divider stays.
  std::string quality = ComboBox2.Text();
  if (quality == Line(10)) Config.TextureDivider = 1;
  else if (quality == Line(9)) Config.TextureDivider = 2;
  else if (quality == Line(8)) Config.TextureDivider = 4;

  Config.ShowNozzles = CheckBox4.Checked ? 1 : 0;
  Config.ShowLowPoly = CheckBox5.Checked ? 1 : 0;
  Config.ShowBSpheres = CheckBox6.Checked ? 1 : 0;
  Config.EnableLog = CheckBox7.Checked ? 1 : 0;
  Config.EnableMemLog = CheckBox8.Checked ? 1 : 0;

  bool haveSamples = ComboBox4.ItemIndex >= 0 && size_t(ComboBox4.ItemIndex) < MultiSamples.size();
  Config.MultiSampleType = haveSamples ? MultiSamples[size_t(ComboBox4.ItemIndex)] : 0;
  return true;
}

// Writes the record's bytes as they lie in memory, the same layout FormCreate copies back. The
// error text is converted because the form's messages are Windows-1251.
bool TForm1::SaveConfig() {
  std::string bytes(reinterpret_cast<const char*>(&Config), sizeof Config);
  std::string error;
  // A half-written file would send the game back here and setup back to the game:
  // the old file stays until the new one is complete.
  if (!plat::WriteFileAtomic(ConfigPath(), bytes, &error)) {
    ShowSetupError("TForm1.SaveConfig: config.bin is not saved: " + plat::Utf8ToCp1251(error));
    return false;
  }
  return true;
}

// The settings are saved before the game starts, since the game reads them from the file. A failed
// start is reported but still closes the form.
TFormResult TForm1::Button1Click() {
  if (!ControlsToConfig() || !SaveConfig()) return TFormResult::Stay;
  if (!env_.StartProgram(env_.ProgramFolder, kGameProgram))
    ShowSetupError("TForm1.Button1Click: cannot start \"" + std::string(kGameProgram) + "\" from \"" +
                   env_.ProgramFolder + "\"; the settings are saved");
  return TFormResult::Close;
}

TFormResult TForm1::Sav_Ext_BtnClick() {
  if (!ControlsToConfig() || !SaveConfig()) return TFormResult::Stay;
  return TFormResult::Close;
}

TFormResult TForm1::btExitClick() { return TFormResult::Close; }

}  // namespace setup
