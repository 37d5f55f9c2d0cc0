// The latency that the program's sound stream asks of a PulseAudio server.
//
// SDL 1.2 has no say in it, so the request travels in PULSE_LATENCY_MSEC,
// which libpulse reads from the environment whenever a stream connects.
#ifndef TONEWISE_KEYER_STREAM_LATENCY_H_
#define TONEWISE_KEYER_STREAM_LATENCY_H_

// The value for PULSE_LATENCY_MSEC, or nullptr to leave the stream as the
// sound library asks for it: the user has set one (user_latency non-null),
// SDL_AUDIODRIVER (audio_driver, may be null) names drivers but no PulseAudio
// one, or the SDL 1.2 library is not the compatibility layer over SDL2.
const char* stream_latency_ms(const char* user_latency, const char* audio_driver,
                              bool sdl12_over_sdl2);

// Whether a list of SDL audio drivers (SDL_AUDIODRIVER's form, or one
// driver's name) names a PulseAudio one, whatever the case.
bool names_pulseaudio(const char* drivers);

// Sets PULSE_LATENCY_MSEC as stream_latency_ms says for this process, told
// whether the SDL 1.2 linked is the compatibility layer over SDL2. Call on
// the main thread before SDL_Init; it never replaces a value already set.
void ask_for_stream_latency(bool sdl12_over_sdl2);

#endif  // TONEWISE_KEYER_STREAM_LATENCY_H_
