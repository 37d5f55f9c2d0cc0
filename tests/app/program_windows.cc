#include "tests/app/program_windows.h"

#include <cstring>

#include <FL/Fl.H>

#include "app/about_window.h"
#include "app/help_window.h"
#include "app/main_window.h"

Codebox* program_windows() {
  static Codebox* code = [] {
    build_about_window();
    build_help_window();
    return build_main_window();
  }();
  return code;
}

void show_and_wait(Fl_Window* window) {
  window->show();
  for (int i = 0; i < 200 && !window->visible(); ++i) Fl::wait(0.01);
  Fl::check();
}

int press_key(Fl_Window* window, int keysym, const char* text) {
  Fl::e_keysym = keysym;
  Fl::e_state = 0;
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = static_cast<int>(strlen(text));
  int used = Fl::handle(FL_KEYDOWN, window);
  Fl::handle(FL_KEYUP, window);
  return used;
}
