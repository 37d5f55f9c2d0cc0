#include "tests/keyer/keyer_testing.h"

#include <cstdlib>

// The hooks read and reset state that is private to the keyer's translation
// unit, so the tests' copy of the keyer is that unit with the hooks added at
// its end. The program links keyer/keyer.cc on its own, without them.
#include "keyer/keyer.cc"

ToneTiming tone_timing() {
  return {static_cast<int>((table_end - table_start()) / 2), periods_per_element, tone_hz.load(),
          tone_table};
}

void reset_keyer_for_testing() {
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
  last_reopen_ms = 0;
  sdl2_device_status = nullptr;
  device_status_looked_up = false;
}
