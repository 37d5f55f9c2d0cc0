// A stand-in for the SDL calls that the keyer makes, linked in place of
// libSDL, for its question to the PulseAudio server, and hooks on realloc,
// atexit, on_exit, dlopen and dlsym (the test targets link with -Wl,--wrap
// for each) and on pthread_create (which the test program itself defines).
// It records what the keyer asked for, lets a test make a call fail, and
// plays sdl12-compat's SDL2 underneath, whose device a test can stop as a
// vanished sound server would. One thread at a time: the keyer's sound
// thread calls it only while a test waits for it (settle_sound_thread).
#ifndef TONEWISE_TESTS_KEYER_FAKE_SDL_H_
#define TONEWISE_TESTS_KEYER_FAKE_SDL_H_

#include <string>

#include "SDL.h"

#include "keyer/pulse_probe.h"

struct FakeSdl {
  // Set by the test before the call they should affect.
  bool fail_init = false;
  bool fail_open = false;
  bool fail_realloc = false;  // every realloc fails while set
  bool open_hangs = false;    // SDL_OpenAudio never returns, as on a hung server
  bool fail_thread = false;   // pthread_create fails, as when no thread can be had
  // The version that SDL_Linked_Version reports: sdl12-compat's by default,
  // 1.2.15 for the original SDL 1.2.
  SDL_version linked = {1, 2, 60};
  // Whether dlopen with RTLD_NOLOAD finds SDL2 in the process.
  bool sdl2_loaded = true;
  // SDL2's status of its device 1, as SDL_GetAudioDeviceStatus returns it:
  // a successful open makes it paused, SDL_PauseAudio playing or paused,
  // SDL_CloseAudio stopped; a test stops it to lose the device.
  int device_status = SDL_AUDIO_STOPPED;
  // The driver that SDL_AudioDriverName names once the device is open.
  const char* driver = "pulseaudio";
  // What probe_pulse_server answers.
  PulseServer server = PulseServer::kReady;

  // Recorded by the fake.
  int init_calls = 0;
  Uint32 init_flags = 0;
  int subsystems_started = 0;  // SDL_InitSubSystem successes less SDL_QuitSubSystem calls
  int open_calls = 0;
  SDL_AudioSpec requested = {};  // a copy, taken before the fake fills in size
  bool obtained_was_null = false;
  int pause_calls = 0;
  int last_pause_on = -1;
  int close_calls = 0;
  int quit_calls = 0;
  int realloc_calls = 0;
  int status_calls = 0;      // SDL_GetAudioDeviceStatus, through dlsym
  Uint32 status_device = 0;  // the device it was last asked about
  int sdl2_lookups = 0;      // dlopen calls for SDL2
  int sdl2_open_flags = 0;   // the flags of the last one
  int probes = 0;            // probe_pulse_server calls
  // The audio driver named through SDL2's hint before each SDL_InitSubSystem,
  // "" where none was.
  std::string driver_hinted_at_init = "unset";
  // Exit handlers registered through atexit or on_exit.
  int exit_handler_count = 0;
};

// The fake's record. Tests reset it with fake_sdl = FakeSdl{}.
extern FakeSdl fake_sdl;

#endif  // TONEWISE_TESTS_KEYER_FAKE_SDL_H_
