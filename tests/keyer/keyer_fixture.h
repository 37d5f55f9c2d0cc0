// What the keyer's tests share: the fixture that resets the keyer and plays
// the audio thread by hand, and the rendering of the sound that the keyer
// should make, computed here from the rules rather than from its code.
#ifndef TONEWISE_TESTS_KEYER_KEYER_FIXTURE_H_
#define TONEWISE_TESTS_KEYER_KEYER_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

constexpr int kRate = 11025;

// One period of the tone as the keyer should build it: accumulated angle,
// sin times the peak, rounded half away from zero.
std::vector<std::int16_t> ExpectedTable(int samples, double peak);

// Appends the samples of one element: whole periods of the table, or silence.
void AppendElement(std::vector<std::int16_t>& out, bool tone,
                   const std::vector<std::int16_t>& table, int periods);

// Index of the first sample where the two differ, or -1; a shorter actual
// differs at its end.
long FirstMismatch(const std::vector<std::int16_t>& expected,
                   const std::vector<std::int16_t>& actual);

// Every test starts from a closed keyer and a fresh fake SDL, so cases do not
// depend on the order in which they run.
class KeyerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  static void Reset();

  // Plays samples as the audio thread would, in one callback.
  static std::vector<std::int16_t> Play(int samples);

  static void Append(std::vector<std::int16_t>& out, const std::vector<std::int16_t>& more);

  static int ElementSamples();

  // Plays `count` element times and writes each as '1' (whole periods of the
  // current table), '0' (silence) or '?' (anything else).
  static std::string PlayElements(int count);

  // Plays one sample per callback until idle_cw() turns non-zero; returns the
  // number of samples played, or -1 after `limit` samples.
  static long SamplesUntilIdle(long limit);
};

// A test of the keyer for each case of a table. Each case has a name, which
// names its test and stands for it in messages.
template <typename Case>
class KeyerCaseTest : public KeyerTest, public ::testing::WithParamInterface<Case> {};

template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Runs send_cw(c) on a helper thread and reports whether it returned within a
// second with no audio playing. If it did not, audio is played until it does,
// so the test can go on to report the failure; a send that no audio releases
// either ends the test program.
bool ReturnsWithoutAudio(int c, bool* result);

#endif  // TONEWISE_TESTS_KEYER_KEYER_FIXTURE_H_
