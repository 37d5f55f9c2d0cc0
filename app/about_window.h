// The About window: a borderless modal panel naming the program, its origin,
// its licence and the two libraries it is built with.
#ifndef TONEWISE_APP_ABOUT_WINDOW_H_
#define TONEWISE_APP_ABOUT_WINDOW_H_

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

// The About window, set by build_about_window; only shown and hidden after.
extern Fl_Window* About;

// Builds the About window with its 14 children and ends it, unshown. Call
// once, before the main window is built.
void build_about_window();

// The "OK" button's callback: hides the window that holds the button.
void close_about(Fl_Widget* button, void*);

#endif  // TONEWISE_APP_ABOUT_WINDOW_H_
