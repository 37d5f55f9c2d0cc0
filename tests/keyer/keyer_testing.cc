#include "tests/keyer/keyer_testing.h"

#include <cstdlib>
#include <mutex>
#include <thread>

// The hooks read and reset state that is private to the keyer's translation
// units, so the tests' copy of the keyer is those units with the hooks added
// at their end. The program links keyer/keyer.cc and keyer/sound_device.cc
// on their own, without them.
#include "keyer/keyer.cc"
#include "keyer/sound_device.cc"

ToneTiming tone_timing() {
  return {static_cast<int>((table_end - table_start()) / 2), periods_per_element, tone_hz.load(),
          tone_table};
}

void settle_sound_thread_for_testing() {
  while (device.load() == DeviceState::kOpening || resume_asked.load()) std::this_thread::yield();
}

void watch_for_testing() {
  std::unique_lock<std::mutex> lock(shared().work_lock);
  const int asked = ++steps_asked;
  shared().work_posted.notify_all();
  shared().work_posted.wait(lock, [asked] { return steps_done >= asked; });
}

void retry_now_for_testing() { next_attempt = Clock::now(); }

void reset_keyer_for_testing() {
  settle_sound_thread_for_testing();
  {
    const std::lock_guard<std::mutex> lock(shared().work_lock);
    watch_by_hand = true;
    device.store(DeviceState::kClosed);
  }
  std::free(tone_table);
  tone_table = nullptr;
  play_ptr = nullptr;
  table_end = nullptr;
  current_pattern = 0;
  period_count = 0;
  periods_per_element = 0;
  audio_spec.size = 0;
  amplitude.store(0.0);
  wpm.store(0.0);
  pending_period.store(0);
  next_pattern.store(0);
  idle_periods.store(kIdlePeriodsAtStart);
  tone_hz.store(0.0);
  losses_reported = losses.load();
  resume_asked.store(false);
  exit_handler_registered = false;
  next_attempt = {};
  callbacks_seen = 0;
  callbacks_moved = last_watch = {};
  watches_with_callback = 0;
  sdl2 = {};
  driver_name[0] = '\0';
  set_reason("");
}
