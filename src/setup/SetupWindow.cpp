/*
 * Builds the GTK widgets for a TForm1 and carries state both ways. Push copies the form into the
 * widgets and Pull copies the user's choices back. Handlers that save or change the adapter call
 * Pull first, then the form's event; an adapter change ends with Push to show the new mode list.
 * The pushing_ flag keeps Push's own widget changes from being taken for the user's.
 */
#include "setup/SetupWindow.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win/msgbox.h"
#include "platform/win/text.h"

namespace setup {

namespace {

// The form's texts are Windows-1251 while GTK takes UTF-8, so captions and items pass through
// here.
Glib::ustring U(const std::string& cp1251) { return plat::Cp1251ToUtf8(cp1251); }

// A small dialog with the form's Tahoma 13-pixel look; GTK's roomy default spacing would
// not fit the form into its 462 x 197 client area.
constexpr const char* kStyle =
    "window, window * { font-family: Tahoma, sans-serif; font-size: 13px; }\n"
    "button { padding: 1px 10px; min-height: 16px; }\n"
    "combobox button { padding: 0 4px; min-height: 14px; }\n"
    "notebook tab { padding: 2px 8px; min-height: 0; }\n"
    "checkbutton { padding: 0; min-height: 0; }\n";

}  // namespace

// The form is held by reference and must outlive the window. Since the constructor ends with Push,
// the form should be filled by FormCreate beforehand.
TSetupWindow::TSetupWindow(TForm1& form) : form_(form) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(kStyle);
  // Registered for the whole screen, so the program's other windows, such as the error box, get
  // the same style.
  Gtk::StyleContext::add_provider_for_screen(get_screen(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  set_resizable(false);
  set_position(Gtk::WIN_POS_CENTER);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
  set_border_width(4);
  // The 4-pixel border on each side is taken off, leaving 454 x 189 for the content.
  root_.set_size_request(462 - 8, 197 - 8);

  // Settings page: the four lists beside their labels, then the full-screen switch.
  grid_.set_row_spacing(2);
  grid_.set_column_spacing(8);
  grid_.set_border_width(4);
  // Rows pair by position, not by number: label1_ stands beside the adapter list comboBox3_,
  // label2_ beside the mode list comboBox1_.
  Gtk::Label* labels[] = {&label1_, &label2_, &label3_, &label4_};
  Gtk::ComboBoxText* lists[] = {&comboBox3_, &comboBox1_, &comboBox2_, &comboBox4_};
  for (int row = 0; row < 4; ++row) {
    labels[row]->set_xalign(0.0f);
    lists[row]->set_hexpand(true);
    grid_.attach(*labels[row], 0, row);
    grid_.attach(*lists[row], 1, row);
  }
  grid_.attach(checkBox2_, 1, 4);
  grid_.attach(checkBox4_, 1, 5);
  groupBox3_.add(grid_);
  settingsPage_.pack_start(groupBox3_, Gtk::PACK_EXPAND_WIDGET);
  groupBox1_.add(checkBox3_);
  settingsPage_.pack_start(groupBox1_, Gtk::PACK_SHRINK);
  settingsPage_.set_border_width(2);

  debugPage_.set_border_width(8);
  for (Gtk::CheckButton* b : {&checkBox5_, &checkBox6_, &checkBox7_, &checkBox8_}) debugPage_.pack_start(*b, Gtk::PACK_SHRINK);

  pcMain_.append_page(settingsPage_, "");
  pcMain_.append_page(debugPage_, "Debug");

  for (Gtk::Button* b : {&button1_, &savExtBtn_, &btExit_}) buttons_.pack_start(*b, Gtk::PACK_SHRINK);
  buttons_.set_halign(Gtk::ALIGN_END);

  root_.pack_start(pcMain_, Gtk::PACK_EXPAND_WIDGET);
  root_.pack_start(buttons_, Gtk::PACK_SHRINK);
  add(root_);

  // GTK accepts a default widget only if it can be one, so the flag comes first.
  button1_.set_can_default(true);
  set_default(button1_);

  // Refilling the list in Push also raises this signal; without the guard, Pull would read
  // half-filled widgets and Push would be entered again.
  comboBox3_.signal_changed().connect([this] {
    if (pushing_) return;
    Pull();
    form_.ComboBox3Change();
    Push();
  });
  button1_.signal_clicked().connect([this] {
    Pull();
    Finish(form_.Button1Click());
  });
  savExtBtn_.signal_clicked().connect([this] {
    Pull();
    Finish(form_.Sav_Ext_BtnClick());
  });
  btExit_.signal_clicked().connect([this] { Finish(form_.btExitClick()); });

  // show_all makes every child visible, so Push must follow to hide what the form marks invisible.
  show_all();
  Push();
}

// Items are appended in order, so row numbers equal the form's indexes; -1 clears the selection.
void TSetupWindow::Fill(Gtk::ComboBoxText& box, const TComboBox& from) {
  box.remove_all();
  for (const std::string& item : from.Items) box.append(U(item));
  box.set_active(from.ItemIndex);
  box.set_visible(from.Visible);
}

void TSetupWindow::Push() {
  pushing_ = true;
  set_title(U(form_.Caption));
  if (!form_.ApplicationTitle.empty()) Glib::set_application_name(U(form_.ApplicationTitle));

  pcMain_.set_tab_label_text(settingsPage_, U(form_.TabSheet1.Caption));
  pcMain_.set_tab_label_text(debugPage_, U(form_.tsDebug.Caption));
  // Set before the current page is chosen below, because a GTK notebook does not switch to a page
  // whose child is hidden.
  debugPage_.set_visible(form_.tsDebug.Visible);
  groupBox3_.set_label(U(form_.GroupBox3.Caption));
  groupBox1_.set_label(U(form_.GroupBox1.Caption));
  groupBox1_.set_visible(form_.GroupBox1.Visible);

  label1_.set_text(U(form_.Label1.Caption));
  label2_.set_text(U(form_.Label2.Caption));
  label3_.set_text(U(form_.Label3.Caption));
  label4_.set_text(U(form_.Label4.Caption));
  Fill(comboBox1_, form_.ComboBox1);
  Fill(comboBox2_, form_.ComboBox2);
  Fill(comboBox3_, form_.ComboBox3);
  Fill(comboBox4_, form_.ComboBox4);

  struct Pair {
    Gtk::CheckButton* widget;
    const TCheckBox* box;
  };
  for (Pair p : {Pair{&checkBox2_, &form_.CheckBox2}, Pair{&checkBox3_, &form_.CheckBox3}, Pair{&checkBox4_, &form_.CheckBox4},
                 Pair{&checkBox5_, &form_.CheckBox5}, Pair{&checkBox6_, &form_.CheckBox6}, Pair{&checkBox7_, &form_.CheckBox7},
                 Pair{&checkBox8_, &form_.CheckBox8}}) {
    p.widget->set_label(U(p.box->Caption));
    p.widget->set_active(p.box->Checked);
    p.widget->set_visible(p.box->Visible);
  }

  button1_.set_label(U(form_.Button1.Caption));
  savExtBtn_.set_label(U(form_.Sav_Ext_Btn.Caption));
  btExit_.set_label(U(form_.btExit.Caption));
  pcMain_.set_current_page(form_.ActivePage);
  pushing_ = false;
}

// GTK reports -1 for a list without a selection, the same value ItemIndex uses. Captions and
// visibility belong to the form and are not read back.
void TSetupWindow::Pull() {
  form_.ComboBox1.ItemIndex = comboBox1_.get_active_row_number();
  form_.ComboBox2.ItemIndex = comboBox2_.get_active_row_number();
  form_.ComboBox3.ItemIndex = comboBox3_.get_active_row_number();
  form_.ComboBox4.ItemIndex = comboBox4_.get_active_row_number();
  form_.CheckBox2.Checked = checkBox2_.get_active();
  form_.CheckBox3.Checked = checkBox3_.get_active();
  form_.CheckBox4.Checked = checkBox4_.get_active();
  form_.CheckBox5.Checked = checkBox5_.get_active();
  form_.CheckBox6.Checked = checkBox6_.get_active();
  form_.CheckBox7.Checked = checkBox7_.get_active();
  form_.CheckBox8.Checked = checkBox8_.get_active();
  form_.ActivePage = pcMain_.get_current_page();
}

// Stay leaves the window open with the user's choices intact. Close only hides it, so the object
// still exists and Closed() can be asked afterwards.
void TSetupWindow::Finish(TFormResult result) {
  if (result != TFormResult::Close) return;
  closed_ = true;
  hide();
}

// Closing by the title bar acts as the exit button, without saving. Returning true stops GTK's own
// handling, as Finish has already hidden the window.
bool TSetupWindow::on_delete_event(GdkEventAny*) {
  Finish(form_.btExitClick());
  return true;
}

void ShowSetupErrorBox(const std::string& text) {
  // Written and flushed before the dialog, which blocks until it is answered.
  std::fputs(plat::MessageBoxFallbackText(text, kSetupErrorCaption, MB_ICONERROR).c_str(), stderr);
  std::fflush(stderr);
  if (std::getenv("VANTREL_NO_MSGBOX") || !Gdk::Display::get_default()) return;
  // The false turns markup off, so characters such as < or & in a message appear as they are.
  Gtk::MessageDialog box(U(text), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
  box.set_title(kSetupErrorCaption);
  box.run();
}

}  // namespace setup
