#include "trainer/codebox.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/trainer/fake_keyer.h"
#include "tests/trainer/x_input.h"

namespace {

// While clock_fixed is set, time() reports fixed_now instead of the clock.
bool clock_fixed = false;
std::time_t fixed_now = 0;
// Every seed handed to srand, in order; the tests clear it.
std::vector<unsigned> seeds;

}  // namespace

// Link-time hooks (the test links with -Wl,--wrap=time,--wrap=srand): every
// call of time and srand in the test program, the trainer's own included,
// arrives here, so a test can set the clock and see the seed. Both still do
// what the C library does.
extern "C" {

std::time_t __real_time(std::time_t* t);
void __real_srand(unsigned seed);

std::time_t __wrap_time(std::time_t* t) {
  if (!clock_fixed) return __real_time(t);
  if (t != nullptr) *t = fixed_now;
  return fixed_now;
}

void __wrap_srand(unsigned seed) {
  seeds.push_back(seed);
  __real_srand(seed);
}

}  // extern "C"

namespace {

using fake_keyer::line;

std::string sent_text() { return std::string(line().sent.begin(), line().sent.end()); }

// Types a key on the virtual keyboard; the toolkit handles it later.
void type(unsigned long keysym) {
  ASSERT_TRUE(x_input::type(keysym))
      << "no key on the virtual keyboard gives key symbol 0x" << std::hex << keysym;
}

using x_input::click;

void restore_signals() {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) std::signal(sig, SIG_DFL);
}

// A shown window holding the code box and, after it, a second field that
// can take the focus away from it.
class CodeboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_keyer::reset();
    window_ = new Fl_Window(0, 0, 320, 90);
    box_ = new Codebox(10, 10, 300, 30);
    other_ = new Fl_Input(10, 50, 300, 30);
    window_->end();
    window_->callback(closed, this);
    window_->show();
    window_->wait_for_expose();
    x_input::focus(window_);
    Fl::check();
    other_->take_focus();  // the code box starts paused, as at start-up
    later(10.0, [this] {
      ADD_FAILURE() << "the exchange was still going after 10 s; ended it";
      box_->expected = 0;
      box_->take_focus();
    });
  }

  void TearDown() override {
    Fl::remove_timeout(run_later);
    line().on_read = nullptr;
    delete window_;
    Fl::check();
    restore_signals();
  }

  // Runs `step(sending, read)` inside every idle_cw call, where sending
  // counts the sendings so far and read counts the readings since the last
  // one, from 1. Readings inside the code box's key handling count too.
  void script(std::function<void(int sending, int read)> step) {
    line().on_read = [this, step, sending = 0, read = 0]() mutable {
      if (line().reads > 100000) {
        if (line().reads == 100001)
          ADD_FAILURE() << "the exchange read the silence 100000 times; ended it";
        box_->expected = 0;
        return;
      }
      const int now = static_cast<int>(line().sent.size());
      if (now != sending) {
        sending = now;
        read = 0;
      }
      step(sending, ++read);
    };
  }

  // Runs `f` from the toolkit's event processing after `seconds`.
  void later(double seconds, std::function<void()> f) {
    pending_.push_back(std::make_unique<std::function<void()>>(std::move(f)));
    Fl::add_timeout(seconds, run_later, pending_.back().get());
  }

  void focus_box() {
    box_->take_focus();
    ASSERT_FALSE(box_->paused) << "the code box did not take the focus";
  }

  Fl_Window* window_ = nullptr;
  Codebox* box_ = nullptr;
  Fl_Input* other_ = nullptr;
  int closings_ = 0;

 private:
  static void run_later(void* f) { (*static_cast<std::function<void()>*>(f))(); }
  static void closed(Fl_Widget*, void* test) { ++static_cast<CodeboxTest*>(test)->closings_; }

  std::vector<std::unique_ptr<std::function<void()>>> pending_;
};

TEST_F(CodeboxTest, StartsPausedWithNothingToTeachAndOpensTheSound) {
  Codebox fresh(0, 0, 100, 30);
  EXPECT_TRUE(fresh.paused);
  EXPECT_EQ(fresh.expected, 0);
  EXPECT_DOUBLE_EQ(fresh.patience, 3.5);
  EXPECT_EQ(fresh.maximum_size(), 200);
  EXPECT_EQ(fresh.label(), nullptr);
  EXPECT_EQ(line().wpm, 20.0);
  EXPECT_EQ(line().tone, 1000.0);
  EXPECT_EQ(line().volume, 1.0);
}

// Two runs started in different seconds must not teach the same characters.
TEST_F(CodeboxTest, SeedsRandOnceWithTheCurrentSecond) {
  for (std::time_t now : {std::time_t{1700000000}, std::time_t{1700000001}}) {
    SCOPED_TRACE(testing::Message() << "clock at " << now << " s");
    seeds.clear();
    clock_fixed = true;
    fixed_now = now;
    { Codebox fresh(0, 0, 100, 30); }
    clock_fixed = false;
    EXPECT_EQ(seeds, std::vector<unsigned>{static_cast<unsigned>(now)})
        << "building the code box must call srand once, with time(nullptr)";
  }
}

TEST_F(CodeboxTest, KeysAnswerOnlyWhileTheLineIsSilentAndNeverEditTheText) {
  struct Case {
    const char* name;
    int key;
    const char* text;
    double silence;
    int expected;        // awaited before the key
    int down, up;        // what handle returns for the key down and up
    int expected_after;  // awaited after the key down
  } cases[] = {
      {"Tab", FL_Tab, "\t", 1.0, 'Q', 0, 0, 'Q'},
      {"Return", FL_Enter, "\r", 1.0, 'Q', 0, 0, 'Q'},
      {"Escape", FL_Escape, "\x1b", 1.0, 'Q', 0, 0, 'Q'},
      {"Escape while sounding", FL_Escape, "\x1b", 0.0, 'Q', 0, 0, 'Q'},
      {"q answers Q", 'q', "q", 1.0, 'Q', 1, 1, 0},
      {"Q answers Q", 'q', "Q", 1.0, 'Q', 1, 1, 0},
      {"right key while sounding", 'q', "q", 0.0, 'Q', 1, 1, 'Q'},
      {"wrong key", 'w', "w", 1.0, 'Q', 1, 1, 'Q'},
      {"digit", '7', "7", 1.0, '7', 1, 1, 0},
      {"period", '.', ".", 1.0, '.', 1, 1, 0},
      {"slash", '/', "/", 1.0, '/', 1, 1, 0},
      {"equals", '=', "=", 1.0, '=', 1, 1, 0},
      {"question mark", '?', "?", 1.0, '?', 1, 1, 0},
      {"keypad Enter", FL_KP_Enter, "\r", 1.0, 'Q', 1, 1, 'Q'},
      {"key without text", FL_Shift_L, "", 1.0, 'Q', 1, 1, 'Q'},
  };
  box_->append('A');
  box_->append('B');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    Fl::e_keysym = c.key;
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    box_->insert_position(1);
    line().silence = c.silence;
    box_->expected = c.expected;
    EXPECT_EQ(box_->handle(FL_KEYDOWN), c.down) << "key down";
    EXPECT_EQ(box_->expected, c.expected_after) << "awaited character after the key down";
    box_->expected = c.expected;
    EXPECT_EQ(box_->handle(FL_KEYUP), c.up) << "key up";
    EXPECT_EQ(box_->expected, c.expected) << "a key up changed the awaited character";
    EXPECT_STREQ(box_->value(), "AB") << "the key edited the text";
    EXPECT_EQ(box_->insert_position(), 1) << "the key moved the insertion point";
  }
}

TEST_F(CodeboxTest, DeclinedKeysReachTheToolkit) {
  focus_box();
  box_->append('A');
  type(XK_Escape);
  Fl::check();
  EXPECT_EQ(closings_, 1) << "Escape did not reach the window";

  type(XK_Tab);
  Fl::check();
  EXPECT_EQ(Fl::focus(), other_) << "Tab did not move the focus on";
  EXPECT_TRUE(box_->paused);
  EXPECT_EQ(box_->size(), 0) << "losing the focus left the text: " << box_->value();

  click(box_);
  Fl::check();
  EXPECT_EQ(Fl::focus(), box_) << "a click did not give the code box the focus";
  EXPECT_FALSE(box_->paused);
}

// Darkest grey level in a row or rectangle of the code box as drawn on
// the screen, 0 black to 255 white.
int darkest(const Fl_Widget* w, int x, int y, int width, int height) {
  w->window()->make_current();
  std::unique_ptr<uchar[]> rgb(fl_read_image(nullptr, w->x() + x, w->y() + y, width, height));
  int least = 255;
  for (int i = 0; i < width * height * 3; i += 3)
    least = std::min(least, (rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3);
  return least;
}

TEST_F(CodeboxTest, DrawsItsBoxAndItsTextInsideTheBorder) {
  const int bx = Fl::box_dx(box_->box()), by = Fl::box_dy(box_->box());
  const int inner_w = box_->w() - Fl::box_dw(box_->box());
  const int inner_h = box_->h() - Fl::box_dh(box_->box());
  box_->redraw();
  Fl::flush();
  EXPECT_LT(darkest(box_, 0, box_->h() / 2, 1, 1), darkest(box_, -2, box_->h() / 2, 1, 1))
      << "no border drawn: the edge is as light as the window around it";
  EXPECT_GT(darkest(box_, bx, by, inner_w, inner_h), 200) << "something drawn in an empty field";
  for (const char c : std::string("MMMM")) box_->append(c);
  Fl::flush();
  EXPECT_LT(darkest(box_, bx, by, inner_w, inner_h), 100) << "the text was not drawn";
}

TEST_F(CodeboxTest, AppendKeepsTheLatest200CharactersAtTheEnd) {
  std::string want;
  for (int i = 0; i < 200; ++i) {
    const char c = static_cast<char>('A' + i % 26);
    box_->append(c);
    want += c;
  }
  ASSERT_EQ(std::string(box_->value()), want);
  box_->insert_position(0, 5);  // a selection must not be replaced
  box_->append('?');
  want = want.substr(1) + '?';
  EXPECT_EQ(std::string(box_->value()), want);
  EXPECT_EQ(box_->size(), 200);
  EXPECT_EQ(box_->insert_position(), 200);
  EXPECT_EQ(box_->mark(), 200);
}

// A lesson appends to a full box for as long as it runs, so once the text
// is full an append must hold no more memory; the toolkit keeps an undo
// record of every edit made with replace(), some 250 bytes each.
TEST_F(CodeboxTest, AppendingToAFullBoxHoldsNoMoreMemory) {
  for (int i = 0; i < 400; ++i) box_->append('A' + i % 26);
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 5000; ++i) box_->append('A' + i % 26);
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 16 * 1024)
      << "5000 characters appended to a full box kept " << (after - before) << " bytes in use";
  EXPECT_EQ(box_->size(), 200);
}

// Each case of a table is named by its name field, in the test's name and
// in messages.
template <typename Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

struct Reveals {
  const char* name;
  int reveals;
  int c;
  unsigned long key;
};

void PrintTo(const Reveals& c, std::ostream* out) { *out << c.name; }

class CodeboxRevealTest : public CodeboxTest, public ::testing::WithParamInterface<Reveals> {};

// After every sending the line sounds for one reading, then is silent; each
// of the first `reveals` silences outlasts patience.
TEST_P(CodeboxRevealTest, EachRevealAddsTheCharacterAndSendsItAgain) {
  const Reveals& c = GetParam();
  focus_box();
  box_->append('X');
  script([&](int sending, int read) {
    if (read != 2) return;
    if (sending <= c.reveals) {
      line().silence = 3.6;
    } else {
      line().silence = 1.0;
      type(c.key);
    }
  });
  const bool first_try = box_->teach(c.c);
  EXPECT_EQ(first_try, c.reveals == 0);
  EXPECT_EQ(std::string(box_->value()), "X" + std::string(c.reveals + 1, static_cast<char>(c.c)));
  EXPECT_EQ(sent_text(), std::string(c.reveals + 1, static_cast<char>(c.c)));
  EXPECT_DOUBLE_EQ(box_->patience, c.reveals == 0 ? 3.5 * 0.875 + 0.25 : 3.5);
  EXPECT_EQ(box_->expected, 0);
}

const Reveals kReveals[] = {
    {"NoRevealOfQ", 0, 'Q', XK_q},
    {"OneRevealOfAQuestionMark", 1, '?', XK_question},
    {"ThreeRevealsOf7", 3, '7', XK_7},
};

INSTANTIATE_TEST_SUITE_P(Reveals, CodeboxRevealTest, ::testing::ValuesIn(kReveals),
                         name_of<Reveals>);

TEST_F(CodeboxTest, AFirstTryAnswerAdaptsPatienceToTheSilence) {
  struct Case {
    double patience, silence, want;
  } cases[] = {{3.5, 1.0, 3.3125}, {5.8, 5.8, 6.0}, {2.0, 0.5, 1.875}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "patience " << c.patience << ", answer after " << c.silence << " s");
    box_->patience = c.patience;
    focus_box();
    script([&](int, int read) {
      if (read != 1) return;
      line().silence = c.silence;
      type(XK_q);
    });
    EXPECT_TRUE(box_->teach('Q'));
    EXPECT_DOUBLE_EQ(box_->patience, c.want);
  }
}

// Tab takes the focus away at the second reading after the first sending,
// with the line silent for 1 s, and a click gives it back 0.2 s later.
struct FocusLoss {
  const char* name;
  double silence_when_paused;  // read at the pass after Tab; above patience a reveal is due
  bool answer_with_focus;      // q is typed right after the click that gives the focus back
  int answer_sending;          // otherwise q is typed at this sending's second reading
  // What the test sees.
  int paused_readings;  // readings of the silence while the focus is away
  const char* text_when_back;
  const char* sent_when_back;
  bool first_try;
  const char* sent;
  const char* text;
  double patience;
};

void PrintTo(const FocusLoss& c, std::ostream* out) { *out << c.name; }

class CodeboxFocusTest : public CodeboxTest, public ::testing::WithParamInterface<FocusLoss> {};

TEST_P(CodeboxFocusTest, LosingTheFocusEmptiesTheTextAndPausesUntilItComesBack) {
  const FocusLoss& c = GetParam();
  focus_box();
  box_->append('X');
  int paused_readings = 0;
  std::string text_when_back = "unset", sent_when_back = "unset";
  script([&](int sending, int read) {
    if (box_->paused) ++paused_readings;
    if (sending == 1 && read == 2) {
      line().silence = 1.0;
      type(XK_Tab);
      later(0.2, [&] {
        text_when_back = box_->value();
        sent_when_back = sent_text();
        click(box_);
        if (c.answer_with_focus) type(XK_q);
      });
    } else if (sending == 1 && read == 3) {
      EXPECT_TRUE(box_->paused) << "Tab did not take the focus away";
      line().silence = c.silence_when_paused;
    } else if (sending == c.answer_sending && read == 2) {
      line().silence = 1.0;
      type(XK_q);
    }
  });
  EXPECT_EQ(box_->teach('Q'), c.first_try) << "the first-try flag is wrong";
  EXPECT_EQ(paused_readings, c.paused_readings) << "readings of the silence while paused";
  EXPECT_EQ(text_when_back, c.text_when_back) << "the text while paused";
  EXPECT_EQ(sent_when_back, c.sent_when_back) << "sent while paused";
  EXPECT_EQ(sent_text(), c.sent);
  EXPECT_STREQ(box_->value(), c.text);
  EXPECT_DOUBLE_EQ(box_->patience, c.patience);
}

const FocusLoss kFocusLosses[] = {
    // The pause costs nothing: the character is sent again on return and
    // can still be answered at the first try.
    {"PausesAndResendsOnReturn", 1.0, false, 2, 1, "", "Q", true, "QQ", "Q", 3.5 * 0.875 + 0.25},
    // The patience test precedes the pause test, so a reveal that is due
    // comes first, then the wait, then one more sending.
    {"ARevealDueComesBeforeThePause", 3.6, false, 3, 2, "Q", "QQ", false, "QQQ", "QQ", 3.5},
    // The sending after the wait still takes place, and the answer counts
    // as a first try with no silence.
    {"AnAnswerTakenInWithTheFocusCountsWithNoSilence", 1.0, true, 0, 1, "", "Q", true, "QQ", "Q",
     3.5 * 0.875},
};

INSTANTIATE_TEST_SUITE_P(Pauses, CodeboxFocusTest, ::testing::ValuesIn(kFocusLosses),
                         name_of<FocusLoss>);

TEST_F(CodeboxTest, WaitsForTheFocusBeforeTheFirstSending) {
  ASSERT_TRUE(box_->paused);
  bool sent_before_focus = true;
  later(0.1, [&] {
    sent_before_focus = !line().sent.empty();
    click(box_);
  });
  script([&](int, int read) {
    if (read != 2) return;
    line().silence = 1.0;
    type(XK_q);
  });
  EXPECT_TRUE(box_->teach('Q'));
  EXPECT_FALSE(sent_before_focus) << "sent while paused";
  EXPECT_EQ(sent_text(), "Q");
}

// The sound goes while Q sounds and comes back a little later, with the
// keyer's silence at 0.0 meanwhile, as the keyer keeps it while lost; or the
// server is back so soon that the check that finds the loss reopens the
// device at once. The silence may already be past patience as the sound
// comes back: nobody heard it, so it must not count.
TEST_F(CodeboxTest, SoundBackAfterALossSendsAgainAndCostsNothing) {
  struct Case {
    const char* what;
    bool lost_first;  // checks find the sound lost for a while before it is back
    double silence_when_back;
    const char* said;
  };
  const Case cases[] = {
      {"lost, then back", true, -1.0,
       "tonewise: the sound device was lost (the server went away); reconnecting\n"
       "tonewise: the sound device is back\n"},
      {"lost, then back past patience", true, 5.0,
       "tonewise: the sound device was lost (the server went away); reconnecting\n"
       "tonewise: the sound device is back\n"},
      {"back at once", false, -1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_keyer::reset();
    window_->label("Lesson");
    other_->take_focus();
    box_->patience = 3.5;
    focus_box();
    line().error = "the server went away";
    line().silence_when_back = c.silence_when_back;
    int reads_when_back = -1;
    std::vector<int> sent_when_back;
    std::string title_while_lost;
    script([&](int sending, int read) {
      if (sending == 1 && read == 1) {
        line().sound = c.lost_first ? SoundState::kLost : SoundState::kRestored;
        if (!c.lost_first) return;
        later(0.6, [&] {
          sent_when_back = line().sent;
          reads_when_back = line().reads;
          title_while_lost = window_->label();
          line().sound = SoundState::kRestored;
        });
      } else if (sending == 1) {
        usleep(1000);  // keeps the count of readings far from its limit
      } else if (sending == 2 && read == 2) {
        line().silence = 1.0;
        type(XK_q);
      }
    });
    const int checks_before = line().checks;
    testing::internal::CaptureStderr();
    const bool first_try = box_->teach('Q');
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(first_try) << "the loss cost the first try";
    if (c.lost_first) {
      EXPECT_EQ(sent_when_back, std::vector<int>{'Q'}) << "sent while the sound was lost";
      EXPECT_GT(reads_when_back, 2) << "the exchange stopped polling while the sound was lost";
      EXPECT_EQ(title_while_lost, "Lesson (sound lost, reconnecting)")
          << "the window's title did not say that the sound was lost";
    }
    EXPECT_STREQ(window_->label(), "Lesson") << "the title was not restored once back";
    EXPECT_EQ(line().sent, (std::vector<int>{'Q', -'Q'}))
        << "the character must be sent again once back, but not queued twice";
    EXPECT_STREQ(box_->value(), "Q") << "a reveal came while the sound was lost";
    EXPECT_EQ(said, c.said) << "one line for the loss and one for the return, none per attempt";
    EXPECT_GT(line().checks, checks_before)
        << "the sound was not watched from the event processing";
  }
}

TEST_F(CodeboxTest, SoundBackWhilePausedSendsOnlyWhenTheFocusReturns) {
  focus_box();
  std::vector<int> sent_while_paused;
  script([&](int sending, int read) {
    if (sending == 1 && read == 2) {
      line().silence = 1.0;
      type(XK_Tab);
      line().sound = SoundState::kRestored;
      // Past the next check of the sound: the event processing that follows
      // takes in the pause and the return together.
      usleep(300000);
      later(0.4, [&] {
        sent_while_paused = line().sent;
        click(box_);
      });
    } else if (sending == 2 && read == 2) {
      line().silence = 1.0;
      type(XK_q);
    }
  });
  EXPECT_TRUE(box_->teach('Q'));
  EXPECT_EQ(sent_while_paused, std::vector<int>{'Q'}) << "sent while paused";
  EXPECT_EQ(line().sent, (std::vector<int>{'Q', 'Q'}))
      << "the sending after the pause must make up for the sound that came back, once";
}

// The process-wide set-up runs in a child process started afresh, which has
// no connection to the display.
class CodeboxProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void exit_handler_ran() {
  static const char kMarker[] = "exit handler ran\n";
  ssize_t ignored = write(STDERR_FILENO, kMarker, sizeof kMarker - 1);
  (void)ignored;
}

TEST_F(CodeboxProcessTest, TerminationSignalsEndWithStatusZeroAndNoExitHandlers) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    EXPECT_EXIT(
        {
          std::atexit(exit_handler_ran);
          Codebox box(0, 0, 100, 30);
          raise(sig);
          std::exit(3);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("exit handler ran")));
  }
}

// The read end of a pipe that stands in for standard output in a death
// test, which can only check standard error.
int captured_stdout = -1;

// An exit handler: appends "stdout: " and what reached standard output to
// standard error, after everything that the program wrote there itself.
void copy_stdout_to_stderr() {
  std::fflush(stdout);
  close(STDOUT_FILENO);
  std::string text = "stdout: ";
  char buffer[256];
  ssize_t n;
  while ((n = read(captured_stdout, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

// A code box whose keyer opens as the case says, in a process whose standard
// output reaches standard error at exit; ends with status 3 if the box was
// built.
void BuildWithSound(bool opens, bool opening, bool opens_late) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  std::fflush(stdout);
  dup2(out[1], STDOUT_FILENO);
  close(out[1]);
  captured_stdout = out[0];
  std::atexit(copy_stdout_to_stderr);
  line().opens = opens;
  line().opening = opening;
  line().opens_late = opens_late;
  line().error = "the sound server does not answer";
  Codebox box(0, 0, 100, 30);
  std::fprintf(stderr, "waited %.1f s more\n", line().waited);
  std::exit(3);
}

TEST_F(CodeboxProcessTest, NoSoundWritesNoSoundAndOneLineOfReasonAndExitsWithStatusOne) {
  struct Case {
    const char* what;
    bool opens, opening, opens_late;
    int status;
    const char* said;  // standard error, then what reached standard output
  };
  const Case cases[] = {
      {"the device opens", true, false, false, 3, "waited -1.0 s more\nstdout: "},
      {"the opening fails", false, false, false, 1,
       "tonewise: the sound server does not answer\nstdout: no sound\n"},
      {"the server never answers", false, true, false, 1,
       "tonewise: waiting for the sound server to answer\n"
       "tonewise: the sound server does not answer\nstdout: no sound\n"},
      {"the server answers late", false, true, true, 3,
       "tonewise: waiting for the sound server to answer\nwaited 8.0 s more\nstdout: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(BuildWithSound(c.opens, c.opening, c.opens_late), testing::ExitedWithCode(c.status),
                testing::StrEq(c.said));
  }
}

// Stands in for the keyer's exit handler when a stopped sound server holds
// the closing of the sound.
void closing_hangs() {
  sleep(5);
  const char kMarker[] = "closing ended after 5 s\n";
  ssize_t ignored = write(STDERR_FILENO, kMarker, sizeof kMarker - 1);
  (void)ignored;
  _exit(3);
}

TEST_F(CodeboxProcessTest, NoSoundEndsWithinHalfASecondWhateverTheExitHandlersDo) {
  EXPECT_EXIT(
      {
        line().opens = false;
        line().closing = closing_hangs;
        Codebox box(0, 0, 100, 30);
      },
      testing::ExitedWithCode(1), testing::Not(testing::HasSubstr("closing ended")));
}

}  // namespace
