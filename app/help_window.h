// The help window: the built-in help page with buttons that make its text
// smaller or larger, and one that closes the window.
#ifndef TONEWISE_APP_HELP_WINDOW_H_
#define TONEWISE_APP_HELP_WINDOW_H_

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Widget.H>

// Set by build_help_window and never changed after. Main thread only.
extern Fl_Double_Window* HelpWindow;
extern Fl_Help_View* View;
extern Fl_Button* smaller;
extern Fl_Button* larger;

// Builds the help window showing help_page and ends it, unshown; the page
// is laid out when the window is first shown. Call once, after the About
// window and before the main window.
void build_help_window();

// Make the page's text 2 points smaller or larger. Each disables its own
// button at the bound (8 points or less, 18 or more) and enables the other;
// neither checks the bound first, since a disabled button cannot be pressed.
void shrink_help_text(Fl_Widget*, void*);
void grow_help_text(Fl_Widget*, void*);

// Hides the help window, keeping its text size for the next showing.
void close_help(Fl_Widget*, void*);

#endif  // TONEWISE_APP_HELP_WINDOW_H_
