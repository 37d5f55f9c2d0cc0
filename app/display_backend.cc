#include "app/display_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <FL/platform.H>

#ifdef FLTK_USE_WAYLAND
#include <wayland-client.h>
#endif

namespace {

#ifdef FLTK_USE_WAYLAND
// What the compositor offers to learn with: its seats, bound to hear their
// capabilities, and whether any has a keyboard or a pointer.
struct Input {
  std::vector<wl_seat*> seats;
  bool usable = false;
};

void note_capabilities(void* input, wl_seat*, uint32_t capabilities) {
  if (capabilities & (WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER)) {
    static_cast<Input*>(input)->usable = true;
  }
}

void ignore_name(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {note_capabilities, ignore_name};

// Version 1 of a seat has all that is asked of it here, its capabilities.
void note_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                 uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) != 0) return;
  auto* input = static_cast<Input*>(data);
  auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  wl_seat_add_listener(seat, &kSeatListener, input);
  input->seats.push_back(seat);
}

void ignore_removal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {note_global, ignore_removal};

// True only when the session's compositor answers and offers no seat with a
// keyboard or a pointer: none at all, or only seats without either, as
// headless compositors offer; one that cannot be reached leaves the choice
// to the toolkit, which then takes X11. The first round trip brings the
// globals, the second the seats' capabilities.
bool compositor_without_seat() {
  // A socket handed down in WAYLAND_SOCKET can be connected only once, and
  // that is the toolkit's.
  if (std::getenv("WAYLAND_SOCKET")) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  Input input;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &input);
  bool answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
  for (wl_seat* seat : input.seats) wl_seat_destroy(seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && !input.usable;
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
