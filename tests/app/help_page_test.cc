/*
 * Checks the HTML text of the help page as a string, without opening a window. The scanner tags()
 * finds the tags, and contents() and attributes() build on it to pick out the text and values that
 * the tests compare. Each call scans the whole page again. Names are compared in lower case
 * because the page mixes cases, so the helpers must be given lower-case names.
 */
#include "app/help_page.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kPage = help_page;

// The cast to unsigned char matters for bytes above 127, which a plain char may hold as negative
// numbers that tolower does not accept.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One tag of the page: <name ...> or </name ...>, the name as written.
struct Tag {
  bool closing;
  std::string name;
  // For "</B>" at offset 10, begin is 10 and end is 14, so end - begin is the length of the whole
  // tag.
  std::size_t begin, end;  // offsets of '<' and one past '>'
};

// Every tag in page order; declarations and comments, which start "<!", are
// not tags.
std::vector<Tag> tags() {
  std::vector<Tag> found;
  for (std::size_t at = kPage.find('<'); at != std::string::npos; at = kPage.find('<', at + 1)) {
    const bool closing = kPage.compare(at + 1, 1, "/") == 0;
    const std::size_t name = at + 1 + (closing ? 1 : 0);
    // A letter must follow "<" or "</", which passes over "<!" and a bare "<" in the text. The
    // size is tested first, for a "<" at the very end of the page.
    if (name >= kPage.size() || std::isalpha(static_cast<unsigned char>(kPage[name])) == 0)
      continue;
    std::size_t name_end = name;
    // Digits count as part of the name, so that "h1" is read whole.
    while (name_end < kPage.size() &&
           std::isalnum(static_cast<unsigned char>(kPage[name_end])) != 0)
      ++name_end;
    const std::size_t close = kPage.find('>', name_end);
    // With no ">" left in the page, no later tag can be complete either, so the scan ends.
    if (close == std::string::npos) break;
    found.push_back({closing, kPage.substr(name, name_end - name), at, close + 1});
  }
  return found;
}

// The text between each <name> and the next </name>, whatever the case of
// the tag, in page order.
std::vector<std::string> contents(const std::string& name) {
  std::vector<Tag> all = tags();
  std::vector<std::string> found;
  for (auto open = all.begin(); open != all.end(); ++open) {
    if (open->closing || lower(open->name) != name) continue;
    // Pairs with the nearest closing tag of that name, so an element nested in one of the same
    // name would cut the text short.
    auto close = std::find_if(open + 1, all.end(),
                              [&](const Tag& t) { return t.closing && lower(t.name) == name; });
    if (close == all.end()) break;
    // Inner tags stay in the text as written: "<b><i>x</i></b>" gives "<i>x</i>" for b.
    found.push_back(kPage.substr(open->end, close->begin - open->end));
  }
  return found;
}

// The value of attribute in each <name ...> tag that has it, quoted or bare.
std::vector<std::string> attributes(const std::string& name, const std::string& attribute) {
  std::vector<std::string> found;
  for (const Tag& t : tags()) {
    if (t.closing || lower(t.name) != name) continue;
    const std::string tag = kPage.substr(t.begin, t.end - t.begin);
    // The search runs on a lower-case copy of equal length, so the offset also fits the original,
    // from which the value is taken with its case kept. The leading space stops "color" from
    // matching inside "bgcolor".
    std::size_t at = lower(tag).find(" " + attribute + "=");
    if (at == std::string::npos) continue;
    // Steps over the space, the name and the "=". In <body bgcolor="white"> the match is at 5, and
    // 5 + 7 + 2 = 14 is the opening quote.
    at += attribute.size() + 2;
    std::size_t end;
    if (tag[at] == '"') {
      end = tag.find('"', ++at);
    } else {
      end = tag.find_first_of(" >", at);
    }
    found.push_back(tag.substr(at, end - at));
  }
  return found;
}

TEST(HelpPageTest, IsPlainAscii) {
  for (std::size_t i = 0; i < kPage.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(kPage[i]);
    // Newline is the one control character allowed; a tab or carriage return fails too.
    ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << "byte " << int(c) << " at offset " << i;
  }
}

TEST(HelpPageTest, HeadDeclaresDoctypeCharsetTitleAndWhiteBody) {
  // With a start position of 0, rfind can match only at the very beginning of the page.
  EXPECT_EQ(kPage.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"", 0), 0u)
      << "the page must open with the HTML 4.01 Transitional doctype";
  EXPECT_EQ(attributes("meta", "content"), std::vector<std::string>{"text/html; charset=UTF-8"});
  EXPECT_EQ(contents("title"), std::vector<std::string>{"Tonewise Help"});
  EXPECT_EQ(attributes("body", "bgcolor"), std::vector<std::string>{"white"});
}

TEST(HelpPageTest, HasTheFourSectionsInOrder) {
  std::vector<std::string> expected = {"Morse Code", "Getting Started", "Learn Quickly",
                                       "Share the Program"};
  EXPECT_EQ(contents("h1"), expected);
}

TEST(HelpPageTest, SetsTheControlNamesInBold) {
  std::vector<std::string> bold = contents("b");
  for (const char* word : {"Speed", "Tone", "Enter"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(std::find(bold.begin(), bold.end(), word), bold.end()) << word << " is not in bold";
  }
}

TEST(HelpPageTest, TipsAndAddressAreTheTwoBulletedLists) {
  std::vector<std::string> lists = contents("ul");
  // Stops the test on a wrong count, because lists[1] is read below.
  ASSERT_EQ(lists.size(), 2u);
  std::vector<Tag> all = tags();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const Tag& t) { return !t.closing && lower(t.name) == "li"; }),
            5)
      << "four tips and one address";
  EXPECT_NE(lists[1].find("https://tonewise.example.org/"), std::string::npos) << lists[1];
}

// The help view shows an unclosed element as running to the end of the page,
// so every element that is opened must be closed, whatever the case of its
// tag.
TEST(HelpPageTest, ElementsNestAndCloseAndTagsUseBothCases) {
  // The elements still open, innermost last. In "<b><i></b>" the closing b meets i on top and
  // fails.
  std::vector<std::string> open;
  bool upper = false, lower_case = false;
  for (const Tag& tag : tags()) {
    upper |= std::isupper(static_cast<unsigned char>(tag.name[0])) != 0;
    lower_case |= std::islower(static_cast<unsigned char>(tag.name[0])) != 0;
    std::string key = lower(tag.name);
    // A meta element has no closing tag, so it must not go on the stack. Another such element, br
    // for instance, would need the same exception.
    if (key == "meta") continue;
    if (!tag.closing) {
      open.push_back(key);
    } else {
      ASSERT_FALSE(open.empty()) << "</" << tag.name << "> closes nothing";
      ASSERT_EQ(open.back(), key) << "</" << tag.name << "> closes <" << open.back() << ">";
      open.pop_back();
    }
  }
  // The message is built only on failure, when the stack has an entry for back() to read.
  EXPECT_TRUE(open.empty()) << "<" << open.back() << "> is never closed";
  EXPECT_TRUE(upper && lower_case) << "tag names should be written in upper and lower case alike";
}

}  // namespace
