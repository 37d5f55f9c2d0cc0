// A stand-in for the six SDL calls that the keyer makes, linked in place of
// libSDL, and a hook on realloc and atexit (the test targets link with
// -Wl,--wrap=realloc,--wrap=atexit). It records what the keyer asked for and
// lets a test make a call fail. Single-threaded use only.
#ifndef TONEWISE_TESTS_KEYER_FAKE_SDL_H_
#define TONEWISE_TESTS_KEYER_FAKE_SDL_H_

#include "SDL.h"

struct FakeSdl {
  // Set by the test before the call they should affect.
  bool fail_init = false;
  bool fail_open = false;
  bool fail_realloc = false;  // every realloc fails while set

  // Recorded by the fake.
  int init_calls = 0;
  Uint32 init_flags = 0;
  int open_calls = 0;
  SDL_AudioSpec requested = {};  // a copy, taken before the fake fills in size
  bool obtained_was_null = false;
  int pause_calls = 0;
  int last_pause_on = -1;
  int close_calls = 0;
  int quit_calls = 0;
  int realloc_calls = 0;
  // Functions handed to atexit, in order of registration (first eight).
  void (*exit_handlers[8])() = {};
  int exit_handler_count = 0;
};

// The fake's record. Tests reset it with fake_sdl = FakeSdl{}.
extern FakeSdl fake_sdl;

#endif  // TONEWISE_TESTS_KEYER_FAKE_SDL_H_
