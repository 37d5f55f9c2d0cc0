#include "app/rest_key.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

namespace {

// Kept here rather than in a global: only this handler needs the code box.
// Written once by rest_on_enter before any event; read by the handler. Both
// run on the main thread.
Fl_Window* main_window = nullptr;
Fl_Widget* rest_field = nullptr;

// The toolkit offers the handler a key as FL_SHORTCUT only after the focused
// widget and every widget of the window declined it. Keys go to the window
// that holds the keyboard focus, so the focused widget tells which window got
// the key; a modal window takes the focus while it is shown.
int handle_rest_key(int event) {
  if (event != FL_SHORTCUT || Fl::event_key() != FL_Enter) return 0;
  Fl_Widget* focus = Fl::focus();
  if (focus == nullptr || focus->top_window() != main_window) return 0;
  if (focus == rest_field) {
    Fl::focus(main_window);
  } else {
    rest_field->take_focus();
  }
  return 1;
}

}  // namespace

void rest_on_enter(Fl_Window* window, Fl_Widget* field) {
  main_window = window;
  rest_field = field;
  Fl::add_handler(handle_rest_key);
}
