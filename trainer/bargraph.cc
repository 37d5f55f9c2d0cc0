#include "trainer/bargraph.h"

#include <cstdlib>
#include <cstring>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

namespace {

// Pixels above the bars and below them; the lower band holds the labels.
constexpr int kTopMargin = 15;
constexpr int kLabelStrip = 20;

// Every weight and miss_rate update keeps 7/8 of the old value and adds
// kMiss for an answer that had to be revealed.
constexpr double kKeep = 0.875;
constexpr double kMiss = 0.125;
// Below this miss_rate a hit is folded into the weight twice.
constexpr double kSteadyRate = 0.1;
// graduate waits while miss_rate is above kMaxRate or a practised character
// weighs more than kMastered.
constexpr double kMaxRate = 0.3;
constexpr double kMastered = 0.4;
// rand() is below 2^31, so this scales it into [0, 1).
constexpr double kRandScale = 1.0 / 2147483648.0;

// The one character on a bar's label, as find compares it.
int letter(const Fl_Widget* bar) { return static_cast<signed char>(bar->label()[0]); }

bool eligible(const Fl_Widget* bar) { return bar->visible() && bar->active(); }

}  // namespace

Bargraph::Bargraph(int x, int y, int w, int h, const char* letters)
    : Fl_Group(x, y, w, h, nullptr),
      miss_rate(0.0),
      gap(0),
      labels_(new char[2 * std::strlen(letters)]) {
  for (int i = 0; letters[i] != '\0'; i++) {
    char* label = labels_.get() + 2 * i;
    label[0] = letters[i];
    label[1] = '\0';
    Fl_Slider* b = new Fl_Slider(0, 0, 0, 0, label);
    b->type(FL_VERT_FILL_SLIDER);
    // Minimum above maximum, so that the fill rises from the bottom.
    b->bounds(1.0, 0.0);
    b->value(1.0);
    b->align(FL_ALIGN_BOTTOM);
    b->deactivate();
    b->clear_visible_focus();
  }
}

Bargraph::~Bargraph() = default;

Fl_Slider* Bargraph::bar(int i) const { return static_cast<Fl_Slider*>(child(i)); }

int Bargraph::handle(int event) {
  if (event == FL_RELEASE && Fl::event_y() >= y() + h() - kLabelStrip) {
    click_letter(Fl::event_x());
  }
  return Fl_Group::handle(event);
}

void Bargraph::click_letter(int x) {
  if (children() == 0) return;
  bool any_active = false;
  for (int i = 0; i < children(); i++) {
    Fl_Slider* b = bar(i);
    if (!b->visible()) continue;
    if (b->x() <= x && x < b->x() + b->w()) {
      if (b->active()) {
        deactivate(b->label());
      } else {
        activate(b->label());
      }
    }
    any_active = any_active || b->active();
  }
  // The learner must never be left with nothing to practise.
  if (!any_active) activate(bar(0)->label());
}

void Bargraph::tesselate(int gap) {
  this->gap = gap;
  int n = 0;
  for (int i = 0; i < children(); i++) {
    if (bar(i)->visible()) n++;
  }
  if (n == 0) return;
  const int slot = w() / n;
  int left = x() + (gap + w() - n * slot) / 2;
  for (int i = 0; i < children(); i++) {
    Fl_Slider* b = bar(i);
    if (!b->visible()) continue;
    b->resize(left, y() + kTopMargin, slot - gap, h() - kTopMargin - kLabelStrip);
    left += slot;
  }
}

void Bargraph::resize(int x, int y, int w, int h) {
  Fl_Group::resize(x, y, w, h);
  tesselate(gap);
}

Fl_Slider* Bargraph::find(int c) {
  for (int i = 0; i < children(); i++) {
    if (letter(bar(i)) == c) return bar(i);
  }
  return nullptr;
}

void Bargraph::apply(void (Fl_Slider::*op)(), const char* chars) {
  for (int i = 0; i < children(); i++) {
    Fl_Slider* b = bar(i);
    if (std::strspn(b->label(), chars) != 0) (b->*op)();
  }
}

void Bargraph::enable(const char* chars) { apply(&Fl_Slider::set_visible, chars); }

void Bargraph::disable(const char* chars) { apply(&Fl_Slider::clear_visible, chars); }

// A practised bar shows a bold label and a blue fill, a waiting one a plain
// label and no fill.
void Bargraph::set_practised(const char* chars, bool practised) {
  for (const char* p = chars; *p != '\0'; p++) {
    Fl_Slider* b = find(*p);
    if (b == nullptr) continue;
    if (practised) {
      b->activate();
    } else {
      b->deactivate();
    }
    b->labelfont(practised ? FL_HELVETICA_BOLD : FL_HELVETICA);
    b->selection_color(practised ? FL_BLUE : FL_BACKGROUND_COLOR);
    b->redraw_label();
  }
}

void Bargraph::activate(const char* chars) { set_practised(chars, true); }

void Bargraph::deactivate(const char* chars) { set_practised(chars, false); }

int Bargraph::select() {
  // Sending 0 would start an endless dit that no answer ends.
  if (children() == 0) return 'E';
  double sum = 0.0;
  for (int i = 0; i < children(); i++) {
    if (eligible(bar(i))) sum += bar(i)->value();
  }
  double r = std::rand() * kRandScale * sum;
  int pending = letter(bar(0));
  for (int i = 0; i < children(); i++) {
    Fl_Slider* b = bar(i);
    if (!eligible(b)) continue;
    pending = letter(b);
    r -= b->value();
    if (r < 0.0) return pending;
  }
  return pending;
}

void Bargraph::grade(int c, bool ok) {
  const double m = ok ? 0.0 : kMiss;
  Fl_Slider* b = find(c);
  if (b == nullptr) {
    miss_rate = miss_rate * kKeep + m;
    return;
  }
  b->value(b->value() * kKeep + m);
  miss_rate = kKeep * miss_rate + m;
  if (miss_rate < kSteadyRate) b->value(b->value() * kKeep + m);
}

void Bargraph::graduate() {
  if (miss_rate > kMaxRate) return;
  Fl_Slider* next = nullptr;
  for (int i = 0; i < children(); i++) {
    Fl_Slider* b = bar(i);
    if (!b->visible()) continue;
    if (b->active()) {
      if (b->value() > kMastered) return;
    } else if (next == nullptr) {
      next = b;
    }
  }
  if (next != nullptr) activate(next->label());
}
