#include "app/about_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Anim_GIF_Image.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>
#include <gtest/gtest.h>

#include "tests/app/program_windows.h"

namespace {

class AboutWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_about_window(); }
};

TEST_F(AboutWindowTest, EachLogoIsOneDecodedPictureDrawnIntoItsOwnBox) {
  struct Case {
    int child, picture_w, picture_h, box_w, box_h;
  } cases[] = {
      {1, 108, 89, 110, 89},
      {9, 128, 64, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    Fl_Widget* box = About->child(c.child);
    auto* logo = dynamic_cast<Fl_Anim_GIF_Image*>(box->image());
    ASSERT_NE(logo, nullptr) << "the box's image is not an animated GIF image";
    EXPECT_EQ(logo->canvas(), box) << "the box's image is not the one drawing into the box";
    EXPECT_EQ(logo->frames(), 1);
    EXPECT_EQ(logo->w(), c.picture_w);
    EXPECT_EQ(logo->h(), c.picture_h);
    // The first picture is 108 pixels wide in a box of 110, so a box shrunk to its picture fails
    // here.
    EXPECT_EQ(box->w(), c.box_w) << "the picture resized its box";
    EXPECT_EQ(box->h(), c.box_h) << "the picture resized its box";
    EXPECT_EQ(box->align(), FL_ALIGN_CLIP);
  }
}

// A line wider than its box runs into its neighbours or off the window. The
// four lines of the middle column are fixed texts and are left out.
TEST_F(AboutWindowTest, EveryLineFitsItsBox) {
  for (int i : {2, 3, 4, 6, 7, 8, 11}) {
    Fl_Widget* w = About->child(i);
    SCOPED_TRACE(w->label());
    // fl_measure works with the current font, so the label's own font and size must be set first.
    fl_font(w->labelfont(), w->labelsize());
    // A width of 0 on entry turns wrapping off, so a long line is measured at its full width and
    // not folded.
    int width = 0, height = 0;
    fl_measure(w->label(), width, height, 0);
    EXPECT_LE(width, w->w());
    EXPECT_LE(height, w->h());
  }
}

// While it is shown, the other windows take no input. Its title shows only
// in the desktop's lists of windows.
TEST_F(AboutWindowTest, IsABorderlessModalPanel) {
  EXPECT_STREQ(About->label(), "About Tonewise");
  EXPECT_FALSE(About->border()) << "the window keeps the window manager's border";
  EXPECT_TRUE(About->modal()) << "the window is not modal";
  show_and_wait(About);
  EXPECT_EQ(Fl::modal(), About) << "the shown window does not hold the input to itself";
  About->hide();
  Fl::check();
  EXPECT_EQ(Fl::modal(), nullptr) << "the hidden window still holds the input";
}

TEST_F(AboutWindowTest, OkAndEnterHideTheWindow) {
  Fl_Widget* ok = About->child(0);
  ASSERT_STREQ(ok->label(), "OK");
  show_and_wait(About);
  ok->do_callback();
  Fl::check();
  EXPECT_FALSE(About->shown()) << "OK left the window shown";

  // OK has just hidden the window, so it is shown again for Enter to have something to close.
  show_and_wait(About);
  press_key(About, FL_Enter, "\r");
  Fl::check();
  EXPECT_FALSE(About->shown()) << "Enter left the window shown";
}

}  // namespace
