// The keyer's audio side, for the keyer itself, the sound device and their
// tests: the sound library's callback, the mailbox value of the repeating
// dit, and what the sound device does to the tone generator while no audio
// thread runs. The rest of the program uses keyer/keyer.h alone.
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
// element is silent. While the device does not play (sound_device.h) it writes
// silence and touches nothing else. Called on the audio thread only, or by a
// test that stands in for it; takes no lock and makes no system call.
void audio_fill(void* userdata, Uint8* stream, int len);

// The request that the device is opened with; SDL_OpenAudio fills in its size.
// Only the sound thread may touch it, and only while no audio thread runs.
SDL_AudioSpec& tone_request();

// Calls of audio_fill so far, counted by the audio thread; any thread reads it.
std::uint32_t tone_callbacks();

// The calls below are for the sound thread, while no audio thread runs.

// Builds the tone table for the pending request, if there is one; false only
// when there is still no table at all.
bool prepare_tone();

// Forgets the pattern that was under way when the device was closed; one that
// waits in the mailbox stays for the return.
void drop_current_pattern();

// Starts counting silence afresh, as at the first opening: what sounded
// before a return was not heard. Any thread, before the device plays again.
void restart_silence();

#endif  // TONEWISE_KEYER_TONE_GENERATOR_H_
