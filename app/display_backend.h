// Which display system the toolkit draws on: a Wayland compositor where the
// session offers one, X11 otherwise, or the one FLTK_BACKEND names.
#ifndef TONEWISE_APP_DISPLAY_BACKEND_H_
#define TONEWISE_APP_DISPLAY_BACKEND_H_

// Turns the toolkit to X11 when the Wayland compositor that it would choose
// offers no seat with a keyboard or a pointer (with no seat at all the
// toolkit crashes, and with neither nothing can be learned) and an X11
// display is set. Returns false, after a line on standard error, when no
// display with a seat is left. Call first in main: the toolkit chooses for
// good when it first needs a display, which parsing -geometry does.
bool choose_display_backend();

// True when the windows are Wayland's; false on X11 or before any window.
bool on_wayland();

#endif  // TONEWISE_APP_DISPLAY_BACKEND_H_
