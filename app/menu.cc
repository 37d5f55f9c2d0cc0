#include "app/menu.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Bar.H>

#include "app/about_window.h"
#include "app/display_backend.h"
#include "app/help_window.h"
#include "app/main_window.h"

namespace {

// The labelled items differ only in label, command and flags, so each row of
// the table names just those.
constexpr Fl_Menu_Item item(const char* label, Fl_Callback* command, int flags) {
  return {
      label, 0, command, nullptr, flags, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR};
}

// The toolkit has already flipped the item's flag when the command runs.
bool picked_is_checked(Fl_Widget* bar) {
  return static_cast<Fl_Menu_*>(bar)->mvalue()->value() != 0;
}

// Wayland lets no program bring back a window that the learner minimised,
// nor raise one, so there a window shown again is made anew, in front.
void show_again(Fl_Window* window) {
  if (window->shown() && on_wayland()) window->hide();
  window->show();
}

void show_set(Fl_Widget* bar, const char* set) {
  if (picked_is_checked(bar)) {
    Graph->enable(set);
  } else {
    Graph->disable(set);
  }
  Graph->tesselate(0);
  Graph->redraw();
}

}  // namespace

// Writable: the toolkit keeps the toggles' checked states in it.
Fl_Menu_Item menu_[] = {
    item("Tonewise", nullptr, FL_SUBMENU),
    item("Full Screen", toggle_full_screen, FL_MENU_TOGGLE),
    item("Numbers", toggle_numbers, FL_MENU_TOGGLE | FL_MENU_VALUE),
    item("Symbols", toggle_symbols, FL_MENU_TOGGLE),
    item("Quit", quit_program, 0),
    {},
    item("Help", nullptr, FL_SUBMENU),
    item("Using Tonewise...", show_help, 0),
    item("About Tonewise...", show_about, 0),
    {},
    {},
};

int saved_x = 0;
int saved_y = 0;
int saved_w = 0;
int saved_h = 0;

void build_menu_bar() {
  Fl_Menu_Bar* bar = new Fl_Menu_Bar(0, 0, 385, 25);
  bar->menu(menu_);
}

// The first pick always enters full screen, so the geometry is saved before
// it is ever used.
void toggle_full_screen(Fl_Widget* bar, void*) {
  if (picked_is_checked(bar)) {
    saved_x = Tonewise->x();
    saved_y = Tonewise->y();
    saved_w = Tonewise->w();
    saved_h = Tonewise->h();
    Tonewise->fullscreen();
  } else {
    Tonewise->fullscreen_off(saved_x, saved_y, saved_w, saved_h);
  }
}

void toggle_numbers(Fl_Widget* bar, void*) { show_set(bar, "0123456789"); }

void toggle_symbols(Fl_Widget* bar, void*) { show_set(bar, "./=?"); }

void quit_program(Fl_Widget*, void*) { exit_program(nullptr, nullptr); }

void show_help(Fl_Widget*, void*) { show_again(HelpWindow); }

void show_about(Fl_Widget*, void*) { show_again(About); }
