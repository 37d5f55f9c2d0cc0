#include "tests/keyer/fake_sdl.h"

#include <cstddef>

FakeSdl fake_sdl;

extern "C" {

int SDL_Init(Uint32 flags) {
  ++fake_sdl.init_calls;
  fake_sdl.init_flags = flags;
  return fake_sdl.fail_init ? -1 : 0;
}

// Like the real library, a successful open fills in the buffer size.
int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  ++fake_sdl.open_calls;
  fake_sdl.requested = *desired;
  fake_sdl.obtained_was_null = obtained == nullptr;
  if (fake_sdl.fail_open) return -1;
  desired->size = desired->samples * desired->channels * 2u;
  return 0;
}

void SDL_PauseAudio(int pause_on) {
  ++fake_sdl.pause_calls;
  fake_sdl.last_pause_on = pause_on;
}

void SDL_CloseAudio() { ++fake_sdl.close_calls; }

void SDL_Quit() { ++fake_sdl.quit_calls; }

// A classic SDL 1.2, so that the keyer leaves the environment alone.
const SDL_version* SDL_Linked_Version() {
  static const SDL_version classic = {1, 2, 15};
  return &classic;
}

char* SDL_GetError() { return const_cast<char*>(fake_sdl.fail_open ? "fake open failure" : ""); }

void* __real_realloc(void* ptr, std::size_t size);
int __real_atexit(void (*handler)());

void* __wrap_realloc(void* ptr, std::size_t size) {
  ++fake_sdl.realloc_calls;
  return fake_sdl.fail_realloc ? nullptr : __real_realloc(ptr, size);
}

// Records the handler and still registers it: the fake SDL_CloseAudio and
// SDL_Quit only count, so running them at exit is harmless.
int __wrap_atexit(void (*handler)()) {
  if (fake_sdl.exit_handler_count < 8) {
    fake_sdl.exit_handlers[fake_sdl.exit_handler_count++] = handler;
  }
  return __real_atexit(handler);
}

}  // extern "C"
