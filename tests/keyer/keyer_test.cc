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
#include "tests/keyer/keyer_testing.h"

namespace {

constexpr int kRate = 11025;

// One period of the tone as the keyer should build it, computed here from the
// rule: accumulated angle, sin times the peak, rounded half away from zero.
std::vector<std::int16_t> ExpectedTable(int samples, double peak) {
  std::vector<std::int16_t> table;
  const double step = 6.283185307179586 / samples;
  double angle = 0.0;
  for (int i = 0; i < samples; ++i) {
    table.push_back(static_cast<std::int16_t>(std::lround(std::sin(angle) * peak)));
    angle += step;
  }
  return table;
}

// The samples of one element: whole periods of the table, or silence.
void AppendElement(std::vector<std::int16_t>& out, bool tone,
                   const std::vector<std::int16_t>& table, int periods) {
  for (int p = 0; p < periods; ++p) {
    for (std::int16_t s : table) out.push_back(tone ? s : 0);
  }
}

// Index of the first sample where the two differ, or -1; a shorter actual
// differs at its end.
long FirstMismatch(const std::vector<std::int16_t>& expected,
                   const std::vector<std::int16_t>& actual) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i >= actual.size() || expected[i] != actual[i]) return static_cast<long>(i);
  }
  return -1;
}

class KeyerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  static void Reset() {
    reset_keyer_for_testing();
    fake_sdl = FakeSdl{};
  }

  // Plays samples as the audio thread would, in one callback.
  static std::vector<std::int16_t> Play(int samples) {
    std::vector<Uint8> bytes(2 * static_cast<std::size_t>(samples), 0xAA);
    audio_fill(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::int16_t> out(samples);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  static void Append(std::vector<std::int16_t>& out, const std::vector<std::int16_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
  }

  static int ElementSamples() {
    const ToneTiming t = tone_timing();
    return t.samples_per_period * static_cast<int>(t.periods_per_element);
  }

  // Plays `count` element times and writes each as '1' (whole periods of the
  // current table), '0' (silence) or '?' (anything else).
  static std::string PlayElements(int count) {
    std::string shape;
    const ToneTiming t = tone_timing();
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

  // Plays one sample per callback until idle_cw() turns non-zero; returns the
  // number of samples played, or -1 after `limit` samples.
  static long SamplesUntilIdle(long limit) {
    for (long played = 1; played <= limit; ++played) {
      Play(1);
      if (idle_cw() != 0.0) return played;
    }
    return -1;
  }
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
bool ReturnsWithoutAudio(int c, bool* result) {
  std::atomic<bool> done{false};
  std::thread sender([&] {
    *result = send_cw(c);
    done.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool in_time = done.load();
  std::vector<Uint8> bytes(1024);
  for (int buffers = 0; !done.load(); ++buffers) {
    if (buffers == 1000) {
      std::fprintf(stderr, "send_cw(%d) never returned, even with 46 s of sound played\n", c);
      std::abort();
    }
    audio_fill(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  }
  sender.join();
  return in_time;
}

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
// it the waiting pattern, for as long as it stays stopped.
TEST_F(KeyerTest, SendGivesUpOnAnAudioThreadThatHasStopped) {
  ASSERT_TRUE(set_cw(30.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(send_cw('T'));
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
  // 32 element times of 40 ms and a second.
  EXPECT_GE(waited.count(), 2.2) << "gave up before a whole pattern could have played";
  EXPECT_LT(waited.count(), 4.0) << "waited far past a whole pattern";
  // clang-format off
  // The idle element ends, then T, and no E after it.
  EXPECT_EQ(PlayElements(1 + 6 + 4), "0" "111000" "0000") << "T must replace the E that nobody heard";
  // clang-format on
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

struct OpenFailure {
  const char* name;
  bool fail_init, fail_open, fail_realloc;
  PulseServer server;
  int init_calls, open_calls;
  const char* reason;
};

void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.name; }

using KeyerOpenFailureTest = KeyerCaseTest<OpenFailure>;

TEST_P(KeyerOpenFailureTest, SetCwFailsWhenTheDeviceCannotBeHad) {
  const OpenFailure& c = GetParam();
  fake_sdl.fail_init = c.fail_init;
  fake_sdl.fail_open = c.fail_open;
  fake_sdl.fail_realloc = c.fail_realloc;
  fake_sdl.server = c.server;
  EXPECT_FALSE(set_cw(20.0, 1000.0, 1.0));
  fake_sdl.fail_realloc = false;
  EXPECT_FALSE(cw_opening()) << "a failed opening is over";
  EXPECT_EQ(fake_sdl.init_calls, c.init_calls);
  EXPECT_EQ(fake_sdl.open_calls, c.open_calls);
  EXPECT_EQ(fake_sdl.pause_calls, 0) << "the device must stay paused";
  EXPECT_EQ(fake_sdl.exit_handler_count, 1) << "the exit handler is registered before the opening";
  EXPECT_STREQ(cw_error(), c.reason);
}

const OpenFailure kOpenFailures[] = {
    {"SdlInitFails", true, false, false, PulseServer::kReady, 1, 0, "fake init failure"},
    {"SdlOpenAudioFails", false, true, false, PulseServer::kReady, 1, 1, "fake open failure"},
    {"NoFirstToneTable", false, false, true, PulseServer::kReady, 1, 1, "no memory for the tone"},
    // The library crashes on a server without a sink.
    {"ServerWithoutASink", false, false, false, PulseServer::kNoSink, 0, 0, "fake server trouble"},
};

INSTANTIATE_TEST_SUITE_P(Failures, KeyerOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         NameOf<OpenFailure>);

TEST_F(KeyerTest, OnlyAPulseAudioDriverWaitsForTheServersAnswer) {
  struct Case {
    const char* what;
    const char* driver;  // SDL_AUDIODRIVER, or nullptr for none
    PulseServer server;
    bool opens;
    int probes;
  };
  const Case cases[] = {
      {"no driver named, no server: another driver may do", nullptr, PulseServer::kAbsent, true, 1},
      {"no driver named, a server without a sink", nullptr, PulseServer::kNoSink, false, 1},
      {"PulseAudio named, a server without a sink", "pulseaudio", PulseServer::kNoSink, false, 1},
      {"another driver named", "disk", PulseServer::kNoSink, true, 0},
  };
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  const std::string before = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    if (c.driver != nullptr) {
      setenv("SDL_AUDIODRIVER", c.driver, 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
    fake_sdl.server = c.server;
    EXPECT_EQ(set_cw(20.0, 1000.0, 1.0), c.opens);
    EXPECT_EQ(fake_sdl.probes, c.probes);
  }
  if (saved != nullptr) {
    setenv("SDL_AUDIODRIVER", before.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

// The exit handler runs in a child process, which exits as the program does.
class KeyerExitTest : public KeyerTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KeyerTest::SetUp();
  }
};

// Registered before set_cw, so it runs after the keyer's handler.
void report_calls_at_exit() {
  std::fprintf(stderr, "closed %d, quit %d, opened %d\n", fake_sdl.close_calls, fake_sdl.quit_calls,
               fake_sdl.open_calls);
}

TEST_F(KeyerExitTest, TheExitHandlerClosesTheSoundUnlessAnOpeningHangs) {
  struct Case {
    const char* what;
    bool open_hangs;
    const char* said;
  };
  const Case cases[] = {
      {"the device is open", false, "closed 1, quit 1, opened 1\n"},
      {"the opening hangs on the server", true, "closed 0, quit 0, opened 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          std::atexit(report_calls_at_exit);
          fake_sdl.open_hangs = c.open_hangs;
          const bool opened = set_cw(20.0, 1000.0, 1.0);
          std::exit(opened == !c.open_hangs ? 0 : 2);
        },
        testing::ExitedWithCode(0), c.said);
  }
}

// The sound server behind sdl12-compat goes away: SDL2 reports the device
// stopped, and opening it fails until a server is back.
void LoseTheServer() {
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  fake_sdl.fail_open = true;
}

// Runs the check that posts a job to the sound thread, then waits for the
// job; returns what that check found.
SoundState CheckAndSettle() {
  const SoundState found = check_cw();
  settle_sound_thread_for_testing();
  return found;
}

// A callback that plays nothing, as the library's first after an opening.
void CallBack() {
  Uint8 none = 0;
  audio_fill(nullptr, &none, 0);
}

// The checks of a reopened device while its callback comes: the first finds
// one callback, which a broken stream also gives; returns what the second
// finds.
SoundState CheckWhileTheCallbackComes() {
  CallBack();
  EXPECT_EQ(check_cw(), SoundState::kLost) << "back after a single callback";
  CallBack();
  return check_cw();
}

TEST_F(KeyerTest, ALostDeviceIsClosedOnceAndReopenedThroughItsOwnDriver) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  const SDL_AudioSpec first = fake_sdl.requested;
  EXPECT_EQ(check_cw(), SoundState::kPlaying) << "a playing device is working";
  EXPECT_EQ(fake_sdl.status_device, 1u) << "SDL 1.2's device is SDL2's device 1";
  EXPECT_EQ(fake_sdl.sdl2_open_flags, RTLD_NOLOAD | RTLD_LAZY) << "SDL2 must never be loaded";
  EXPECT_EQ(fake_sdl.close_calls, 0);

  LoseTheServer();
  EXPECT_EQ(CheckAndSettle(), SoundState::kLost);
  EXPECT_STRNE(cw_error(), "") << "a loss must come with a reason";
  EXPECT_EQ(fake_sdl.close_calls, 1);
  EXPECT_EQ(fake_sdl.open_calls, 2) << "the first attempt to reopen comes at once";
  EXPECT_EQ(fake_sdl.driver_hinted_at_init, "pulseaudio")
      << "the reopening must go through the driver that opened first";
  EXPECT_STREQ(cw_error(), "fake open failure") << "the failed attempt's reason must be kept";

  // The next attempt waits for half a second from the one before.
  EXPECT_EQ(CheckAndSettle(), SoundState::kLost);
  EXPECT_EQ(fake_sdl.open_calls, 2) << "tried again too soon";
  fake_sdl.server = PulseServer::kSilent;
  retry_now_for_testing();
  EXPECT_EQ(CheckAndSettle(), SoundState::kLost);
  EXPECT_EQ(fake_sdl.open_calls, 2) << "the library was let near a server that does not answer";
  EXPECT_STREQ(cw_error(), "fake server trouble");
  EXPECT_EQ(fake_sdl.subsystems_started, -1)
      << "each failed attempt must stop the audio part it started";
  EXPECT_EQ(fake_sdl.close_calls, 1) << "a closed device is not closed again";

  fake_sdl.server = PulseServer::kReady;
  fake_sdl.fail_open = false;
  retry_now_for_testing();
  EXPECT_EQ(CheckAndSettle(), SoundState::kLost) << "the attempt is under way";
  EXPECT_EQ(check_cw(), SoundState::kLost) << "back before the callback came";
  EXPECT_EQ(CheckWhileTheCallbackComes(), SoundState::kRestored) << "the server is back";
  EXPECT_EQ(fake_sdl.open_calls, 3);
  EXPECT_EQ(fake_sdl.subsystems_started, 0)
      << "the audio part stopped with the lost device must be running again";
  EXPECT_EQ(std::memcmp(&fake_sdl.requested, &first, sizeof first), 0)
      << "the device must be asked for exactly what was asked for at first";
  EXPECT_EQ(fake_sdl.last_pause_on, 0) << "the reopened device was left paused";
  EXPECT_EQ(fake_sdl.init_calls, 1);
  EXPECT_EQ(fake_sdl.exit_handler_count, 1) << "the exit handler must be registered once only";
  EXPECT_EQ(check_cw(), SoundState::kPlaying);
  EXPECT_EQ(fake_sdl.open_calls, 3) << "a working device is left alone";
  EXPECT_EQ(fake_sdl.sdl2_lookups, 1) << "SDL2 is looked up once";
}

// A desktop's server restarts within a fraction of a second: the check that
// finds the loss starts the reopening, and the next one finds it done.
TEST_F(KeyerTest, AServerAlreadyBackIsReopenedByTheFirstAttempt) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  EXPECT_EQ(CheckAndSettle(), SoundState::kLost);
  EXPECT_EQ(CheckWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(fake_sdl.close_calls, 1);
  EXPECT_EQ(fake_sdl.open_calls, 2);
  EXPECT_EQ(fake_sdl.last_pause_on, 0);
  EXPECT_EQ(check_cw(), SoundState::kPlaying);
  EXPECT_EQ(fake_sdl.open_calls, 2);
}

TEST_F(KeyerTest, ACallbackThatStopsComingIsALossWhateverTheLibrarySays) {
  struct Case {
    const char* what;
    SDL_version linked;
    bool sdl2_loaded;
  };
  const Case cases[] = {
      {"the original SDL 1.2", {1, 2, 15}, true},
      {"sdl12-compat without SDL2 in the process", {1, 2, 60}, false},
      {"SDL2 that still says it plays", {1, 2, 60}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    fake_sdl.linked = c.linked;
    fake_sdl.sdl2_loaded = c.sdl2_loaded;
    ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
    fake_sdl.fail_open = true;
    // Checked four times a second while the callback keeps coming, then
    // while it does not.
    auto last_callback = std::chrono::steady_clock::now();
    for (int check = 0; check < 6; ++check) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      Play(1);
      last_callback = std::chrono::steady_clock::now();
      ASSERT_EQ(check_cw(), SoundState::kPlaying) << "lost at check " << check;
    }
    SoundState found = SoundState::kPlaying;
    std::chrono::duration<double> gone{};
    while (found == SoundState::kPlaying && gone.count() < 7.0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      found = CheckAndSettle();
      gone = std::chrono::steady_clock::now() - last_callback;
    }
    EXPECT_EQ(found, SoundState::kLost) << "a callback gone for 7 s was not missed";
    EXPECT_GE(gone.count(), 5.0) << "a callback late by less than 5 s counted as a loss";
    EXPECT_LT(gone.count(), 5.75) << "the callback's absence was noticed late";
    EXPECT_EQ(fake_sdl.close_calls, 1);
    EXPECT_EQ(fake_sdl.status_calls > 0, c.linked.patch >= 50 && c.sdl2_loaded)
        << "SDL2's status must be asked where it is there, and only there";
  }
}

TEST_F(KeyerTest, AProgramThatWasItselfStoppedDoesNotBlameTheCallback) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  EXPECT_EQ(check_cw(), SoundState::kPlaying);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_EQ(check_cw(), SoundState::kPlaying) << "no check saw the callback stop";
  Play(1);
  EXPECT_EQ(check_cw(), SoundState::kPlaying);
  EXPECT_EQ(fake_sdl.close_calls, 0);
}

// A server back from a stop may leave the new stream broken: the device
// opens, one callback fills the stream, and no other comes. That is still
// the same loss.
TEST_F(KeyerTest, AReopenedDeviceWhoseCallbackStopsAtOnceIsOpenedAgain) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);
  ASSERT_EQ(fake_sdl.open_calls, 2);
  CallBack();
  SoundState found = SoundState::kLost;
  const auto opened = std::chrono::steady_clock::now();
  while (fake_sdl.close_calls < 2 &&
         std::chrono::steady_clock::now() - opened < std::chrono::seconds(7)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    found = CheckAndSettle();
    ASSERT_EQ(found, SoundState::kLost) << "back without a callback";
  }
  EXPECT_EQ(fake_sdl.close_calls, 2) << "a device whose callback stopped at once was kept";
  EXPECT_EQ(fake_sdl.open_calls, 3);
  EXPECT_EQ(CheckWhileTheCallbackComes(), SoundState::kRestored);
}

TEST_F(KeyerTest, WhileLostNothingWaitsAndTheLatestPatternPlaysOnceBack) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));  // the mailbox is full: E waits for an element end
  LoseTheServer();
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);

  struct Send {
    int c;
    bool returns;
  };
  // A letter replaces the one that nobody heard; the negative form still
  // finds the mailbox full; the repeating dit goes in and is cancelled.
  const Send sends[] = {{'T', true}, {-'E', false}, {0, false}, {'M', true}};
  for (const Send& send : sends) {
    SCOPED_TRACE(testing::Message() << "send_cw(" << send.c << ") while lost");
    bool result = !send.returns;
    ASSERT_TRUE(ReturnsWithoutAudio(send.c, &result)) << "send_cw waited for a closed device";
    EXPECT_EQ(result, send.returns);
    EXPECT_EQ(idle_cw(), 0.0);
  }
  ASSERT_TRUE(set_cw(30.0, 2000.0, 1.0));
  EXPECT_EQ(fake_sdl.init_calls, 1) << "set_cw must leave a lost device to check_cw";
  EXPECT_EQ(fake_sdl.open_calls, 2);

  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);
  ASSERT_EQ(CheckWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(tone_timing().samples_per_period, 6) << "the settings made while lost apply";
  EXPECT_EQ(tone_timing().periods_per_element, 74u);
  // clang-format off
  EXPECT_EQ(PlayElements(1 + 10 + 2), "0" "1110111000" "00") << "M, once, and nothing else";
  // clang-format on
}

TEST_F(KeyerTest, APatternCutByTheLossIsDroppedAndSilenceCountsFromTheReturn) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('T'));
  Play(660 + 330);  // halfway into the dah
  LoseTheServer();
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);
  EXPECT_EQ(idle_cw(), 0.0);

  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);
  ASSERT_EQ(CheckWhileTheCallbackComes(), SoundState::kRestored);
  const ToneTiming t = tone_timing();
  EXPECT_EQ(PlayElements(4), "0000") << "the rest of the dah played after the loss";
  EXPECT_EQ(idle_cw(), (1 + 4 * 60) / t.tone_hz) << "silence is counted again once back";
  ASSERT_TRUE(send_cw('E'));
  EXPECT_EQ(PlayElements(1 + 4), "01000") << "the keyer does not send after the loss";
}

// The callback goes on for a while after the server has gone, its sound
// discarded, before a check sees the loss: that silence was never heard.
TEST_F(KeyerTest, SilenceBeforeTheLossIsNotCountedOnceTheSoundIsBack) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  Play(11 * 300);
  ASSERT_GT(idle_cw(), 0.0);
  LoseTheServer();
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);
  for (int check = 0; check < 3; ++check) {
    retry_now_for_testing();
    CheckAndSettle();
    EXPECT_EQ(idle_cw(), 0.0) << "silence that nobody could hear counted at check " << check;
  }
  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(CheckAndSettle(), SoundState::kLost);
  ASSERT_EQ(CheckWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(idle_cw(), 1 / tone_timing().tone_hz) << "the silence before the loss counted";
}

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
