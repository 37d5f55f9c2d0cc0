// The keyer with the real audio thread: the main thread sends, cancels and
// changes settings as fast as it can while the library calls audio_fill, and
// checks what must hold whatever the interleaving. Built with ThreadSanitizer
// (CTest label tsan) it also checks that the two threads share no plain word.
// The disk driver writes into a pipe, drained by a thread of the test, without
// pausing between buffers, so the sound runs many times faster than real time
// and the threads meet often.
#include "keyer/keyer.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the line is silent; false if it does not fall silent in time.
bool WaitForSilence(Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (idle_cw() == 0.0) {
    if (Clock::now() > deadline) return false;
  }
  return true;
}

// Points the disk driver at a pipe whose other end a detached thread empties
// until the library closes the device at exit. The driver takes no /dev/null.
bool RecordIntoADrainedPipe() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::thread([reader = fds[0]] {
    char sink[65536];
    while (read(reader, sink, sizeof sink) > 0) {
    }
  }).detach();
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  return setenv("SDL_AUDIODRIVER", "disk", 1) == 0 &&
         setenv("SDL_DISKAUDIOFILE", path.c_str(), 1) == 0 &&
         setenv("SDL_DISKAUDIODELAY", "0", 1) == 0;
}

// The device opened at 30 words per minute and 2000 Hz, on a silent line.
class KeyerConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RecordIntoADrainedPipe());
    ASSERT_TRUE(set_cw(30.0, 2000.0, 1.0));
    ASSERT_TRUE(WaitForSilence(std::chrono::seconds(5))) << "the line is never idle at start";
  }
};

TEST_F(KeyerConcurrencyTest, InvariantsHoldWhileTheAudioThreadRuns) {
  const std::string letters = "ETIANMS5H0?/e";
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<double> speed(10.0, 30.0), tone(440.0, 2000.0);
  int not_zero_after_send = 0, bad_returns = 0, went_backwards = 0, silent_sends = 0;
  std::string first_problem;
  auto note = [&](int& counter, const std::string& what) {
    if (counter++ == 0 && first_problem.empty()) first_problem = what;
  };

  const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    const int roll = pick(rng);
    const char letter = letters[rng() % letters.size()];
    if (roll < 35) {
      if (!send_cw(letter)) note(bad_returns, std::string("send_cw('") + letter + "') false");
      if (idle_cw() != 0.0)
        note(not_zero_after_send, std::string("after send_cw('") + letter + "')");
    } else if (roll < 50) {
      if (send_cw(-letter) && idle_cw() != 0.0)
        note(not_zero_after_send, "after the negative form");
    } else if (roll < 60) {
      if (send_cw(0)) note(bad_returns, "send_cw(0) true");
    } else if (roll < 70) {
      if (!send_cw(' ')) note(bad_returns, "send_cw(' ') false");
      if (idle_cw() != 0.0) note(not_zero_after_send, "after send_cw(' ')");
    } else if (roll < 85) {
      if (!set_cw(speed(rng), tone(rng), 1.0)) note(bad_returns, "set_cw false");
    } else {
      // Send into an idle keyer, where a period end may count silence at the
      // same moment as the send resets the count.
      send_cw(' ');
      if (!WaitForSilence(std::chrono::seconds(5))) {
        note(went_backwards, "the line did not fall silent after a space");
        continue;
      }
      ++silent_sends;
      double before = idle_cw();
      for (int i = 0; i < 100; ++i) {
        const double now = idle_cw();
        if (now < before) note(went_backwards, "idle_cw() decreased with nothing sent");
        before = now;
      }
      if (!send_cw(letter)) note(bad_returns, "send_cw into an idle keyer false");
      if (idle_cw() != 0.0) note(not_zero_after_send, "after a send into an idle keyer");
    }
  }
  EXPECT_EQ(not_zero_after_send, 0)
      << "idle_cw() was not 0.0 right after send_cw; first: " << first_problem;
  EXPECT_EQ(bad_returns, 0) << "first: " << first_problem;
  EXPECT_EQ(went_backwards, 0) << "first: " << first_problem;
  EXPECT_GT(silent_sends, 0) << "the run never sent into an idle keyer";

  ASSERT_TRUE(send_cw(' '));
  EXPECT_TRUE(WaitForSilence(std::chrono::seconds(5))) << "the line never fell silent at the end";
}

// Zero, the longest pattern (five dahs, 19 element times, then the closing
// gap of 3), is sent into a silent line at a random moment of the element
// under way, and idle_cw() is read without pause until the line is silent
// again. It must read exactly 0.0 until the pattern and its gap have played
// and rise from then on: a reading above zero followed by a 0.0 means that
// silence was counted while the pattern waited or played.
TEST_F(KeyerConcurrencyTest, IdleStaysZeroUntilALongPatternHasPlayed) {
  std::mt19937 rng(54321);
  std::uniform_int_distribution<int> pause(0, 20000);
  int sends = 0, rose_then_zero = 0, went_backwards = 0, never_silent = 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    for (int i = pause(rng); i > 0; --i) {
      if (idle_cw() == 0.0) ++never_silent;
    }
    ASSERT_TRUE(send_cw('0'));
    ++sends;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    double before = 0.0;
    int readings_after_rise = 0;
    while (readings_after_rise < 2000) {
      const double now = idle_cw();
      if (before > 0.0) {
        if (now == 0.0) ++rose_then_zero;
        if (now < before) ++went_backwards;
        ++readings_after_rise;
      }
      before = now;
      if (Clock::now() > deadline) {
        ++never_silent;
        break;
      }
    }
  }
  EXPECT_EQ(rose_then_zero, 0) << "in " << sends << " sends of '0', idle_cw() rose above 0.0 "
                               << rose_then_zero << " times before the pattern had played";
  EXPECT_EQ(went_backwards, 0) << "idle_cw() decreased with nothing sent";
  EXPECT_EQ(never_silent, 0) << "the line was not silent between sends";
  EXPECT_GT(sends, 50) << "too few sends to meet the audio thread";
}

}  // namespace
