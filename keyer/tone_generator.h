// The keyer's audio side, for the keyer itself and its tests: the sound
// library's callback and the mailbox value of the repeating dit. The rest of
// the program uses keyer/keyer.h alone.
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

#endif  // TONEWISE_KEYER_TONE_GENERATOR_H_
