// Cost of one callback buffer against the time that the buffer lasts. The
// SDL calls go to the fake, so the benchmark plays the audio thread itself.
#include "keyer/keyer.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "keyer/tone_generator.h"
#include "tests/keyer/keyer_testing.h"

namespace {

constexpr int kSamples = 512;
constexpr double kBufferSeconds = kSamples / 11025.0;  // 46.4 ms

// Reports the time per buffer as a fraction of the buffer's own duration.
void ReportBudget(benchmark::State& state) {
  state.counters["budget_ratio"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBufferSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AudioFillRepeatingDit(benchmark::State& state) {
  reset_keyer_for_testing();
  if (!set_cw(20.0, 1000.0, 1.0)) state.SkipWithError("set_cw failed");
  send_cw(0);
  std::vector<Uint8> buffer(2 * kSamples);
  for (auto _ : state) {
    audio_fill(nullptr, buffer.data(), static_cast<int>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  ReportBudget(state);
}
BENCHMARK(BM_AudioFillRepeatingDit);

// A stream of letters at the fastest speed and highest tone of the knobs,
// with a settings change now and then, so table rebuilds are included.
void BM_AudioFillLetters(benchmark::State& state) {
  reset_keyer_for_testing();
  if (!set_cw(30.0, 2000.0, 1.0)) state.SkipWithError("set_cw failed");
  std::vector<Uint8> buffer(2 * kSamples);
  std::int64_t n = 0;
  for (auto _ : state) {
    send_cw(-"PARIS0?"[n % 7]);
    if (++n % 64 == 0) set_cw(30.0, n % 128 == 0 ? 2000.0 : 1950.0, 1.0);
    audio_fill(nullptr, buffer.data(), static_cast<int>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  ReportBudget(state);
}
BENCHMARK(BM_AudioFillLetters);

}  // namespace

BENCHMARK_MAIN();
