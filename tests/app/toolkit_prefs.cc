// The toolkit creates its preferences file in the home folder of the first
// program that reads its options. Tonewise's main forbids it that; every
// unit test of the application shell links this file, which does the same
// before any test runs, so that running the tests leaves the home as it was.
#include <FL/Fl_Preferences.H>

namespace {

const bool kPrefsReadOnly = [] {
  Fl_Preferences::file_access(Fl_Preferences::ALL_READ_OK);
  return true;
}();

}  // namespace
