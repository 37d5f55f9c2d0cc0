// The main window: the knobs and the menu bar along the top, the bar graph in
// the middle and the code box along the bottom.
#ifndef TONEWISE_APP_MAIN_WINDOW_H_
#define TONEWISE_APP_MAIN_WINDOW_H_

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include "trainer/bargraph.h"
#include "trainer/codebox.h"

// The main window and its bar graph, set by build_main_window and never
// changed after. Main thread only.
extern Fl_Double_Window* Tonewise;
extern Bargraph* Graph;

// Builds the main window with all its children and ends it, unshown; sets
// Tonewise, Graph, Speed and Tone. Call once, after the About and help
// windows exist. Opening the sound happens here: without a sound device the
// process ends with "no sound\n" and status 1. From then on, whatever ends
// the process through exit (the toolkit does when the display is lost), it
// ends within half a second, with its status, even if closing the sound
// hangs. Returns the code box, which no global holds.
Codebox* build_main_window();

// Shows the main window with the command line's toolkit options. Its class
// (xclass), from which the other windows take theirs, names the program to
// the desktop: on X11 it is the program's file name, as the toolkit makes
// it, which gives the WM_CLASS that the desktop entry's StartupWMClass
// names; on Wayland it is the app_id, there the desktop entry's name
// (TONEWISE_APP_ID), while the title stays the program's file name. The
// -name option sets the class on both. Call once, after read_toolkit_options
// and build_main_window.
void show_main_window(int argc, char** argv);

// The main window's callback, run when it is closed or gets an Escape that
// no widget took, and the end of the Quit command: ends the process with
// status 0 through exit, so that the exit handlers close the sound.
void exit_program(Fl_Widget*, void*);

#endif  // TONEWISE_APP_MAIN_WINDOW_H_
