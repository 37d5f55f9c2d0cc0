// The sound device's life, from the first opening to the exit.
//
// Threads, and what each may do here:
// - The main thread makes two requests: start_cw, or else the first set_cw,
//   calls begin_opening, which starts the sound thread and asks it to open
//   the device; and send_cw asks for the keyer to play again after a return. Besides, it
//   only reads the state (check_cw, cw_opening, wait_cw, and the keyer's
//   send_cw and idle_cw) and decides nothing.
// - The sound thread, the keyer's own, owns the device. It makes every call
//   into the sound library's audio part, under sdl_lock: the opening, the
//   watch for a loss, the closing and the reopening. So a sound server that
//   never answers holds this thread, never the window. It alone changes the
//   state after the request, each change in one function below.
// - The library's audio thread runs audio_fill, which plays the keyer only
//   while the state is kPlaying.
// - The exit handler runs on whichever thread ends the process. It closes
//   the device and shuts the library down, unless the sound thread is inside
//   the library; then it ends the process at once.
//
// The states and their changes:
//   kClosed    -> kOpening    main thread: start_cw or the first set_cw asks
//                             for the opening
//   kOpening   -> kPlaying    sound thread: the opening worked
//   kOpening   -> kFailed     sound thread: it did not, and the program ends
//   kPlaying   -> kLost       the watch: the library says the device stopped,
//                             or its callback has not come for 5 s; closed
//   kLost      -> kReturning  sound thread: opened again, at once and then
//                             at most twice a second
//   kReturning -> kBack       the watch: the callback came at two watches in
//                             a row and the library says the device plays
//   kBack      -> kPlaying    sound thread: the first send_cw after the return
//                             asked for it
//   kReturning -> kLost       the watch: it stopped again; closed, same loss
//   kBack      -> kLost       the watch: it stopped again; closed, a new loss,
//                             as check_cw may have told the return already
//
// Every atomic operation is sequentially consistent (the default): the
// reasoning at each use relies on one total order of the operations on
// different words, and none of them is on a path where the cost shows.
#include "keyer/sound_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "SDL.h"

#include "keyer/keyer.h"
#include "keyer/pulse_probe.h"
#include "keyer/sdl2_underneath.h"
#include "keyer/stream_latency.h"
#include "keyer/tone_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Written by begin_opening (main thread) once, and after that by the sound
// thread alone; read by every thread.
std::atomic<DeviceState> device{DeviceState::kClosed};

// Losses so far: added to by the sound thread as a loss begins, read by
// check_cw, which so also learns of a loss that came and went between two
// of its checks.
std::atomic<std::uint32_t> losses{0};

// The main thread's request that the keyer play again after a return: stored
// true by resume_after_return; stored false by the sound thread once it has
// carried it out, or dropped it with a new loss.
std::atomic<bool> resume_asked{false};

// What the threads share besides the words above. Made once and never
// destroyed: the sound thread may still wait on it while the process exits.
struct Shared {
  // Held to hand the sound thread its work.
  std::mutex work_lock;
  std::condition_variable work_posted;
  // Held across every call into the library's audio part. The exit handler
  // only tries it: the sound thread may hang in the library on the server.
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

bool has_reason() {
  const std::lock_guard<std::mutex> lock(shared().reason_lock);
  return !shared().reason.empty();
}

// The rest belongs to the sound thread.

// Found at the first opening.
Sdl2Calls sdl2;
char driver_name[32] = "";

// How often the sound thread watches the device. A return needs two watches
// with the callback, so this also sets how soon the sound is back.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);

// At most two attempts a second: each costs a connection to the sound
// server, and the learner only needs the sound back soon.
constexpr auto kReopenInterval = std::chrono::milliseconds(500);
Clock::time_point next_attempt{};

// Far longer than a busy machine ever keeps the audio thread from its
// callback, which comes every 46 ms; an idle PulseAudio sink that renders
// ahead in blocks of 2 s leaves gaps of that length, and a server that has
// just come back from a stop longer ones still.
constexpr auto kCallbackStall = std::chrono::seconds(5);
std::uint32_t callbacks_seen = 0;
Clock::time_point callbacks_moved{};
Clock::time_point last_watch{};
// Watches in a row at which the callback had come, while returning.
int watches_with_callback = 0;

// How long the probe may wait for a server's answer, and how long the
// sound thread rests between probes at start.
constexpr auto kProbeWait = std::chrono::milliseconds(1000);
constexpr auto kProbePause = std::chrono::milliseconds(100);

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
  for (;;) {
    const PulseServer answer = probe_pulse_server(kProbeWait, &why);
    if (answer == PulseServer::kReady) return true;
    // At start another driver may do without the server; the library says
    // why if none does.
    if (answer == PulseServer::kAbsent && first) return true;
    set_reason(why.c_str());
    if (!first || answer == PulseServer::kNoSink) return false;
    std::this_thread::sleep_for(kProbePause);
  }
}

void start_watching_callbacks() {
  callbacks_seen = tone_callbacks();
  callbacks_moved = last_watch = Clock::now();
  watches_with_callback = 0;
}

// Whether the callback has come since the last watch; a callback that has
// not come for 5 s also sets the reason.
bool callback_came(bool* stalled) {
  const Clock::time_point now = Clock::now();
  const std::uint32_t count = tone_callbacks();
  const bool came = count != callbacks_seen;
  // A watch that comes long after the one before (the whole process was
  // stopped, say) cannot tell whether the callbacks stopped in between.
  if (came || now - last_watch > kCallbackStall) {
    callbacks_seen = count;
    callbacks_moved = now;
  }
  last_watch = now;
  *stalled = now - callbacks_moved > kCallbackStall;
  if (*stalled) set_reason("the sound server took no sound for 5 s");
  return came;
}

// What SDL2 underneath says of SDL 1.2's device, its device 1; SDL 1.2's own
// status says it plays whatever became of the server behind it.
int device_status() {
  if (sdl2.device_status == nullptr) return SDL_AUDIO_PLAYING;
  const std::lock_guard<std::mutex> lock(shared().sdl_lock);
  const int status = sdl2.device_status(1);
  if (status == SDL_AUDIO_STOPPED) set_reason("the sound server ended the stream");
  return status;
}

// Unpauses an open device whose tone is ready.
void unpause() {
  start_watching_callbacks();
  SDL_PauseAudio(0);
}

bool open_first_time() {
  if (!server_lets_library_in(true)) return false;
  const std::lock_guard<std::mutex> lock(shared().sdl_lock);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return library_failed();
  if (SDL_OpenAudio(&tone_request(), nullptr) != 0) return library_failed();
  if (!prepare_tone()) {
    set_reason("no memory for the tone");
    return false;
  }
  if (SDL_AudioDriverName(driver_name, sizeof driver_name) == nullptr) driver_name[0] = '\0';
  sdl2 = find_sdl2_underneath();
  // Before the unpause: the audio thread plays the keyer from its first call.
  device.store(DeviceState::kPlaying);
  unpause();
  return true;
}

// Closes the device that stopped under the program. SDL_CloseAudio joins the
// audio thread, so from here on the tone generator is this thread's.
void close_device() {
  const std::lock_guard<std::mutex> lock(shared().sdl_lock);
  SDL_CloseAudio();
  // Newer SDL2 (2.30 and later) holds one connection to the PulseAudio
  // server for all its devices, made when its audio part starts, and a
  // server that went away takes that connection with it; so each attempt
  // to reopen starts the audio part anew.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  drop_current_pattern();
  tone_request().size = 0;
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
  if (SDL_OpenAudio(&tone_request(), nullptr) != 0) {
    library_failed();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // Settings requested meanwhile are applied here, as at the first opening.
  prepare_tone();
  unpause();
  return true;
}

// The transitions, each made here and nowhere else.

// Tells wait_cw at once, rather than at its next look.
void finish_opening() {
  if (!open_first_time()) device.store(DeviceState::kFailed);
  { const std::lock_guard<std::mutex> lock(shared().work_lock); }
  shared().work_posted.notify_all();
}

void try_reopening() {
  next_attempt = Clock::now() + kReopenInterval;
  // The keyer stays silent until the device has shown that it plays, so a
  // pattern that waits in the mailbox is still there when the return is
  // announced, and plays once.
  if (reopen_device()) device.store(DeviceState::kReturning);
}

// A loss is told at once, before the closing, which a stopped server can
// hold; the first attempt to reopen comes at once.
void lose() {
  losses.fetch_add(1);
  resume_asked.store(false);
  device.store(DeviceState::kLost);
  close_device();
  try_reopening();
}

// Whether the device still plays, as far as a watch can tell: its callback
// has come within 5 s and the library says it plays (the device is never
// paused once started). Tells in *came whether the callback came since the
// last watch.
bool still_plays(bool* came) {
  bool stalled = false;
  *came = callback_came(&stalled);
  return !stalled && device_status() == SDL_AUDIO_PLAYING;
}

void watch_playing() {
  bool came = false;
  if (!still_plays(&came)) lose();
}

void watch_lost() {
  if (Clock::now() >= next_attempt) try_reopening();
}

// kReturning: a server back from a stop may leave the new stream broken, with
// one callback to fill it and none after, and SDL2 goes on calling the
// callback of a device that the server has dropped again; such a device is
// opened again within the same loss.
void watch_returning() {
  bool came = false;
  if (!still_plays(&came)) {
    device.store(DeviceState::kLost);
    close_device();
    watch_lost();
    return;
  }
  watches_with_callback = came ? watches_with_callback + 1 : 0;
  if (watches_with_callback >= 2) device.store(DeviceState::kBack);
}

// kBack: the device is watched as while playing, and the keyer plays as soon
// as the main thread asks.
void watch_back() {
  bool came = false;
  if (!still_plays(&came)) {
    lose();
    return;
  }
  if (!resume_asked.load()) return;
  restart_silence();
  device.store(DeviceState::kPlaying);
  resume_asked.store(false);
}

void step() {
  switch (device.load()) {
    case DeviceState::kOpening:
      finish_opening();
      break;
    case DeviceState::kPlaying:
      watch_playing();
      break;
    case DeviceState::kLost:
      watch_lost();
      break;
    case DeviceState::kReturning:
      watch_returning();
      break;
    case DeviceState::kBack:
      watch_back();
      break;
    default:
      break;
  }
}

// Tests take the watch in hand (keyer_testing), so that each watch comes when
// they say; the program never does. Written under work_lock by the test's
// thread and the sound thread.
bool watch_by_hand = false;
int steps_asked = 0;
int steps_done = 0;

// Waits for the next thing to do: the opening at once, otherwise the next
// watch. True when that watch was asked for by hand.
bool wait_for_work() {
  std::unique_lock<std::mutex> lock(shared().work_lock);
  const auto asked = [] { return watch_by_hand && steps_asked > steps_done; };
  const auto ready = [&asked] {
    return device.load() == DeviceState::kOpening || resume_asked.load() || asked();
  };
  if (watch_by_hand) {
    shared().work_posted.wait(lock, ready);
  } else if (!ready()) {
    shared().work_posted.wait_for(lock, kWatchInterval);
  }
  return device.load() != DeviceState::kOpening && asked();
}

void run_sound_thread() {
  for (;;) {
    const bool asked = wait_for_work();
    step();
    if (!asked) continue;
    {
      const std::lock_guard<std::mutex> lock(shared().work_lock);
      ++steps_done;
    }
    shared().work_posted.notify_all();
  }
}

// The one exit handler. A sound thread inside the library is held there by a
// sound server that does not answer; the library's teardown, its own and its
// destructors', would pull the library from under it when the server lets go.
// So the process then ends at once, with the status it was ending with. The
// lock stays taken, so the sound thread never calls the library again.
void close_sound_at_exit(int status, void*) {
  if (!shared().sdl_lock.try_lock()) {
    std::fflush(stdout);
    _exit(status);
  }
  SDL_CloseAudio();
  SDL_Quit();
}

// Main thread only: whether begin_opening has registered the exit handler and
// started the sound thread, which lives for the process; and the losses that
// check_cw has already reported the end of.
bool exit_handler_registered = false;
bool sound_thread_started = false;
std::uint32_t losses_reported = 0;

}  // namespace

DeviceState device_state() { return device.load(); }

bool device_opened() {
  const DeviceState state = device.load();
  return state != DeviceState::kClosed && state != DeviceState::kOpening &&
         state != DeviceState::kFailed;
}

bool begin_opening() {
  ask_for_stream_latency(sdl12_over_sdl2());
  // Registered first, so that it is in place whenever the sound thread may
  // be in the library.
  if (!exit_handler_registered)
    exit_handler_registered = on_exit(close_sound_at_exit, nullptr) == 0;
  if (!sound_thread_started) {
    try {
      std::thread(run_sound_thread).detach();
    } catch (const std::system_error& error) {
      const std::string why = std::string("the sound thread could not be started: ") + error.what();
      set_reason(why.c_str());
      return false;
    }
    sound_thread_started = true;
  }
  {
    const std::lock_guard<std::mutex> lock(shared().work_lock);
    device.store(DeviceState::kOpening);
  }
  shared().work_posted.notify_all();
  return true;
}

bool cw_opening() { return device.load() == DeviceState::kOpening; }

bool wait_cw(double seconds) {
  const auto give_up = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
  {
    std::unique_lock<std::mutex> lock(shared().work_lock);
    shared().work_posted.wait_until(lock, give_up, [] { return !cw_opening(); });
  }
  // The sound library itself may hang in the opening, with no reason given.
  if (cw_opening() && !has_reason()) set_reason("the sound library does not answer");
  return device_opened();
}

const char* cw_error() {
  static std::string copy;
  const std::lock_guard<std::mutex> lock(shared().reason_lock);
  copy = shared().reason;
  return copy.c_str();
}

void resume_after_return() {
  {
    const std::lock_guard<std::mutex> lock(shared().work_lock);
    resume_asked.store(true);
  }
  shared().work_posted.notify_all();
}

SoundState check_cw() {
  // The count first: a loss that begins between the two loads is then seen
  // as lost now, and its end at the next check.
  const std::uint32_t lost = losses.load();
  const DeviceState state = device.load();
  if (state != DeviceState::kPlaying && state != DeviceState::kBack) return SoundState::kLost;
  if (lost == losses_reported) return SoundState::kPlaying;
  losses_reported = lost;
  return SoundState::kRestored;
}
