// The settings program: shows the setup form, writes config.bin and starts the game.
#include <gtkmm.h>

#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "setup/SetupDisplays.h"
#include "setup/SetupForm.h"
#include "setup/SetupWindow.h"

int main(int argc, char** argv) {
  (void)argv;
  auto app = Gtk::Application::create("org.vantrel.setup", Gio::APPLICATION_NON_UNIQUE);
  // Registering starts GTK, so the error boxes of the form's start-up can be shown.
  app->register_application();

  // Setup works in the program folder, as the game does: config.bin is written where the
  // game reads it, wherever either was started from.
  std::string error;
  if (!plat::EnterProgramFolder(&error)) {
    setup::ShowSetupErrorBox(plat::Utf8ToCp1251(error));
    return 1;
  }

  setup::TSdlDisplays displays;
  setup::TFormEnv env;
  env.WorkFolder = ".";
  env.ProgramFolder = plat::Utf8ToCp1251(plat::ProgramFolder());
  env.HasArguments = argc > 1;
  env.ShowError = setup::ShowSetupErrorBox;
  setup::TForm1 form(displays, env);
  form.FormCreate();

  setup::TSetupWindow window(form);
  return app->run(window);
}
