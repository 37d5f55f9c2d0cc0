#include "tests/keyer/keyer_testing.h"

#include <cstdlib>
#include <thread>

// The hooks read and reset state that is private to the keyer's translation
// unit, so the tests' copy of the keyer is that unit with the hooks added at
// its end. The program links keyer/keyer.cc on its own, without them.
#include "keyer/keyer.cc"

ToneTiming tone_timing() {
  return {static_cast<int>((table_end - table_start()) / 2), periods_per_element, tone_hz.load(),
          tone_table};
}

void settle_sound_thread_for_testing() {
  while (is_job(device.load())) std::this_thread::yield();
}

void retry_now_for_testing() { next_reopen = Clock::now(); }

void reset_keyer_for_testing() {
  settle_sound_thread_for_testing();
  device.store(Device::kClosed);
  device_opened = false;
  std::free(tone_table);
  tone_table = nullptr;
  play_ptr = nullptr;
  table_end = nullptr;
  current_pattern = 0;
  period_count = 0;
  periods_per_element = 0;
  audio_spec.size = 0;
  audio_started.store(false);
  amplitude.store(0.0);
  wpm.store(0.0);
  pending_period.store(0);
  next_pattern.store(0);
  idle_periods.store(kIdlePeriodsAtStart);
  tone_hz.store(0.0);
  sound_lost = false;
  next_reopen = {};
  callbacks_seen = 0;
  callbacks_moved = last_check = {};
  awaiting_callback = false;
  callbacks_at_start.store(callbacks.load());
  sdl2 = {};
  driver_name[0] = '\0';
  set_reason("");
}
