#include "app/knob.h"

#include <FL/Enumerations.H>

#include "keyer/keyer.h"

Knob* Speed = nullptr;
Knob* Tone = nullptr;

namespace {

struct KnobSettings {
  int x;
  const char* label;
  const char* tooltip;
  double minimum, maximum, step, start;
};

// The start values are the ones the code box opens the sound with, so the
// knobs show what is heard.
const KnobSettings kSpeed = {385, "Speed", "Words per minute", 10, 30, 0.5, 20};
const KnobSettings kTone = {520, "Tone", "Adjust tone frequency", 440, 2000, 50, 1000};

Knob* make_knob(const KnobSettings& s) {
  Knob* knob = new Knob(s.x, 0, 80, 25, s.label);
  knob->tooltip(s.tooltip);
  knob->type(FL_HORIZONTAL);
  knob->box(FL_UP_BOX);
  knob->color(FL_BACKGROUND_COLOR, FL_BACKGROUND_COLOR);
  knob->labeltype(FL_NORMAL_LABEL);
  knob->labelfont(FL_HELVETICA);
  knob->labelsize(14);
  knob->labelcolor(FL_FOREGROUND_COLOR);
  knob->bounds(s.minimum, s.maximum);
  knob->step(s.step);
  // value() calls no callback, so the keyer hears the start values only from
  // the code box, which opens the sound with them.
  knob->value(s.start);
  knob->callback(apply_knobs, nullptr);
  knob->align(Fl_Align(FL_ALIGN_RIGHT));
  knob->when(FL_WHEN_CHANGED);
  return knob;
}

}  // namespace

Knob::Knob(int x, int y, int w, int h, const char* label) : Fl_Roller(x, y, w, h, label) {}

int Knob::handle(int event) {
  if (event == FL_PUSH) send_cw(0);
  if (event == FL_RELEASE) send_cw(' ');
  return Fl_Roller::handle(event);
}

void build_knobs() {
  Speed = make_knob(kSpeed);
  Tone = make_knob(kTone);
}

// The sound is open before any knob can move, so set_cw only records the
// settings and its result says nothing worth acting on.
void apply_knobs(Fl_Widget*, void*) { set_cw(Speed->value(), Tone->value(), 1.0); }
