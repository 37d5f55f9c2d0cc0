// Tonewise: teaches receiving Morse code by ear, one character at a time.
#include <FL/Fl_Preferences.H>
#include <FL/platform.H>

#include "app/about_window.h"
#include "app/display_backend.h"
#include "app/font_setup.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/session_bus.h"
#include "app/toolkit_options.h"
#include "trainer/bargraph.h"
#include "trainer/codebox.h"

// All event handling happens inside teach, so the loop never needs to ask
// the toolkit for events; the process ends from a callback or a signal.
int main(int argc, char** argv) {
  keep_off_started_session_bus();
  if (!choose_display_backend()) return 1;
  // The toolkit may read the user's own toolkit options, but Tonewise keeps
  // no files, so it must not create its preferences file either.
  Fl_Preferences::file_access(Fl_Preferences::ALL_READ_OK);
  // A window class too long for the toolkit is refused before any window.
  if (!read_toolkit_options(argc, argv)) return 2;
  // The sound opens on a thread of its own while the display opens and the
  // windows are built; the code box waits for it before any window is shown.
  start_sound();
  start_font_setup();
  fl_open_display();
  build_about_window();
  build_help_window();
  Codebox* code = build_main_window();
  show_main_window(argc, argv);
  for (;;) {
    int c = Graph->select();
    bool ok = code->teach(c);
    Graph->grade(c, ok);
    Graph->graduate();
  }
}
