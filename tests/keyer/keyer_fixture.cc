/*
 * Renders the expected sound and drives the keyer's callback by hand, so tests can compare the two
 * sample by sample. Play is the way in for the fixture: PlayElements and SamplesUntilIdle both
 * advance the keyer through it, and each call continues where the last one stopped.
 * ReturnsWithoutAudio calls audio_fill directly, and only after its one-second wait has failed.
 */
#include "tests/keyer/keyer_fixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "keyer/keyer.h"
#include "keyer/tone_generator.h"
#include "tests/keyer/fake_sdl.h"
#include "tests/keyer/keyer_testing.h"

std::vector<std::int16_t> ExpectedTable(int samples, double peak) {
  std::vector<std::int16_t> table;
  const double step = 6.283185307179586 / samples;
  double angle = 0.0;
  for (int i = 0; i < samples; ++i) {
    table.push_back(static_cast<std::int16_t>(std::lround(std::sin(angle) * peak)));
    // Summing the step carries a rounding error that i * step would not; with 12 samples it shows
    // in the last one.
    angle += step;
  }
  return table;
}

void AppendElement(std::vector<std::int16_t>& out, bool tone,
                   const std::vector<std::int16_t>& table, int periods) {
  for (int p = 0; p < periods; ++p) {
    for (std::int16_t s : table) out.push_back(tone ? s : 0);
  }
}

long FirstMismatch(const std::vector<std::int16_t>& expected,
                   const std::vector<std::int16_t>& actual) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Samples in actual beyond the end of expected are ignored, so a test may play whole buffers
    // past it.
    if (i >= actual.size() || expected[i] != actual[i]) return static_cast<long>(i);
  }
  return -1;
}

void KeyerTest::Reset() {
  reset_keyer_for_testing();
  fake_sdl = FakeSdl{};
}

std::vector<std::int16_t> KeyerTest::Play(int samples) {
  // The 0xAA fill keeps samples that the callback leaves unwritten from passing as silence.
  std::vector<Uint8> bytes(2 * static_cast<std::size_t>(samples), 0xAA);
  audio_fill(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  std::vector<std::int16_t> out(samples);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

void KeyerTest::Append(std::vector<std::int16_t>& out, const std::vector<std::int16_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

int KeyerTest::ElementSamples() {
  const ToneTiming t = tone_timing();
  return t.samples_per_period * static_cast<int>(t.periods_per_element);
}

std::string KeyerTest::PlayElements(int count) {
  std::string shape;
  const ToneTiming t = tone_timing();
  // Copied before playing, because a callback can rebuild the keyer's own table.
  const std::vector<std::int16_t> table(t.tone_table, t.tone_table + t.samples_per_period);
  for (int e = 0; e < count; ++e) {
    const std::vector<std::int16_t> got = Play(ElementSamples());
    std::vector<std::int16_t> tone, silence;
    AppendElement(tone, true, table, static_cast<int>(t.periods_per_element));
    AppendElement(silence, false, table, static_cast<int>(t.periods_per_element));
    shape += got == tone ? '1' : got == silence ? '0' : '?';
  }
  return shape;
}

long KeyerTest::SamplesUntilIdle(long limit) {
  for (long played = 1; played <= limit; ++played) {
    Play(1);
    if (idle_cw() != 0.0) return played;
  }
  return -1;
}

bool ReturnsWithoutAudio(int c, bool* result) {
  std::atomic<bool> done{false};
  std::thread sender([&] {
    *result = send_cw(c);
    done.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Taken before any audio plays, so a send that only audio releases still reports false.
  const bool in_time = done.load();
  std::vector<Uint8> bytes(1024);
  for (int buffers = 0; !done.load(); ++buffers) {
    // 1000 buffers of 512 samples at 11025 Hz make about 46 s.
    if (buffers == 1000) {
      std::fprintf(stderr, "send_cw(%d) never returned, even with 46 s of sound played\n", c);
      std::abort();
    }
    audio_fill(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  }
  // After the join the caller can read *result without a race.
  sender.join();
  return in_time;
}
