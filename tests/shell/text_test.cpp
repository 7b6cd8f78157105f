/*
 * Checks that strict UTF-8 and UTF-16 conversions give no value for malformed text, where the
 * lossy one substitutes U+FFFD, and that case-blind comparison folds ASCII letters only.
 */
#include "shell/text.h"

#include <gtest/gtest.h>

using namespace kalvo_lib;

TEST(Text, StrictConversionsRefuseBrokenText) {
  // 0xDC00 is a low surrogate without its high half.
  const std::wstring lone = std::wstring(L"a") + wchar_t(0xDC00);
  EXPECT_FALSE(is_valid_utf16(lone));
  EXPECT_FALSE(utf8_strict(lone).has_value());
  EXPECT_EQ(utf8_lossy(lone), "a\xEF\xBF\xBD");
  EXPECT_FALSE(utf16_strict("\xC3").has_value());
  EXPECT_EQ(*utf8_strict(L"été \U0001F600"), "été \U0001F600");
  EXPECT_EQ(*utf16_strict("été"), L"été");
}

TEST(Text, AsciiCaseFoldingLeavesOtherLettersAlone) {
  EXPECT_TRUE(ascii_iequals(L"WebView2_x", L"WEBVIEW2_X"));
  EXPECT_FALSE(ascii_iequals(L"é", L"É"));
  EXPECT_TRUE(ascii_istarts_with(L"webview2_", L"WEBVIEW2_"));
  EXPECT_FALSE(ascii_istarts_with(L"WEBVIEW2", L"WEBVIEW2_"));
}
