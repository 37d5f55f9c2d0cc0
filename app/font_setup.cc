#include "app/font_setup.h"

#include <dlfcn.h>
#include <malloc.h>

namespace {

// The library's own starting value; fixing it keeps it there.
constexpr int kLargeBlockBytes = 128 * 1024;

}  // namespace

// Looked up rather than linked: the toolkit brings Pango in only when it is
// built to draw through it, and it is the toolkit that links it.
void start_font_setup() {
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
  using DefaultFontMap = void* (*)();
  void* found = dlsym(RTLD_DEFAULT, "pango_cairo_font_map_get_default");
  if (found != nullptr) reinterpret_cast<DefaultFontMap>(found)();
}
