/*
 * Answers the trainer's keyer calls from one shared Line and records sendings, settings and call
 * counts there, so a test can script an exchange and inspect it afterwards.
 */
#include "tests/trainer/fake_keyer.h"

#include <cstdlib>

#include "keyer/keyer.h"

namespace fake_keyer {

Line& line() {
  static Line the_line;
  return the_line;
}

// Destroys on_read as well, so it must not be called from inside that hook.
void reset() { line() = Line(); }

}  // namespace fake_keyer

namespace {

void close_at_exit() {
  if (fake_keyer::line().closing != nullptr) fake_keyer::line().closing();
}

}  // namespace

bool set_cw(double wpm, double tone, double volume) {
  // Static, so building several code boxes in one process registers the handler once.
  static const bool registered = std::atexit(close_at_exit) == 0;
  (void)registered;
  fake_keyer::Line& l = fake_keyer::line();
  l.wpm = wpm;
  l.tone = tone;
  l.volume = volume;
  return l.opens;
}

bool start_cw(double, double, double) {
  ++fake_keyer::line().starts;
  return true;
}

bool cw_opening() { return fake_keyer::line().opening; }

bool wait_cw(double seconds) {
  fake_keyer::Line& l = fake_keyer::line();
  l.waited = seconds;
  l.opening = false;
  return l.opens_late;
}

bool send_cw(int c) {
  fake_keyer::Line& l = fake_keyer::line();
  l.sent.push_back(c);
  l.silence = 0.0;
  // A negative code such as -'Q' is also recorded and resets the silence, but gives false.
  return c > 0;
}

double idle_cw() {
  static bool in_hook = false;
  fake_keyer::Line& l = fake_keyer::line();
  ++l.reads;
  // A nested call skips the hook yet still adds to reads.
  if (l.on_read && !in_hook) {
    in_hook = true;
    l.on_read();
    in_hook = false;
  }
  return l.silence;
}

const char* cw_error() { return fake_keyer::line().error; }

SoundState check_cw() {
  fake_keyer::Line& l = fake_keyer::line();
  ++l.checks;
  const SoundState found = l.sound;
  // kLost, unlike kRestored, stays until the test changes it.
  if (found == SoundState::kRestored) {
    l.sound = SoundState::kPlaying;
    if (l.silence_when_back >= 0.0) l.silence = l.silence_when_back;
  }
  return found;
}
