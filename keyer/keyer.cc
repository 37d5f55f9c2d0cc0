#include "keyer/keyer.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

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

// Stored true by set_cw (main thread) just before it unpauses the device;
// read by audio_fill (audio thread) at every callback. The library already
// holds the first callback back until the unpause; this word hands the audio
// thread's words over in terms that the language, and ThreadSanitizer, which
// cannot see the library's own synchronisation, also recognise.
std::atomic<bool> audio_started{false};

// Owned by the audio thread once SDL_PauseAudio(0) has started it; before
// that only set_cw on the main thread touches them.
std::uint32_t current_pattern = 0;
std::uint32_t period_count = 0;
std::uint32_t periods_per_element = 0;
std::int16_t* tone_table = nullptr;  // one period; resized, never freed
Uint8* play_ptr = nullptr;
Uint8* table_end = nullptr;

// A non-zero size, filled in by a successful SDL_OpenAudio, means the device
// is open. Written only on the main thread before the audio thread starts;
// the audio thread reads freq.
SDL_AudioSpec audio_spec = {
    11025, AUDIO_S16LSB, 1, 0, 512, 0, 0, audio_fill, nullptr,
};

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
  if (audio_spec.size != 0) return true;

  ask_for_stream_latency();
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
  // Only this thread fills the mailbox, so once it reads 0 it stays 0.
  while (next_pattern.load() != 0) std::this_thread::yield();
  next_pattern.store(pattern);
  // After the store, never before: a period end between a reset and the
  // store would count silence again while the pattern is already queued.
  idle_periods.store(0);
  return true;
}

double idle_cw() {
  // The mailbox first: while a pattern waits the line is not idle, whatever
  // a concurrent period end has just added to the count (see count_idle_period).
  const std::uint32_t queued = next_pattern.load();
  const std::uint32_t periods = idle_periods.load();
  if (queued != 0 && queued != REPEAT_DIT) return 0.0;
  return periods / tone_hz.load();
}

const char* cw_error() { return SDL_GetError(); }
