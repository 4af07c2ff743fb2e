#pragma once
// The setup form as a GTK window. The window only shows TForm1's controls and hands the
// user's changes back to it; every rule lives in TForm1.
#include <gtkmm.h>

#include "setup/SetupForm.h"

namespace setup {

class TSetupWindow : public Gtk::Window {
 public:
  explicit TSetupWindow(TForm1& form);

  // The form's result once the window has closed itself.
  bool Closed() const { return closed_; }

  // The widgets, for the window's own tests.
  Gtk::Button& StartButton() { return button1_; }
  Gtk::Button& SaveButton() { return savExtBtn_; }
  Gtk::Button& ExitButton() { return btExit_; }
  Gtk::Notebook& Pages() { return pcMain_; }
  Gtk::ComboBoxText& ModeList() { return comboBox1_; }
  Gtk::ComboBoxText& TextureList() { return comboBox2_; }
  Gtk::ComboBoxText& AdapterList() { return comboBox3_; }
  Gtk::ComboBoxText& SampleList() { return comboBox4_; }
  Gtk::CheckButton& FullScreenBox() { return checkBox2_; }
  Gtk::CheckButton& NozzlesBox() { return checkBox4_; }
  Gtk::Frame& AudioGroup() { return groupBox1_; }
  Gtk::Box& DebugPage() { return debugPage_; }

  // Form -> widgets, and widgets -> form.
  void Push();
  void Pull();

 protected:
  bool on_delete_event(GdkEventAny* event) override;

 private:
  void Finish(TFormResult result);
  static void Fill(Gtk::ComboBoxText& box, const TComboBox& from);

  TForm1& form_;
  bool pushing_ = false;
  bool closed_ = false;

  Gtk::Box root_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Notebook pcMain_;
  Gtk::Box settingsPage_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Frame groupBox3_;
  Gtk::Grid grid_;
  Gtk::Label label1_, label2_, label3_, label4_;
  Gtk::ComboBoxText comboBox1_, comboBox2_, comboBox3_, comboBox4_;
  Gtk::CheckButton checkBox2_, checkBox4_;
  Gtk::Frame groupBox1_;
  Gtk::CheckButton checkBox3_;
  Gtk::Box debugPage_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::CheckButton checkBox5_, checkBox6_, checkBox7_, checkBox8_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Button button1_, savExtBtn_, btExit_;
};

// The error box of the GTK program: a modal message dialog. It always leaves its line on
// stderr, and shows nothing when VANTREL_NO_MSGBOX is set or there is no display.
void ShowSetupErrorBox(const std::string& text);

}  // namespace setup
