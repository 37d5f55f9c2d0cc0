#include "keyer/keyer.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "SDL.h"

#include "keyer/cw_codes.h"
#include "keyer/pulse_probe.h"
#include "keyer/sdl2_underneath.h"
#include "keyer/stream_latency.h"
#include "keyer/tone_generator.h"

// Three threads meet here. The main thread calls the keyer's functions. The
// sound thread, the keyer's own, makes every call into the sound library's
// audio part once set_cw has started it: the first opening, and the closing
// and reopening after a loss, so that a sound server that never answers
// holds that thread and not the window. The library's audio thread runs
// audio_fill. Only the exit handler also calls the library, and never while
// the sound thread does.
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
// reopening, since what played before the loss was never heard.
std::atomic<std::uint32_t> idle_periods{kIdlePeriodsAtStart};

// The tone actually produced. Stored by build_tone_table, read by idle_cw
// (main thread).
std::atomic<double> tone_hz{0.0};

// Stored true by the sound thread just before it unpauses the device, false
// once it has closed it; read by audio_fill at every callback. The library
// already holds the first callback back until the unpause; this word hands
// the audio thread's words over in terms that the language, and
// ThreadSanitizer, which cannot see the library's own synchronisation, also
// recognise.
std::atomic<bool> audio_started{false};

// Calls of audio_fill so far: added to by the audio thread, read by check_cw
// (main thread), for which a callback that stops coming means a lost device
// whatever the driver says.
std::atomic<std::uint32_t> callbacks{0};
// The count as the sound thread unpaused the device; read by check_cw.
std::atomic<std::uint32_t> callbacks_at_start{0};

// Owned by the audio thread while it runs; before it starts and after the
// device is closed, by the sound thread (main thread before the first job).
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

// The device as the main and sound threads hand it to each other. The main
// thread stores a job (kOpening, kClosing, kReopening) only while the state
// is kClosed or one that the sound thread stored; the sound thread stores
// the outcome (kOpen, kFailed) only while it holds a job. So neither writes
// over the other, and reading the other side's store hands over every word
// that the job touched.
enum class Device { kClosed, kOpening, kClosing, kReopening, kOpen, kFailed };
std::atomic<Device> device{Device::kClosed};

bool is_job(Device state) {
  return state == Device::kOpening || state == Device::kClosing || state == Device::kReopening;
}

// What the threads share besides the words above. Made once and never
// destroyed: the sound thread may still wait on it while the process exits.
struct Shared {
  // Held to post a job and to look for one, never during a job.
  std::mutex job_lock;
  std::condition_variable job_posted;
  // Held across every call into the library's audio part. The exit handler
  // only tries it: a job that holds it hangs on the sound server.
  std::mutex sdl_lock;
  // Why the sound failed or was lost, for cw_error. Either thread writes.
  std::mutex reason_lock;
  std::string reason;
};

Shared& shared() {
  static Shared* const kShared = new Shared;
  return *kShared;
}

void set_reason(const char* why) {
  const std::lock_guard<std::mutex> lock(shared().reason_lock);
  shared().reason = why;
}

// Written by the sound thread at the first opening, before it stores kOpen;
// read by both threads after that.
Sdl2Calls sdl2;
char driver_name[32] = "";

// The rest belongs to the main thread.

// True from the moment check_cw finds the device lost until it finds it open
// again. Meanwhile the sound thread owns the device.
bool sound_lost = false;
// Whether set_cw has started the sound thread, which lives for the process.
bool sound_thread_started = false;
// Whether the first opening has worked, as wait_cw saw it.
bool device_opened = false;

// At most two attempts a second: each costs a connection to the sound
// server, and the learner only needs the sound back soon.
constexpr auto kReopenInterval = std::chrono::milliseconds(500);
Clock::time_point next_reopen{};

// Far longer than a busy machine ever keeps the audio thread from its
// callback, which comes every 46 ms; an idle PulseAudio sink that renders
// ahead in blocks of 2 s leaves gaps of that length, and a server that has
// just come back from a stop longer ones still.
constexpr auto kCallbackStall = std::chrono::seconds(5);
std::uint32_t callbacks_seen = 0;
Clock::time_point callbacks_moved{};
Clock::time_point last_check{};
// From the check that finds the device open again until it counts as back:
// whether that wait is on, and at how many checks the callback had come.
bool awaiting_callback = false;
int checks_with_callback = 0;

// How long the sound thread lets the probe wait for a server's answer, and
// how long it rests between probes at start.
constexpr auto kProbeWait = std::chrono::milliseconds(1000);
constexpr auto kProbePause = std::chrono::milliseconds(100);

// How long the first set_cw waits for the opening before it leaves the
// rest of the wait to wait_cw.
constexpr double kFirstWaitSeconds = 2.0;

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

// The sound thread's side: each function runs a job, or part of one.

// The library's reason, copied before anything can clear it; false.
bool library_failed() {
  set_reason(SDL_GetError());
  return false;
}

// Whether the driver that will be used goes through a PulseAudio server.
bool plays_through_pulse(bool first) {
  if (!first) return names_pulseaudio(driver_name);
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  return asked == nullptr || *asked == '\0' || names_pulseaudio(asked);
}

// Whether the library may go to the sound server now: a server that does
// not answer would hold it for 30 s and more, and one without a sink
// crashes it. At start a server that does not answer is asked again until
// it does, while the main thread waits and gives up by itself.
bool server_lets_library_in(bool first) {
  if (!plays_through_pulse(first)) return true;
  std::string why;
  for (bool silent_seen = false;;) {
    const PulseServer answer = probe_pulse_server(kProbeWait, &why);
    if (answer == PulseServer::kReady) return true;
    silent_seen = silent_seen || answer == PulseServer::kSilent;
    // At start another driver may do without the server; the library says
    // why if none does. But a server that took connections and never
    // answered refuses more once its queue is full, a sign of the same hang.
    if (answer == PulseServer::kAbsent && first && !silent_seen) return true;
    if (answer != PulseServer::kAbsent || !silent_seen) set_reason(why.c_str());
    if (!first || answer == PulseServer::kNoSink) return false;
    std::this_thread::sleep_for(kProbePause);
  }
}

// Unpauses an open device whose words are ready; the audio thread owns them
// from here on.
void start_audio_thread() {
  callbacks_at_start.store(callbacks.load());
  audio_started.store(true);
  SDL_PauseAudio(0);
}

bool open_first_time() {
  if (!server_lets_library_in(true)) return false;
  const std::lock_guard<std::mutex> lock(shared().sdl_lock);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return library_failed();
  if (SDL_OpenAudio(&audio_spec, nullptr) != 0) return library_failed();
  if (!build_tone_table()) {
    set_reason("no memory for the tone");
    return false;
  }
  if (SDL_AudioDriverName(driver_name, sizeof driver_name) == nullptr) driver_name[0] = '\0';
  sdl2 = find_sdl2_underneath();
  start_audio_thread();
  return true;
}

// Closes the device that stopped under the program. SDL_CloseAudio joins the
// audio thread, so from here on its words are this thread's.
void close_lost_device() {
  const std::lock_guard<std::mutex> lock(shared().sdl_lock);
  SDL_CloseAudio();
  // Newer SDL2 (2.30 and later) holds one connection to the PulseAudio
  // server for all its devices, made when its audio part starts, and a
  // server that went away takes that connection with it; so each attempt
  // to reopen starts the audio part anew.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started.store(false);
  // The pattern under way is lost with the device; one waiting in the
  // mailbox is played whole once the device is back.
  current_pattern = 0;
  period_count = 0;
  play_ptr = table_start();
  audio_spec.size = 0;
}

// Opens the device again with the first request, through the driver that
// opened it first: left to itself, SDL2 would try its other drivers while
// the server is away, and might settle on one that holds the sound card
// that the server needs.
bool reopen_device() {
  if (!server_lets_library_in(false)) return false;
  const std::lock_guard<std::mutex> lock(shared().sdl_lock);
  // SDL2 forgets its hints whenever its last part stops, as here at every
  // failed attempt, so the driver is named again each time.
  if (sdl2.set_hint != nullptr && driver_name[0] != '\0') {
    sdl2.set_hint("SDL_AUDIODRIVER", driver_name, kSdl2HintOverride);
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return library_failed();
  if (SDL_OpenAudio(&audio_spec, nullptr) != 0) {
    library_failed();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // The device starts paused, so the audio thread does not run yet; settings
  // requested meanwhile are applied here, as at the first opening.
  if (pending_period.load() != 0) build_tone_table();
  idle_periods.store(kIdlePeriodsAtStart);
  start_audio_thread();
  return true;
}

bool run_job(Device job) {
  switch (job) {
    case Device::kOpening:
      return open_first_time();
    case Device::kClosing:
      close_lost_device();
      return reopen_device();
    default:
      return reopen_device();
  }
}

void run_sound_thread() {
  Shared& s = shared();
  for (;;) {
    Device job;
    {
      std::unique_lock<std::mutex> lock(s.job_lock);
      s.job_posted.wait(lock, [&job] { return is_job(job = device.load()); });
    }
    device.store(run_job(job) ? Device::kOpen : Device::kFailed);
  }
}

// The one exit handler: closes the device and shuts the library down, unless
// a job holds the library because the sound server hangs, in which case the
// process ends without. The lock stays taken, so the sound thread never
// calls the library again.
void close_sound_at_exit() {
  if (!shared().sdl_lock.try_lock()) return;
  SDL_CloseAudio();
  SDL_Quit();
}

// The main thread's side.

void post(Device job) {
  {
    const std::lock_guard<std::mutex> lock(shared().job_lock);
    device.store(job);
  }
  shared().job_posted.notify_one();
}

void start_watching_callbacks() {
  callbacks_seen = callbacks.load();
  callbacks_moved = last_check = Clock::now();
}

bool callbacks_stalled() {
  const Clock::time_point now = Clock::now();
  const std::uint32_t count = callbacks.load();
  // A check that comes long after the one before (the whole process was
  // stopped, say) cannot tell whether the callbacks stopped in between.
  if (count != callbacks_seen || now - last_check > kCallbackStall) {
    callbacks_seen = count;
    callbacks_moved = now;
  }
  last_check = now;
  return now - callbacks_moved > kCallbackStall;
}

// Whether the device has stopped under the program. SDL2 underneath says so
// when the server behind it went away, while SDL 1.2's own status still
// says it plays; a callback that no longer comes says so for any driver, or
// for a server that is stopped rather than gone.
bool device_lost() {
  // SDL 1.2's SDL_OpenAudio opens SDL2's device 1.
  if (sdl2.device_status != nullptr && sdl2.device_status(1) == SDL_AUDIO_STOPPED) {
    set_reason("the sound server ended the stream");
    return true;
  }
  if (callbacks_stalled()) {
    set_reason("the sound server took no sound for 5 s");
    return true;
  }
  return false;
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
  callbacks.fetch_add(1);
  // Reading the store that preceded the unpause makes everything written
  // before it visible here.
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
  pending_period.store(static_cast<std::int32_t>(std::round(kSampleRate / tone)));
  if (device.load() != Device::kClosed) return device_opened;

  ask_for_stream_latency(sdl12_over_sdl2());
  std::atexit(close_sound_at_exit);
  if (!sound_thread_started) {
    std::thread(run_sound_thread).detach();
    sound_thread_started = true;
  }
  post(Device::kOpening);
  return wait_cw(kFirstWaitSeconds);
}

bool cw_opening() { return device.load() == Device::kOpening; }

bool wait_cw(double seconds) {
  const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
  while (cw_opening() && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (device_opened || device.load() != Device::kOpen) return device_opened;
  device_opened = true;
  start_watching_callbacks();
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

const char* cw_error() {
  static std::string copy;
  const std::lock_guard<std::mutex> lock(shared().reason_lock);
  copy = shared().reason;
  return copy.c_str();
}

namespace {

// A reopened device counts as back once its callback has come at two checks:
// a server back from a stop may leave the new stream broken, with one
// callback to fill it and none after, and such a device is opened again
// within the same loss.
SoundState check_reopened() {
  if (!awaiting_callback) {
    awaiting_callback = true;
    checks_with_callback = 0;
    start_watching_callbacks();
    callbacks_seen = callbacks_at_start.load();
  }
  if (callbacks.load() != callbacks_seen) ++checks_with_callback;
  if (checks_with_callback >= 2) {
    awaiting_callback = false;
    sound_lost = false;
    start_watching_callbacks();
    return SoundState::kRestored;
  }
  if (callbacks_stalled()) {
    awaiting_callback = false;
    post(Device::kClosing);
  }
  return SoundState::kLost;
}

}  // namespace

SoundState check_cw() {
  const Device state = device.load();
  if (!sound_lost) {
    if (!device_lost()) return SoundState::kPlaying;
    sound_lost = true;
    next_reopen = Clock::now() + kReopenInterval;
    post(Device::kClosing);
    return SoundState::kLost;
  }
  if (state == Device::kOpen) return check_reopened();
  if (state == Device::kFailed && Clock::now() >= next_reopen) {
    next_reopen = Clock::now() + kReopenInterval;
    post(Device::kReopening);
  }
  return SoundState::kLost;
}
