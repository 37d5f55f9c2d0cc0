#include "app/display_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <FL/platform.H>

#ifdef FLTK_USE_WAYLAND
#include <wayland-client.h>
#endif

namespace {

#ifdef FLTK_USE_WAYLAND
void note_global(void* seen, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(seen) = true;
}

void ignore_removal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kSeatListener = {note_global, ignore_removal};

// True only when the session's compositor answers and has no seat; one that
// cannot be reached leaves the choice to the toolkit, which then takes X11.
bool compositor_without_seat() {
  // A socket handed down in WAYLAND_SOCKET can be connected only once, and
  // that is the toolkit's.
  if (std::getenv("WAYLAND_SOCKET")) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kSeatListener, &seat);
  bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && !seat;
}

// The toolkit itself takes Wayland only with a runtime folder.
bool toolkit_would_try_wayland() {
  const char* backend = std::getenv("FLTK_BACKEND");
  if (backend) return std::strcmp(backend, "wayland") == 0;
  return std::getenv("XDG_RUNTIME_DIR") != nullptr;
}
#endif

}  // namespace

bool choose_display_backend() {
#ifdef FLTK_USE_WAYLAND
  if (!toolkit_would_try_wayland() || !compositor_without_seat()) return true;
  const char* x11 = std::getenv("DISPLAY");
  if (!std::getenv("FLTK_BACKEND") && x11 && *x11) {
    std::fprintf(stderr,
                 "tonewise: the Wayland compositor has no seat (keyboard or pointer); "
                 "using the X11 display %s instead\n",
                 x11);
    setenv("FLTK_BACKEND", "x11", 1);
    return true;
  }
  std::fprintf(
      stderr,
      "tonewise: the Wayland compositor has no seat (keyboard or pointer) "
      "to learn with, and %s\n",
      std::getenv("FLTK_BACKEND") ? "FLTK_BACKEND=wayland keeps to it" : "no X11 display is set");
  return false;
#else
  return true;
#endif
}

bool on_wayland() {
#ifdef FLTK_USE_WAYLAND
  return fl_wl_display() != nullptr;
#else
  return false;
#endif
}
