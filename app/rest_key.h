// The Enter key as the lesson's pause switch in the main window.
#ifndef TONEWISE_APP_REST_KEY_H_
#define TONEWISE_APP_REST_KEY_H_

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

// Installs a handler for keys that no widget used: Return reaching window
// takes the keyboard focus from field, which pauses the lesson, or gives it
// back when field lacks it, which resumes. Other keys (Escape, the keypad's
// Enter, which the code box swallows) and Return in other windows are left
// alone. Call once; both widgets must outlive the run.
void rest_on_enter(Fl_Window* window, Fl_Widget* field);

#endif  // TONEWISE_APP_REST_KEY_H_
