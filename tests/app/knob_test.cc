#include "app/knob.h"

#include <ostream>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/trainer/fake_keyer.h"

namespace {

class KnobTest : public ::testing::Test {
 protected:
  // Every suite of these tests shares the one pair of knobs, built once.
  static void SetUpTestSuite() {
    if (window != nullptr) return;
    fake_keyer::reset();
    window = new Fl_Window(640, 240);
    build_knobs();
    window->end();
    built_speed = Speed->value();
    built_tone = Tone->value();
    built_called_keyer = fake_keyer::line().wpm != 0.0 || !fake_keyer::line().sent.empty();
  }

  void SetUp() override {
    Speed->value(20);
    Tone->value(1000);
    fake_keyer::reset();
  }

  // A mouse button pressed at from_x on the knob, dragged to to_x and let go.
  static void drag(Knob* knob, int from_x, int to_x) {
    Fl::e_x = from_x;
    Fl::e_y = knob->y() + 5;
    knob->handle(FL_PUSH);
    Fl::e_x = to_x;
    knob->handle(FL_DRAG);
    knob->handle(FL_RELEASE);
  }

  static Fl_Window* window;
  static double built_speed, built_tone;
  static bool built_called_keyer;
};

Fl_Window* KnobTest::window = nullptr;
double KnobTest::built_speed = 0;
double KnobTest::built_tone = 0;
bool KnobTest::built_called_keyer = false;

TEST_F(KnobTest, StartAtTheOpeningSettingsWithoutCallingTheKeyer) {
  EXPECT_EQ(built_speed, 20);
  EXPECT_EQ(built_tone, 1000);
  EXPECT_FALSE(built_called_keyer) << "building the knobs called the keyer";
}

// Each case is named by its name field, in the test's name and in messages.
template <typename Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The knob a case acts on, by the global that holds it: the knobs are built
// only when the first test starts.
struct Held {
  const char* name;
  Knob** knob;
};

void PrintTo(const Held& c, std::ostream* out) { *out << c.name; }

class KnobHeldTest : public KnobTest, public ::testing::WithParamInterface<Held> {};

TEST_P(KnobHeldTest, HoldingAKnobStillKeysDitsAndChangesNothing) {
  Knob* knob = *GetParam().knob;
  double before = knob->value();
  int x = knob->x() + 40;
  drag(knob, x, x);
  EXPECT_EQ(fake_keyer::line().sent, (std::vector<int>{0, ' '}))
      << "push should start dits, release end them";
  EXPECT_EQ(knob->value(), before);
  EXPECT_EQ(fake_keyer::line().wpm, 0.0) << "an unmoved knob called set_cw";
}

const Held kHeld[] = {{"Speed", &Speed}, {"Tone", &Tone}};

INSTANTIATE_TEST_SUITE_P(Knobs, KnobHeldTest, ::testing::ValuesIn(kHeld), name_of<Held>);

struct Turn {
  const char* name;
  Knob** knob;
  int pixels;
  double wpm, tone;
};

void PrintTo(const Turn& c, std::ostream* out) { *out << c.name; }

class KnobTurnTest : public KnobTest, public ::testing::WithParamInterface<Turn> {};

TEST_P(KnobTurnTest, TurningAKnobHandsBothSettingsAtFullVolumeInItsSteps) {
  const Turn& c = GetParam();
  Knob* knob = *c.knob;
  int x = knob->x() + 40;
  drag(knob, x, x + c.pixels);
  const fake_keyer::Line& line = fake_keyer::line();
  EXPECT_EQ(line.wpm, c.wpm);
  EXPECT_EQ(line.tone, c.tone);
  EXPECT_EQ(line.volume, 1.0);
  EXPECT_EQ(line.sent, (std::vector<int>{0, ' '}));
}

const Turn kTurns[] = {
    {"SpeedUp", &Speed, 3, 21.5, 1000},
    {"SpeedDown", &Speed, -5, 17.5, 1000},
    {"SpeedPastTheTop", &Speed, 60, 30, 1000},
    {"SpeedPastTheBottom", &Speed, -60, 10, 1000},
    {"ToneUp", &Tone, 4, 20, 1200},
    {"TonePastTheTop", &Tone, 60, 20, 2000},
    {"TonePastTheBottom", &Tone, -60, 20, 440},
};

INSTANTIATE_TEST_SUITE_P(Knobs, KnobTurnTest, ::testing::ValuesIn(kTurns), name_of<Turn>);

}  // namespace
