// Test helpers: the program's windows built as main builds them, with the
// keyer double in place of the sound, and key presses handed to a window as
// the toolkit hands them over from the window system.
#ifndef TONEWISE_TESTS_APP_PROGRAM_WINDOWS_H_
#define TONEWISE_TESTS_APP_PROGRAM_WINDOWS_H_

#include <vector>

#include <FL/Fl_Window.H>

#include "trainer/codebox.h"

// Builds the About, help and main windows on the first call and returns the
// code box on every call. Nothing is shown.
Codebox* program_windows();

// Shows window and handles events until the window system has mapped it and
// the toolkit has drawn it.
void show_and_wait(Fl_Window* window);

// Presses and releases the key keysym with text in window: returns what the
// toolkit's handling of the key press returned.
int press_key(Fl_Window* window, int keysym, const char* text);

// True once the X server has the shown window where the toolkit believes it
// is, at the toolkit's size: the window manager has carried out the last
// request and the toolkit has heard the outcome.
bool window_system_agrees(Fl_Window* window);

// What a window shows on the screen in a rectangle of its own coordinates,
// one red, green and blue byte each per pixel, row by row.
struct Screenshot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;

  // The pixel at column x, row y of the rectangle.
  const unsigned char* at(int x, int y) const { return &rgb[3 * (y * w + x)]; }
  bool operator==(const Screenshot& other) const { return w == other.w && rgb == other.rgb; }
};

// Reads the rectangle x, y, w, h of a window that show_and_wait has shown,
// after handling every pending event, drawing included: what the toolkit
// last drew there. Empty if it cannot be read.
Screenshot capture(Fl_Window* window, int x, int y, int w, int h);

#endif  // TONEWISE_TESTS_APP_PROGRAM_WINDOWS_H_
