/*
 * Checks the trainer's bar graph without opening a window: helpers build a graph, feed it clicks
 * or answers, and read the bars' flags, places and values back as short strings or numbers. A bar
 * carries three separate things that the tests keep apart: shown or hidden, active or inactive,
 * and a weight from 0 to 1. Layout and clicks are checked in pixels, grading and graduation in
 * exact fractions, and the last tests run select, grade and graduate together as a practice
 * session would. The number that rand() returns is shared by the whole binary, so a test that
 * calls select sets it first.
 */
#include "trainer/bargraph.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <gtest/gtest.h>

namespace {

// What rand() returns next; the tests set it.
int rand_result = 0;

}  // namespace

// Link-time replacement of the C library's rand for this test binary: the
// linker binds every call in the executable, the trainer library included, to
// this definition before the shared C library's, so the tests choose the
// "random" number that select sees.
extern "C" int rand() noexcept { return rand_result; }

namespace {

// Bar order matters beyond the layout: graduate brings characters in from left to right, so the
// expected strings below follow this sequence. It holds 40 characters, which are 26 letters, 10
// digits and the 4 symbols.
constexpr char kLetters[] = "Q7ZG098O1JPW.LRAM6B/XD=YCKN23?FU45VHSITE";
constexpr char kDigits[] = "0123456789";
constexpr char kSymbols[] = "./=?";
constexpr int kRandMax = 2147483647;

// A closed graph, set up as the caller asks before end().
std::unique_ptr<Bargraph> Graph(const char* letters, int x = 0, int y = 25, int w = 640,
                                int h = 185) {
  // The constructor leaves the graph as FLTK's current group, so without end() the next widget
  // that a test creates would become one more bar.
  auto g = std::make_unique<Bargraph>(x, y, w, h, letters);
  g->end();
  return g;
}

// The graph as the program starts with it.
std::unique_ptr<Bargraph> StartupGraph() {
  auto g = std::make_unique<Bargraph>(0, 25, 640, 185, kLetters);
  // Hide before laying out: tesselate shares the width among the shown bars only, so the 4 symbols
  // must be gone for the 36 others to get their start-up places.
  g->disable(kSymbols);
  g->activate("Q7ZG");
  g->tesselate(2);
  g->end();
  return g;
}

// Four bars A B C D, closed, with the bars of `active` active, those of
// `hidden` hidden and the weights in bar order.
std::unique_ptr<Bargraph> FourBars(const char* active, const char* hidden,
                                   const double (&weights)[4]) {
  // The weights go in by position and not by character, so weights[2] belongs to C whatever is
  // active or hidden.
  auto g = Graph("ABCD");
  g->activate(active);
  g->disable(hidden);
  for (int i = 0; i < 4; i++) {
    static_cast<Fl_Slider*>(g->child(i))->value(weights[i]);
  }
  return g;
}

// The characters of the bars for which pred holds, in bar order.
template <typename Pred>
std::string Bars(const Bargraph& g, Pred pred) {
  // Works from the children and not from the letters passed in, so a repeated character appears
  // once for each of its bars.
  std::string s;
  for (int i = 0; i < g.children(); i++) {
    if (pred(g.child(i))) s += g.child(i)->label()[0];
  }
  return s;
}

// Reads each bar's own flag, so a bar that is active but hidden is listed too.
std::string Active(const Bargraph& g) {
  return Bars(g, [](const Fl_Widget* b) { return b->active() != 0; });
}

std::string Shown(const Bargraph& g) {
  return Bars(g, [](const Fl_Widget* b) { return b->visible() != 0; });
}

// Uses EXPECT because gtest's ASSERT macros can only be used in functions that return void.
Fl_Slider* Bar(Bargraph& g, int c) {
  Fl_Slider* b = g.find(c);
  EXPECT_NE(b, nullptr) << "no bar for '" << static_cast<char>(c) << "'";
  return b;
}

// FLTK handlers read the pointer position from Fl's event state and not from arguments, so it is
// set here before the event is passed straight to the graph.
int Release(Bargraph& g, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  return g.handle(FL_RELEASE);
}

TEST(BargraphTest, ConstructionBuildsOneInactiveFullBarPerLetter) {
  // Built before the graph: while the graph is the open group, a new slider would be added to it
  // and spoil the count of children.
  Fl_Slider plain(0, 0, 0, 0);
  auto g = std::make_unique<Bargraph>(10, 20, 300, 100, "AB7");
  EXPECT_EQ(Fl_Group::current(), g.get()) << "the graph must stay open for its creator";
  g->end();

  EXPECT_EQ(g->miss_rate, 0.0);
  EXPECT_EQ(g->label(), nullptr);
  // Stops the test on a wrong count, since the loop below indexes the children without checking.
  ASSERT_EQ(g->children(), 3);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const Fl_Slider* b = static_cast<Fl_Slider*>(g->child(i));
    // Each label takes two bytes in the buffer, the character and its terminator: for "AB7" the 7
    // is at offset 4 and its terminator at 5.
    EXPECT_EQ(b->label(), g->labels() + 2 * i)
        << "labels must point into the graph's buffer, not be copies";
    EXPECT_EQ(g->labels()[2 * i], "AB7"[i]);
    EXPECT_EQ(g->labels()[2 * i + 1], '\0');
    EXPECT_EQ(b->type(), FL_VERT_FILL_SLIDER);
    // With the minimum above the maximum, FLTK fills the slider from the bottom, so weight 1.0 is
    // a full bar and 0.0 an empty one.
    EXPECT_EQ(b->minimum(), 1.0);
    EXPECT_EQ(b->maximum(), 0.0);
    EXPECT_EQ(b->value(), 1.0);
    EXPECT_EQ(b->align(), FL_ALIGN_BOTTOM);
    EXPECT_FALSE(b->active());
    EXPECT_TRUE(b->visible());
    EXPECT_FALSE(b->visible_focus()) << "a bar must never take the focus";
    EXPECT_EQ(b->labelfont(), plain.labelfont()) << "font left at default";
    EXPECT_EQ(b->selection_color(), plain.selection_color());
    EXPECT_EQ(b->callback(), plain.callback()) << "no callback of our own";
  }
}

// 36 bars take slots of 17 pixels, 15 for the bar and 2 for the gap. The first starts at 15 and
// the last at 15 + 35 * 17 = 610, which leaves 15 pixels free on either side. Vertically the bars
// start 15 below the graph's top, 25 + 15 = 40, and are 150 high, which leaves the rows 190 to 209
// for the labels.
TEST(BargraphTest, StartupLayout) {
  auto g = StartupGraph();
  ASSERT_EQ(Shown(*g).size(), 36u);
  const Fl_Widget* first = g->child(0);
  EXPECT_EQ(first->x(), 15);
  EXPECT_EQ(first->w(), 15);
  const Fl_Widget* last = Bar(*g, 'E');
  EXPECT_EQ(last->x(), 610);
  EXPECT_EQ(last->x() + last->w() - 1, 624);
  for (int i = 0; i < g->children(); i++) {
    const Fl_Widget* b = g->child(i);
    if (!b->visible()) continue;
    SCOPED_TRACE(b->label());
    EXPECT_EQ(b->y(), 40);
    EXPECT_EQ(b->y() + b->h() - 1, 189) << "bars must end above the strip";
  }
}

// A slot is a bar plus its gap, and first_offset is counted from the graph's own left edge, so the
// cases with x 100 and 37 must give the same offsets as those at 0. Hiding the symbols with gap 0
// gives 640 / 36 = 17 pixels a slot; the row is 612 wide and the 28 left over put the first bar at
// 14.
TEST(BargraphTest, TesselateCentresShownBarsFromTheLeftEdge) {
  struct Case {
    const char* hidden;
    int x;
    int gap;
    int slot;
    int first_offset;
  };
  const Case cases[] = {
      {"", 0, 0, 16, 0},        {kSymbols, 0, 0, 17, 14},
      {kDigits, 0, 0, 21, 5},   {"0123456789./=?", 0, 0, 24, 8},
      {kSymbols, 0, 2, 17, 15}, {kSymbols, 100, 2, 17, 15},
      {kDigits, 37, 0, 21, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("hidden \"") + c.hidden + "\" x " + std::to_string(c.x) + " gap " +
                 std::to_string(c.gap));
    auto g = Graph(kLetters, c.x);
    g->disable(c.hidden);
    g->tesselate(c.gap);
    EXPECT_EQ(g->gap, c.gap);
    int left = c.x + c.first_offset;
    for (int i = 0; i < g->children(); i++) {
      const Fl_Widget* b = g->child(i);
      if (!b->visible()) continue;
      SCOPED_TRACE(b->label());
      EXPECT_EQ(b->x(), left);
      EXPECT_EQ(b->w(), c.slot - c.gap);
      left += c.slot;
    }
    const int left_margin = c.first_offset;
    // After the loop left is one whole slot past the last bar, so the row really ends a gap
    // earlier. At x 100 with gap 2, left is 115 + 612 = 727, the row ends at 725 and the right
    // margin is 740 - 725 = 15.
    const int right_margin = c.x + g->w() - (left - c.gap);
    // An odd number of spare pixels cannot be split evenly, hence the tolerance of one.
    EXPECT_LE(std::abs(left_margin - right_margin), 1)
        << "row not centred: margins " << left_margin << " and " << right_margin;
  }
}

TEST(BargraphTest, TesselateLeavesHiddenBarsWhereTheyWere) {
  auto g = Graph(kLetters);
  // Four different values that no layout would produce, so that any move or swap of them shows.
  g->find('0')->resize(1, 2, 3, 4);
  g->disable(kDigits);
  g->tesselate(0);
  const Fl_Widget* zero = g->find('0');
  EXPECT_EQ(zero->x(), 1);
  EXPECT_EQ(zero->y(), 2);
  EXPECT_EQ(zero->w(), 3);
  EXPECT_EQ(zero->h(), 4);
}

// With no bar shown there is no count to divide the width by. The gap must still be stored,
// because a later resize lays out with it.
TEST(BargraphTest, TesselateWithoutShownBarsOrChildrenIsHarmless) {
  auto empty = Graph("");
  empty->tesselate(3);
  EXPECT_EQ(empty->gap, 3);

  auto g = Graph("AB");
  g->child(0)->resize(5, 6, 7, 8);
  g->disable("AB");
  g->tesselate(1);
  EXPECT_EQ(g->gap, 1);
  EXPECT_EQ(g->child(0)->x(), 5);
  EXPECT_EQ(g->child(0)->w(), 7);
}

TEST(BargraphTest, ResizeLaysOutAgainWithTheKeptGap) {
  auto g = StartupGraph();
  g->resize(0, 25, 1280, 185);
  // 36 bars in 1280 pixels: slot 35, centred with (2 + 1280 - 1260) / 2.
  EXPECT_EQ(g->child(0)->x(), 11);
  EXPECT_EQ(g->child(0)->w(), 33);
  EXPECT_EQ(g->child(0)->h(), 150);

  g->tesselate(0);
  // The new gap of 0 must replace the 2 from start-up: slots are 17 wide again, and the row starts
  // at (640 - 612) / 2 = 14. The height follows the graph's, less 35 pixels for the top margin and
  // the strip: 300 - 35 = 265.
  g->resize(0, 25, 640, 300);
  EXPECT_EQ(g->gap, 0);
  EXPECT_EQ(g->child(0)->x(), 14);
  EXPECT_EQ(g->child(0)->w(), 17);
  EXPECT_EQ(g->child(0)->h(), 265);
}

// In the start-up graph Q, 7, Z, G, 0 cover x 15, 32, 49, 66, 83, each 15
// wide, and the label strip starts at y 190.
TEST(BargraphTest, ReleaseInTheStripTogglesTheBarAbove) {
  struct Case {
    const char* what;
    int x;
    int y;
    bool toggles;
  };
  const Case cases[] = {
      {"top row of the strip", 83, 190, true},
      {"bottom row of the strip", 83, 209, true},
      {"one row above the strip", 83, 189, false},
      {"last pixel of the bar", 97, 200, true},
      {"just past the bar's right edge", 98, 200, false},
      {"left margin", 5, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = StartupGraph();
    Fl_Slider* zero = g->find('0');
    // Differs from the initial 1.0, so a click that reset the weight would be noticed.
    zero->value(0.6);
    Release(*g, c.x, c.y);
    EXPECT_EQ(Active(*g), c.toggles ? "Q7ZG0" : "Q7ZG");
    EXPECT_EQ(zero->value(), 0.6) << "a click must not touch the weight";
  }
}

TEST(BargraphTest, ToggledBarsChangeTheirLook) {
  auto g = StartupGraph();
  Fl_Slider* zero = g->find('0');
  Release(*g, 90, 200);
  EXPECT_TRUE(zero->active());
  EXPECT_EQ(zero->labelfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(zero->selection_color(), FL_BLUE);
  // Q, 7, Z and G are still active here, so switching 0 off does not trigger the rescue of the
  // first bar.
  Release(*g, 90, 200);
  EXPECT_FALSE(zero->active());
  EXPECT_EQ(zero->labelfont(), FL_HELVETICA);
  EXPECT_EQ(zero->selection_color(), FL_BACKGROUND_COLOR);
}

// The rescue looks at the state after the click, whether or not a bar was hit. At x 50 the click
// switches Z off, nothing is left and Q comes on; at x 20 it switches Q off and the rescue puts it
// straight back; x 31 lies in the gap between Q and 7, so nothing toggles but Q still comes on.
TEST(BargraphTest, ClickingTheLastActiveBarActivatesTheFirst) {
  struct Case {
    const char* what;
    const char* switched_off;
    int x;
    const char* want_active;
  };
  const Case cases[] = {
      {"last active bar is Z", "Q7G", 50, "Q"},
      {"last active bar is the first", "7ZG", 20, "Q"},
      {"release on a gap, nothing active", "Q7ZG", 31, "Q"},
      {"release on a margin, bars active", "", 3, "Q7ZG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = StartupGraph();
    g->deactivate(c.switched_off);
    Release(*g, c.x, 200);
    EXPECT_EQ(Active(*g), c.want_active);
    EXPECT_EQ(g->find('Q')->labelfont(), FL_HELVETICA_BOLD);
  }
}

TEST(BargraphTest, RescueActivatesTheFirstBarEvenWhenHidden) {
  auto g = Graph("ABC");
  // Puts A at the left edge first. Hidden bars keep their old place, so A later lies underneath B
  // at x 0, and the click there must go to the shown bar.
  g->tesselate(0);
  g->disable("A");
  g->tesselate(0);
  g->activate("A");
  Release(*g, 0, 200);  // B covers x 0 to 319 once A is hidden.
  EXPECT_EQ(Active(*g), "AB") << "B is toggled, A stays as it was";
  Release(*g, 0, 200);
  EXPECT_EQ(Active(*g), "A") << "A is hidden, so B was the last shown one";
  g->deactivate("A");
  // A position left of every bar toggles nothing, so only the rescue can have activated A.
  g->click_letter(-50);
  EXPECT_EQ(Active(*g), "A");
}

TEST(BargraphTest, ClickOnGraphWithoutBarsDoesNothing) {
  auto g = Graph("");
  g->click_letter(10);
  EXPECT_EQ(Release(*g, 10, 200), 0);
  EXPECT_EQ(g->damage(), 0) << "a click that toggles no bar must not ask for a redraw";
}

TEST(BargraphTest, HandleReturnsWhatTheGroupReturns) {
  struct Case {
    const char* what;
    int event;
    int x;
    int y;
  };
  const Case cases[] = {
      {"release in the strip", FL_RELEASE, 20, 200},
      {"release on an active bar", FL_RELEASE, 20, 100},
      {"release on an inactive bar", FL_RELEASE, 90, 100},
      {"release above the bars", FL_RELEASE, 20, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ours = StartupGraph();
    // The base class's answer comes from a second graph because handling the event can change the
    // first: the release at 20, 200 toggles Q. The qualified call below bypasses Bargraph's own
    // handler.
    auto twin = StartupGraph();
    Fl::e_x = c.x;
    Fl::e_y = c.y;
    EXPECT_EQ(ours->handle(c.event), twin->Fl_Group::handle(c.event));
  }
}

TEST(BargraphTest, EnableAndDisableChangeOnlyTheShownFlag) {
  auto g = StartupGraph();
  g->activate("5");
  g->find('5')->value(0.25);
  g->disable(kDigits);
  g->tesselate(0);
  EXPECT_EQ(Shown(*g), "QZGOJPWLRAMBXDYCKNFUVHSITE");
  // 7 and 5 stay active while hidden, so they return in the same state once their digits are
  // enabled.
  EXPECT_EQ(Active(*g), "Q7ZG5");
  EXPECT_EQ(g->find('5')->value(), 0.25);
  EXPECT_EQ(g->child(0)->x(), 8) << "26 bars edge to edge";
  EXPECT_EQ(g->child(0)->w(), 24);

  g->enable(kDigits);
  g->enable(kSymbols);
  EXPECT_EQ(Shown(*g), kLetters);
  EXPECT_EQ(Active(*g), "Q7ZG5");
}

TEST(BargraphTest, CharactersWithoutABarChangeNothing) {
  auto g = StartupGraph();
  // The lower-case letters all have an upper-case bar whose state would visibly change if case
  // were ignored: A would come on, Q go off and Z disappear.
  g->activate("#a");
  g->deactivate("#q");
  g->enable("#");
  g->disable("#z");
  EXPECT_EQ(Active(*g), "Q7ZG");
  EXPECT_EQ(Shown(*g).size(), 36u);
  EXPECT_EQ(g->find('#'), nullptr);
  EXPECT_EQ(g->find('q'), nullptr) << "lookup is by the exact character";
  EXPECT_EQ(g->find('Q'), g->child(0));
}

// With A at both ends, activate stops at the first match, while apply calls the given member
// function on every bar whose character is in the string. C has no bar here and is passed over.
TEST(BargraphTest, ActivateTakesTheFirstBarOfEachCharacterApplyTakesAll) {
  auto g = Graph("ABA");
  g->activate("A");
  EXPECT_EQ(Active(*g), "A");
  g->apply(&Fl_Slider::activate, "A");
  EXPECT_EQ(Active(*g), "AA");
  g->apply(&Fl_Slider::clear_visible, "AC");
  EXPECT_EQ(Shown(*g), "B");
  EXPECT_TRUE(g->active()) << "the group's own flag is never touched";
}

// Four bars A B C D; each case says which are active, which hidden, their
// weights and what rand() returns.
TEST(BargraphTest, SelectPicksByWeightAmongShownActiveBars) {
  // Each eligible bar, shown and active, owns a stretch of the summed weights, and rand() picks a
  // point in it. With A and B at 0.5, 1 << 30 is half of the range and lands on 0.5, where B
  // begins; one less still belongs to A. A bar of weight 0 owns no stretch, so it is chosen only
  // when no weight is left to decide: then the last eligible bar is the answer. With no eligible
  // bar at all it is the first bar.
  struct Case {
    const char* what;
    const char* active;
    const char* hidden;
    double weights[4];
    int rand;
    int want;
  };
  const Case cases[] = {
      {"rand 0 takes the first", "ABCD", "", {0.5, 0.5, 0.5, 0.5}, 0, 'A'},
      {"rand 0 passes weight 0", "ABCD", "", {0.0, 0.2, 0.5, 0.5}, 0, 'B'},
      {"near the top takes the last weighted", "ABCD", "", {1, 1, 1, 0}, kRandMax, 'C'},
      {"r on a boundary belongs to the next", "AB", "", {0.5, 0.5, 1, 1}, 1 << 30, 'B'},
      {"r just below a boundary", "AB", "", {0.5, 0.5, 1, 1}, (1 << 30) - 1, 'A'},
      {"single eligible bar of weight 0", "C", "", {1, 1, 0, 1}, 0, 'C'},
      {"single eligible bar, rand high", "C", "", {1, 1, 0, 1}, kRandMax, 'C'},
      {"all weights 0 give the last", "ABC", "", {0, 0, 0, 0}, 0, 'C'},
      {"hidden and inactive skipped", "ACD", "A", {1, 1, 1, 1}, 0, 'C'},
      {"hidden last bar skipped", "ABCD", "D", {1, 1, 1, 1}, kRandMax, 'C'},
      {"nothing active gives the first bar", "", "", {1, 1, 1, 1}, 0, 'A'},
      {"every active bar hidden", "BC", "BC", {1, 1, 1, 1}, kRandMax, 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = FourBars(c.active, c.hidden, c.weights);
    rand_result = c.rand;
    EXPECT_EQ(g->select(), c.want);
  }
}

TEST(BargraphTest, SelectOnAGraphWithoutBarsStillNamesACharacter) {
  auto g = Graph("");
  rand_result = 0;
  EXPECT_EQ(g->select(), 'E') << "0 would make the keyer dit for ever";
}

// The miss rate is a running average: each answer keeps 7/8 of the old rate, and a miss adds 1/8.
// Three misses from 0 give 0.125, then 0.109375 + 0.125 = 0.234375, then 0.330078125; the hit only
// scales that by 7/8.
TEST(BargraphTest, MissRateFollowsTheAnswers) {
  struct Case {
    const char* what;
    std::vector<bool> answers;
    std::vector<double> miss_rates;
  };
  const Case cases[] = {
      {"three misses, then a hit",
       {false, false, false, true},
       {0.125, 0.234375, 0.330078125, 0.288818359375}},
      {"one miss, then hits", {false, true, true}, {0.125, 0.109375, 0.095703125}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = Graph("AB");
    for (std::size_t i = 0; i < c.answers.size(); i++) {
      SCOPED_TRACE("answer " + std::to_string(i + 1));
      g->grade('A', c.answers[i]);
      EXPECT_DOUBLE_EQ(g->miss_rate, c.miss_rates[i]);
    }
    EXPECT_EQ(g->find('B')->value(), 1.0) << "only A's bar may change";
  }
}

// A hit multiplies the weight by 0.875, or by 0.875 squared = 0.765625 while the miss rate is low.
// Getting to 0.4 or less takes 7 hits the slow way, since 0.875 to the 6th is still 0.449 and to
// the 7th 0.393, and 4 the fast way, which ends at 0.344.
TEST(BargraphTest, HitsFoldInOnceOrTwiceDependingOnMissRate) {
  struct Case {
    const char* what;
    double miss_rate;
    int hits_to_master;
    double factor;
  };
  const Case cases[] = {
      {"miss rate stays at 0.1 or above", 1.0, 7, 0.875},
      {"miss rate below 0.1", 0.0, 4, 0.765625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = Graph("A");
    g->miss_rate = c.miss_rate;
    Fl_Slider* a = g->find('A');
    int hits = 0;
    // The limit on hits ends the loop if the weight never falls.
    while (a->value() > 0.4 && hits < 100) {
      g->grade('A', true);
      hits++;
      EXPECT_DOUBLE_EQ(a->value(), std::pow(c.factor, hits));
    }
    EXPECT_EQ(hits, c.hits_to_master);
  }
}

TEST(BargraphTest, AHitFoldsInTwiceOnlyWhileMissRateIsBelowATenth) {
  // 0.875 * (0.1 / 0.875) is exactly 0.1 in double arithmetic.
  const double lands_on_tenth = 0.1 / 0.875;
  // The miss rate is updated before it is compared. The starting value 0.1 / 0.875 is about 0.114,
  // above the limit, yet the next double below it already earns the double step, because the rate
  // after the hit is what counts. Landing exactly on 0.1 does not.
  struct Case {
    const char* what;
    double miss_rate;
    double weight;
  };
  const Case cases[] = {
      {"miss rate stays well above", 1.0, 0.875},
      {"miss rate lands exactly on 0.1", lands_on_tenth, 0.875},
      {"miss rate lands just below 0.1", std::nextafter(lands_on_tenth, 0.0), 0.765625},
      {"miss rate 0", 0.0, 0.765625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = Graph("A");
    g->miss_rate = c.miss_rate;
    g->grade('A', true);
    EXPECT_EQ(g->find('A')->value(), c.weight);
  }
}

TEST(BargraphTest, GradeUpdatesHiddenAndInactiveBarsToo) {
  auto g = Graph("AB");
  g->disable("B");
  g->find('B')->value(0.5);
  g->grade('B', false);
  EXPECT_DOUBLE_EQ(g->find('B')->value(), 0.5625);
  EXPECT_DOUBLE_EQ(g->miss_rate, 0.125);
  // Without this the rate after the hit would be 0.125 * 0.875 = 0.109, not below 0.1, and the
  // weight would be folded only once.
  g->miss_rate = 0.0;
  g->grade('B', true);
  EXPECT_DOUBLE_EQ(g->find('B')->value(), 0.5625 * 0.765625);
}

TEST(BargraphTest, GradeOfACharacterWithoutABarChangesOnlyMissRate) {
  auto g = Graph("AB");
  g->find('A')->value(0.5);
  g->grade('#', false);
  EXPECT_DOUBLE_EQ(g->miss_rate, 0.125);
  // The hit is needed as well as the miss: a miss leaves a weight of 1.0 at 1.0, so only a hit
  // could reveal that B had been graded by mistake.
  g->grade('#', true);
  EXPECT_DOUBLE_EQ(g->miss_rate, 0.109375);
  EXPECT_EQ(g->find('A')->value(), 0.5);
  EXPECT_EQ(g->find('B')->value(), 1.0);
}

TEST(BargraphTest, AMissOnAMasteredCharacterBlocksGraduation) {
  auto g = Graph("AB");
  g->activate("A");
  // The weight after four fast hits, about 0.344 and so mastered. The miss raises it to 0.344 *
  // 0.875 + 0.125 = 0.426, above the 0.4 limit, while the miss rate of 0.125 is well under 0.3, so
  // the weight alone holds graduation back.
  g->find('A')->value(std::pow(0.765625, 4));
  g->miss_rate = 0.0;
  g->grade('A', false);
  EXPECT_NEAR(g->find('A')->value(), 0.4257, 1e-4);
  g->graduate();
  EXPECT_EQ(Active(*g), "A");
}

// Four bars A B C D with the given state; graduate is called once.
TEST(BargraphTest, GraduateIntroducesTheNextShownCharacterWhenReady) {
  // The smallest doubles above the limits. Together with the case that uses exactly 0.3 and 0.4
  // they show that both limits still let the next character in.
  const double above_03 = std::nextafter(0.3, 1.0);
  const double above_04 = std::nextafter(0.4, 1.0);
  // Only shown bars count, both as obstacles and as candidates. With B active but hidden, its
  // weight of 1 is ignored and C comes in; with A the only active bar and hidden, nothing can
  // block and B comes in. Even when B's weight is already 0, one call does not go on to C.
  struct Case {
    const char* what;
    double miss_rate;
    const char* active;
    const char* hidden;
    double weights[4];
    const char* want_active;
  };
  const Case cases[] = {
      {"miss rate exactly 0.3 goes on", 0.3, "A", "", {0.4, 1, 1, 1}, "AB"},
      {"miss rate above 0.3 waits", above_03, "A", "", {0, 1, 1, 1}, "A"},
      {"an active weight above 0.4 waits", 0, "AB", "", {0, above_04, 1, 1}, "AB"},
      {"one character per call", 0, "A", "", {0, 0, 0, 0}, "AB"},
      {"hidden active bar never blocks", 0, "AB", "B", {0, 1, 1, 1}, "ABC"},
      {"hidden inactive bar is passed over", 0, "A", "B", {0, 1, 1, 1}, "AC"},
      {"no shown active bar", 0, "A", "A", {1, 1, 1, 1}, "AB"},
      {"nothing left to introduce", 0, "ABC", "D", {0, 0, 0, 0}, "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = FourBars(c.active, c.hidden, c.weights);
    g->miss_rate = c.miss_rate;
    g->graduate();
    EXPECT_EQ(Active(*g), c.want_active);
    const Fl_Slider* b = g->find('B');
    if (b->active()) {
      EXPECT_EQ(b->labelfont(), FL_HELVETICA_BOLD);
      EXPECT_EQ(b->value(), c.weights[1]) << "introduced with its own weight";
    }
  }
}

// The hits go round the four characters in turn. After 12 hits each weight is 0.449, still too
// high, and the fourth round brings them down to 0.344 one by one; G is the last, at hit 16.
TEST(BargraphTest, FifthCharacterComesAfterSixteenHitsAtTheEarliest) {
  auto g = StartupGraph();
  int hits = 0;
  while (Active(*g) == "Q7ZG" && hits < 100) {
    g->grade("Q7ZG"[hits % 4], true);
    hits++;
    g->graduate();
  }
  EXPECT_EQ(hits, 16);
  EXPECT_EQ(Active(*g), "Q7ZG0");
}

TEST(BargraphTest, PerfectLearnerMeetsEveryShownCharacterInOrder) {
  auto g = StartupGraph();
  std::string introduced;
  unsigned state = 1;
  // 32 is the number of shown characters beyond the first four. The limit on passes ends the test
  // if graduation gets stuck.
  for (int pass = 0; pass < 10000 && introduced.size() < 32; pass++) {
    state = state * 1103515245u + 12345u;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence on
    // every run. The mask keeps the result non-negative, as rand() must be.
    rand_result = static_cast<int>(state & 0x7fffffff);
    const int c = g->select();
    ASSERT_NE(g->find(c), nullptr) << "select returned " << c;
    g->grade(c, true);
    // Taken after grading and before graduate, so the difference is exactly what this call
    // introduced.
    const std::string before = Active(*g);
    g->graduate();
    for (char ch : Active(*g)) {
      if (before.find(ch) == std::string::npos) introduced += ch;
    }
  }
  EXPECT_EQ(introduced, "098O1JPWLRAM6BXDYCKN23FU45VHSITE");
  EXPECT_EQ(g->miss_rate, 0.0);
}

}  // namespace
