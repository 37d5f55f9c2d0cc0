#include "keyer/sdl2_underneath.h"

#include <dlfcn.h>

namespace {

// The original SDL 1.2 numbered its releases up to 1.2.15; sdl12-compat
// numbers its own from 1.2.50.
constexpr Uint8 kFirstCompatPatch = 50;

}  // namespace

bool sdl12_over_sdl2() {
  const SDL_version* linked = SDL_Linked_Version();
  return linked != nullptr && linked->major == 1 && linked->minor == 2 &&
         linked->patch >= kFirstCompatPatch;
}

Sdl2Calls find_sdl2_underneath() {
  Sdl2Calls calls;
  if (!sdl12_over_sdl2()) return calls;
  // RTLD_NOLOAD finds the SDL2 that sdl12-compat loaded and never loads
  // one. The handle is kept, so the functions stay mapped for the process.
  void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOLOAD | RTLD_LAZY);
  if (sdl2 == nullptr) return calls;
  calls.device_status =
      reinterpret_cast<decltype(calls.device_status)>(dlsym(sdl2, "SDL_GetAudioDeviceStatus"));
  calls.set_hint =
      reinterpret_cast<decltype(calls.set_hint)>(dlsym(sdl2, "SDL_SetHintWithPriority"));
  return calls;
}
