/*
 * Builds, shows, drives and photographs the program's windows for the tests, through FLTK and,
 * where the toolkit's own view is not enough, through Xlib. A window has to be shown before its X
 * window can be asked about, so show_and_wait() comes before window_system_agrees() and capture().
 */
#include "tests/app/program_windows.h"

#include <cstring>
#include <memory>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>
#include <FL/platform.H>

#include "app/about_window.h"
#include "app/help_window.h"
#include "app/main_window.h"

namespace {

// IsViewable also requires every ancestor to be mapped, such as a frame added by the window
// manager.
bool viewable(Fl_Window* window) {
  XWindowAttributes a;
  return XGetWindowAttributes(fl_display, fl_xid(window), &a) != 0 && a.map_state == IsViewable;
}

}  // namespace

Codebox* program_windows() {
  // The initialiser runs on the first call only, so suites in one process share the same windows.
  static Codebox* code = [] {
    build_about_window();
    build_help_window();
    return build_main_window();
  }();
  return code;
}

// A window manager that has only just started can leave the first request
// to map a window unanswered, so the request is repeated every quarter second.
void show_and_wait(Fl_Window* window) {
  window->show();
  for (int i = 1; i <= 500 && !viewable(window); ++i) {
    Fl::wait(0.01);
    if (i % 25 == 0) XMapWindow(fl_display, fl_xid(window));
  }
  // A viewable window has its first expose event on the way, if not handled.
  if (viewable(window)) window->wait_for_expose();
  Fl::check();
}

int press_key(Fl_Window* window, int keysym, const char* text) {
  // Fl::handle() passes on only the event's type; widgets read the key, modifiers and text from
  // these globals.
  Fl::e_keysym = keysym;
  Fl::e_state = 0;
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = static_cast<int>(std::strlen(text));
  int used = Fl::handle(FL_KEYDOWN, window);
  Fl::handle(FL_KEYUP, window);
  return used;
}

bool window_system_agrees(Fl_Window* window) {
  Window child;
  int root_x = 0, root_y = 0;
  // Translates the window's corner to root coordinates, because a.x and a.y are relative to the
  // parent, which may be a window manager's frame.
  XTranslateCoordinates(fl_display, fl_xid(window), RootWindow(fl_display, fl_screen), 0, 0,
                        &root_x, &root_y, &child);
  XWindowAttributes a;
  XGetWindowAttributes(fl_display, fl_xid(window), &a);
  return a.width == window->w() && a.height == window->h() && root_x == window->x() &&
         root_y == window->y();
}

Screenshot capture(Fl_Window* window, int x, int y, int w, int h) {
  Fl::check();
  Screenshot shot;
  std::unique_ptr<Fl_RGB_Image> image(fl_capture_window(window, x, y, w, h));
  if (!image || image->data_w() != w || image->data_h() != h || image->d() < 3) return shot;
  const int depth = image->d();
  // An ld() of 0 means rows without padding: 100 pixels of depth 4 take 400 bytes.
  const int line = image->ld() != 0 ? image->ld() : w * depth;
  const auto* data = reinterpret_cast<const unsigned char*>(image->data()[0]);
  shot.w = w;
  shot.h = h;
  shot.rgb.reserve(static_cast<std::size_t>(3 * w * h));
  for (int row = 0; row < h; ++row) {
    for (int column = 0; column < w; ++column) {
      const unsigned char* pixel = data + row * line + column * depth;
      // Copies three bytes and skips a fourth, if there is one.
      shot.rgb.insert(shot.rgb.end(), pixel, pixel + 3);
    }
  }
  return shot;
}
