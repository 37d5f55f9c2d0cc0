// The keyer against the real SDL 1.2 library. The disk driver records the
// device's stream to a file; the library converts the keyer's 11025 Hz mono to
// the device format first (44100 Hz stereo S16), so the recording is
// checked for timing and pitch, not for bytes. The device, once open, stays
// open for the life of the process, so each case runs in a process of its own.
#include "keyer/keyer.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What sdl12-compat's disk driver writes on Debian 12 (1.2.60) and 13
// (1.2.68) alike; the recording is checked against it before anything else.
constexpr double kDeviceRate = 44100.0;
constexpr const char* kDeviceFormat = "44100 Hz stereo S16LE";
constexpr double kElementMs = 660 / 11.025;  // 20 wpm at 1000 Hz
constexpr double kToneHz = 11025 / 11.0;

struct Burst {
  long start, end;  // frames, end exclusive
};

std::vector<std::int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

long FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : 0;
}

// Stretches of tone: loud frames no more than 2 ms apart belong together, so
// that the zero crossings inside a burst do not split it.
std::vector<Burst> FindBursts(const std::vector<std::int16_t>& left) {
  const long bridge = static_cast<long>(kDeviceRate * 0.002);
  std::vector<Burst> bursts;
  for (long i = 0; i < static_cast<long>(left.size()); ++i) {
    if (std::abs(left[i]) < 3000) continue;
    if (!bursts.empty() && i - bursts.back().end <= bridge) {
      bursts.back().end = i + 1;
    } else {
      bursts.push_back({i, i + 1});
    }
  }
  return bursts;
}

// Tone frequency inside a burst from its upward zero crossings.
double BurstHz(const std::vector<std::int16_t>& left, const Burst& b) {
  long first = -1, last = -1, count = 0;
  for (long i = b.start + 1; i < b.end; ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) {
      if (first < 0) first = i;
      last = i;
      ++count;
    }
  }
  return count < 2 ? 0.0 : (count - 1) * kDeviceRate / (last - first);
}

double Ms(long frames) { return frames * 1000.0 / kDeviceRate; }

// Sends "AN" through the disk driver and checks the recording; returns the
// problems found, empty when there are none.
std::string RecordAndCheck(const std::string& path) {
  std::ostringstream problems;
  if (!set_cw(20.0, 1000.0, 1.0)) return "set_cw failed with the disk driver";
  if (!send_cw('A') || !send_cw('N')) return "send_cw returned false";
  // Wait until the line has been silent for 0.3 s and the file holds 2 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const long wanted = static_cast<long>(2.0 * kDeviceRate) * 4;
  while ((idle_cw() < 0.3 || FileSize(path) < wanted) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (FileSize(path) < wanted) return "the recording did not grow to 2 s of sound";

  const std::vector<std::int16_t> samples = ReadSamples(path);
  std::vector<std::int16_t> left;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    if (samples[i] != samples[i + 1]) {
      problems << "frame " << i / 2 << " differs between channels: not the stereo copy of mono;"
               << " the tests read the disk driver's file as " << kDeviceFormat << "\n";
      return problems.str();
    }
    left.push_back(samples[i]);
  }

  // A = dit, dah; N = dah, dit. Gaps: one element inside a letter, three
  // between letters.
  const std::vector<Burst> bursts = FindBursts(left);
  const double tone_elements[] = {1, 3, 3, 1};
  const double gap_elements[] = {1, 3, 1};
  if (bursts.size() != 4) {
    problems << "expected 4 tone bursts, found " << bursts.size() << ":";
    for (const Burst& b : bursts) problems << " [" << Ms(b.start) << " ms, " << Ms(b.end) << " ms]";
    return problems.str();
  }
  // The tone is known, so its period in the file tells the rate the driver
  // wrote at; a different rate would show as every timing and pitch wrong.
  const double written_rate = kDeviceRate * kToneHz / BurstHz(left, bursts[1]);
  if (std::fabs(written_rate - kDeviceRate) > kDeviceRate * 0.005) {
    problems << "the disk driver wrote about " << written_rate << " frames a second;"
             << " the tests read its file as " << kDeviceFormat << "\n";
    return problems.str();
  }
  const double tolerance_ms = 1.5;
  for (int i = 0; i < 4; ++i) {
    const double length = Ms(bursts[i].end - bursts[i].start);
    if (std::fabs(length - tone_elements[i] * kElementMs) > tolerance_ms) {
      problems << "burst " << i << " lasts " << length << " ms, expected "
               << tone_elements[i] * kElementMs << " ms\n";
    }
    const double hz = BurstHz(left, bursts[i]);
    if (std::fabs(hz - kToneHz) > kToneHz * 0.005) {
      problems << "burst " << i << " sounds at " << hz << " Hz, expected " << kToneHz << " Hz\n";
    }
  }
  for (int i = 0; i < 3; ++i) {
    const double gap = Ms(bursts[i + 1].start - bursts[i].end);
    if (std::fabs(gap - gap_elements[i] * kElementMs) > tolerance_ms) {
      problems << "gap " << i << " lasts " << gap << " ms, expected "
               << gap_elements[i] * kElementMs << " ms\n";
    }
  }
  return problems.str();
}

// Ends the process, with status 0 when there are no problems, otherwise with 1
// after writing them to standard error, where the death test shows them.
[[noreturn]] void ExitWith(const std::string& problems) {
  std::fputs(problems.c_str(), stderr);
  std::exit(problems.empty() ? 0 : 1);
}

class KeyerSdlTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(KeyerSdlTest, DiskDriverRecordsKeyedToneWithTheRightTiming) {
  EXPECT_EXIT(
      {
        char dir[] = "/tmp/keyer_sdl_test.XXXXXX";
        if (mkdtemp(dir) == nullptr) ExitWith("cannot make a temporary directory");
        const std::string path = std::string(dir) + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        const std::string problems = RecordAndCheck(path);
        // The driver writes on until exit; the file can go before that.
        std::remove(path.c_str());
        std::remove(dir);
        ExitWith(problems);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(KeyerSdlTest, MissingDriverMakesSetCwFail) {
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "nonexistent", 1);
        ExitWith(set_cw(20.0, 1000.0, 1.0) ? "set_cw returned true without a sound driver" : "");
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
