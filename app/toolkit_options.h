// The toolkit's options on the command line and its scale in the
// environment, read and checked before anything opens the display.
#ifndef TONEWISE_APP_TOOLKIT_OPTIONS_H_
#define TONEWISE_APP_TOOLKIT_OPTIONS_H_

// True when the whole of value is a number within the range of the
// toolkit's own zoom keys, 0.5 to 3: a scale that shows a usable window.
bool usable_scaling_factor(const char* value);

// Reads the toolkit's options, so that show(argc, argv) reads them no more,
// and drops an FLTK_SCALING_FACTOR that is not usable, with a line on
// standard error. Returns false, after a line on standard error, when the
// main window's class (the -name option, or else the program's file name)
// is longer than the toolkit can hold. Call once, in main, after the
// toolkit's preferences are made read-only and before anything opens the
// display, as main does before it builds the windows.
bool read_toolkit_options(int argc, char** argv);

// The window class that the -name option gave, as read_toolkit_options last
// read the command line; null when it named none.
const char* named_window_class();

#endif  // TONEWISE_APP_TOOLKIT_OPTIONS_H_
