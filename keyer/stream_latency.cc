#include "keyer/stream_latency.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Through the SDL 1.2 compatibility layer, SDL2 opens the stream at the
// server's own rate (44100 Hz stereo on a stock server) with the 512 samples
// of the program's request, and its PulseAudio driver asks the server to hold
// exactly one such buffer, 11.6 ms, topped up a quarter at a time. With the
// audio thread at normal priority (a normal user's, where no rtkit raises it)
// and three busy processes per core, that stream ran dry 50 to 450 times a
// minute, each time a silence inside a tone that garbles a character; the
// same stream asked for through PULSE_LATENCY_MSEC stayed clean from 12 ms
// up. 46 ms, one buffer at the program's own 11025 Hz, keeps a margin for a
// machine busier than that. It costs about 35 ms more from a knob's change to
// hearing it, and idle_cw's count of silence runs some 15 ms further ahead of
// the heard sound.
constexpr const char* kLatencyMs = "46";

}  // namespace

bool names_pulseaudio(const char* drivers) {
  std::string lower(drivers);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("pulse") != std::string::npos;
}

const char* stream_latency_ms(const char* user_latency, const char* audio_driver,
                              bool sdl12_over_sdl2) {
  if (user_latency != nullptr || !sdl12_over_sdl2) return nullptr;
  if (audio_driver != nullptr && *audio_driver != '\0' && !names_pulseaudio(audio_driver)) {
    return nullptr;
  }
  return kLatencyMs;
}

void ask_for_stream_latency(bool sdl12_over_sdl2) {
  const char* ms = stream_latency_ms(std::getenv("PULSE_LATENCY_MSEC"),
                                     std::getenv("SDL_AUDIODRIVER"), sdl12_over_sdl2);
  if (ms != nullptr) setenv("PULSE_LATENCY_MSEC", ms, 0);
}
