#pragma once
// The setup form's state and rules, apart from any widget toolkit: the window shows these
// controls and hands the user's changes back before calling the form's events.
#include <functional>
#include <string>
#include <vector>

#include "setup/SetupDisplays.h"
#include "setup/TSetupConfig.h"

namespace setup {

struct TControl {
  std::string Caption;  // Windows-1251
  bool Visible = true;
};

struct TCheckBox {
  std::string Caption;
  bool Checked = false;
  bool Visible = true;
};

struct TComboBox {
  std::vector<std::string> Items;
  int ItemIndex = -1;  // -1: nothing selected
  bool Visible = true;
  std::string Text() const;
  void Clear();
  void Add(std::string item) { Items.push_back(std::move(item)); }
};

struct TFormEnv {
  // The current folder: config.bin lives here, and setup.xls is looked for here first.
  std::string WorkFolder = ".";
  // setup's own folder (engine path): setup.xls when the work folder has none, and the game.
  std::string ProgramFolder;
  bool HasArguments = false;
  // The error box; it returns when the user has closed it.
  std::function<void(const std::string& text)> ShowError;
  // Starts the game program; false when it could not be started.
  std::function<bool(const std::string& folder, const std::string& name)> StartProgram;
};

enum class TFormResult { Stay, Close };

constexpr const char* kSetupErrorCaption = "Setup error message";
constexpr const char* kGameProgram = "vantrel";

class TForm1 {
 public:
  TForm1(ISetupDisplays& displays, TFormEnv env);

  // Events.
  void FormCreate();
  void ComboBox3Change();
  TFormResult Button1Click();     // save, start the game, end
  TFormResult Sav_Ext_BtnClick();  // save, end
  TFormResult btExitClick();       // end without saving

  // Steps.
  void ReadLocalData();
  void EnumAdapters();
  void EnumModes(int adapter);
  void EnumMultisample();
  void ConfigToControls();
  // False (after the error box) when the controls hold nothing the record can take.
  bool ControlsToConfig();
  // Writes config.bin whole; false (after the error box) when it could not be written.
  bool SaveConfig();
  void ShowSetupError(const std::string& text);

  std::string ConfigPath() const;
  static std::string ModeText(const TDisplayMode& m);

  // The form and its controls, named as the form has always named them.
  std::string Caption;
  std::string ApplicationTitle;
  int ActivePage = 0;  // 0 settings, 1 debug
  TControl TabSheet1, tsDebug;
  TControl GroupBox3, GroupBox1;
  TControl Label1, Label2, Label3, Label4;
  TComboBox ComboBox1;  // modes
  TComboBox ComboBox2;  // texture quality
  TComboBox ComboBox3;  // adapters
  TComboBox ComboBox4;  // anti-aliasing
  TCheckBox CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7, CheckBox8;
  TControl Button1, Sav_Ext_Btn, btExit;

  // Form state besides the controls.
  TSetupConfig Config{};
  bool FirstRun = true;
  std::vector<std::string> Lines;
  std::vector<TDisplayMode> Modes;      // one per ComboBox1 item
  std::vector<int> AdapterOrdinals;     // one per ComboBox3 item
  std::vector<int> MultiSamples;        // one per ComboBox4 item; 0 is "none"

 private:
  // A localisation line; the design caption before the file is read.
  std::string Line(int i) const;
  ISetupDisplays& displays_;
  TFormEnv env_;
};

}  // namespace setup
