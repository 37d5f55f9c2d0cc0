#include "keyer/keyer.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "SDL.h"

#include "keyer/cw_codes.h"
#include "keyer/sound_device.h"
#include "keyer/tone_generator.h"

// The keyer: the tone table, the audio callback, the mailbox and the words
// of set_cw, send_cw and idle_cw. The main thread calls those three; the
// sound library's audio thread calls audio_fill; the keyer's sound thread
// (sound_device.cc) opens, closes and reopens the device, and touches the
// tone generator only while no audio thread runs.
//
// Every atomic operation below is sequentially consistent (the default). That
// is sufficient for all of them and the reasoning at each use relies on a
// single total order of the operations on different words, which weaker
// orderings would not give; none of them is on a path where the cost shows.

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 11025;
constexpr double kTwoPi = 6.283185307179586;

// Written by set_cw (main thread), read by build_tone_table (audio thread).
std::atomic<double> amplitude{0.0};
std::atomic<double> wpm{0.0};

// Samples per period of a requested tone, 0 when nothing is requested.
// Stored by set_cw (main thread) after amplitude and wpm; exchanged with 0 by
// build_tone_table (audio thread, or the sound thread while no audio thread
// runs) before it reads them.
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
// or adds 1 at every period end. Sound thread: starts it again at each
// return, since what played before the loss was never heard.
std::atomic<std::uint32_t> idle_periods{kIdlePeriodsAtStart};

// The tone actually produced. Stored by build_tone_table, read by idle_cw
// (main thread).
std::atomic<double> tone_hz{0.0};

// Calls of audio_fill so far: added to by the audio thread, read by the
// sound thread's watch and by send_cw's wait.
std::atomic<std::uint32_t> callbacks{0};

// Owned by the audio thread while the device plays; otherwise by the sound
// thread (by the main thread before the sound thread starts).
std::uint32_t current_pattern = 0;
std::uint32_t period_count = 0;
std::uint32_t periods_per_element = 0;
std::int16_t* tone_table = nullptr;  // one period; resized, never freed
Uint8* play_ptr = nullptr;
Uint8* table_end = nullptr;

// Written by SDL_OpenAudio and the close, on the sound thread only; the
// audio thread reads freq.
SDL_AudioSpec audio_spec = {
    kSampleRate, AUDIO_S16LSB, 1, 0, 512, 0, 0, audio_fill, nullptr,
};

// How long the first set_cw waits for the opening before it leaves the
// rest of the wait to wait_cw.
constexpr double kFirstWaitSeconds = 2.0;

// How long send_cw waits for an audio thread that makes no callback: far
// longer than the 46 ms between two callbacks, short enough that the
// window does not seem to hang while a stopped sound server holds that
// thread, before the device's watch sees it as lost.
constexpr auto kAudioThreadHeld = std::chrono::milliseconds(150);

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

// Waits until the audio thread has taken the waiting pattern. Only this
// thread fills the mailbox, so once it reads 0 it stays 0. A device that
// does not play takes nothing, nor does an audio thread held by a stopped
// sound server; the new pattern then replaces one that nobody has heard,
// rather than the window hanging.
void wait_for_empty_mailbox() {
  std::uint32_t seen = callbacks.load();
  Clock::time_point moved = Clock::now();
  while (next_pattern.load() != 0 && device_state() == DeviceState::kPlaying) {
    const Clock::time_point now = Clock::now();
    const std::uint32_t count = callbacks.load();
    if (count != seen) {
      seen = count;
      moved = now;
    } else if (now - moved > kAudioThreadHeld) {
      return;
    }
    std::this_thread::yield();
  }
}

void request(double speed, double tone, double volume) {
  amplitude.store(volume * 32767.0);
  wpm.store(speed);
  // After amplitude and wpm: the audio thread reads those only once it has
  // taken this request.
  pending_period.store(static_cast<std::int32_t>(std::round(kSampleRate / tone)));
}

}  // namespace

SDL_AudioSpec& tone_request() { return audio_spec; }

std::uint32_t tone_callbacks() { return callbacks.load(); }

bool prepare_tone() { return pending_period.load() == 0 || build_tone_table(); }

void drop_current_pattern() {
  current_pattern = 0;
  period_count = 0;
  play_ptr = table_start();
}

void restart_silence() { idle_periods.store(kIdlePeriodsAtStart); }

void audio_fill(void*, Uint8* stream, int len) {
  callbacks.fetch_add(1);
  // Reading kPlaying, which the sound thread stores after it has readied the
  // tone generator, makes everything it wrote before visible here.
  if (device_state() != DeviceState::kPlaying) {
    std::memset(stream, 0, len > 0 ? static_cast<std::size_t>(len) : 0);
    return;
  }
  for (int j = 0; j < len; ++j) {
    stream[j] = (current_pattern & 1) != 0 ? *play_ptr : 0;
    if (++play_ptr == table_end) end_period();
  }
  if ((current_pattern & 1) == 0 && pending_period.load() != 0) build_tone_table();
}

bool start_cw(double speed, double tone, double volume) {
  request(speed, tone, volume);
  return device_state() != DeviceState::kClosed || begin_opening();
}

bool set_cw(double speed, double tone, double volume) {
  request(speed, tone, volume);
  switch (device_state()) {
    case DeviceState::kClosed:
      return begin_opening() && wait_cw(kFirstWaitSeconds);
    case DeviceState::kOpening:
      return wait_cw(kFirstWaitSeconds);
    default:
      return device_opened();
  }
}

namespace {

// send_cw but for the request after a return.
bool place(int c) {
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

}  // namespace

bool send_cw(int c) {
  const bool placed = place(c);
  if (device_state() == DeviceState::kBack) resume_after_return();
  return placed;
}

double idle_cw() {
  // Silence that nobody could hear is not silence the learner let pass.
  if (device_state() != DeviceState::kPlaying) return 0.0;
  // The mailbox first: while a pattern waits the line is not idle, whatever
  // a concurrent period end has just added to the count (see count_idle_period).
  const std::uint32_t queued = next_pattern.load();
  const std::uint32_t periods = idle_periods.load();
  if (queued != 0 && queued != REPEAT_DIT) return 0.0;
  return periods / tone_hz.load();
}
