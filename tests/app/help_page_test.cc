#include "app/help_page.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kPage = help_page;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every match of pattern's first group, case-insensitively, in page order.
std::vector<std::string> all(const std::string& pattern) {
  std::regex re(pattern, std::regex::icase);
  std::vector<std::string> found;
  for (std::sregex_iterator i(kPage.begin(), kPage.end(), re), end; i != end; ++i)
    found.push_back((*i)[1]);
  return found;
}

TEST(HelpPageTest, IsPlainAscii) {
  for (std::size_t i = 0; i < kPage.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(kPage[i]);
    ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << "byte " << int(c) << " at offset " << i;
  }
}

TEST(HelpPageTest, HeadDeclaresDoctypeCharsetTitleAndWhiteBody) {
  EXPECT_EQ(kPage.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"", 0), 0u)
      << "the page must open with the HTML 4.01 Transitional doctype";
  EXPECT_EQ(all(R"re(<meta\s[^>]*content="([^"]*)")re"),
            std::vector<std::string>{"text/html; charset=UTF-8"});
  EXPECT_EQ(all(R"re(<title>([^<]*)</title>)re"), std::vector<std::string>{"Tonewise Help"});
  EXPECT_EQ(all(R"re(<body\s+bgcolor=(\w+)>)re"), std::vector<std::string>{"white"});
}

TEST(HelpPageTest, HasTheFourSectionsInOrder) {
  std::vector<std::string> expected = {"Morse Code", "Getting Started", "Learn Quickly",
                                       "Share the Program"};
  EXPECT_EQ(all(R"re(<h1>([^<]*)</h1>)re"), expected);
}

TEST(HelpPageTest, SetsTheControlNamesInBold) {
  std::vector<std::string> bold = all(R"re(<b>([^<]*)</b>)re");
  for (const char* word : {"Speed", "Tone", "Enter"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(std::find(bold.begin(), bold.end(), word), bold.end()) << word << " is not in bold";
  }
}

TEST(HelpPageTest, TipsAndAddressAreTheTwoBulletedLists) {
  std::vector<std::string> lists = all(R"re(<ul>([\s\S]*?)</ul>)re");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(all(R"re(<li>)re").size(), 5u) << "four tips and one address";
  EXPECT_NE(lists[1].find("https://tonewise.example.org/"), std::string::npos) << lists[1];
}

// The help view shows an unclosed element as running to the end of the page,
// so every element that is opened must be closed, whatever the case of its
// tag.
TEST(HelpPageTest, ElementsNestAndCloseAndTagsUseBothCases) {
  std::vector<std::string> open;
  bool upper = false, lower_case = false;
  std::regex tag(R"re(<(/?)([A-Za-z][A-Za-z0-9]*)[^>]*>)re");
  for (std::sregex_iterator i(kPage.begin(), kPage.end(), tag), end; i != end; ++i) {
    std::string name = (*i)[2];
    upper |= std::isupper(static_cast<unsigned char>(name[0])) != 0;
    lower_case |= std::islower(static_cast<unsigned char>(name[0])) != 0;
    std::string key = lower(name);
    if (key == "meta") continue;
    if ((*i)[1].length() == 0) {
      open.push_back(key);
    } else {
      ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
      ASSERT_EQ(open.back(), key) << "</" << name << "> closes <" << open.back() << ">";
      open.pop_back();
    }
  }
  EXPECT_TRUE(open.empty()) << "<" << open.back() << "> is never closed";
  EXPECT_TRUE(upper && lower_case) << "tag names should be written in upper and lower case alike";
}

}  // namespace
