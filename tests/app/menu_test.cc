/*
 * Works the main window's real menu bar and checks what each pick does to the bars of the graph,
 * the window's geometry, the help windows and the process. The suite shows the main window once
 * and its tests share it, so a test that switches a set of bars switches it back before it ends.
 * State is read from two sides: the check marks through item() and checked(), the bars through
 * Graph. Comparing shown_by_menu() with shown_letters() ties the two together.
 */
#include "app/menu.h"

#include <cctype>
#include <string>
#include <vector>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <gtest/gtest.h>

#include "app/about_window.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/app/program_windows.h"
#include "tests/trainer/fake_keyer.h"

namespace {

// The labels of the forty bars in child order. Expected strings are cut from it, so they compare
// equal only if the order is right too.
const std::string kAll = "Q7ZG098O1JPW.LRAM6B/XD=YCKN23?FU45VHSITE";

// Keeps the order of what is left: without("Q7ZG", "0123456789") is "QZG".
std::string without(const std::string& letters, const std::string& set) {
  std::string kept;
  for (char c : letters)
    if (set.find(c) == std::string::npos) kept += c;
  return kept;
}

class MenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    code = program_windows();
    show_and_wait(Tonewise);
  }

  // Null when the last child is not a menu bar, which item() turns into a failed expectation
  // instead of a crash.
  static Fl_Menu_Bar* bar() {
    return dynamic_cast<Fl_Menu_Bar*>(Tonewise->child(Tonewise->children() - 1));
  }

  // The item at path, such as "Tonewise/Numbers", as the learner finds it in
  // the menu bar.
  static const Fl_Menu_Item* item(const char* path) {
    const Fl_Menu_Item* found = bar() == nullptr ? nullptr : bar()->find_item(path);
    // EXPECT, not ASSERT, because a fatal assertion can only stand in a function that returns
    // void. Callers must therefore cope with null.
    EXPECT_NE(found, nullptr) << "the menu bar has no item " << path;
    return found;
  }

  // A missing item counts as unchecked, but item() has already failed the test by then.
  static bool checked(const char* path) {
    const Fl_Menu_Item* found = item(path);
    return found != nullptr && found->value() != 0;
  }

  // Picks an item as the toolkit does: a toggle's flag flips first, then the
  // command runs with the menu bar as its widget.
  static void pick(const char* path) {
    const Fl_Menu_Item* found = item(path);
    // Leaves only pick(), not the test that called it, which goes on with its next statement.
    ASSERT_NE(found, nullptr);
    bar()->picked(found);
  }

  // The bars that the checked items say are shown, in the graph's order.
  static std::string shown_by_menu() {
    // With Numbers checked and Symbols not, hidden is "./=?" and the result has 36 of the 40
    // labels.
    std::string hidden;
    if (!checked("Tonewise/Numbers")) hidden += "0123456789";
    if (!checked("Tonewise/Symbols")) hidden += "./=?";
    return without(kAll, hidden);
  }

  static Fl_Slider* bar_of(int c) { return Graph->find(c); }

  // Asks each bar for its own visible flag and joins the labels in child order, so the result can
  // be compared with a string cut from kAll.
  static std::string shown_letters() {
    std::string letters;
    for (int i = 0; i < Graph->children(); ++i)
      if (Graph->child(i)->visible()) letters += Graph->child(i)->label();
    return letters;
  }

  // Shown bars, left to right in child order, each starting where the one
  // before ends.
  static void expect_touching_row() {
    // Stays null until the first shown bar, which has no neighbour to be checked against. Hidden
    // bars are passed over, so the bars on either side of one must touch: after a bar at x 10 of
    // width 8, the next shown bar starts at 18.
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

  // Takes a plain function pointer, so a lambda given here cannot capture anything. It handles
  // events for at most about three seconds, and asks done() once more at the end so that the last
  // wait counts.
  static bool wait_until(bool (*done)()) {
    for (int i = 0; i < 300 && !done(); ++i) Fl::wait(0.01);
    return done();
  }

  // Static because googletest makes a new fixture object for each test, while the windows are set
  // up once for the suite.
  static Codebox* code;
};

Codebox* MenuTest::code = nullptr;

TEST_F(MenuTest, TheMenuBarShowsTheWholeTableInOrder) {
  ASSERT_NE(bar(), nullptr) << "the menu bar is not the main window's last child";
  // Compares addresses, not contents: a bar that held a copy of the table would fail here.
  EXPECT_EQ(bar()->menu(), menu_) << "the menu bar does not show menu_ itself";
  struct Record {
    const char* label;
    Fl_Callback* command;
    int flags;  // FL_MENU_VALUE left out: the start test checks it
  } records[] = {
      {"Tonewise", nullptr, FL_SUBMENU},
      {"Full Screen", toggle_full_screen, FL_MENU_TOGGLE},
      {"Numbers", toggle_numbers, FL_MENU_TOGGLE},
      {"Symbols", toggle_symbols, FL_MENU_TOGGLE},
      {"Quit", quit_program, 0},
      {nullptr, nullptr, 0},
      {"Help", nullptr, FL_SUBMENU},
      {"Using Tonewise...", show_help, 0},
      {"About Tonewise...", show_about, 0},
      {nullptr, nullptr, 0},
      {nullptr, nullptr, 0},
  };
  // Eleven records: two submenus, each closed by an end record, and one more that ends the table.
  for (int i = 0; i < 11; ++i) {
    const Record& r = records[i];
    const Fl_Menu_Item& m = menu_[i];
    SCOPED_TRACE("record " + std::to_string(i) + ", " + (r.label ? r.label : "an end record"));
    if (r.label == nullptr) {
      EXPECT_EQ(m.label(), nullptr) << "an end record has the label " << m.label();
    } else {
      // Stops at a missing item, since every record after it would be out of step as well.
      ASSERT_NE(m.label(), nullptr) << "an item is missing here";
      EXPECT_STREQ(m.label(), r.label) << "the items are out of order";
    }
    EXPECT_EQ(m.callback(), r.command) << "the item runs another command";
    // The check mark's bit is masked out, so the result does not depend on which sets are switched
    // on.
    EXPECT_EQ(m.flags & ~FL_MENU_VALUE, r.flags);
    EXPECT_EQ(m.shortcut(), 0) << "the item has a shortcut";
    EXPECT_EQ(m.user_data(), nullptr);
    // In an end record the label's type, font, size and colour are expected to be zero, as the
    // label itself is null.
    bool labelled = r.label != nullptr;
    EXPECT_EQ(m.labeltype(), labelled ? FL_NORMAL_LABEL : 0);
    EXPECT_EQ(m.labelfont(), labelled ? FL_HELVETICA : 0);
    EXPECT_EQ(m.labelsize(), labelled ? 14 : 0);
    EXPECT_EQ(m.labelcolor(), labelled ? FL_FOREGROUND_COLOR : 0);
  }
}

TEST_F(MenuTest, StartsWithOnlyNumbersCheckedMatchingTheShownBars) {
  EXPECT_FALSE(checked("Tonewise/Full Screen"));
  EXPECT_TRUE(checked("Tonewise/Numbers"));
  EXPECT_FALSE(checked("Tonewise/Symbols"));
  // A fixed expectation first, then the menu's own account: bars and check marks that were wrong
  // in the same way would pass the second comparison alone.
  EXPECT_EQ(shown_letters(), without(kAll, "./=?"));
  EXPECT_EQ(shown_letters(), shown_by_menu());
}

TEST_F(MenuTest, SwitchingASetKeepsWeightsActiveStateAndPlaces) {
  struct Case {
    const char* path;
    char weighed;  // a bar of the set given a weight and the active state
  } cases[] = {
      {"Tonewise/Numbers", '7'},
      {"Tonewise/Symbols", '/'},
  };
  // Each set is picked twice, so both directions are covered: Numbers starts shown and is hidden
  // first, Symbols starts hidden and is shown first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string start = shown_letters();
    bool shown_at_start = checked(c.path);
    // 0.25 has an exact binary form, so the weight can be compared with EXPECT_EQ later.
    bar_of(c.weighed)->value(0.25);
    Graph->activate(std::string(1, c.weighed).c_str());

    pick(c.path);
    EXPECT_NE(checked(c.path), shown_at_start) << "the pick did not flip the check mark";
    EXPECT_EQ(shown_letters(), shown_by_menu());
    // For Numbers shown_at_start is true, so '7' must now be missing; for Symbols it is false, so
    // '/' must now be there.
    EXPECT_EQ(shown_letters().find(c.weighed) == std::string::npos, shown_at_start);
    expect_touching_row();

    pick(c.path);
    EXPECT_EQ(shown_letters(), start);
    expect_touching_row();
    EXPECT_EQ(bar_of(c.weighed)->value(), 0.25) << "the weight changed";
    EXPECT_TRUE(bar_of(c.weighed)->active()) << "the bar lost its active state";
    // 'Q' belongs to neither set, so it stands for the bars that a switch must leave alone.
    EXPECT_TRUE(bar_of('Q')->active());
  }
}

TEST_F(MenuTest, SymbolsWithNumbersShowAllFortyBarsAcrossTheGraph) {
  ASSERT_TRUE(checked("Tonewise/Numbers"));
  pick("Tonewise/Symbols");
  EXPECT_EQ(shown_letters(), kAll);
  expect_touching_row();
  Fl_Widget* first = Graph->child(0);
  Fl_Widget* last = Graph->child(Graph->children() - 1);
  // Measures from the left edge of the first bar to the right edge of the last, and allows two
  // pixels a bar: in a graph 700 wide the row must span at least 620.
  EXPECT_GE(last->x() + last->w() - first->x(), Graph->w() - 2 * 40)
      << "the bars do not spread over the graph";
  // Leaves Numbers alone checked, as other tests expect to find it.
  pick("Tonewise/Symbols");
}

// The digit stays awaited and is graded as usual, but is never chosen again
// while it is hidden.
TEST_F(MenuTest, HidingTheDigitsWhileADigitIsTaughtLetsThatExchangeRunItsCourse) {
  ASSERT_TRUE(checked("Tonewise/Numbers"));
  fake_keyer::reset();
  code->take_focus();
  ASSERT_FALSE(code->paused);
  bar_of('7')->value(1.0);
  Graph->activate("7");
  // Graph outlives this test, so the rate is kept here and put back at the end.
  const double miss_rate = Graph->miss_rate;
  // At the first reading of the silence, '7' has been sent: hide the digits,
  // then answer it once it has sounded.
  static bool hidden = false;
  // The initialiser above runs only once in the process, so this assignment is what resets the
  // flag when the test is repeated.
  hidden = false;
  fake_keyer::line().on_read = [] {
    if (hidden) return;
    // Set before the pick, so that any later reading returns at once and the digits are not
    // switched back or the key pressed twice.
    hidden = true;
    pick("Tonewise/Numbers");
    fake_keyer::line().silence = 0.5;
    press_key(Tonewise, '7', "7");
  };
  // The whole exchange runs inside this call, so the hiding and the answer have to come from the
  // hook.
  bool ok = code->teach('7');
  fake_keyer::line().on_read = nullptr;

  ASSERT_TRUE(hidden) << "the exchange never read the silence";
  EXPECT_FALSE(bar_of('7')->visible()) << "Numbers did not hide the digits";
  EXPECT_TRUE(ok) << "the answer typed after the digits were hidden was not taken";
  EXPECT_EQ(fake_keyer::line().sent, std::vector<int>{'7'})
      << "hiding the digits resent or sent more";
  Graph->grade('7', ok);
  EXPECT_LT(bar_of('7')->value(), 1.0) << "the hidden digit's answer was not graded";
  std::string chosen;
  for (int i = 0; i < 200; ++i) chosen += static_cast<char>(Graph->select());
  for (char c : chosen) {
    // The cast matters because isdigit() is undefined for a negative char.
    ASSERT_FALSE(std::isdigit(static_cast<unsigned char>(c))) << "chose the hidden " << c;
  }

  // Puts back what the test changed: the digits, the miss rate, the weight of '7' and the focus.
  pick("Tonewise/Numbers");
  Graph->miss_rate = miss_rate;
  bar_of('7')->value(1.0);
  Fl::focus(Tonewise);
}

TEST_F(MenuTest, LeavingFullScreenRestoresTheGeometryFromJustBefore) {
  Tonewise->resize(40, 50, 700, 300);
  // Waits for both the toolkit and the X server, so that the geometry read next is settled and not
  // half way through the move.
  ASSERT_TRUE(wait_until([] {
    return Tonewise->w() == 700 && Tonewise->h() == 300 && window_system_agrees(Tonewise);
  })) << "the window manager did not carry out the move to 700x300";
  // Read back instead of assumed, as a window manager may place the window elsewhere than at 40,
  // 50.
  const int x = Tonewise->x(), y = Tonewise->y(), w = Tonewise->w(), h = Tonewise->h();

  pick("Tonewise/Full Screen");
  EXPECT_EQ(saved_x, x);
  EXPECT_EQ(saved_y, y);
  EXPECT_EQ(saved_w, w);
  EXPECT_EQ(saved_h, h);
  EXPECT_TRUE(wait_until([] { return Tonewise->w() == Fl::w() && Tonewise->h() == Fl::h(); }))
      << "the window did not fill the screen: " << Tonewise->w() << "x" << Tonewise->h();

  pick("Tonewise/Full Screen");
  // The lambda cannot capture w and h, so it uses the saved values, which were compared with them
  // above.
  EXPECT_TRUE(wait_until([] { return Tonewise->w() == saved_w && Tonewise->h() == saved_h; }));
  EXPECT_EQ(Tonewise->x(), x);
  EXPECT_EQ(Tonewise->y(), y);
  EXPECT_FALSE(checked("Tonewise/Full Screen"));
}

TEST_F(MenuTest, HelpItemsShowTheirWindows) {
  pick("Help/Using Tonewise...");
  EXPECT_TRUE(HelpWindow->shown());
  HelpWindow->hide();
  pick("Help/About Tonewise...");
  EXPECT_TRUE(About->shown());
  About->hide();
}

TEST_F(MenuTest, QuitEndsTheProcessWithStatusZero) {
  // The pick runs in a child process, so the exit does not end the test program.
  EXPECT_EXIT(pick("Tonewise/Quit"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
