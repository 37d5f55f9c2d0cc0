/*
 * Checks how the program vets the toolkit's command line options and its scaling variable before
 * the toolkit uses them. read_options() plays the part of main: it builds an argument vector, runs
 * the check and hands back both the verdict and what was written to standard error. The scaling
 * test also passes its values through the process environment, which it has to clear afterwards.
 */
#include "app/toolkit_options.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(ToolkitOptionsTest, OnlyAWholeNumberWithinTheZoomRangeIsAUsableScale) {
  struct Case {
    const char* value;
    bool usable;
  };
  // Both ends of the range, 0.5 and 3, are usable, and 0.49 and 3.01 just outside are not. The
  // entire text must be the number, so "1.5x" and "1,5" fail although they begin with a usable
  // one.
  const Case cases[] = {
      {"1", true},    {"0.5", true},   {"3", true},     {"1.75", true},  {"2e0", true},
      {"0", false},   {"-1", false},   {"0.01", false}, {"0.49", false}, {"3.01", false},
      {"100", false}, {"abc", false},  {"", false},     {"1.5x", false}, {"nan", false},
      {"inf", false}, {"-inf", false}, {"1,5", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usable_scaling_factor(c.value), c.usable) << "FLTK_SCALING_FACTOR=" << c.value;
  }
}

// Runs read_toolkit_options on words (the first is the program) and returns
// what it wrote to standard error; sets accepted to its result.
std::string read_options(std::vector<std::string> words, bool& accepted) {
  // The pointers lead into the strings of words, which is taken by value so that they are writable
  // and last until the call returns.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  // argv ends with a null pointer, as main's does, which the count passed below leaves out.
  argv.push_back(nullptr);
  ::testing::internal::CaptureStderr();
  accepted = read_toolkit_options(static_cast<int>(words.size()), argv.data());
  return ::testing::internal::GetCapturedStderr();
}

TEST(ToolkitOptionsTest, AWindowClassLongerThanTheToolkitHoldsIsRefused) {
  // The longest name that fits and the shortest that does not, with one far beyond the limit.
  const std::string fits(511, 'n'), too_long(512, 'n'), huge(100000, 'n');
  struct Case {
    const char* what;
    std::vector<std::string> words;
    // Independent of what is said: an unknown option brings up the list of options and is still
    // accepted, because only a window class that is too long is refused.
    bool accepted;
    ::testing::Matcher<const std::string&> says;
  };
  const Case cases[] = {
      {"no options", {"tonewise"}, true, ::testing::IsEmpty()},
      {"-name that fits", {"tonewise", "-name", fits}, true, ::testing::IsEmpty()},
      {"-name one byte too long",
       {"tonewise", "-name", too_long},
       false,
       ::testing::StrEq("tonewise: -name is 512 bytes long, but a window class can have at most "
                        "511\n")},
      {"-na, shortened", {"tonewise", "-na", huge}, false, ::testing::HasSubstr("-name is 100000")},
      {"-NAME, in capitals", {"tonewise", "-NAME", huge}, false, ::testing::HasSubstr("-name")},
      {"the last -name counts, a short one",
       {"tonewise", "-name", huge, "-name", "tonewise"},
       true,
       ::testing::IsEmpty()},
      {"the last -name counts, a long one",
       {"tonewise", "-name", "tonewise", "-name", huge},
       false,
       ::testing::HasSubstr("-name")},
      {"-n is no option of the toolkit's",
       {"tonewise", "-n", huge},
       true,
       ::testing::HasSubstr("options are:")},
      {"the toolkit stops at a word it does not know",
       {"tonewise", "-class", "x", "-name", huge},
       true,
       ::testing::HasSubstr("options are:")},
      {"-name without a value", {"tonewise", "-name"}, true, ::testing::HasSubstr("options are:")},
      {"a long -title", {"tonewise", "-title", huge}, true, ::testing::IsEmpty()},
      {"a long program file name",
       {too_long},
       false,
       ::testing::StrEq("tonewise: the program's file name, the window class without -name, is "
                        "512 bytes long, but a window class can have at most 511\n")},
      {"only the file name counts, not its folder",
       {"/" + huge.substr(0, 4000) + "/tonewise"},
       true,
       ::testing::IsEmpty()},
      {"-name instead of a long program file name",
       {too_long, "-name", "tonewise"},
       true,
       ::testing::IsEmpty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of what is expected, so a result that was never stored cannot pass.
    bool accepted = !c.accepted;
    const std::string said = read_options(c.words, accepted);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_THAT(said, c.says);
  }
}

TEST(ToolkitOptionsTest, AnUnusableScaleIsDroppedWithOneLineAndAUsableOneKept) {
  struct Case {
    const char* value;
    bool kept;
  };
  const Case cases[] = {{"2", true}, {"0", false}, {"-1", false}, {"100", false}, {"abc", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("FLTK_SCALING_FACTOR=") + c.value);
    // The last argument, 1, replaces a value left by the case before.
    setenv("FLTK_SCALING_FACTOR", c.value, 1);
    bool accepted = false;
    const std::string said = read_options({"tonewise"}, accepted);
    EXPECT_TRUE(accepted);
    const char* left = std::getenv("FLTK_SCALING_FACTOR");
    if (c.kept) {
      EXPECT_STREQ(left, c.value);
      EXPECT_THAT(said, ::testing::IsEmpty());
    } else {
      // The variable must be gone altogether, not merely changed.
      EXPECT_EQ(left, nullptr) << "the toolkit would still read it";
      EXPECT_THAT(said, ::testing::StrEq("tonewise: FLTK_SCALING_FACTOR ignored: the toolkit can "
                                         "use only a number from 0.5 to 3\n"));
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise see what is left.
  unsetenv("FLTK_SCALING_FACTOR");
}

}  // namespace
