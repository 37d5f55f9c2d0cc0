// The sound device's life driven by hand: the test plays the audio thread by
// calling audio_fill itself, has the sound thread watch the device when it
// says, and the SDL calls go to the fake in fake_sdl.cc.
#include "keyer/sound_device.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "keyer/keyer.h"
#include "keyer/tone_generator.h"
#include "tests/keyer/fake_sdl.h"
#include "tests/keyer/keyer_fixture.h"
#include "tests/keyer/keyer_testing.h"

namespace {

using SoundDeviceTest = KeyerTest;

struct OpenFailure {
  const char* name;
  bool fail_init, fail_open, fail_realloc;
  PulseServer server;
  int init_calls, open_calls;
  const char* reason;
};

void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.name; }

using SoundDeviceOpenFailureTest = KeyerCaseTest<OpenFailure>;

TEST_P(SoundDeviceOpenFailureTest, SetCwFailsWhenTheDeviceCannotBeHad) {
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

INSTANTIATE_TEST_SUITE_P(Failures, SoundDeviceOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         NameOf<OpenFailure>);

// Start-up begins the opening early and goes on; the first set_cw waits for
// it, as for an opening of its own, and its settings are the ones played.
TEST_F(SoundDeviceTest, StartCwOpensBesideTheCallerAndTheFirstSetCwWaitsForIt) {
  ASSERT_TRUE(start_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(set_cw(30.0, 2000.0, 1.0));
  EXPECT_EQ(fake_sdl.init_calls, 1);
  EXPECT_EQ(fake_sdl.open_calls, 1) << "the device was opened twice";
  EXPECT_EQ(fake_sdl.pause_calls, 1);
  EXPECT_EQ(fake_sdl.exit_handler_count, 1);
  Uint8 none = 0;
  audio_fill(nullptr, &none, 0);
  EXPECT_EQ(tone_timing().samples_per_period, 6) << "the first set_cw's tone was not taken up";
  EXPECT_EQ(tone_timing().periods_per_element, 74u);
}

TEST_F(SoundDeviceTest, OnlyAPulseAudioDriverWaitsForTheServersAnswer) {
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
class SoundDeviceExitTest : public SoundDeviceTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SoundDeviceTest::SetUp();
  }
};

// Registered before set_cw, so it runs after the keyer's handler, like the
// libraries' own teardown.
void report_calls_at_exit() {
  std::fprintf(stderr, "closed %d, quit %d, opened %d\n", fake_sdl.close_calls, fake_sdl.quit_calls,
               fake_sdl.open_calls);
}

// An ending that finds the sound thread inside the library (an opening that
// hangs on the server) ends at once with its own status: none of the
// handlers after the keyer's runs, so no teardown pulls the library from
// under that thread.
TEST_F(SoundDeviceExitTest, TheExitHandlerClosesTheSoundUnlessTheLibraryIsBusy) {
  struct Case {
    const char* what;
    bool open_hangs;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"the device is open", false, 0, "closed 1, quit 1, opened 1\n"},
      {"the opening hangs on the server", true, 3, "^$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          std::atexit(report_calls_at_exit);
          fake_sdl.open_hangs = c.open_hangs;
          const bool opened = set_cw(20.0, 1000.0, 1.0);
          std::exit(opened == !c.open_hangs ? c.status : 2);
        },
        testing::ExitedWithCode(c.status), c.said);
  }
}

TEST_F(SoundDeviceExitTest, StartCwReturnsAtOnceWhileTheOpeningHangs) {
  EXPECT_EXIT(
      {
        fake_sdl.open_hangs = true;
        const auto asked = std::chrono::steady_clock::now();
        const bool started = start_cw(20.0, 1000.0, 1.0);
        const bool at_once =
            std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(100);
        std::fprintf(stderr, "started %d, at once %d, opening %d\n", started, at_once,
                     cw_opening());
        _exit(0);
      },
      testing::ExitedWithCode(0), "started 1, at once 1, opening 1");
}

// Failures that only a process of their own can show: the sound thread
// starts once per process, and a hung opening keeps it for good.
TEST_F(SoundDeviceExitTest, AFailedStartSaysWhy) {
  struct Case {
    const char* what;
    bool fail_thread;
    bool open_hangs;
    const char* driver;
    const char* said;
  };
  const Case cases[] = {
      {"no thread can be made", true, false, "pulseaudio",
       "no sound: the sound thread could not be started: .+"},
      // SDL2's own PipeWire driver, say, with PipeWire stopped: no probe
      // says why.
      {"the library hangs in the opening", false, true, "pipewire",
       "no sound: the sound library does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          setenv("SDL_AUDIODRIVER", c.driver, 1);
          fake_sdl.fail_thread = c.fail_thread;
          fake_sdl.open_hangs = c.open_hangs;
          const bool opened = set_cw(20.0, 1000.0, 1.0) || wait_cw(0.1);
          std::fprintf(stderr, "%s: %s\n", opened ? "sound" : "no sound", cw_error());
          _exit(cw_opening() == c.open_hangs ? 0 : 2);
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

// Has the sound thread watch the device once, then tells what check_cw
// makes of it.
SoundState Watch() {
  watch_for_testing();
  return check_cw();
}

// A callback that plays nothing, as the library's first after an opening.
void CallBack() {
  Uint8 none = 0;
  audio_fill(nullptr, &none, 0);
}

// The watches of a reopened device while its callback comes: the first finds
// one callback, which a broken stream also gives; returns what the second
// finds.
SoundState WatchWhileTheCallbackComes() {
  CallBack();
  EXPECT_EQ(Watch(), SoundState::kLost) << "back after a single callback";
  CallBack();
  return Watch();
}

TEST_F(SoundDeviceTest, ALostDeviceIsClosedOnceAndReopenedThroughItsOwnDriver) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  const SDL_AudioSpec first = fake_sdl.requested;
  EXPECT_EQ(Watch(), SoundState::kPlaying) << "a playing device is working";
  EXPECT_EQ(fake_sdl.status_device, 1u) << "SDL 1.2's device is SDL2's device 1";
  EXPECT_EQ(fake_sdl.sdl2_open_flags, RTLD_NOLOAD | RTLD_LAZY) << "SDL2 must never be loaded";
  EXPECT_EQ(fake_sdl.close_calls, 0);

  LoseTheServer();
  EXPECT_EQ(Watch(), SoundState::kLost);
  EXPECT_STRNE(cw_error(), "") << "a loss must come with a reason";
  EXPECT_EQ(fake_sdl.close_calls, 1);
  EXPECT_EQ(fake_sdl.open_calls, 2) << "the first attempt to reopen comes at once";
  EXPECT_EQ(fake_sdl.driver_hinted_at_init, "pulseaudio")
      << "the reopening must go through the driver that opened first";
  EXPECT_STREQ(cw_error(), "fake open failure") << "the failed attempt's reason must be kept";

  // The next attempt waits for half a second from the one before.
  EXPECT_EQ(Watch(), SoundState::kLost);
  EXPECT_EQ(fake_sdl.open_calls, 2) << "tried again too soon";
  fake_sdl.server = PulseServer::kSilent;
  retry_now_for_testing();
  EXPECT_EQ(Watch(), SoundState::kLost);
  EXPECT_EQ(fake_sdl.open_calls, 2) << "the library was let near a server that does not answer";
  EXPECT_STREQ(cw_error(), "fake server trouble");
  EXPECT_EQ(fake_sdl.subsystems_started, -1)
      << "each failed attempt must stop the audio part it started";
  EXPECT_EQ(fake_sdl.close_calls, 1) << "a closed device is not closed again";

  fake_sdl.server = PulseServer::kReady;
  fake_sdl.fail_open = false;
  retry_now_for_testing();
  EXPECT_EQ(Watch(), SoundState::kLost) << "the attempt is under way";
  EXPECT_EQ(Watch(), SoundState::kLost) << "back before the callback came";
  EXPECT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored) << "the server is back";
  EXPECT_EQ(fake_sdl.open_calls, 3);
  EXPECT_EQ(fake_sdl.subsystems_started, 0)
      << "the audio part stopped with the lost device must be running again";
  EXPECT_EQ(std::memcmp(&fake_sdl.requested, &first, sizeof first), 0)
      << "the device must be asked for exactly what was asked for at first";
  EXPECT_EQ(fake_sdl.last_pause_on, 0) << "the reopened device was left paused";
  EXPECT_EQ(fake_sdl.init_calls, 1);
  EXPECT_EQ(fake_sdl.exit_handler_count, 1) << "the exit handler must be registered once only";
  EXPECT_EQ(Watch(), SoundState::kPlaying);
  EXPECT_EQ(fake_sdl.open_calls, 3) << "a working device is left alone";
  EXPECT_EQ(fake_sdl.sdl2_lookups, 1) << "SDL2 is looked up once";
}

// A desktop's server restarts within a fraction of a second: the check that
// finds the loss starts the reopening, and the next one finds it done.
TEST_F(SoundDeviceTest, AServerAlreadyBackIsReopenedByTheFirstAttempt) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  EXPECT_EQ(Watch(), SoundState::kLost);
  EXPECT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(fake_sdl.close_calls, 1);
  EXPECT_EQ(fake_sdl.open_calls, 2);
  EXPECT_EQ(fake_sdl.last_pause_on, 0);
  EXPECT_EQ(Watch(), SoundState::kPlaying);
  EXPECT_EQ(fake_sdl.open_calls, 2);
}

TEST_F(SoundDeviceTest, ACallbackThatStopsComingIsALossWhateverTheLibrarySays) {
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
      ASSERT_EQ(Watch(), SoundState::kPlaying) << "lost at watch " << check;
    }
    SoundState found = SoundState::kPlaying;
    std::chrono::duration<double> gone{};
    while (found == SoundState::kPlaying && gone.count() < 7.0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      found = Watch();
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

TEST_F(SoundDeviceTest, AProgramThatWasItselfStoppedDoesNotBlameTheCallback) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  EXPECT_EQ(Watch(), SoundState::kPlaying);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_EQ(Watch(), SoundState::kPlaying) << "no watch saw the callback stop";
  Play(1);
  EXPECT_EQ(Watch(), SoundState::kPlaying);
  EXPECT_EQ(fake_sdl.close_calls, 0);
}

// A server back from a stop may leave the new stream broken: the device
// opens, one callback fills the stream, and no other comes. That is still
// the same loss.
TEST_F(SoundDeviceTest, AReopenedDeviceWhoseCallbackStopsAtOnceIsOpenedAgain) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  ASSERT_EQ(Watch(), SoundState::kLost);
  ASSERT_EQ(fake_sdl.open_calls, 2);
  CallBack();
  SoundState found = SoundState::kLost;
  const auto opened = std::chrono::steady_clock::now();
  while (fake_sdl.close_calls < 2 &&
         std::chrono::steady_clock::now() - opened < std::chrono::seconds(7)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    found = Watch();
    ASSERT_EQ(found, SoundState::kLost) << "back without a callback";
  }
  EXPECT_EQ(fake_sdl.close_calls, 2) << "a device whose callback stopped at once was kept";
  EXPECT_EQ(fake_sdl.open_calls, 3);
  EXPECT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored);
}

TEST_F(SoundDeviceTest, WhileLostNothingWaitsAndTheLatestPatternPlaysOnceBack) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));  // the mailbox is full: E waits for an element end
  LoseTheServer();
  ASSERT_EQ(Watch(), SoundState::kLost);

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
  ASSERT_EQ(Watch(), SoundState::kLost);
  ASSERT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(tone_timing().samples_per_period, 6) << "the settings made while lost apply";
  EXPECT_EQ(tone_timing().periods_per_element, 74u);
  EXPECT_FALSE(send_cw(-'M')) << "the latest letter no longer waits";
  settle_sound_thread_for_testing();
  // clang-format off
  EXPECT_EQ(PlayElements(1 + 10 + 2), "0" "1110111000" "00") << "M, once, and nothing else";
  // clang-format on
}

TEST_F(SoundDeviceTest, APatternCutByTheLossIsDroppedAndTheKeyerWaitsForTheCaller) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('T'));
  Play(660 + 330);  // halfway into the dah
  LoseTheServer();
  ASSERT_EQ(Watch(), SoundState::kLost);
  EXPECT_EQ(idle_cw(), 0.0);

  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(Watch(), SoundState::kLost);
  ASSERT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(PlayElements(4), "0000") << "the rest of the dah played after the loss";
  EXPECT_EQ(idle_cw(), 0.0) << "silence counted before the caller knew of the return";
  EXPECT_TRUE(send_cw(-'T')) << "the cut T still waited";
  settle_sound_thread_for_testing();
  // clang-format off
  EXPECT_EQ(PlayElements(1 + 6 + 1), "0" "111000" "0") << "T must play whole, once";
  // clang-format on
}

// The callback goes on for a while after the server has gone, its sound
// discarded, before a watch sees the loss: that silence was never heard.
TEST_F(SoundDeviceTest, SilenceBeforeTheLossIsNotCountedOnceTheSoundIsBack) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  Play(11 * 300);
  ASSERT_GT(idle_cw(), 0.0);
  LoseTheServer();
  ASSERT_EQ(Watch(), SoundState::kLost);
  for (int watch = 0; watch < 3; ++watch) {
    retry_now_for_testing();
    Watch();
    EXPECT_EQ(idle_cw(), 0.0) << "silence that nobody could hear counted at watch " << watch;
  }
  ASSERT_TRUE(send_cw('E'));
  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(Watch(), SoundState::kLost);
  ASSERT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored);
  ASSERT_FALSE(send_cw(-'E'));
  settle_sound_thread_for_testing();
  EXPECT_EQ(SamplesUntilIdle(20000), 5 * 660 + 11)
      << "silence must count from the end of E, the first thing after the return";
  EXPECT_EQ(idle_cw(), 1 / tone_timing().tone_hz) << "the silence before the loss counted";
}

// The letter that waits in the mailbox while the sound is lost waits on
// through the return, whatever the callback plays meanwhile: the caller sends
// it again in the negative form once the return is told, and it plays once.
TEST_F(SoundDeviceTest, ALetterWaitingAtTheReturnPlaysOnceWhenSentAgain) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  ASSERT_TRUE(send_cw('E'));
  LoseTheServer();
  ASSERT_EQ(Watch(), SoundState::kLost);
  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(Watch(), SoundState::kLost) << "the device was not opened again";
  // Whole elements, as the library's first callbacks after the reopening ask.
  EXPECT_EQ(PlayElements(2), "00") << "the keyer sounded before the return was told";
  ASSERT_EQ(Watch(), SoundState::kLost);
  EXPECT_EQ(PlayElements(2), "00") << "the keyer sounded before the return was told";
  ASSERT_EQ(Watch(), SoundState::kRestored);
  EXPECT_FALSE(send_cw(-'E')) << "the waiting E was taken before the return was told";
  settle_sound_thread_for_testing();
  // clang-format off
  EXPECT_EQ(PlayElements(1 + 4 + 4), "0" "1000" "0000") << "E must play once";
  // clang-format on
}

// SDL2 goes on calling the callback of a device that the server has dropped,
// so a server that dies again just after the reopening shows only in the
// library's status: that is the same loss, not a return.
TEST_F(SoundDeviceTest, AServerThatDiesAgainDuringTheReturnIsNoReturn) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  LoseTheServer();
  ASSERT_EQ(Watch(), SoundState::kLost);
  fake_sdl.fail_open = false;
  retry_now_for_testing();
  ASSERT_EQ(Watch(), SoundState::kLost);
  ASSERT_EQ(fake_sdl.open_calls, 3) << "the device was not opened again";
  CallBack();
  ASSERT_EQ(Watch(), SoundState::kLost);
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  CallBack();
  EXPECT_EQ(Watch(), SoundState::kLost) << "a device that the library says stopped counted as back";
  EXPECT_EQ(fake_sdl.close_calls, 2) << "the dropped device was kept open";
  retry_now_for_testing();
  EXPECT_EQ(Watch(), SoundState::kLost);
  EXPECT_EQ(fake_sdl.open_calls, 4) << "the dropped device was not opened again";
  EXPECT_EQ(WatchWhileTheCallbackComes(), SoundState::kRestored);
  EXPECT_EQ(Watch(), SoundState::kPlaying) << "one return was told twice";
}

// The watch runs on the sound thread, so a loss and a return can both come
// between two checks: check_cw still tells the return, and the caller sends
// again what the loss may have cut.
TEST_F(SoundDeviceTest, ALossThatComesAndGoesBetweenTwoChecksIsStillTold) {
  ASSERT_TRUE(set_cw(20.0, 1000.0, 1.0));
  fake_sdl.device_status = SDL_AUDIO_STOPPED;
  watch_for_testing();
  for (int watch = 0; watch < 2; ++watch) {
    CallBack();
    watch_for_testing();
  }
  EXPECT_EQ(check_cw(), SoundState::kRestored);
  EXPECT_EQ(check_cw(), SoundState::kPlaying);
}

}  // namespace
