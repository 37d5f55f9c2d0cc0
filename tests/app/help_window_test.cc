#include "app/help_window.h"

#include <string>
#include <vector>

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "tests/app/program_windows.h"

namespace {

class HelpWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
  EXPECT_STREQ(View->title(), "Tonewise Help");
  Fl_Help_View fresh(0, 0, 100, 100);
  EXPECT_EQ(start_size, fresh.textsize()) << "the page does not start at the view's own size";
  EXPECT_TRUE(smaller->active());
  EXPECT_TRUE(larger->active());
  EXPECT_EQ(HelpWindow->resizable(), View);
}

// Two points a press, from 12 down to 8 and up to 18, where each button
// disables itself.
TEST_F(HelpWindowTest, EachButtonStepsByTwoPointsAndStopsExactlyAtItsBound) {
  struct Case {
    const char* name;
    Fl_Button* pressed;
    Fl_Button* other;
    std::vector<Fl_Fontsize> sizes;  // after each press
  } cases[] = {
      {"smaller", smaller, larger, {10, 8}},
      {"larger", larger, smaller, {14, 16, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(View->textsize(), 12) << "the sizes below count from 12 points";
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      SCOPED_TRACE("press " + std::to_string(i + 1));
      ASSERT_TRUE(c.pressed->active())
          << "disabled too early, at " << View->textsize() << " points";
      c.pressed->do_callback();
      EXPECT_EQ(View->textsize(), c.sizes[i]);
      EXPECT_TRUE(c.other->active());
    }
    EXPECT_FALSE(c.pressed->active())
        << "still active at its bound, " << View->textsize() << " points";
    c.other->do_callback();
    EXPECT_EQ(View->textsize(), c.sizes[c.sizes.size() - 2]);
    EXPECT_TRUE(c.pressed->active()) << "one press of the other button should enable it again";
  }
}

// What matters is the page on the screen: laid out anew, longer or shorter,
// and drawn again.
TEST_F(HelpWindowTest, EachPressLaysThePageOutAgainOnTheScreen) {
  struct Case {
    const char* name;
    Fl_Button* pressed;
    bool longer;
  } cases[] = {{"smaller", smaller, false}, {"larger", larger, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    show_and_wait(HelpWindow);
    const int length = View->size();
    const Screenshot before = page();
    ASSERT_GT(before.w, 0) << "the help window could not be read from the screen";
    c.pressed->do_callback();
    EXPECT_EQ(View->size() > length, c.longer)
        << "the page is " << View->size() << " pixels long, " << length << " before the press";
    EXPECT_NE(View->size(), length) << "the page was not laid out again";
    EXPECT_FALSE(page() == before) << "the page on the screen did not change";
    HelpWindow->hide();
  }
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
