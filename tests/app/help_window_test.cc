#include "app/help_window.h"

#include <cstdlib>

#include <FL/Fl.H>
#include <gtest/gtest.h>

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

  // Presses button as a learner would, as long as it can be pressed; returns
  // the number of presses.
  static int press_while_active(Fl_Button* button) {
    int presses = 0;
    while (button->active() && presses < 50) {
      button->do_callback();
      ++presses;
    }
    return presses;
  }

  static Fl_Fontsize start_size;
};

Fl_Fontsize HelpWindowTest::start_size = 0;

TEST_F(HelpWindowTest, ShowsThePageWithBothSizeButtonsActive) {
  EXPECT_STREQ(View->title(), "Tonewise Help");
  EXPECT_TRUE(smaller->active());
  EXPECT_TRUE(larger->active());
  EXPECT_EQ(HelpWindow->resizable(), View);
}

TEST_F(HelpWindowTest, EachButtonStopsAtItsBoundAndFreesTheOther) {
  struct Case {
    const char* name;
    Fl_Button* pressed;
    Fl_Button* other;
    bool (*within_bound)(Fl_Fontsize);
  } cases[] = {
      {"smaller", smaller, larger, [](Fl_Fontsize s) { return s <= 8; }},
      {"larger", larger, smaller, [](Fl_Fontsize s) { return s >= 18; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    int presses = press_while_active(c.pressed);
    EXPECT_GT(presses, 0);
    EXPECT_LT(presses, 50) << "the button never disabled itself";
    EXPECT_TRUE(c.within_bound(View->textsize())) << "text size " << View->textsize();
    EXPECT_TRUE(c.other->active());
    Fl_Fontsize at_bound = View->textsize();
    c.other->do_callback();
    EXPECT_EQ(std::abs(View->textsize() - at_bound), 2);
    EXPECT_TRUE(c.pressed->active()) << "one press of the other button should enable it again";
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
  HelpWindow->hide();
}

}  // namespace
