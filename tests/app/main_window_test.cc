#include "app/main_window.h"

#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <gtest/gtest.h>

#include "app/about_window.h"
#include "app/help_window.h"
#include "app/knob.h"
#include "tests/app/program_windows.h"
#include "tests/trainer/fake_keyer.h"

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    code = program_windows();
    show_and_wait(Tonewise);
  }

  static Codebox* code;
};

Codebox* MainWindowTest::code = nullptr;

TEST_F(MainWindowTest, StartsWithThirtySixBarsFourActiveAndNothingElseShown) {
  std::string shown, active;
  for (int i = 0; i < Graph->children(); ++i) {
    Fl_Widget* bar = Graph->child(i);
    if (bar->visible()) shown += bar->label();
    if (bar->active()) active += bar->label();
  }
  EXPECT_EQ(shown, "Q7ZG098O1JPWLRAM6BXDYCKN23FU45VHSITE");
  EXPECT_EQ(active, "Q7ZG");
  EXPECT_TRUE(code->paused) << "the lesson should wait for a click";
  EXPECT_TRUE(fake_keyer::line().sent.empty()) << "something was sent before the learner started";
  EXPECT_FALSE(About->shown());
  EXPECT_FALSE(HelpWindow->shown());
}

// The children's order is the keyboard navigation order.
TEST_F(MainWindowTest, ChildrenAreKnobsGraphCodeBoxAndMenuBarInThatOrder) {
  ASSERT_EQ(Tonewise->children(), 5);
  EXPECT_EQ(Tonewise->child(0), Speed);
  EXPECT_EQ(Tonewise->child(1), Tone);
  EXPECT_EQ(Tonewise->child(2), Graph);
  EXPECT_EQ(Tonewise->child(3), code);
  EXPECT_NE(dynamic_cast<Fl_Menu_Bar*>(Tonewise->child(4)), nullptr);
}

TEST_F(MainWindowTest, SizeRangeIsHalfTheWidthAndTheFullHeightWithoutMaximum) {
  int minw, minh, maxw, maxh, dw, dh, aspect;
  Tonewise->get_size_range(&minw, &minh, &maxw, &maxh, &dw, &dh, &aspect);
  EXPECT_EQ(minw, 320);
  EXPECT_EQ(minh, 240);
  EXPECT_EQ(maxw, 0);
  EXPECT_EQ(maxh, 0);
  EXPECT_EQ(dw, 0);
  EXPECT_EQ(dh, 0);
  EXPECT_EQ(aspect, 0);
}

// Extra height goes to the graph alone; widths and horizontal positions scale.
TEST_F(MainWindowTest, ResizingGivesTheHeightToTheGraph) {
  struct Case {
    int w, h;
  } cases[] = {{640, 400}, {1280, 240}, {960, 600}, {640, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Tonewise->size(c.w, c.h);
    double sx = c.w / 640.0;
    EXPECT_EQ(Speed->h(), 25);
    EXPECT_EQ(Speed->x(), static_cast<int>(385 * sx));
    EXPECT_EQ(Tonewise->child(4)->h(), 25);
    EXPECT_EQ(Graph->y(), 25);
    EXPECT_EQ(Graph->h(), c.h - 55);
    EXPECT_EQ(Graph->w(), c.w);
    EXPECT_EQ(code->y(), c.h - 30);
    EXPECT_EQ(code->h(), 30);
    EXPECT_EQ(code->w(), c.w);
  }
}

TEST_F(MainWindowTest, EscapeInTheCodeBoxEndsTheProgramWithStatusZero) {
  EXPECT_EXIT(
      {
        code->take_focus();
        press_key(Tonewise, FL_Escape, "\033");
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
