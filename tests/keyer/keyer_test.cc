// The keyer driven by hand: the test calls audio_fill itself, in place of the
// sound library's thread, and the SDL calls go to the fake in fake_sdl.cc.
// Every test starts from a closed keyer (reset_keyer_for_testing) and a fresh
// fake, so cases do not depend on the order in which they run.
#include "keyer/keyer.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <ucontext.h>

#include <gtest/gtest.h>

#include "keyer/cw_codes.h"
#include "keyer/tone_generator.h"
#include "tests/keyer/fake_sdl.h"
#include "tests/keyer/keyer_fixture.h"
#include "tests/keyer/keyer_testing.h"

namespace {

#if defined(__x86_64__) && defined(__linux__)
constexpr bool kCanStep = true;

// The processor's trap flag: with it set, SIGTRAP follows every instruction.
constexpr long kTrapFlag = 0x100;

// Shared with the SIGTRAP handler, which runs on the stepped thread itself.
std::atomic<bool> stepping{false};
std::atomic<long> steps_taken{0};
const std::function<void(long)>* between_steps = nullptr;

void OnTrap(int, siginfo_t*, void* context) {
  if (!stepping.load()) {
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
    return;
  }
  (*between_steps)(steps_taken.fetch_add(1));
}

// Runs `call` one machine instruction at a time and runs `between(step)`
// after each one, step counting from 0. `between` runs in a signal handler on
// this thread, so to the code under test it is another thread acting between
// those two instructions; the kernel clears the trap flag for the handler,
// which is not stepped. Returns the number of steps.
__attribute__((noinline)) long StepThrough(const std::function<void()>& call,
                                           const std::function<void(long)>& between) {
  struct sigaction action = {};
  struct sigaction old_action = {};
  action.sa_sigaction = OnTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, &old_action);
  between_steps = &between;
  steps_taken.store(0);
  stepping.store(true);
  asm volatile("pushfq\n\torq %0, (%%rsp)\n\tpopfq" : : "i"(kTrapFlag) : "memory", "cc");
  call();
  stepping.store(false);
  asm volatile("pushfq\n\tandq %0, (%%rsp)\n\tpopfq" : : "i"(~kTrapFlag) : "memory", "cc");
  sigaction(SIGTRAP, &old_action, nullptr);
  return steps_taken.load();
}
#else
constexpr bool kCanStep = false;

long StepThrough(const std::function<void()>& call, const std::function<void(long)>&) {
  call();
  return 0;
}
#endif

TEST_F(KeyerTest, FirstSetCwOpensTheDeviceOnceAndStartsIt) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));

  EXPECT_EQ(fake_sdl.init_calls, 1);
  EXPECT_EQ(fake_sdl.init_flags, static_cast<Uint32>(SDL_INIT_AUDIO));
  ASSERT_EQ(fake_sdl.open_calls, 1);
  EXPECT_EQ(fake_sdl.requested.freq, 11025);
  EXPECT_EQ(fake_sdl.requested.format, AUDIO_S16LSB);
  EXPECT_EQ(fake_sdl.requested.channels, 1);
  EXPECT_EQ(fake_sdl.requested.samples, 512);
  EXPECT_EQ(fake_sdl.requested.size, 0u) << "the request must leave size for the library";
  EXPECT_EQ(fake_sdl.requested.callback, &audio_fill);
  EXPECT_EQ(fake_sdl.requested.userdata, nullptr);
  EXPECT_TRUE(fake_sdl.obtained_was_null) << "the library must convert for the device itself";
  EXPECT_EQ(fake_sdl.pause_calls, 1);
  EXPECT_EQ(fake_sdl.last_pause_on, 0);
  EXPECT_EQ(fake_sdl.exit_handler_count, 1) << "one exit handler closes the sound";
  EXPECT_EQ(fake_sdl.probes, 1)
      << "the PulseAudio server must be asked before the library goes there";

  EXPECT_EQ(idle_cw(), 1.0 / (kRate / 11.0)) << "silence is already counted before any send";

  // Once open, a request only waits for the audio thread.
  ASSERT_TRUE(set_cw(30.0, 2000.0, 1.0));
  EXPECT_EQ(fake_sdl.init_calls, 1);
  EXPECT_EQ(fake_sdl.open_calls, 1);
  EXPECT_EQ(fake_sdl.pause_calls, 1);
  EXPECT_EQ(fake_sdl.exit_handler_count, 1);
  EXPECT_EQ(tone_timing().samples_per_period, 11) << "applied before any callback";

  // A callback of no bytes in silence still applies it, and writes nothing.
  Uint8 untouched = 0xAA;
  audio_fill(nullptr, &untouched, 0);
  EXPECT_EQ(untouched, 0xAA);
  EXPECT_EQ(tone_timing().samples_per_period, 6);
  EXPECT_EQ(tone_timing().periods_per_element, 74u);
}

struct Timing {
  const char* name;
  double wpm, tone;
  int samples_per_period;
  std::uint32_t periods_per_element;
};

void PrintTo(const Timing& c, std::ostream* out) { *out << c.name; }

using KeyerTimingTest = KeyerCaseTest<Timing>;

TEST_P(KeyerTimingTest, TimingAndToneTableFollowTheSettings) {
  const Timing& c = GetParam();
  ASSERT_TRUE(set_cw(c.wpm, c.tone, 1.0));
  const ToneTiming t = tone_timing();
  EXPECT_EQ(t.samples_per_period, c.samples_per_period);
  EXPECT_EQ(t.tone_hz, kRate / static_cast<double>(c.samples_per_period));
  EXPECT_EQ(t.periods_per_element, c.periods_per_element);
  ASSERT_NE(t.tone_table, nullptr);
  const std::vector<std::int16_t> table(t.tone_table, t.tone_table + t.samples_per_period);
  EXPECT_EQ(table[0], 0) << "every tone element must start at phase zero";
  EXPECT_EQ(table, ExpectedTable(c.samples_per_period, 32767.0));
}

const Timing kTimings[] = {
    {"At20WpmAnd1000Hz", 20.0, 1000.0, 11, 60},  // 1002.27 Hz, 60.136 periods
    {"At10WpmAnd440Hz", 10.0, 440.0, 25, 53},    // 441 Hz exactly
    {"At30WpmAnd2000Hz", 30.0, 2000.0, 6, 74},   // 73.5 periods rounds away from zero
    {"At20WpmAnd1050Hz", 20.0, 1050.0, 11, 60},  // 10.5 samples rounds away from zero, not to 10
    {"At25WpmAnd550Hz", 25.0, 550.0, 20, 26},
    {"At20WpmAnd900Hz", 20.0, 900.0, 12,
     55},  // the last sample shows an angle computed as i * step
};

INSTANTIATE_TEST_SUITE_P(Settings, KeyerTimingTest, ::testing::ValuesIn(kTimings), NameOf<Timing>);

// The tests below count in these elements.
TEST_F(KeyerTest, AnElementAt20WpmAnd1000HzIs660Samples) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  EXPECT_EQ(ElementSamples(), 660);
}

struct Text {
  const char* name;
  double wpm, tone;
  const char* text;
};

void PrintTo(const Text& c, std::ostream* out) {
  *out << c.wpm << " wpm, " << c.tone << " Hz, \"" << c.text << '"';
}

using KeyerTextTest = KeyerCaseTest<Text>;

TEST_P(KeyerTextTest, SoundOfATextMatchesAnIndependentRendering) {
  const Text& c = GetParam();
  ASSERT_TRUE(set_cw(c.wpm, c.tone, 1.0));
  const int n = static_cast<int>(std::lround(kRate / c.tone));
  const int periods = static_cast<int>(std::lround(kRate / static_cast<double>(n) * 1.2 / c.wpm));
  const std::vector<std::int16_t> table = ExpectedTable(n, 32767.0);

  // Nothing plays until the first element boundary takes the first letter;
  // after that the letters follow each other with no extra gap.
  std::vector<std::int16_t> expected;
  AppendElement(expected, false, table, periods);
  for (const char* p = c.text; *p != '\0'; ++p) {
    int ch = *p;
    if (ch >= 'a' && ch <= 'z') ch -= 32;
    for (std::uint32_t bits = cw_pattern(ch); bits > 1; bits >>= 1) {
      AppendElement(expected, (bits & 1) != 0, table, periods);
    }
  }
  AppendElement(expected, false, table, 2 * periods);

  std::vector<std::int16_t> played;
  for (const char* p = c.text; *p != '\0'; ++p) {
    while (!send_cw(-*p)) Append(played, Play(512));
  }
  while (played.size() < expected.size()) Append(played, Play(512));
  const long at = FirstMismatch(expected, played);
  EXPECT_EQ(at, -1) << "first wrong sample " << at << ", in element " << at / (n * periods)
                    << ": expected " << expected[at] << ", played " << played[at];
}

const Text kTexts[] = {
    {"ParisAt20Wpm", 20.0, 1000.0, "Paris"},
    {"DigitsAndSymbolsAt30Wpm", 30.0, 2000.0, "K9?/"},
    {"WordSpaceAt10Wpm", 10.0, 440.0, "E T"},
};

INSTANTIATE_TEST_SUITE_P(Texts, KeyerTextTest, ::testing::ValuesIn(kTexts), NameOf<Text>);

// At 20 wpm, 1000 Hz: 11 samples per period, 660 per element.
struct Idle {
  const char* name;
  int c;
  long first_idle_sample;  // samples played when idle_cw() first turns non-zero
};

void PrintTo(const Idle& c, std::ostream* out) { *out << "send_cw(" << c.c << ")"; }

using KeyerIdleTest = KeyerCaseTest<Idle>;

TEST_P(KeyerIdleTest, IdleIsExactlyZeroUntilThePatternAndItsGapHavePlayed) {
  const Idle& c = GetParam();
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_GT(idle_cw(), 0.0);
  ASSERT_TRUE(send_cw(c.c));
  EXPECT_EQ(idle_cw(), 0.0) << "right after send_cw";
  EXPECT_EQ(SamplesUntilIdle(20000), c.first_idle_sample);
  const double hz = tone_timing().tone_hz;
  EXPECT_EQ(idle_cw(), 1.0 / hz);
  Play(10 * 11);
  EXPECT_EQ(idle_cw(), 11.0 / hz) << "one tone period per count";
}

const Idle kIdles[] = {
    {"E", 'E', (1 + 4) * 660 + 11},           // the idle element, E's four, one period
    {"LowerCaseE", 'e', (1 + 4) * 660 + 11},  // folded to E
    {"T", 'T', (1 + 6) * 660 + 11},          {"NoCode", '!', 11},  // only the count restarts
    {"NegativeE", -'E', (1 + 4) * 660 + 11},  // the negative form into an empty mailbox
    {"NegativeOfNoCode", INT_MIN, 11},        // negative form of a value with no code
};

INSTANTIATE_TEST_SUITE_P(Sends, KeyerIdleTest, ::testing::ValuesIn(kIdles), NameOf<Idle>);

// A send into an idle keyer lands between every two instructions of the
// callback in which the idle element ends and the mailbox is read, as the main
// thread's send may on a real audio thread: right after the period end's test
// of the mailbox and before its count of silence, for one. From the send on,
// idle_cw() must read 0.0 at every instruction and after the callback, and
// silence must be counted only once E and its gap have played.
TEST_F(KeyerTest, ASendBetweenAnyTwoInstructionsOfTheCallbackIsNeverCountedAsSilence) {
  if (!kCanStep) GTEST_SKIP() << "single-stepping is written for x86-64 Linux only";
  // 20 wpm, 1000 Hz: the idle first element is 660 samples, and the stepped
  // callback plays its last one.
  const auto prepare = [] {
    Reset();
    ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
    Play(660 - 1);
  };
  Uint8 bytes[2];
  const std::function<void()> fill = [&bytes] { audio_fill(nullptr, bytes, sizeof bytes); };
  prepare();
  const long steps = StepThrough(fill, [](long) {});
  ASSERT_GT(steps, 20) << "single-stepping did not step through the callback";
  for (long k = 0; k < steps; ++k) {
    SCOPED_TRACE(testing::Message() << "send after instruction " << k + 1 << " of " << steps);
    prepare();
    bool sent = false;
    bool zero_after_send = false;
    long above_zero = 0;  // instructions after the send at which idle_cw() > 0
    StepThrough(fill, [&](long step) {
      if (step == k) {
        sent = send_cw('E');
        zero_after_send = idle_cw() == 0.0;
      } else if (step > k && idle_cw() != 0.0) {
        ++above_zero;
      }
    });
    ASSERT_TRUE(sent) << "the send never happened";
    EXPECT_TRUE(zero_after_send) << "idle_cw() above 0.0 right after send_cw";
    EXPECT_EQ(above_zero, 0) << "silence counted during the callback, after the send";
    EXPECT_EQ(idle_cw(), 0.0) << "silence counted when the callback returned";
    // E and its gap are four elements; one more when the mailbox was read
    // before the send.
    const long until_idle = SamplesUntilIdle(5000);
    EXPECT_TRUE(until_idle == 4 * 660 + 11 || until_idle == 5 * 660 + 11)
        << "silence counted from sample " << until_idle << " after the callback, not 2651 or 3311";
  }
}

// The keyer is idle, so its first element is silent and the mailbox is read
// at its end; the element string starts there.
struct Mailbox {
  const char* name;
  std::vector<int> before;  // sends made first, each into an empty mailbox
  int c;
  bool returns;
  const char* elements;
};

void PrintTo(const Mailbox& c, std::ostream* out) { *out << c.name; }

using KeyerMailboxTest = KeyerCaseTest<Mailbox>;

TEST_P(KeyerMailboxTest, MailboxRulesOfTheNegativeFormAndTheRepeatingDit) {
  const Mailbox& c = GetParam();
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  for (int b : c.before) send_cw(b);
  bool result = !c.returns;
  ASSERT_TRUE(ReturnsWithoutAudio(c.c, &result)) << "send_cw waited with nothing to wait for";
  EXPECT_EQ(result, c.returns);
  EXPECT_EQ(PlayElements(static_cast<int>(std::strlen(c.elements))), c.elements);
}

// Each element string is split after the character that sounds and its
// closing gap; the silence after them follows.
// clang-format off
const Mailbox kMailboxes[] = {
    {"NegativeFormIntoAnEmptyMailboxSends", {}, -'T', true, "0111000" "0000"},
    {"NegativeFormWithALetterWaitingChangesNothing", {'E'}, -'T', false, "01000" "0000"},
    {"NegativeFormCancelsARepeatingDitAndSends", {0}, -'T', true, "0111000" "0000"},
    {"RepeatingDitDropsAWaitingLetter", {'T'}, 0, false, "0101010"},
    {"LetterCancelsARepeatingDitNotYetStarted", {0}, 'E', true, "01000" "0000"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sends, KeyerMailboxTest, ::testing::ValuesIn(kMailboxes), NameOf<Mailbox>);

struct Cancel {
  const char* name;
  int c;
  const char* after_cancel;  // from the element in which the cancel came
};

void PrintTo(const Cancel& c, std::ostream* out) { *out << "cancelled by send_cw(" << c.c << ")"; }

using KeyerCancelTest = KeyerCaseTest<Cancel>;

TEST_P(KeyerCancelTest, RepeatingDitFinishesItsCycleWhenCancelled) {
  const Cancel& c = GetParam();
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  EXPECT_FALSE(send_cw(0));
  EXPECT_EQ(PlayElements(9), "010101010");
  Play(11);
  EXPECT_EQ(idle_cw(), 0.0) << "while the dit repeats";
  // Halfway through a dit.
  std::vector<std::int16_t> half = Play(330 - 11);
  bool result = false;
  ASSERT_TRUE(ReturnsWithoutAudio(c.c, &result)) << "a repeating dit must not make send_cw wait";
  EXPECT_TRUE(result);
  EXPECT_EQ(idle_cw(), 0.0);
  Append(half, Play(330));
  std::vector<std::int16_t> tone;
  const ToneTiming t = tone_timing();
  AppendElement(tone, true, std::vector<std::int16_t>(t.tone_table, t.tone_table + 11), 60);
  EXPECT_EQ(half, std::vector<std::int16_t>(tone.begin() + 11, tone.end()))
      << "the dit under way when cancelled is played whole";
  const std::string rest(c.after_cancel + 1);
  EXPECT_EQ(PlayElements(static_cast<int>(rest.size())), rest);
  EXPECT_EQ(idle_cw(), 0.0) << "through the closing gap";
  EXPECT_EQ(SamplesUntilIdle(5000), 11) << "idle from the first period after the gap";
}

// clang-format off
const Cancel kCancels[] = {
    {"BySpace", ' ', "10" "0000"},     // the cycle, then the four silent elements of space
    {"ByT", 'T', "10" "111000"},       // the cycle, then T
    {"ByNegativeE", -'E', "10" "1000"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sends, KeyerCancelTest, ::testing::ValuesIn(kCancels), NameOf<Cancel>);

TEST_F(KeyerTest, SendWaitsUntilTheAudioThreadTakesTheWaitingPattern) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));  // the mailbox was empty

  std::atomic<bool> returned{false};
  std::atomic<bool> returned_before_take{true};
  std::thread audio([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    returned_before_take.store(returned.load());
    // The idle element ends, E is taken, and T may go in.
    Play(660);
  });
  EXPECT_TRUE(send_cw('T'));
  returned.store(true);
  audio.join();
  EXPECT_FALSE(returned_before_take.load()) << "send_cw returned while E still waited";
  EXPECT_EQ(idle_cw(), 0.0);
  // clang-format off
  EXPECT_EQ(PlayElements(4 + 6 + 1), "1000" "111000" "0");
  // clang-format on
}

// A sound server stopped without going away holds the audio thread, and with
// it the waiting pattern, for as long as it stays stopped; the window must
// not wait for it.
TEST_F(KeyerTest, SendGivesUpOnAnAudioThreadThatHasStopped) {
  ASSERT_TRUE(set_cw(30.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(send_cw('T'));
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited.count(), 0.15) << "gave up before three callbacks could have come";
  EXPECT_LT(waited.count(), 0.3) << "the window waited on a stopped audio thread";
  // clang-format off
  // The idle element ends, then T, and no E after it.
  EXPECT_EQ(PlayElements(1 + 6 + 4), "0" "111000" "0000") << "T must replace the E that nobody heard";
  // clang-format on
}

// An audio thread that calls back, however slowly, is waited for until it
// takes the pattern: here 20 samples every 40 ms, so the idle element that
// ends with the take lasts 1.3 s.
TEST_F(KeyerTest, SendWaitsForAnAudioThreadThatCallsBackSlowly) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));
  std::atomic<bool> returned{false};
  std::atomic<int> samples_before_return{-1};
  std::thread audio([&] {
    for (int played = 0; played < 660; played += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (returned.load()) return;
      samples_before_return.store(played + 20);
      Play(20);
    }
  });
  EXPECT_TRUE(send_cw('T'));
  returned.store(true);
  audio.join();
  EXPECT_GE(samples_before_return.load(), 660) << "send_cw gave up on an audio thread that ran";
}

TEST_F(KeyerTest, NewSettingsWaitForASilentElement) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('T'));
  const std::vector<std::int16_t> old_table = ExpectedTable(11, 32767.0);
  std::vector<std::int16_t> played = Play(660 + 330);  // halfway into the dah

  ASSERT_TRUE(set_cw(30.0, 2000.0, 1.0));
  EXPECT_EQ(fake_sdl.open_calls, 1) << "an open device is not touched again";
  Uint8 untouched = 0xAA;
  audio_fill(nullptr, &untouched, 0);
  EXPECT_EQ(untouched, 0xAA);
  EXPECT_EQ(tone_timing().samples_per_period, 11) << "applied while a tone sounds";

  // One sample per callback, so the request is applied at the first chance.
  long applied_at = -1;
  for (long sample = 660 + 330; sample < 4 * 660 + 1 && applied_at < 0; ++sample) {
    Append(played, Play(1));
    if (tone_timing().samples_per_period != 11) applied_at = sample + 1;
  }
  EXPECT_EQ(applied_at, 4 * 660) << "the new tone must start right after the dah ends";
  std::vector<std::int16_t> expected;
  AppendElement(expected, false, old_table, 60);
  AppendElement(expected, true, old_table, 3 * 60);
  EXPECT_EQ(FirstMismatch(expected, played), -1) << "the dah kept its pitch to the end";

  // T's closing gap already runs at the new speed.
  EXPECT_EQ(tone_timing().periods_per_element, 74u);
  EXPECT_EQ(SamplesUntilIdle(5000), 3 * 74 * 6 + 6);
}

// A speed change from 60 to 40 periods per element, same tone, made during
// the silent element before E starts.
struct Rebuild {
  const char* name;
  int played_before;  // samples into the element when set_cw is called
  int tone_starts;    // sample at which E's dit begins
};

void PrintTo(const Rebuild& c, std::ostream* out) {
  *out << "set_cw after " << c.played_before << " samples";
}

using KeyerRebuildTest = KeyerCaseTest<Rebuild>;

TEST_P(KeyerRebuildTest, RebuildKeepsThePlaceInTheElement) {
  const Rebuild& c = GetParam();
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));
  std::vector<std::int16_t> played = Play(c.played_before);
  ASSERT_TRUE(set_cw(30.0, 1000.0, 1.0));
  Append(played, Play(1));
  ASSERT_EQ(tone_timing().periods_per_element, 40u);
  Append(played, Play(2000));

  std::vector<std::int16_t> expected(c.tone_starts, 0);
  AppendElement(expected, true, ExpectedTable(11, 32767.0), 40);
  expected.resize(played.size(), 0);
  const long at = FirstMismatch(expected, played);
  EXPECT_EQ(at, -1) << "first wrong sample " << at;
}

const Rebuild kRebuilds[] = {
    // 30 periods done; the rebuild after sample 331 restarts the period,
    // then 10 more complete the element.
    {"BeforeTheNewLength", 330, 331 + 10 * 11},
    // 50 periods done, already past 40: the element ends at the next period.
    {"PastTheNewLength", 550, 551 + 11},
};

INSTANTIATE_TEST_SUITE_P(Places, KeyerRebuildTest, ::testing::ValuesIn(kRebuilds), NameOf<Rebuild>);

TEST_F(KeyerTest, LaterAllocationFailureKeepsTheTableButAppliesTheSpeed) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(set_cw(10.0, 440.0, 0.5));
  fake_sdl.fail_realloc = true;
  Play(1);  // silent: the keyer is idle
  fake_sdl.fail_realloc = false;

  ToneTiming t = tone_timing();
  EXPECT_EQ(t.samples_per_period, 11) << "the old table stays";
  EXPECT_EQ(t.tone_hz, kRate / 11.0);
  EXPECT_EQ(t.periods_per_element, 120u) << "the speed still changes";
  EXPECT_EQ(std::vector<std::int16_t>(t.tone_table, t.tone_table + 11),
            ExpectedTable(11, 0.5 * 32767.0))
      << "refilled at the new volume";

  const int reallocs = fake_sdl.realloc_calls;
  Play(1);
  EXPECT_EQ(fake_sdl.realloc_calls, reallocs) << "the failed request must be consumed";
  EXPECT_EQ(tone_timing().samples_per_period, 11);
}

}  // namespace
