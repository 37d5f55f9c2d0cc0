#include "app/knob.h"

#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/trainer/fake_keyer.h"

namespace {

class KnobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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

TEST_F(KnobTest, HoldingAKnobStillKeysDitsAndChangesNothing) {
  for (Knob* knob : {Speed, Tone}) {
    SCOPED_TRACE(knob->label());
    fake_keyer::reset();
    double before = knob->value();
    int x = knob->x() + 40;
    drag(knob, x, x);
    EXPECT_EQ(fake_keyer::line().sent, (std::vector<int>{0, ' '}))
        << "push should start dits, release end them";
    EXPECT_EQ(knob->value(), before);
    EXPECT_EQ(fake_keyer::line().wpm, 0.0) << "an unmoved knob called set_cw";
  }
}

TEST_F(KnobTest, TurningAKnobHandsBothSettingsAtFullVolumeInItsSteps) {
  struct Case {
    const char* name;
    Knob* knob;
    int pixels;
    double wpm, tone;
  } cases[] = {
      {"speed up", Speed, 3, 21.5, 1000},
      {"speed down", Speed, -5, 17.5, 1000},
      {"speed past the top", Speed, 60, 30, 1000},
      {"speed past the bottom", Speed, -60, 10, 1000},
      {"tone up", Tone, 4, 20, 1200},
      {"tone past the top", Tone, 60, 20, 2000},
      {"tone past the bottom", Tone, -60, 20, 440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    int x = c.knob->x() + 40;
    drag(c.knob, x, x + c.pixels);
    const fake_keyer::Line& line = fake_keyer::line();
    EXPECT_EQ(line.wpm, c.wpm);
    EXPECT_EQ(line.tone, c.tone);
    EXPECT_EQ(line.volume, 1.0);
    EXPECT_EQ(line.sent, (std::vector<int>{0, ' '}));
  }
}

}  // namespace
