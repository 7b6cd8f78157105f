#include "base/ascii.h"
#include "base/text.h"
#include "base/windows_folder.h"

#include <gtest/gtest.h>

using namespace kbase;

TEST(Text, StrictConversionsRefuseBrokenText) {
  const std::wstring lone = std::wstring(L"a") + wchar_t(0xDC00);
  EXPECT_FALSE(kbase::is_valid_utf16(lone));
  EXPECT_FALSE(kbase::utf8_strict(lone).has_value());
  EXPECT_EQ(kbase::utf8_lossy(lone), "a\xEF\xBF\xBD");
  EXPECT_FALSE(kbase::utf16_strict("\xC3").has_value());
  EXPECT_EQ(*kbase::utf8_strict(L"été \U0001F600"), "été \U0001F600");
  EXPECT_EQ(*kbase::utf16_strict("été"), L"été");
}

TEST(Text, AsciiCaseFoldingLeavesOtherLettersAlone) {
  EXPECT_TRUE(kbase::ascii::iequals(L"WebView2_x", L"WEBVIEW2_X"));
  EXPECT_FALSE(kbase::ascii::iequals(L"é", L"É"));
  EXPECT_TRUE(kbase::ascii::istarts_with(L"webview2_", L"WEBVIEW2_"));
  EXPECT_FALSE(kbase::ascii::istarts_with(L"WEBVIEW2", L"WEBVIEW2_"));
}

TEST(WindowsFolder, UsedOnlyForALengthFrom1To259OfValidUtf16) {
  EXPECT_EQ(kbase::windows_dir_from(L"C:\\windows", 10), std::filesystem::path(L"C:\\windows"));
  EXPECT_FALSE(kbase::windows_dir_from(L"C:\\windows", 0));
  const std::wstring long_text(260, L'a');
  EXPECT_TRUE(kbase::windows_dir_from(long_text.c_str(), 259));
  EXPECT_FALSE(kbase::windows_dir_from(long_text.c_str(), 260));
  const wchar_t lone[] = {L'C', L':', wchar_t(0xD800), 0};
  EXPECT_FALSE(kbase::windows_dir_from(lone, 3));
}
