// The link plugin's rule, read without a regular-expression engine, against that engine
// reading the pattern itself on every short link over the characters that matter.

#include <gtest/gtest.h>

#include <regex>

#include "framework/plugins.h"

namespace {

TEST(LinkRule, AnswersAsThePatternOnEveryShortLink) {
  const std::regex pattern(kfw::LINK_PATTERN.data(), kfw::LINK_PATTERN.size());
  // Word characters of each kind, characters the pattern treats apart, and a byte of a
  // non-ASCII letter.
  const std::string alphabet = std::string("aZ0_-.:/ \n\r\xC3", 12) + std::string(1, '\0');
  const char* schemes[] = {"", "mailto:", "tel:", "http://", "https://",
                           "http:/", "https:", "mailto", "Tel:", "ftp://"};
  for (const char* scheme : schemes) {
    std::vector<std::string> tails = {""};
    for (int length = 1; length <= 3; ++length) {
      std::vector<std::string> longer;
      for (const std::string& t : tails)
        if (t.size() == static_cast<std::size_t>(length - 1))
          for (char c : alphabet) longer.push_back(t + c);
      tails.insert(tails.end(), longer.begin(), longer.end());
    }
    for (const std::string& tail : tails) {
      const std::string link = scheme + tail;
      ASSERT_EQ(kfw::link_allowed(link), std::regex_search(link, pattern))
          << "link of " << link.size() << " bytes: " << testing::PrintToString(link);
    }
  }
}

TEST(LinkRule, TheFirstCharacterAfterEachPrefixIsAWordCharacterAtEitherEndOfEveryRange) {
  // Both ends of each range of \w, and the ASCII neighbours just outside them.
  const std::pair<char, bool> firsts[] = {
      {'a', true},  {'z', true},  {'A', true},  {'Z', true},  {'0', true},
      {'9', true},  {'_', true},  {'`', false}, {'{', false}, {'@', false},
      {'[', false}, {'/', false}, {':', false},
  };
  for (const char* prefix : {"mailto:", "tel:", "http://", "https://"})
    for (const auto& [first, allowed] : firsts) {
      const std::string link = prefix + std::string(1, first) + "x";
      EXPECT_EQ(kfw::link_allowed(link), allowed) << link;
    }
}

TEST(LinkRule, JudgesATenMegabyteLinkAtOnce) {
  const std::string body(10 * 1024 * 1024, 'a');
  EXPECT_TRUE(kfw::link_allowed("https://" + body));
  EXPECT_TRUE(kfw::link_allowed("mailto:" + body + "\n"));
  EXPECT_FALSE(kfw::link_allowed("ftp://" + body));
  EXPECT_FALSE(kfw::link_allowed("https://-" + body));
}

}  // namespace
