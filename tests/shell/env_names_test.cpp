// Names of the environment's variables and the loader-variable rule.

#include <gtest/gtest.h>

#include "shell/env_names.h"

namespace {

using kalvo_lib::shell::environment_block_names;
using kalvo_lib::shell::is_webview2_variable_name;
using kalvo_lib::shell::webview2_variable_names;

// Lays entries out as Windows does: a null after each one and one more to close the block. One
// entry A=1 becomes A=1 and two nulls, while an empty list becomes a lone null. The nulls are
// added as characters, since a string literal would stop at the first one.
std::wstring block(std::initializer_list<std::wstring> entries) {
  std::wstring out;
  for (const auto& e : entries) out += e + L'\0';
  return out + L'\0';
}

// The underscore is the ninth character and part of the prefix: WEBVIEW2 is one character short,
// WEBVIEW2X_FOO differs at the ninth, and WEBVIEW2_ matches with nothing behind it.
TEST(WebView2Rule, MatchesTheNineCharacterPrefixInAnyAsciiCase) {
  const std::pair<const char*, bool> cases[] = {
      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", true},
      {"webview2_user_data_folder", true},
      {"WebView2_Release_Channel_Preference", true},
      {"WEBVIEW2_", true},
      {"WEBVIEW2", false},
      {"WEBVIEW2X_FOO", false},
      {"WEBVIEW_2_FOO", false},
      {"XWEBVIEW2_FOO", false},
      {"_WEBVIEW2_FOO", false},
      {"MY_WEBVIEW2_FOO", false},
      {"WEBV\xC4\xB0"
       "EW2_FOO",
       false},  // a non-ASCII I is not upper-cased to I
      {"", false},
  };
  for (const auto& [name, match] : cases)
    EXPECT_EQ(kalvo_lib::shell::is_webview2_variable_name(name), match) << name;
}

// The result is a filter and not a set: webview2_b is given twice and comes back twice, in its own
// spelling.
TEST(WebView2Rule, KeepsMatchesInOrderAndAsSpelled) {
  EXPECT_EQ(kalvo_lib::shell::webview2_variable_names(
                {"PATH", "webview2_b", "WEBVIEW2_A", "WEBVIEW2", "WebView2_c", "webview2_b"}),
            (std::vector<std::string>{"webview2_b", "WEBVIEW2_A", "WebView2_c", "webview2_b"}));
  EXPECT_TRUE(kalvo_lib::shell::webview2_variable_names({"PATH", "TEMP"}).empty());
}

TEST(EnvironmentNames, DriveEntriesStayValuesGoAndInvalidNamesAreSkipped) {
  const std::wstring entries = block({
      L"=C:=C:\\x",
      L"PATH=C:\\windows",
      L"X",                 // one character: skipped
      L"NOEQUALS",          // no "=" after the first character: skipped
      L"BAD\xD800X=v",      // unpaired high surrogate: skipped
      L"LOW\xDC00=v",       // unpaired low surrogate: skipped
      L"OK\xD83D\xDE00=v",  // a paired surrogate is valid
      L"EMPTY=",
      L"\xE9t\xE9=value with = signs",
      L"PATH=again",
  });
  // A name ends at the first equals sign after its first character, so the drive entry yields =C:
  // and later signs belong to the value. Names come out as UTF-8: the pair D83D DE00 becomes F0 9F
  // 98 80, and E9 becomes C3 A9.
  EXPECT_EQ(kalvo_lib::shell::environment_block_names(entries),
            (std::vector<std::string>{"=C:", "PATH", "OK\xF0\x9F\x98\x80", "EMPTY",
                                      "\xC3\xA9t\xC3\xA9", "PATH"}));
  EXPECT_TRUE(kalvo_lib::shell::environment_block_names(block({})).empty());
}

}  // namespace
