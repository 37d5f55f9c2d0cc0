#include "trainer/codebox.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include <unistd.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "keyer/keyer.h"
#include "trainer/closing_timer.h"

namespace {

constexpr int kMaximumText = 200;
constexpr double kCeiling = 6.0;

// Runs at any point of the main thread, so it may only end the process by
// the one route that is safe there; the exit handlers are skipped with it.
void end_process(int) { _exit(0); }

bool declined(int key) { return key == FL_Tab || key == FL_Enter || key == FL_Escape; }

// Often enough that the return of the sound is told soon after the keyer has
// seen it; a check only reads the keyer's state.
constexpr double kSoundCheckSeconds = 0.1;

// Main thread only, written by watch_sound. lost_said: the loss has been
// reported and the return not yet. sound_returned: the device was opened
// again, and what sounded as it went may not have been heard; cleared by
// every sending of teach. had_title and title_before_loss: the window's
// title as it was before the loss changed it.
bool lost_said = false;
bool sound_returned = false;
bool had_title = false;
std::string title_before_loss;

// A learner who started the program from the desktop's menu never sees
// standard error, so the window's title says it too, for as long as it lasts.
void show_loss(Fl_Window* window) {
  if (window == nullptr) return;
  const char* title = window->label();
  had_title = title != nullptr;
  title_before_loss = had_title ? title : "";
  window->copy_label((title_before_loss + " (sound lost, reconnecting)").c_str());
}

void show_return(Fl_Window* window) {
  if (window == nullptr) return;
  if (had_title) {
    window->copy_label(title_before_loss.c_str());
  } else {
    window->label(nullptr);
  }
}

// Runs from the toolkit's event processing, which teach keeps going, so the
// sound comes back by itself. One line on standard error when the sound is
// lost and one when it is back, not one per attempt in between.
void watch_sound(void* box) {
  Fl_Window* window = static_cast<Codebox*>(box)->top_window();
  switch (check_cw()) {
    case SoundState::kPlaying:
      break;
    case SoundState::kRestored:
      if (lost_said) {
        std::fputs("tonewise: the sound device is back\n", stderr);
        show_return(window);
      }
      lost_said = false;
      sound_returned = true;
      break;
    case SoundState::kLost:
      if (!lost_said) {
        std::fprintf(stderr, "tonewise: the sound device was lost (%s); reconnecting\n",
                     cw_error());
        show_loss(window);
      }
      lost_said = true;
      break;
  }
  Fl::repeat_timeout(kSoundCheckSeconds, watch_sound, box);
}

// Ends the process for want of sound, before any window is shown; as
// boundedly as every other ending, though a sound server that hangs may hold
// the closing of the sound here too.
[[noreturn]] void no_sound() {
  static const char kMessage[] = "no sound\n";
  std::fwrite(kMessage, 1, sizeof kMessage - 1, stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "tonewise: %s\n", cw_error());
  end_program(1);
}

// How long the learner waits in all for a sound server that does not answer
// at start, from the first set_cw's own wait of 2 s on.
constexpr double kMoreWaitSeconds = 8.0;

// Every sending of teach: it also makes up for a sound that came back.
void send(int c) {
  sound_returned = false;
  send_cw(c);
}

// The settings that the lesson starts with.
constexpr double kFirstWpm = 20.0;
constexpr double kFirstTone = 1000.0;

}  // namespace

void start_sound() {
  stop_closing_timer_at_exit();
  start_cw(kFirstWpm, kFirstTone, 1.0);
}

Codebox::Codebox(int x, int y, int w, int h)
    : Fl_Input_(x, y, w, h), paused(true), expected(0), patience(3.5) {
  maximum_size(kMaximumText);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) std::signal(sig, end_process);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  stop_closing_timer_at_exit();
  bool sound = set_cw(kFirstWpm, kFirstTone, 1.0);
  if (!sound && cw_opening()) {
    std::fputs("tonewise: waiting for the sound server to answer\n", stderr);
    sound = wait_cw(kMoreWaitSeconds);
  }
  if (!sound) no_sound();
  Fl::add_timeout(kSoundCheckSeconds, watch_sound, this);
}

Codebox::~Codebox() { Fl::remove_timeout(watch_sound, this); }

void Codebox::draw() {
  const Fl_Boxtype b = box();
  if (damage() & FL_DAMAGE_ALL) draw_box(b, color());
  drawtext(x() + Fl::box_dx(b), y() + Fl::box_dy(b), w() - Fl::box_dw(b), h() - Fl::box_dh(b));
}

int Codebox::handle(int event) {
  switch (event) {
    case FL_KEYDOWN:
    case FL_KEYUP: {
      if (declined(Fl::event_key())) return 0;
      if (event == FL_KEYUP) return 1;
      // No key counts until the character and its closing gap have sounded.
      if (idle_cw() == 0.0) return 1;
      const char* text = Fl::event_text();
      int typed = text ? static_cast<unsigned char>(text[0]) : 0;
      if (typed >= 'a' && typed <= 'z') typed += 'A' - 'a';
      if (typed != 0 && typed == expected) expected = 0;
      return 1;
    }
    case FL_FOCUS:
      paused = false;
      break;
    case FL_UNFOCUS:
      value("");
      paused = true;
      break;
    default:
      break;
  }
  return Fl_Input_::handletext(event, x(), y(), w(), h());
}

// The toolkit keeps an undo record of every replace(), without bound, while
// a new value() forgets them all; so the text is set whole, never edited,
// or a long lesson would keep growing in memory.
void Codebox::append(int c) {
  char text[kMaximumText];
  const int keep = std::min(size(), kMaximumText - 1);
  std::memcpy(text, value() + size() - keep, static_cast<std::size_t>(keep));
  text[keep] = static_cast<char>(c);
  value(text, keep + 1);
  insert_position(size());
}

bool Codebox::teach(int c) {
  expected = c;
  while (paused) Fl::wait();
  send(c);
  bool first_try = true;
  while (expected != 0) {
    if (sound_returned && !paused) {
      // Like a pause, this costs nothing; while paused, the sending after the
      // wait makes up for it. The negative form leaves a c that still waits
      // in the keyer to play once, not twice. Before patience is tested: the
      // silence before the return was not heard.
      sound_returned = false;
      send_cw(-c);
    } else if (idle_cw() > patience) {
      append(c);
      first_try = false;
      send(c);
    } else if (!paused) {
      Fl::check();
    } else {
      while (paused) Fl::wait();
      send(c);
    }
  }
  append(c);
  if (first_try) {
    // The silence the learner let pass before answering, read after the
    // answer is recorded.
    patience = patience * 0.875 + idle_cw() * 0.25;
    if (patience > kCeiling) patience = kCeiling;
  }
  return first_try;
}
