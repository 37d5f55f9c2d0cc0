// Test helpers: the program's windows built as main builds them, with the
// keyer double in place of the sound, and key presses handed to a window as
// the toolkit hands them over from the window system.
#ifndef TONEWISE_TESTS_APP_PROGRAM_WINDOWS_H_
#define TONEWISE_TESTS_APP_PROGRAM_WINDOWS_H_

#include <FL/Fl_Window.H>

#include "trainer/codebox.h"

// Builds the About, help and main windows on the first call and returns the
// code box on every call. Nothing is shown.
Codebox* program_windows();

// Shows window and handles events until the window system has mapped it.
void show_and_wait(Fl_Window* window);

// Presses and releases the key keysym with text in window: returns what the
// toolkit's handling of the key press returned.
int press_key(Fl_Window* window, int keysym, const char* text);

#endif  // TONEWISE_TESTS_APP_PROGRAM_WINDOWS_H_
