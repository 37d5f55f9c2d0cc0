#include "app/toolkit_options.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <FL/Fl.H>
#include <FL/filename.H>

namespace {

// The toolkit (1.4.3 and 1.4.5 alike) copies a window's class twice, each
// copy with its end byte, into a buffer of 1024 bytes on the stack when it
// shows the window, and checks no length.
constexpr std::size_t kLongestClass = 511;

// The smallest and largest steps of the toolkit's own zoom keys.
constexpr double kSmallestScale = 0.5;
constexpr double kLargestScale = 3.0;

// The value of the last -name option that the toolkit read, or null. Written
// by note_class while the toolkit reads the command line, read after by
// read_toolkit_options; main thread only.
const char* class_option = nullptr;

// The toolkit's rule for an option's name: the word is the name, or the
// start of it at least `least` letters long, with upper case counting as
// lower case.
bool abbreviates(const char* word, const char* name, std::size_t least) {
  std::size_t n = 0;
  while (word[n] != '\0' && std::tolower(static_cast<unsigned char>(word[n])) == name[n]) ++n;
  return word[n] == '\0' && n >= least;
}

// Sees each switch just before the toolkit reads it, and leaves it to the
// toolkit (returns 0).
int note_class(int argc, char** argv, int& i) {
  const char* word = argv[i];
  if (word != nullptr && word[0] == '-' && abbreviates(word + 1, "name", 2) && i + 1 < argc) {
    class_option = argv[i + 1];
  }
  return 0;
}

// The toolkit reads the variable when it opens the display, so dropping it
// before then leaves the toolkit's normal scale.
void drop_unusable_scaling_factor() {
  const char* value = std::getenv("FLTK_SCALING_FACTOR");
  if (value == nullptr || usable_scaling_factor(value)) return;
  std::fprintf(stderr,
               "tonewise: FLTK_SCALING_FACTOR ignored: the toolkit can use only a number "
               "from %g to %g\n",
               kSmallestScale, kLargestScale);
  unsetenv("FLTK_SCALING_FACTOR");
}

// Says so, naming the class's source with what, when the class is longer
// than the toolkit can hold.
bool class_fits(const char* window_class, const char* what) {
  const std::size_t length = std::strlen(window_class);
  if (length <= kLongestClass) return true;
  std::fprintf(stderr, "tonewise: %s is %zu bytes long, but a window class can have at most %zu\n",
               what, length, kLongestClass);
  return false;
}

}  // namespace

bool usable_scaling_factor(const char* value) {
  char* end = nullptr;
  const double factor = std::strtod(value, &end);
  return end != value && *end == '\0' && factor >= kSmallestScale && factor <= kLargestScale;
}

const char* named_window_class() { return class_option; }

bool read_toolkit_options(int argc, char** argv) {
  drop_unusable_scaling_factor();
  class_option = nullptr;
  int i = 0;
  // The same answer as the toolkit's own reading gives to a word it does
  // not know; the program starts all the same.
  if (Fl::args(argc, argv, i, note_class) < argc) Fl::error("options are:\n%s", Fl::help);
  if (class_option != nullptr) return class_fits(class_option, "-name");
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  return class_fits(fl_filename_name(program),
                    "the program's file name, the window class without -name,");
}
