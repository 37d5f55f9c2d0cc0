/*
 * Presses Return and keypad Enter in the program's windows and checks whether the code box pauses
 * or resumes. The handler is installed once for the suite, and each test starts with the code box
 * focused and running.
 */
#include "app/rest_key.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/app/program_windows.h"
#include "tests/trainer/fake_keyer.h"

namespace {

class RestKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    code = program_windows();
    rest_on_enter(Tonewise, code);
    show_and_wait(Tonewise);
  }

  void SetUp() override {
    code->take_focus();
    ASSERT_FALSE(code->paused);
  }

  static Codebox* code;
};

Codebox* RestKeyTest::code = nullptr;

TEST_F(RestKeyTest, ReturnPausesAndReturnAgainResumes) {
  EXPECT_EQ(press_key(Tonewise, FL_Enter, "\r"), 1);
  EXPECT_TRUE(code->paused) << "Return did not pause";
  EXPECT_NE(Fl::focus(), code);
  EXPECT_EQ(press_key(Tonewise, FL_Enter, "\r"), 1);
  EXPECT_FALSE(code->paused) << "Return did not resume";
  EXPECT_EQ(Fl::focus(), code);
}

TEST_F(RestKeyTest, ReturnResumesAfterAClickElsewhereTookTheFocus) {
  // Moving the focus off the code box is what pauses it, as the next line confirms.
  Fl::focus(Tonewise->child(0));
  ASSERT_TRUE(code->paused);
  press_key(Tonewise, FL_Enter, "\r");
  EXPECT_FALSE(code->paused);
}

TEST_F(RestKeyTest, KeypadEnterAndReturnInOtherWindowsAreLeftAlone) {
  press_key(Tonewise, FL_KP_Enter, "\r");
  EXPECT_FALSE(code->paused) << "keypad Enter paused";
  // The focus is checked too, since pausing with Return moves it away.
  EXPECT_EQ(Fl::focus(), code);

  show_and_wait(HelpWindow);
  // Pauses the lesson, so that a Return wrongly acted on would show as a resume.
  Fl::focus(HelpWindow->child(3));
  ASSERT_TRUE(code->paused);
  press_key(HelpWindow, FL_Enter, "\r");
  EXPECT_TRUE(code->paused) << "Return in the help window resumed the lesson";
  HelpWindow->hide();
}

}  // namespace
