#include "keyer/stream_latency.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(StreamLatencyTest, AsksOnlyWhereThePulseAudioStreamIsSdl2s) {
  struct Case {
    const char* user_latency;
    const char* audio_driver;
    bool over_sdl2;
    bool asks;
  };
  const Case cases[] = {
      {nullptr, nullptr, true, true},  // SDL picks its driver, PulseAudio first
      {nullptr, "", true, true},       // an empty list also lets SDL pick
      {nullptr, "pulseaudio", true, true},
      {nullptr, "PulseAudio", true, true},           // SDL matches driver names in any case
      {nullptr, "pulse", true, true},                // SDL's other name for it
      {nullptr, "pipewire,pulseaudio", true, true},  // a list with it as a fallback
      {nullptr, "disk", true, false},                // no PulseAudio stream at all
      {nullptr, "alsa,pipewire", true, false},
      {"200", nullptr, true, false},     // the user's own choice stands
      {"", nullptr, true, false},        // even an empty one
      {nullptr, nullptr, false, false},  // a classic SDL 1.2 keeps its own request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("PULSE_LATENCY_MSEC ") + (c.user_latency ? c.user_latency : "unset") +
                 ", SDL_AUDIODRIVER " + (c.audio_driver ? c.audio_driver : "unset") +
                 (c.over_sdl2 ? ", over SDL2" : ", classic SDL 1.2"));
    const char* ms = stream_latency_ms(c.user_latency, c.audio_driver, c.over_sdl2);
    if (!c.asks) {
      EXPECT_EQ(ms, nullptr) << "asked for " << ms << " ms where the request should stay as it is";
      continue;
    }
    ASSERT_NE(ms, nullptr) << "left the stream at the library's one-buffer request";
    // Less than one buffer at the program's 11025 Hz brings the underruns back;
    // far more only delays the sound.
    EXPECT_GE(std::atoi(ms), 46) << ms;
    EXPECT_LE(std::atoi(ms), 100) << ms;
  }
}

// Restores PULSE_LATENCY_MSEC as it was when the test began.
class SavedLatency {
 public:
  SavedLatency() {
    const char* value = std::getenv("PULSE_LATENCY_MSEC");
    if (value != nullptr) saved_ = value;
    had_ = value != nullptr;
  }
  ~SavedLatency() {
    if (had_) {
      setenv("PULSE_LATENCY_MSEC", saved_.c_str(), 1);
    } else {
      unsetenv("PULSE_LATENCY_MSEC");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(StreamLatencyTest, SetsTheEnvironmentButNeverReplacesTheUsersValue) {
  const SavedLatency saved;
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

  unsetenv("PULSE_LATENCY_MSEC");
  ask_for_stream_latency(false);
  EXPECT_EQ(std::getenv("PULSE_LATENCY_MSEC"), nullptr) << "set under a classic SDL 1.2";

  ask_for_stream_latency(true);
  const char* set = std::getenv("PULSE_LATENCY_MSEC");
  ASSERT_NE(set, nullptr) << "nothing set for the SDL2 PulseAudio stream";
  EXPECT_STREQ(set, stream_latency_ms(nullptr, "pulseaudio", true));

  setenv("PULSE_LATENCY_MSEC", "200", 1);
  ask_for_stream_latency(true);
  EXPECT_STREQ(std::getenv("PULSE_LATENCY_MSEC"), "200") << "the user's value was replaced";
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
