#include "tests/keyer/fake_sdl.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

FakeSdl fake_sdl;

extern "C" {

int SDL_Init(Uint32 flags) {
  ++fake_sdl.init_calls;
  fake_sdl.init_flags = flags;
  return fake_sdl.fail_init ? -1 : 0;
}

// SDL2's hints, as far as the keyer sets them: gone whenever the last of
// the library's parts stops.
std::string hinted_driver;

int SDL_InitSubSystem(Uint32) {
  // Copied before the failure check, so a failed start is recorded too, and before
  // SDL_QuitSubSystem can clear the hint.
  fake_sdl.driver_hinted_at_init = hinted_driver;
  if (fake_sdl.fail_init) return -1;
  ++fake_sdl.subsystems_started;
  return 0;
}

void SDL_QuitSubSystem(Uint32) {
  --fake_sdl.subsystems_started;
  hinted_driver.clear();
}

// Like the real library, a successful open fills in the buffer size.
int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  ++fake_sdl.open_calls;
  // The call is already counted here, so a test can tell that the open was entered; the request is
  // not yet recorded.
  if (fake_sdl.open_hangs) pause();
  fake_sdl.requested = *desired;
  fake_sdl.obtained_was_null = obtained == nullptr;
  if (fake_sdl.fail_open) return -1;
  // Two bytes a sample: 512 samples on one channel make 1024.
  desired->size = desired->samples * desired->channels * 2u;
  fake_sdl.device_status = SDL_AUDIO_PAUSED;
  return 0;
}

void SDL_PauseAudio(int pause_on) {
  ++fake_sdl.pause_calls;
  fake_sdl.last_pause_on = pause_on;
  // A stopped device stays stopped whatever is asked of it; only another successful open revives
  // it. A test that stops the device can therefore rely on the loss lasting.
  if (fake_sdl.device_status != SDL_AUDIO_STOPPED) {
    fake_sdl.device_status = pause_on != 0 ? SDL_AUDIO_PAUSED : SDL_AUDIO_PLAYING;
  }
}

void SDL_CloseAudio() {
  ++fake_sdl.close_calls;
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
}

const SDL_version* SDL_Linked_Version() { return &fake_sdl.linked; }

char* SDL_AudioDriverName(char* name, int length) {
  if (fake_sdl.device_status == SDL_AUDIO_STOPPED) return nullptr;
  std::snprintf(name, static_cast<std::size_t>(length), "%s", fake_sdl.driver);
  return name;
}

void SDL_Quit() {
  ++fake_sdl.quit_calls;
  hinted_driver.clear();
}

char* SDL_GetError() {
  // A failing init takes precedence when both switches are set. The text is a literal, so callers
  // must not write through the pointer.
  const char* error = fake_sdl.fail_init   ? "fake init failure"
                      : fake_sdl.fail_open ? "fake open failure"
                                           : "";
  return const_cast<char*>(error);
}

void* __real_realloc(void* ptr, std::size_t size);
int __real_atexit(void (*handler)());
int __real_on_exit(void (*handler)(int, void*), void* argument);
void* __real_dlopen(const char* file, int flags);
void* __real_dlsym(void* handle, const char* name);

void* __wrap_realloc(void* ptr, std::size_t size) {
  ++fake_sdl.realloc_calls;
  // A forced failure leaves the old block allocated and unchanged, as realloc promises, so the
  // caller still owns ptr.
  return fake_sdl.fail_realloc ? nullptr : __real_realloc(ptr, size);
}

// Records the handler and still registers it: the fake SDL_CloseAudio and
// SDL_Quit only count, so running them at exit is harmless.
int __wrap_atexit(void (*handler)()) {
  ++fake_sdl.exit_handler_count;
  return __real_atexit(handler);
}

int __wrap_on_exit(void (*handler)(int, void*), void* argument) {
  ++fake_sdl.exit_handler_count;
  return __real_on_exit(handler, argument);
}

// Defined here, it takes the place of the C library's for the whole test
// program, the standard library's threads among them.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(__real_dlsym(RTLD_NEXT, "pthread_create"));
  if (fake_sdl.fail_thread) return EAGAIN;
  return real(thread, attributes, start, argument);
}

// The one handle that the fake's SDL2 has; any other lookup is passed on.
char fake_sdl2_handle;

int fake_device_status(Uint32 device) {
  ++fake_sdl.status_calls;
  fake_sdl.status_device = device;
  return fake_sdl.device_status;
}

int fake_set_hint(const char* name, const char* value, int) {
  // Other hints are accepted and forgotten.
  if (std::strcmp(name, "SDL_AUDIODRIVER") == 0) hinted_driver = value;
  return 1;
}

void* __wrap_dlopen(const char* file, int flags) {
  // A null file is a valid request for the main program, and strcmp must not see it.
  if (file == nullptr || std::strcmp(file, "libSDL2-2.0.so.0") != 0) {
    return __real_dlopen(file, flags);
  }
  ++fake_sdl.sdl2_lookups;
  fake_sdl.sdl2_open_flags = flags;
  // Only the address matters: it is unique in the process, so __wrap_dlsym can tell it from real
  // handles.
  return fake_sdl.sdl2_loaded ? &fake_sdl2_handle : nullptr;
}

void* __wrap_dlsym(void* handle, const char* name) {
  if (handle != &fake_sdl2_handle) return __real_dlsym(handle, name);
  if (std::strcmp(name, "SDL_GetAudioDeviceStatus") == 0) {
    return reinterpret_cast<void*>(&fake_device_status);
  }
  if (std::strcmp(name, "SDL_SetHintWithPriority") == 0) {
    return reinterpret_cast<void*>(&fake_set_hint);
  }
  // Any other name looks like a symbol that SDL2 lacks.
  return nullptr;
}

}  // extern "C"

PulseServer probe_pulse_server(std::chrono::milliseconds, std::string* why) {
  ++fake_sdl.probes;
  // why is written only when the server is not ready, and must then point to a string.
  if (fake_sdl.server != PulseServer::kReady) *why = "fake server trouble";
  return fake_sdl.server;
}
