// The keyer's audio side, for the keyer itself and its tests: the sound
// library's callback and a view of the state that only the audio thread owns.
// The rest of the program uses keyer/keyer.h alone.
#ifndef TONEWISE_KEYER_TONE_GENERATOR_H_
#define TONEWISE_KEYER_TONE_GENERATOR_H_

#include <cstdint>

#include "SDL.h"

// The pattern that send_cw(0) leaves in the mailbox: one dit, one silent
// element time, end marker. The audio thread plays it without taking it, so it
// repeats until a send_cw with a non-zero argument removes it.
constexpr std::uint32_t REPEAT_DIT = 5;

// The sound library's callback: writes exactly len bytes of mono signed 16-bit
// samples to stream, then applies a pending set_cw request if the current
// element is silent. Called on the audio thread only, or by a test that stands
// in for it; takes no lock and makes no system call.
void audio_fill(void* userdata, Uint8* stream, int len);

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

// Tests only: returns every keyer word to its start-up value, marks the device
// closed and releases the tone table, so that the next set_cw opens the device
// again. Must not be called while an audio thread may run audio_fill.
void reset_keyer_for_testing();

#endif  // TONEWISE_KEYER_TONE_GENERATOR_H_
