// Real keyboard and mouse input through the X server, for tests that run on
// a virtual display. Each call sends its events on the toolkit's own
// connection and waits until the server has taken them, so they are already
// queued when it returns and the toolkit's next Fl::check or Fl::wait handles
// them.
#ifndef TONEWISE_TESTS_TRAINER_X_INPUT_H_
#define TONEWISE_TESTS_TRAINER_X_INPUT_H_

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

namespace x_input {

// Gives the shown window the X keyboard focus, which there is no window
// manager to do.
void focus(Fl_Window* window);

// Presses and releases the key giving the X key symbol `keysym` (the XK_
// names of X11/keysym.h), with Shift held if the symbol needs it. Returns
// false, sending nothing, when no key gives that symbol.
bool type(unsigned long keysym);

// Clicks the left button on the middle of a widget of a shown window.
void click(const Fl_Widget* widget);

}  // namespace x_input

#endif  // TONEWISE_TESTS_TRAINER_X_INPUT_H_
