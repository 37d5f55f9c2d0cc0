// The speed and tone knobs: rollers that set the keyer's words per minute and
// pitch, and key a repeating dit while held down with the mouse.
#ifndef TONEWISE_APP_KNOB_H_
#define TONEWISE_APP_KNOB_H_

#include <FL/Fl_Roller.H>
#include <FL/Fl_Widget.H>

// A roller that starts the keyer's endless dit on a mouse push and ends it on
// the release; everything else, the value and the drawing included, is the
// roller's. Needs the sound open (set_cw has succeeded) before any event.
class Knob : public Fl_Roller {
 public:
  Knob(int x, int y, int w, int h, const char* label);

  // Returns what Fl_Roller::handle returns, after keying on push and release.
  int handle(int event) override;
};

// The two knobs in the main window, set by build_knobs. Main thread only.
extern Knob* Speed;
extern Knob* Tone;

// Builds Speed (10 to 30 words per minute, start 20) and then Tone (440 to
// 2000 Hz, start 1000) in the current group, which must be the main window.
void build_knobs();

// Both knobs' callback: hands their values and full volume to set_cw.
void apply_knobs(Fl_Widget*, void*);

#endif  // TONEWISE_APP_KNOB_H_
