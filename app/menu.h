// The menu bar's table and its commands: full screen, showing the digits and
// the symbols, quitting, and opening the help and About windows.
#ifndef TONEWISE_APP_MENU_H_
#define TONEWISE_APP_MENU_H_

#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Widget.H>

// The menu in the toolkit's layout, 11 records. The toolkit flips a toggle
// item's FL_MENU_VALUE here before calling its command, so the checked states
// live in this table alone. Main thread only.
extern Fl_Menu_Item menu_[];

// The main window's geometry when full screen was last entered; 0 before.
extern int saved_x, saved_y, saved_w, saved_h;

// Builds the menu bar over menu_ in the current group, the main window, which
// must already hold Graph; HelpWindow and About must exist.
void build_menu_bar();

// The commands. The toggles read the picked item through the widget, which
// must be the menu bar; the others ignore both arguments.
void toggle_full_screen(Fl_Widget* bar, void*);
void toggle_numbers(Fl_Widget* bar, void*);
void toggle_symbols(Fl_Widget* bar, void*);
void quit_program(Fl_Widget*, void*);
void show_help(Fl_Widget*, void*);
void show_about(Fl_Widget*, void*);

#endif  // TONEWISE_APP_MENU_H_
