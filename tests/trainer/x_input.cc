/*
 * Fakes input with the XTest extension, so events reach widgets through the server and the
 * toolkit's normal dispatch. Keys go to whichever window has the focus, so focus comes before
 * type; click depends on the pointer's position instead.
 */
#include "tests/trainer/x_input.h"

#include <FL/platform.H>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace x_input {

void focus(Fl_Window* window) {
  Display* d = fl_x11_display();
  XSetInputFocus(d, fl_x11_xid(window), RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

bool type(unsigned long keysym) {
  Display* d = fl_x11_display();
  const KeyCode code = XKeysymToKeycode(d, keysym);
  if (code == 0) return false;
  // Level 0 is the unshifted symbol: on a usual layout XK_a matches it, while XK_A differs and
  // needs Shift.
  const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != keysym;
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  // Without this release Shift would stay held for later input.
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  return true;
}

void click(const Fl_Widget* widget) {
  Display* d = fl_x11_display();
  const Fl_Window* win = widget->window();
  XTestFakeMotionEvent(d, -1, win->x_root() + widget->x() + widget->w() / 2,
                       win->y_root() + widget->y() + widget->h() / 2, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

}  // namespace x_input
