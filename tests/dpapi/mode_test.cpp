#include "mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace kalvo_lib::dpapi {
namespace {

TEST(DecideMode, AcceptsOnlyTheExactWordAlone) {
  struct Case {
    std::vector<std::wstring> args;
    std::optional<DpapiMode> mode;
  };
  const Case cases[] = {
      {{L"p", L"protect"}, DpapiMode::Protect},
      {{L"p", L"unprotect"}, DpapiMode::Unprotect},
      {{L"p"}, std::nullopt},
      {{}, std::nullopt},
      {{L"p", L""}, std::nullopt},
      {{L"p", L"Protect"}, std::nullopt},
      {{L"p", L"PROTECT"}, std::nullopt},
      {{L"p", L"Unprotect"}, std::nullopt},
      {{L"p", L"protect "}, std::nullopt},
      {{L"p", L" protect"}, std::nullopt},
      {{L"p", L"protectx"}, std::nullopt},
      {{L"p", L"protec"}, std::nullopt},
      {{L"p", std::wstring(L"protect\0", 8)}, std::nullopt},
      // a second word, whatever it holds
      {{L"p", L"protect", L""}, std::nullopt},
      {{L"p", L"protect", L"unprotect"}, std::nullopt},
      {{L"p", L"unprotect", L"x", L"y"}, std::nullopt},
      // text that is not valid UTF-16
      {{L"p", L"protect\xD800"}, std::nullopt},
      {{L"p", L"\xDC00protect"}, std::nullopt},
      {{L"p", L"\xD800"}, std::nullopt},
      // the program name is never looked at
      {{L"\xD800", L"unprotect"}, DpapiMode::Unprotect},
      {{L"protect", L"unprotect"}, DpapiMode::Unprotect},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_mode(c.args), c.mode) << testing::PrintToString(c.args);
  }
}

TEST(DecideMode, ReadsTheWordAsTheCommandLineSplitsIt) {
  struct Case {
    const wchar_t* line;
    std::optional<DpapiMode> mode;
  };
  const Case cases[] = {
      {L"kalvo-dpapi \"protect\"", DpapiMode::Protect},
      {L"kalvo-dpapi unprotect   \t", DpapiMode::Unprotect},
      {L"kalvo-dpapi pro\"tect\"", DpapiMode::Protect},
      {L"\"C:\\a b\\kalvo-dpapi.exe\"\tprotect", DpapiMode::Protect},
      {L"kalvo-dpapi \"protect \"", std::nullopt},
      {L"kalvo-dpapi protect \"\"", std::nullopt},
      {L"kalvo-dpapi protect \"", std::nullopt},
      {L"kalvo-dpapi \"protect unprotect\"", std::nullopt},
      {L"\"kalvo-dpapi protect\"", std::nullopt},
      {L"kalvo-dpapi", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_mode(split_command_line(c.line)), c.mode)
        << testing::PrintToString(std::wstring(c.line));
  }
}

}  // namespace
}  // namespace kalvo_lib::dpapi
