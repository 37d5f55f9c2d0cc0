// Hooks into the keyer's own state for the tests that play the audio thread
// themselves. They are built into the tests' copy of the keyer only
// (keyer_testing.cc); the program's keyer has none of them.
#ifndef TONEWISE_TESTS_KEYER_KEYER_TESTING_H_
#define TONEWISE_TESTS_KEYER_KEYER_TESTING_H_

#include <cstdint>

// What the audio thread last computed from the settings: samples in one tone
// period (the table's size), whole periods in one element time, the tone
// actually produced, and the table itself (nullptr before the first build).
struct ToneTiming {
  int samples_per_period;
  std::uint32_t periods_per_element;
  double tone_hz;
  const std::int16_t* tone_table;
};

// Reads words that belong to the audio thread: call it only while no audio
// thread runs, that is from a test that calls audio_fill itself.
ToneTiming tone_timing();

// Returns every keyer word to its start-up value, marks the device closed and
// releases the tone table, so that the next set_cw opens the device again and
// looks for SDL2 afresh. From here on the sound thread watches the device
// only when watch_for_testing asks it to. Must not be called while an audio
// thread may run audio_fill.
void reset_keyer_for_testing();

// Waits until the keyer's sound thread has finished the opening, or let the
// keyer play again after a return, if either is under way; from then on,
// until the next watch, it leaves the fake SDL alone.
void settle_sound_thread_for_testing();

// Has the sound thread watch the device once, as it does ten times a second
// in the program, and waits until it has.
void watch_for_testing();

// Lets the next watch of a lost device try to open it at once, as if half a
// second had passed since the last attempt.
void retry_now_for_testing();

#endif  // TONEWISE_TESTS_KEYER_KEYER_TESTING_H_
