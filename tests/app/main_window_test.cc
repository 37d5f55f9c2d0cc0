#include "app/main_window.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>
#include <gmock/gmock.h>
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

// Every widget of every window, the windows included, in child order.
void each_widget(Fl_Widget* w, std::vector<Fl_Widget*>& all) {
  all.push_back(w);
  Fl_Group* g = w->as_group();
  for (int i = 0; g != nullptr && i < g->children(); ++i) each_widget(g->child(i), all);
}

// The dark columns of a shot: the first and one past the last, or -1, -1.
std::pair<int, int> ink_columns(const Screenshot& shot) {
  int first = -1, last = -1;
  for (int x = 0; x < shot.w; ++x) {
    for (int y = 0; y < shot.h; ++y) {
      const unsigned char* p = shot.at(x, y);
      if (p[0] < 96 && p[1] < 96 && p[2] < 96) {
        if (first < 0) first = x;
        last = x + 1;
        break;
      }
    }
  }
  return {first, last};
}

// A colour as the screen shows it: red, green and blue.
using Rgb = std::array<int, 3>;

Rgb rgb(Fl_Color c) {
  uchar r = 0, g = 0, b = 0;
  Fl::get_color(c, r, g, b);
  return {r, g, b};
}

// How an area looks: the colour that covers most of it, and the colour
// farthest from that one, which is the ink of what is drawn on it (a label,
// text), or the area's own colour where nothing is.
struct Look {
  Rgb box, ink;
};

int distance(const Rgb& a, const Rgb& b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

Look look(const Screenshot& shot) {
  std::map<Rgb, int> count;
  for (int y = 0; y < shot.h; ++y) {
    for (int x = 0; x < shot.w; ++x) {
      const unsigned char* p = shot.at(x, y);
      ++count[{p[0], p[1], p[2]}];
    }
  }
  Look seen;
  seen.box = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
             })->first;
  seen.ink = seen.box;
  for (const auto& [colour, n] : count)
    if (distance(colour, seen.box) > distance(seen.ink, seen.box)) seen.ink = colour;
  return seen;
}

// A rectangle in the main window's coordinates.
struct Rect {
  int x, y, w, h;
};

// Inside the frame that a widget's box draws around it.
Rect inside(const Fl_Widget* w) {
  return {w->x() + Fl::box_dx(w->box()), w->y() + Fl::box_dy(w->box()),
          w->w() - Fl::box_dw(w->box()), w->h() - Fl::box_dh(w->box())};
}

// Inside a bar's frame and the raised edge of its fill.
Rect fill_of(const Fl_Widget* bar) {
  return {bar->x() + 5, bar->y() + 5, bar->w() - 10, bar->h() - 10};
}

// The label strip under a bar, down to the graph's frame.
Rect label_of(const Fl_Widget* bar) {
  const Rect graph = inside(Graph);
  const int top = bar->y() + bar->h();
  return {bar->x(), top, bar->w(), graph.y + graph.h - top};
}

// The main window's own background and a knob's label, right of the knob.
Rect right_of(const Fl_Widget* knob, int end) {
  const int x = knob->x() + knob->w();
  return {x, knob->y(), end - x, knob->h()};
}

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

// The window system then shows the toolkit's default title, or the one given
// on the command line.
TEST_F(MainWindowTest, HasNoLabelOfItsOwn) {
  EXPECT_EQ(Tonewise->label(), nullptr)
      << "the main window is labelled \"" << Tonewise->label() << '"';
}

// A widget without a tooltip shows its parent's, so the bars show the graph's.
TEST_F(MainWindowTest, TheTooltipsAreTheProgramsTextsAndNoOthers) {
  const std::map<Fl_Widget*, std::string> tips = {
      {Graph, "Click the white box, below, to start."},
      {code, "Click here to begin; press Enter to rest"},
      {Speed, "Words per minute"},
      {Tone, "Adjust tone frequency"},
      {smaller, "Make help text smaller."},
      {larger, "Make help text larger."},
      {HelpWindow->child(3), "help"},
  };
  std::vector<Fl_Widget*> all;
  for (Fl_Widget* window : {static_cast<Fl_Widget*>(About), static_cast<Fl_Widget*>(HelpWindow),
                            static_cast<Fl_Widget*>(Tonewise)}) {
    each_widget(window, all);
  }
  for (Fl_Widget* w : all) {
    std::string name = w->label() != nullptr ? w->label() : "an unlabelled widget";
    SCOPED_TRACE(name + " in " +
                 (w->top_window() == Tonewise     ? "the main window"
                  : w->top_window() == HelpWindow ? "the help window"
                                                  : "the About window"));
    auto tip = tips.find(w);
    if (tip == tips.end()) {
      EXPECT_EQ(w->tooltip(), nullptr) << "a stray tooltip: " << w->tooltip();
    } else {
      EXPECT_EQ(w->tooltip() != nullptr ? w->tooltip() : "no tooltip", tip->second)
          << "the tooltip is not the program's text";
    }
  }
}

// Each label stands in the gap between its knob and the next control or the
// window's edge.
TEST_F(MainWindowTest, EachKnobsLabelIsDrawnWholeInTheGapToItsRight) {
  struct Case {
    Knob* knob;
    const char* label;
    int gap_end;
  } cases[] = {{Speed, "Speed", Tone->x()}, {Tone, "Tone", Tonewise->w()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_STREQ(c.knob->label(), c.label);
    EXPECT_EQ(c.knob->align(), FL_ALIGN_RIGHT) << "the label is not aligned outside, to the right";
    const int gap_start = c.knob->x() + c.knob->w();
    Screenshot shot = capture(Tonewise, gap_start, c.knob->y(), c.gap_end - gap_start, c.knob->h());
    ASSERT_GT(shot.w, 0) << "the main window could not be read from the screen";
    std::pair<int, int> ink = ink_columns(shot);
    ASSERT_GE(ink.first, 0) << "nothing is drawn between the knob and what follows it";
    EXPECT_LE(ink.first, 6) << "the label does not start right after the knob but " << ink.first
                            << " pixels to its right";
    fl_font(c.knob->labelfont(), c.knob->labelsize());
    EXPECT_GE(ink.second - ink.first, static_cast<int>(fl_width(c.label)) - 3)
        << "only part of the label is drawn in the gap: " << ink.second - ink.first
        << " pixels of ink";
  }
}

// The graph's tooltip sends the learner to "the white box".
TEST_F(MainWindowTest, TheCodeBoxIsDrawnWhite) {
  uchar r = 0, g = 0, b = 0;
  Fl::get_color(code->color(), r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}))
      << "the toolkit does not draw the code box's colour, index " << code->color() << ", white";
  // The right half: the cursor, if any, is at the left.
  const int dx = Fl::box_dx(code->box());
  Screenshot shot = capture(Tonewise, code->x() + code->w() / 2, code->y() + code->h() / 2,
                            code->w() / 2 - dx, 1);
  ASSERT_GT(shot.w, 0) << "the main window could not be read from the screen";
  for (int x = 0; x < shot.w; ++x) {
    const unsigned char* p = shot.at(x, 0);
    ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{255, 255, 255}))
        << "the code box is not white on the screen " << x << " pixels right of its middle";
  }
}

// Each area of the window in the colours the toolkit is asked to draw it in
// (inactive widgets in the toolkit's dimmed form of them), read back from
// the screen. An area that is one colour has that colour as its ink too.
TEST_F(MainWindowTest, EachAreaIsDrawnInItsColours) {
  code->append('Q');
  code->append('7');
  Fl_Slider* active = Graph->find('Q');
  Fl_Slider* inactive = Graph->find('0');
  ASSERT_NE(active, nullptr);
  ASSERT_NE(inactive, nullptr);
  ASSERT_TRUE(active->active() && !inactive->active()) << "Q should be active and 0 not";
  const Rect graph = inside(Graph);
  struct Case {
    const char* area;
    Rect where;
    Fl_Color box;
    std::optional<Fl_Color> ink;  // none: shaded, with no ink of its own
  } cases[] = {
      {"the menu bar and its titles", inside(Tonewise->child(4)), FL_BACKGROUND_COLOR,
       FL_FOREGROUND_COLOR},
      {"the Speed knob", inside(Speed), FL_BACKGROUND_COLOR, std::nullopt},
      {"the Tone knob", inside(Tone), FL_BACKGROUND_COLOR, std::nullopt},
      {"the window behind the Speed label", right_of(Speed, Tone->x()), FL_BACKGROUND_COLOR,
       FL_FOREGROUND_COLOR},
      {"the window behind the Tone label", right_of(Tone, Tonewise->w()), FL_BACKGROUND_COLOR,
       FL_FOREGROUND_COLOR},
      {"the bar graph above the bars",
       {graph.x, graph.y, graph.w, active->y() - graph.y},
       FL_BACKGROUND_COLOR,
       FL_BACKGROUND_COLOR},
      {"the bar graph left of the bars",
       {graph.x, active->y(), active->x() - graph.x, active->h()},
       FL_BACKGROUND_COLOR,
       FL_BACKGROUND_COLOR},
      {"the fill of an active bar", fill_of(active), FL_BLUE, FL_BLUE},
      {"the fill of an inactive bar", fill_of(inactive), fl_inactive(FL_BACKGROUND_COLOR),
       fl_inactive(FL_BACKGROUND_COLOR)},
      {"an active bar's label", label_of(active), FL_BACKGROUND_COLOR, FL_FOREGROUND_COLOR},
      {"an inactive bar's label", label_of(inactive), FL_BACKGROUND_COLOR,
       fl_inactive(FL_FOREGROUND_COLOR)},
      {"the code box and its text", inside(code), FL_BACKGROUND2_COLOR, FL_FOREGROUND_COLOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    Screenshot shot = capture(Tonewise, c.where.x, c.where.y, c.where.w, c.where.h);
    ASSERT_GT(shot.w, 0) << "the main window could not be read from the screen";
    const Look seen = look(shot);
    EXPECT_EQ(seen.box, rgb(c.box)) << "most of the area is drawn in another colour";
    // Smoothed text reaches its full colour only where a stroke covers a
    // whole pixel, so ink is allowed a little off.
    if (c.ink) {
      EXPECT_LE(distance(seen.ink, rgb(*c.ink)), 16)
          << "what is drawn on the area is " << ::testing::PrintToString(seen.ink) << ", not "
          << ::testing::PrintToString(rgb(*c.ink));
    }
  }
  code->value("");
}

TEST_F(MainWindowTest, EscapeInTheCodeBoxEndsTheProgramWithStatusZero) {
  EXPECT_EXIT(
      {
        code->take_focus();
        press_key(Tonewise, FL_Escape, "\033");
      },
      ::testing::ExitedWithCode(0), "");
}

void say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Set by a death test whose exit handlers should include a slow one that
// runs after the sound is closed, as a sanitizer's leak check does.
bool slow_last_handler = false;

// Registered before main, so it runs after every handler that the program
// registers; it takes longer than the program allows for closing the sound.
struct SlowLastHandler {
  SlowLastHandler() {
    std::atexit([] {
      if (!slow_last_handler) return;
      usleep(800000);
      say("last handler ran\n");
    });
  }
} slow_last_handler_registration;

// Stand-ins for the keyer's exit handler that closes the sound.
void closing_returns() { say("sound closed\n"); }
void closing_hangs() {
  sleep(5);
  say("closing ended after 5 s\n");
  _exit(3);
}

void end_through_the_program() { exit_program(nullptr, nullptr); }
// As the toolkit ends the process when the display goes away.
void end_through_the_toolkit() { Fl::fatal("X I/O error"); }

TEST_F(MainWindowTest, EndingRunsTheExitHandlersButDoesNotWaitForAHangingOne) {
  struct Case {
    const char* what;
    void (*closing)();
    void (*end)();
    int status;
    ::testing::Matcher<const std::string&> says;
  };
  const Case cases[] = {
      {"closing returns", closing_returns, end_through_the_program, 0,
       ::testing::ContainsRegex("sound closed\n(.|\n)*last handler ran\n")},
      {"closing hangs", closing_hangs, end_through_the_program, 0,
       ::testing::Not(::testing::HasSubstr("closing ended"))},
      {"closing hangs as the display goes", closing_hangs, end_through_the_toolkit, 1,
       ::testing::Not(::testing::HasSubstr("closing ended"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          slow_last_handler = c.closing == closing_returns;
          fake_keyer::line().closing = c.closing;
          c.end();
        },
        ::testing::ExitedWithCode(c.status), c.says);
  }
}

}  // namespace
