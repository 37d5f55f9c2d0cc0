// A stand-in for the keyer, linked into the trainer's tests in place of the
// real one: it plays nothing, records what is sent, and reports the silence
// that the test chooses.
#ifndef TONEWISE_TESTS_TRAINER_FAKE_KEYER_H_
#define TONEWISE_TESTS_TRAINER_FAKE_KEYER_H_

#include <functional>
#include <vector>

#include "keyer/keyer.h"

namespace fake_keyer {

// Everything the keyer's functions see and do. Main thread only.
struct Line {
  // What set_cw returns, and what cw_error reports.
  bool opens = true;
  const char* error = "";
  // What cw_opening reports, and what wait_cw returns: a sound server that
  // is slow to answer, and whether it answers in the end.
  bool opening = false;
  bool opens_late = false;
  // What wait_cw was given, or -1 if it was not called.
  double waited = -1.0;
  // Run at exit by the handler that the first set_cw registers, as the real
  // keyer's closes the sound there; nullptr for nothing.
  void (*closing)() = nullptr;
  // Calls of start_cw so far.
  int starts = 0;
  // The last settings that set_cw was given.
  double wpm = 0.0, tone = 0.0, volume = 0.0;
  // Every character given to send_cw, in order.
  std::vector<int> sent;
  // What idle_cw returns; send_cw sets it back to 0, as the real keyer does.
  double silence = 0.0;
  // Number of idle_cw calls so far.
  int reads = 0;
  // What check_cw returns: a kRestored once, then kPlaying again. And the
  // number of its calls so far.
  SoundState sound = SoundState::kPlaying;
  int checks = 0;
  // If not negative, the silence that idle_cw reports from the kRestored on.
  double silence_when_back = -1.0;
  // Runs inside each idle_cw call, before the silence is read, so that a test
  // can act at a chosen point of an exchange. It is not re-entered: idle_cw
  // called from within it just reads the silence.
  std::function<void()> on_read;
};

// The one line; reset() puts it back to its initial state.
Line& line();
void reset();

}  // namespace fake_keyer

#endif  // TONEWISE_TESTS_TRAINER_FAKE_KEYER_H_
