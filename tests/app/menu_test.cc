#include "app/menu.h"

#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <gtest/gtest.h>

#include "app/about_window.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/app/program_windows.h"

namespace {

enum Item { kFullScreen = 1, kNumbers = 2, kSymbols = 3, kQuit = 4, kUsing = 7, kAbout = 8 };

class MenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_windows();
    show_and_wait(Tonewise);
  }

  // Picks an item as the toolkit does: a toggle's flag flips first, then the
  // command runs with the menu bar as its widget.
  static void pick(int item) {
    auto* bar = dynamic_cast<Fl_Menu_Bar*>(Tonewise->child(Tonewise->children() - 1));
    ASSERT_NE(bar, nullptr) << "the menu bar is not the main window's last child";
    bar->picked(&menu_[item]);
  }

  static Fl_Slider* bar_of(int c) { return Graph->find(c); }

  static std::string shown_letters() {
    std::string letters;
    for (int i = 0; i < Graph->children(); ++i)
      if (Graph->child(i)->visible()) letters += Graph->child(i)->label();
    return letters;
  }

  // Shown bars, left to right in child order, each starting where the one
  // before ends.
  static void expect_touching_row() {
    Fl_Widget* before = nullptr;
    for (int i = 0; i < Graph->children(); ++i) {
      Fl_Widget* bar = Graph->child(i);
      if (!bar->visible()) continue;
      if (before != nullptr) {
        EXPECT_EQ(bar->x(), before->x() + before->w()) << "gap or overlap before " << bar->label();
      }
      before = bar;
    }
  }

  static bool wait_until(bool (*done)()) {
    for (int i = 0; i < 300 && !done(); ++i) Fl::wait(0.01);
    return done();
  }
};

const std::string kAll = "Q7ZG098O1JPW.LRAM6B/XD=YCKN23?FU45VHSITE";

std::string without(const std::string& letters, const std::string& set) {
  std::string kept;
  for (char c : letters)
    if (set.find(c) == std::string::npos) kept += c;
  return kept;
}

// The bars that the checked items say are shown, in the graph's order.
std::string shown_by_menu() {
  std::string hidden;
  if (!menu_[kNumbers].value()) hidden += "0123456789";
  if (!menu_[kSymbols].value()) hidden += "./=?";
  return without(kAll, hidden);
}

TEST_F(MenuTest, StartsWithOnlyNumbersCheckedMatchingTheShownBars) {
  EXPECT_FALSE(menu_[kFullScreen].value());
  EXPECT_TRUE(menu_[kNumbers].value());
  EXPECT_FALSE(menu_[kSymbols].value());
  EXPECT_EQ(shown_letters(), without(kAll, "./=?"));
  EXPECT_EQ(shown_letters(), shown_by_menu());
}

TEST_F(MenuTest, SwitchingASetKeepsWeightsActiveStateAndPlaces) {
  struct Case {
    const char* name;
    Item item;
    char weighed;  // a bar of the set given a weight and the active state
  } cases[] = {
      {"Numbers", kNumbers, '7'},
      {"Symbols", kSymbols, '/'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string start = shown_letters();
    bool shown_at_start = menu_[c.item].value() != 0;
    bar_of(c.weighed)->value(0.25);
    Graph->activate(std::string(1, c.weighed).c_str());

    pick(c.item);
    EXPECT_NE(menu_[c.item].value() != 0, shown_at_start);
    EXPECT_EQ(shown_letters(), shown_by_menu());
    EXPECT_EQ(shown_letters().find(c.weighed) == std::string::npos, shown_at_start);
    expect_touching_row();

    pick(c.item);
    EXPECT_EQ(shown_letters(), start);
    expect_touching_row();
    EXPECT_EQ(bar_of(c.weighed)->value(), 0.25) << "the weight changed";
    EXPECT_TRUE(bar_of(c.weighed)->active()) << "the bar lost its active state";
    EXPECT_TRUE(bar_of('Q')->active());
  }
}

TEST_F(MenuTest, SymbolsWithNumbersShowAllFortyBarsAcrossTheGraph) {
  ASSERT_TRUE(menu_[kNumbers].value());
  pick(kSymbols);
  EXPECT_EQ(shown_letters(), kAll);
  expect_touching_row();
  Fl_Widget* first = Graph->child(0);
  Fl_Widget* last = Graph->child(Graph->children() - 1);
  EXPECT_GE(last->x() + last->w() - first->x(), Graph->w() - 2 * 40) << "the bars do not spread over the graph";
  pick(kSymbols);
}

TEST_F(MenuTest, LeavingFullScreenRestoresTheGeometryFromJustBefore) {
  Tonewise->resize(40, 50, 700, 300);
  // Let the window manager carry out the move before anything else.
  for (int i = 0; i < 30; ++i) Fl::wait(0.01);
  const int x = Tonewise->x(), y = Tonewise->y(), w = Tonewise->w(), h = Tonewise->h();

  pick(kFullScreen);
  EXPECT_EQ(saved_x, x);
  EXPECT_EQ(saved_y, y);
  EXPECT_EQ(saved_w, w);
  EXPECT_EQ(saved_h, h);
  EXPECT_TRUE(wait_until([] { return Tonewise->w() == Fl::w() && Tonewise->h() == Fl::h(); }))
      << "the window did not fill the screen: " << Tonewise->w() << "x" << Tonewise->h();

  pick(kFullScreen);
  EXPECT_TRUE(wait_until([] { return Tonewise->w() == saved_w && Tonewise->h() == saved_h; }));
  EXPECT_EQ(Tonewise->x(), x);
  EXPECT_EQ(Tonewise->y(), y);
  EXPECT_FALSE(menu_[kFullScreen].value());
}

TEST_F(MenuTest, HelpItemsShowTheirWindows) {
  pick(kUsing);
  EXPECT_TRUE(HelpWindow->shown());
  HelpWindow->hide();
  pick(kAbout);
  EXPECT_TRUE(About->shown());
  About->hide();
}

TEST_F(MenuTest, QuitEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(pick(kQuit), ::testing::ExitedWithCode(0), "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
