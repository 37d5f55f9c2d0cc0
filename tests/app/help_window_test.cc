#include "app/help_window.h"

#include <ostream>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "tests/app/program_windows.h"

namespace {

class HelpWindowTest : public ::testing::Test {
 protected:
  // Every suite of these tests shares the one help window, built once.
  static void SetUpTestSuite() {
    if (HelpWindow != nullptr) return;
    build_help_window();
    start_size = View->textsize();
  }

  // Each test starts from the page's own size, both buttons usable.
  void SetUp() override {
    View->textsize(start_size);
    smaller->activate();
    larger->activate();
  }

  void TearDown() override { HelpWindow->hide(); }

  // The page as the window shows it on the screen, inside the view's frame.
  static Screenshot page() {
    return capture(HelpWindow, View->x() + 2, View->y() + 2, View->w() - 4, View->h() - 4);
  }

  static Fl_Fontsize start_size;
};

Fl_Fontsize HelpWindowTest::start_size = 0;

TEST_F(HelpWindowTest, ShowsThePageTitledHelpWithBothSizeButtonsActive) {
  EXPECT_STREQ(HelpWindow->label(), "Help") << "the help window is not titled \"Help\"";
  show_and_wait(HelpWindow);  // the page is laid out when first shown
  EXPECT_STREQ(View->title(), "Tonewise Help");
  Fl_Help_View fresh(0, 0, 100, 100);
  EXPECT_EQ(start_size, fresh.textsize()) << "the page does not start at the view's own size";
  EXPECT_TRUE(smaller->active());
  EXPECT_TRUE(larger->active());
  EXPECT_EQ(HelpWindow->resizable(), View);
}

// Each case of a table is named by its name field, in the test's name and
// in messages.
template <typename Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The cases name the buttons by the globals that hold them: the buttons are
// built only when the first test starts.
struct Steps {
  const char* name;
  Fl_Button** pressed;
  Fl_Button** other;
  std::vector<Fl_Fontsize> sizes;  // after each press
};

void PrintTo(const Steps& c, std::ostream* out) { *out << c.name; }

class HelpWindowStepsTest : public HelpWindowTest, public ::testing::WithParamInterface<Steps> {};

// Two points a press, from 12 down to 8 and up to 18, where each button
// disables itself.
TEST_P(HelpWindowStepsTest, EachButtonStepsByTwoPointsAndStopsExactlyAtItsBound) {
  const Steps& c = GetParam();
  Fl_Button* pressed = *c.pressed;
  Fl_Button* other = *c.other;
  ASSERT_EQ(View->textsize(), 12) << "the sizes below count from 12 points";
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE("press " + std::to_string(i + 1));
    ASSERT_TRUE(pressed->active()) << "disabled too early, at " << View->textsize() << " points";
    pressed->do_callback();
    EXPECT_EQ(View->textsize(), c.sizes[i]);
    EXPECT_TRUE(other->active());
  }
  EXPECT_FALSE(pressed->active()) << "still active at its bound, " << View->textsize() << " points";
  other->do_callback();
  EXPECT_EQ(View->textsize(), c.sizes[c.sizes.size() - 2]);
  EXPECT_TRUE(pressed->active()) << "one press of the other button should enable it again";
}

const Steps kSteps[] = {
    {"Smaller", &smaller, &larger, {10, 8}},
    {"Larger", &larger, &smaller, {14, 16, 18}},
};

INSTANTIATE_TEST_SUITE_P(Buttons, HelpWindowStepsTest, ::testing::ValuesIn(kSteps), name_of<Steps>);

struct Relayout {
  const char* name;
  Fl_Button** pressed;
  bool longer;
};

void PrintTo(const Relayout& c, std::ostream* out) { *out << c.name; }

class HelpWindowRelayoutTest : public HelpWindowTest,
                               public ::testing::WithParamInterface<Relayout> {};

// What matters is the page on the screen: laid out anew, longer or shorter,
// and drawn again.
TEST_P(HelpWindowRelayoutTest, EachPressLaysThePageOutAgainOnTheScreen) {
  const Relayout& c = GetParam();
  show_and_wait(HelpWindow);
  const int length = View->size();
  const Screenshot before = page();
  ASSERT_GT(before.w, 0) << "the help window could not be read from the screen";
  (*c.pressed)->do_callback();
  EXPECT_EQ(View->size() > length, c.longer)
      << "the page is " << View->size() << " pixels long, " << length << " before the press";
  EXPECT_NE(View->size(), length) << "the page was not laid out again";
  EXPECT_FALSE(page() == before) << "the page on the screen did not change";
}

const Relayout kRelayouts[] = {{"Smaller", &smaller, false}, {"Larger", &larger, true}};

INSTANTIATE_TEST_SUITE_P(Buttons, HelpWindowRelayoutTest, ::testing::ValuesIn(kRelayouts),
                         name_of<Relayout>);

// The page brings its own white background, so a light foreground colour,
// such as a dark palette's -fg, must not reach its text. The scroll bar
// beside it follows the palette like every other control.
TEST_F(HelpWindowTest, ThePageLooksTheSameUnderALightForeground) {
  show_and_wait(HelpWindow);
  const auto text = [] {
    return capture(HelpWindow, View->x() + 2, View->y() + 2,
                   View->w() - 4 - Fl::scrollbar_size(), View->h() - 4);
  };
  const Screenshot usual = text();
  ASSERT_GT(usual.w, 0) << "the help window could not be read from the screen";
  Fl::foreground(0xf0, 0xf0, 0xf0);
  HelpWindow->redraw();
  const Screenshot light = text();
  Fl::foreground(0, 0, 0);
  HelpWindow->redraw();
  EXPECT_TRUE(light == usual) << "the page's text follows the foreground colour";
}

TEST_F(HelpWindowTest, CloseHidesAndShowingAgainKeepsTheTextSize) {
  HelpWindow->show();
  larger->do_callback();
  Fl_Fontsize size = View->textsize();
  Fl_Widget* close = HelpWindow->child(3);
  ASSERT_STREQ(close->label(), "Close");
  close->do_callback();
  Fl::check();
  EXPECT_FALSE(HelpWindow->shown());
  HelpWindow->show();
  EXPECT_EQ(View->textsize(), size);
  EXPECT_TRUE(smaller->active());
}

}  // namespace
