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

// The main window's callback, run when it is closed or gets an Escape that
// no widget took, and the end of the Quit command: ends the process with
// status 0 through exit, so that the exit handlers close the sound.
void exit_program(Fl_Widget*, void*);

#endif  // TONEWISE_APP_MAIN_WINDOW_H_
