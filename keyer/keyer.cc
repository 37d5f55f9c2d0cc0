#include "keyer/keyer.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dlfcn.h>

#include "SDL.h"

#include "keyer/cw_codes.h"
#include "keyer/stream_latency.h"
#include "keyer/tone_generator.h"

// Every atomic operation below is sequentially consistent (the default). That
// is sufficient for all of them and the reasoning at each use relies on a
// single total order of the operations on different words, which weaker
// orderings would not give; none of them is on a path where the cost shows.

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Written by set_cw (main thread), read by build_tone_table (audio thread).
std::atomic<double> amplitude{0.0};
std::atomic<double> wpm{0.0};

// Samples per period of a requested tone, 0 when nothing is requested.
// Stored by set_cw (main thread) after amplitude and wpm; exchanged with 0 by
// build_tone_table (audio thread) before it reads them.
std::atomic<std::int32_t> pending_period{0};

// The mailbox. Main thread (send_cw): stores a pattern only while it is 0,
// stores REPEAT_DIT at any time, replaces REPEAT_DIT by 0, spins reading it.
// Audio thread (audio_fill): reads it at every period end, takes a pattern by
// replacing it with 0, and never changes a REPEAT_DIT in it.
std::atomic<std::uint32_t> next_pattern{0};

// Silence is already counted when the device opens, before anything is sent.
constexpr std::uint32_t kIdlePeriodsAtStart = 1;

// Tone periods of silence with nothing waiting. Main thread: stores 0 after
// each pattern it queues (send_cw), reads it (idle_cw). Audio thread: stores 0
// or adds 1 at every period end.
std::atomic<std::uint32_t> idle_periods{kIdlePeriodsAtStart};

// The tone actually produced. Stored by build_tone_table (audio thread, or the
// main thread before the device starts), read by idle_cw (main thread).
std::atomic<double> tone_hz{0.0};

// Stored true by set_cw and check_cw (main thread) just before they unpause
// the device, false by check_cw once it has closed it; read by audio_fill
// (audio thread) at every callback. The library already holds the first
// callback back until the unpause; this word hands the audio thread's words
// over in terms that the language, and ThreadSanitizer, which cannot see the
// library's own synchronisation, also recognise.
std::atomic<bool> audio_started{false};

// Owned by the audio thread once SDL_PauseAudio(0) has started it; before
// that only set_cw on the main thread touches them, and so does check_cw
// while it has the device closed.
std::uint32_t current_pattern = 0;
std::uint32_t period_count = 0;
std::uint32_t periods_per_element = 0;
std::int16_t* tone_table = nullptr;  // one period; resized, never freed
Uint8* play_ptr = nullptr;
Uint8* table_end = nullptr;

// A non-zero size, filled in by a successful SDL_OpenAudio, means the device
// is open. Written only on the main thread while no audio thread runs (set_cw,
// check_cw); the audio thread reads freq.
SDL_AudioSpec audio_spec = {
    11025, AUDIO_S16LSB, 1, 0, 512, 0, 0, audio_fill, nullptr,
};

// The rest belongs to the main thread (check_cw and what it governs).

// True from the moment check_cw closes a device that has stopped under the
// program until it has opened it again. Meanwhile no audio thread runs.
bool sound_lost = false;

// SDL_GetTicks at check_cw's last attempt to open the device again.
Uint32 last_reopen_ms = 0;

// At most two attempts a second: a failed open costs a connection attempt
// to the sound server, and the learner only needs the sound back soon.
constexpr Uint32 kReopenIntervalMs = 500;

// SDL2's SDL_GetAudioDeviceStatus, once looked up (see device_stopped).
using DeviceStatus = int (*)(Uint32 device);
DeviceStatus sdl2_device_status = nullptr;
bool device_status_looked_up = false;

// The original SDL 1.2 numbered its releases up to 1.2.15; sdl12-compat,
// which implements SDL 1.2 on top of SDL2, numbers its own from 1.2.50.
constexpr Uint8 kFirstCompatPatch = 50;

bool sdl12_over_sdl2() {
  const SDL_version* linked = SDL_Linked_Version();
  return linked != nullptr && linked->major == 1 && linked->minor == 2 &&
         linked->patch >= kFirstCompatPatch;
}

// Whether the device has stopped by itself, as when the sound server behind
// it went away. Through sdl12-compat, SDL 1.2's own SDL_GetAudioStatus keeps
// saying it plays and the callback keeps being called, its sound discarded;
// only SDL2 underneath knows. So only where SDL 1.2 is sdl12-compat, and its
// SDL2 is already loaded, this asks SDL2 about the device that SDL 1.2's
// SDL_OpenAudio opens there, SDL2's device 1. With the original SDL 1.2 it
// never reports a loss and the program plays on as it always has.
bool device_stopped() {
  if (!device_status_looked_up) {
    device_status_looked_up = true;
    if (!sdl12_over_sdl2()) return false;
    // RTLD_NOLOAD finds the SDL2 that sdl12-compat loaded and never loads
    // one. The handle is kept, so the function stays mapped for the process.
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOLOAD | RTLD_LAZY);
    if (sdl2 == nullptr) return false;
    sdl2_device_status = reinterpret_cast<DeviceStatus>(dlsym(sdl2, "SDL_GetAudioDeviceStatus"));
  }
  return sdl2_device_status != nullptr && sdl2_device_status(1) == SDL_AUDIO_STOPPED;
}

Uint8* table_start() { return reinterpret_cast<Uint8*>(tone_table); }

// Takes the pending request and refills the table for it; false only when no
// table could be had at all. On a later allocation failure the old table is
// refilled at its own size, so the speed and volume still change.
bool build_tone_table() {
  // Taking the request before reading amplitude and wpm means a set_cw that
  // lands during this rebuild leaves a new request behind instead of being
  // lost; set_cw's stores are ordered the other way round.
  std::int32_t samples = pending_period.exchange(0);
  void* resized = std::realloc(tone_table, 2 * static_cast<std::size_t>(samples));
  if (resized != nullptr) {
    tone_table = static_cast<std::int16_t*>(resized);
    play_ptr = table_start();
    table_end = play_ptr + 2 * samples;
  } else if (tone_table == nullptr) {
    return false;
  } else {
    samples = static_cast<std::int32_t>((table_end - table_start()) / 2);
  }
  const double peak = amplitude.load();
  const double step = kTwoPi / samples;
  double angle = 0.0;
  for (std::int32_t i = 0; i < samples; ++i) {
    tone_table[i] = static_cast<std::int16_t>(std::round(std::sin(angle) * peak));
    angle += step;
  }
  const double hz = audio_spec.freq / static_cast<double>(samples);
  tone_hz.store(hz);
  periods_per_element = static_cast<std::uint32_t>(std::round(hz * 1.2 / wpm.load()));
  return true;
}

void count_idle_period() {
  if (current_pattern != 0 || next_pattern.load() != 0) {
    idle_periods.store(0);
    return;
  }
  idle_periods.fetch_add(1);
  // send_cw may have queued a pattern and reset the count between the load
  // above and the add, which would leave the add standing on top of its
  // reset. Reading the mailbox again after the add catches that case; the
  // moment in between, idle_cw covers by reading the mailbox first.
  if (next_pattern.load() != 0) idle_periods.store(0);
}

// Copies the mailbox into current_pattern and empties it, unless it holds
// REPEAT_DIT, which stays. The compare-and-swap retries when the main thread
// stored in the meantime, so each pattern is played exactly once and a
// REPEAT_DIT stored at any moment is never lost.
void take_mailbox() {
  std::uint32_t taken = next_pattern.load();
  while (taken != REPEAT_DIT && !next_pattern.compare_exchange_weak(taken, 0)) {
  }
  current_pattern = taken;
}

void end_period() {
  play_ptr = table_start();
  ++period_count;
  count_idle_period();
  if (period_count < periods_per_element) return;
  period_count = 0;
  current_pattern >>= 1;
  if (current_pattern > 1) return;
  take_mailbox();
}

// Closes the device that stopped under the program. SDL_CloseAudio joins the
// audio thread, so from here on its words are this thread's.
void close_lost_device() {
  SDL_CloseAudio();
  // Newer SDL2 (2.30 and later) holds one connection to the PulseAudio
  // server for all its devices, made when its audio part starts, and a
  // server that went away takes that connection with it; so each attempt
  // to reopen starts the audio part anew.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started.store(false);
  sound_lost = true;
  // The pattern under way is lost with the device; one waiting in the
  // mailbox is played whole once the device is back.
  current_pattern = 0;
  period_count = 0;
  play_ptr = table_start();
  audio_spec.size = 0;
}

// Opens the device again with the first request; false while it cannot.
bool reopen_device() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (SDL_OpenAudio(&audio_spec, nullptr) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // The device starts paused, so the audio thread does not run yet; settings
  // requested meanwhile are applied here, as set_cw does at the first open.
  if (pending_period.load() != 0) build_tone_table();
  sound_lost = false;
  audio_started.store(true);
  SDL_PauseAudio(0);
  return true;
}

// The longest the audio thread can take to empty the mailbox while it runs:
// the end of a pattern of 32 element times at the current speed, plus a
// second for the buffers that the sound library holds.
std::chrono::steady_clock::duration longest_take() {
  const std::chrono::duration<double> longest(32 * 1.2 / wpm.load() + 1.0);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(longest);
}

// Waits until the audio thread has taken the waiting pattern. Only this
// thread fills the mailbox, so once it reads 0 it stays 0. While the sound is
// lost no audio thread would ever empty it, nor does one whose sound server
// has stopped without going away; the new pattern then replaces one that
// nobody has heard, rather than the window hanging for good.
void wait_for_empty_mailbox() {
  const auto give_up = std::chrono::steady_clock::now() + longest_take();
  while (!sound_lost && next_pattern.load() != 0) {
    if (std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::yield();
  }
}

}  // namespace

void audio_fill(void*, Uint8* stream, int len) {
  // Reading the store that preceded the unpause makes everything set_cw
  // wrote before it visible here.
  if (!audio_started.load()) {
    std::memset(stream, 0, len > 0 ? static_cast<std::size_t>(len) : 0);
    return;
  }
  for (int j = 0; j < len; ++j) {
    stream[j] = (current_pattern & 1) != 0 ? *play_ptr : 0;
    if (++play_ptr == table_end) end_period();
  }
  if ((current_pattern & 1) == 0 && pending_period.load() != 0) build_tone_table();
}

bool set_cw(double speed, double tone, double volume) {
  amplitude.store(volume * 32767.0);
  wpm.store(speed);
  // After amplitude and wpm: the audio thread reads those only once it has
  // taken this request.
  pending_period.store(static_cast<std::int32_t>(std::round(audio_spec.freq / tone)));
  if (audio_spec.size != 0 || sound_lost) return true;

  ask_for_stream_latency(sdl12_over_sdl2());
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return false;
  std::atexit(SDL_Quit);
  if (SDL_OpenAudio(&audio_spec, nullptr) != 0) return false;
  std::atexit(SDL_CloseAudio);
  if (!build_tone_table()) return false;
  audio_started.store(true);
  SDL_PauseAudio(0);
  return true;
}

bool send_cw(int c) {
  if (c != 0) {
    // Only this thread ever changes a REPEAT_DIT in the mailbox, so a failed
    // exchange just means there was none to cancel.
    std::uint32_t dit = REPEAT_DIT;
    next_pattern.compare_exchange_strong(dit, 0);
  }
  if (c == 0) {
    next_pattern.store(REPEAT_DIT);
    return false;
  }
  if (c < 0) {
    if (next_pattern.load() != 0) return false;
    // -INT_MIN does not exist; like any value past z it has no code.
    c = c == INT_MIN ? INT_MAX : -c;
  }
  const std::uint32_t pattern = cw_pattern(c);
  wait_for_empty_mailbox();
  next_pattern.store(pattern);
  // After the store, never before: a period end between a reset and the
  // store would count silence again while the pattern is already queued.
  idle_periods.store(0);
  return true;
}

double idle_cw() {
  // Silence that nobody could hear is not silence the learner let pass.
  if (sound_lost) return 0.0;
  // The mailbox first: while a pattern waits the line is not idle, whatever
  // a concurrent period end has just added to the count (see count_idle_period).
  const std::uint32_t queued = next_pattern.load();
  const std::uint32_t periods = idle_periods.load();
  if (queued != 0 && queued != REPEAT_DIT) return 0.0;
  return periods / tone_hz.load();
}

const char* cw_error() { return SDL_GetError(); }

SoundState check_cw() {
  if (!sound_lost) {
    if (!device_stopped()) return SoundState::kPlaying;
    close_lost_device();
  } else if (SDL_GetTicks() - last_reopen_ms < kReopenIntervalMs) {
    return SoundState::kLost;
  }
  last_reopen_ms = SDL_GetTicks();
  return reopen_device() ? SoundState::kRestored : SoundState::kLost;
}
