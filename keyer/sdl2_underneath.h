// The SDL2 library beneath SDL 1.2, where SDL 1.2 is sdl12-compat: the
// keyer asks it what SDL 1.2's own interface cannot tell.
#ifndef TONEWISE_KEYER_SDL2_UNDERNEATH_H_
#define TONEWISE_KEYER_SDL2_UNDERNEATH_H_

#include "SDL.h"

// True where SDL 1.2 is sdl12-compat, SDL 1.2's interface over SDL2.
bool sdl12_over_sdl2();

// The two SDL2 calls that the keyer makes, or nullptr where there is no
// SDL2 underneath (the original SDL 1.2, or sdl12-compat before it has
// loaded SDL2).
struct Sdl2Calls {
  // SDL_GetAudioDeviceStatus: whether a device plays, is paused or stopped.
  int (*device_status)(Uint32 device) = nullptr;
  // SDL_SetHintWithPriority, for the choice of audio driver.
  int (*set_hint)(const char* name, const char* value, int priority) = nullptr;
};

// Finds SDL2's calls in the process, never loading SDL2 itself. Look once,
// after the first successful SDL_OpenAudio, which has loaded it.
Sdl2Calls find_sdl2_underneath();

// SDL2's SDL_HINT_OVERRIDE: a hint set so wins over the environment.
constexpr int kSdl2HintOverride = 2;

#endif  // TONEWISE_KEYER_SDL2_UNDERNEATH_H_
