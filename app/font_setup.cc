#include "app/font_setup.h"

#include <dlfcn.h>

// Looked up rather than linked: the toolkit brings Pango in only when it is
// built to draw through it, and it is the toolkit that links it.
void start_font_setup() {
  using DefaultFontMap = void* (*)();
  void* found = dlsym(RTLD_DEFAULT, "pango_cairo_font_map_get_default");
  if (found != nullptr) reinterpret_cast<DefaultFontMap>(found)();
}
