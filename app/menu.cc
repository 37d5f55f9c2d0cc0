#include "app/menu.h"

#include <cstdlib>

#include <FL/Enumerations.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Bar.H>

#include "app/about_window.h"
#include "app/help_window.h"
#include "app/main_window.h"

// Writable: the toolkit keeps the toggles' checked states in it.
Fl_Menu_Item menu_[] = {
    {"Tonewise", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR},
    {"Full Screen", 0, toggle_full_screen, nullptr, FL_MENU_TOGGLE, FL_NORMAL_LABEL, FL_HELVETICA, 14,
     FL_FOREGROUND_COLOR},
    {"Numbers", 0, toggle_numbers, nullptr, FL_MENU_TOGGLE | FL_MENU_VALUE, FL_NORMAL_LABEL, FL_HELVETICA, 14,
     FL_FOREGROUND_COLOR},
    {"Symbols", 0, toggle_symbols, nullptr, FL_MENU_TOGGLE, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR},
    {"Quit", 0, quit_program, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Help", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR},
    {"Using Tonewise...", 0, show_help, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR},
    {"About Tonewise...", 0, show_about, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA, 14, FL_FOREGROUND_COLOR},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

int saved_x = 0;
int saved_y = 0;
int saved_w = 0;
int saved_h = 0;

namespace {

// The toolkit has already flipped the item's flag when the command runs.
bool picked_is_checked(Fl_Widget* bar) { return static_cast<Fl_Menu_*>(bar)->mvalue()->value() != 0; }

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

void quit_program(Fl_Widget*, void*) { exit(0); }

void show_help(Fl_Widget*, void*) { HelpWindow->show(); }

void show_about(Fl_Widget*, void*) { About->show(); }
