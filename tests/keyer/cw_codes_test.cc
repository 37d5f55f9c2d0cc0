/*
 * Checks the keyer's Morse patterns against codes written as dots and dashes, so that a wrong bit
 * shows up against something a person can read. Encode turns each code in kTable into a pattern.
 * One test holds Encode itself to fixed numbers, one compares cw_codes and cw_pattern with its
 * results, and the last covers what cw_pattern folds or rejects.
 */
#include "keyer/cw_codes.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

// Builds a pattern from dots and dashes: a dit is one 1 bit, a dah three, one
// 0 bit between elements, three after the last (four for the empty code of
// space), then the end marker.
std::uint32_t Encode(const std::string& code) {
  std::uint32_t pattern = 0;
  // The next free position, counted up from bit 0. For .- the dit takes bit 0, the dah bits 2 to 4
  // and the marker bit 8: 1 + 28 + 256 = 285.
  int bit = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0) ++bit;
    const int ones = code[i] == '.' ? 1 : 3;
    for (int k = 0; k < ones; ++k) pattern |= 1u << bit++;
  }
  // Moving the position leaves the gap's bits at 0. Without the marker above them, space would
  // come out as 0, which is the value for no code.
  bit += code.empty() ? 4 : 3;
  return pattern | 1u << bit;
}

struct Entry {
  char c;
  const char* code;  // nullptr: no code
};

// The whole range from space to Z, in character order.
const Entry kTable[59] = {
    {' ', ""},      {'!', nullptr},  {'"', ".-..-."},  {'#', nullptr},  {'$', "...-.-"},
    {'%', nullptr}, {'&', nullptr},  {'\'', ".----."}, {'(', "-.--."},  {')', "-.--.-"},
    {'*', nullptr}, {'+', ".-.-."},  {',', "--..--"},  {'-', "-....-"}, {'.', ".-.-.-"},
    {'/', "-..-."}, {'0', "-----"},  {'1', ".----"},   {'2', "..---"},  {'3', "...--"},
    {'4', "....-"}, {'5', "....."},  {'6', "-...."},   {'7', "--..."},  {'8', "---.."},
    {'9', "----."}, {':', "---..."}, {';', "-.-.-."},  {'<', nullptr},  {'=', "-...-"},
    {'>', nullptr}, {'?', "..--.."}, {'@', ".--.-."},  {'A', ".-"},     {'B', "-..."},
    {'C', "-.-."},  {'D', "-.."},    {'E', "."},       {'F', "..-."},   {'G', "--."},
    {'H', "...."},  {'I', ".."},     {'J', ".---"},    {'K', "-.-"},    {'L', ".-.."},
    {'M', "--"},    {'N', "-."},     {'O', "---"},     {'P', ".--."},   {'Q', "--.-"},
    {'R', ".-."},   {'S', "..."},    {'T', "-"},       {'U', "..-"},    {'V', "...-"},
    {'W', ".--"},   {'X', "-..-"},   {'Y', "-.--"},    {'Z', "--.."},
};

// The table test trusts Encode for its expected values, so a mistake in it has to show here,
// against literals.
TEST(CwCodesTest, EncoderAgreesWithTheWorkedValues) {
  EXPECT_EQ(Encode("."), 17u);
  EXPECT_EQ(Encode(".-"), 285u);
  EXPECT_EQ(Encode("-----"), 4683639u);
  EXPECT_EQ(Encode(""), 16u);
}

TEST(CwCodesTest, EveryEntryIsItsCode) {
  for (int i = 0; i < 59; ++i) {
    const Entry& e = kTable[i];
    // Index i stands for character 32 + i. A misplaced row would make the comparisons below
    // meaningless, so this stops the test.
    ASSERT_EQ(e.c, 32 + i) << "the test's own table is out of order";
    SCOPED_TRACE(testing::Message() << "'" << e.c << "' " << (e.code ? e.code : "(no code)"));
    const std::uint32_t expected = e.code ? Encode(e.code) : 0u;
    EXPECT_EQ(cw_codes[i], expected);
    EXPECT_EQ(cw_pattern(e.c), expected);
    EXPECT_NE(cw_codes[i], 5u) << "5 is the repeating dit";
    // Five dahs fill 15 + 4 element times and the gap 3 more, which puts the marker at bit 22,
    // just under this limit.
    EXPECT_LT(cw_codes[i], 1u << 23) << "longer than 22 element times";
  }
}

TEST(CwCodesTest, LookupFoldsOnlyLowerCaseLettersAndRejectsTheRest) {
  for (int c = 'a'; c <= 'z'; ++c) {
    EXPECT_EQ(cw_pattern(c), cw_pattern(c - 32)) << "'" << static_cast<char>(c) << "'";
  }
  struct Case {
    int c;
    std::uint32_t pattern;
  };
  // 256 + 'E' would pass for E if only the low eight bits counted, and -'E' if the sign were
  // dropped. The two INT32 limits catch index arithmetic that overflows.
  const Case cases[] = {
      {'E', 17},
      {'e', 17},
      {' ', 16},
      {'Z', Encode("--..")},
      {'z', Encode("--..")},
      {'[', 0},
      {'\\', 0},
      {']', 0},
      {'^', 0},
      {'_', 0},
      {'`', 0},
      {'{', 0},
      {'~', 0},
      {127, 0},
      {200, 0},
      {255, 0},
      {256 + 'E', 0},
      {0, 0},
      {'\t', 0},
      {'\n', 0},
      {31, 0},
      {'!', 0},
      {'#', 0},
      {'%', 0},
      {'&', 0},
      {'*', 0},
      {'<', 0},
      {'>', 0},
      {-1, 0},
      {-'E', 0},
      {-32, 0},
      {INT32_MIN, 0},
      {INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cw_pattern(c.c), c.pattern) << "character " << c.c;
  }
}

}  // namespace
