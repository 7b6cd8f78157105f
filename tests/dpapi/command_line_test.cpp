#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvo_lib::dpapi {
namespace {

struct SplitCase {
  const wchar_t* line;
  std::vector<std::wstring> args;
};

TEST(SplitCommandLine, FollowsTheWindowsArgumentRules) {
  const SplitCase cases[] = {
      // blanks
      {L"p protect", {L"p", L"protect"}},
      {L"p\tprotect", {L"p", L"protect"}},
      {L"p  a \t b", {L"p", L"a", L"b"}},
      {L"p a   \t ", {L"p", L"a"}},
      {L"p", {L"p"}},
      {L" protect", {L"", L"protect"}},
      // quotes
      {L"p \"a b\"", {L"p", L"a b"}},
      {L"p a\"b c\"d", {L"p", L"ab cd"}},
      {L"p a\"\"b", {L"p", L"ab"}},
      {L"p \"\"", {L"p", L""}},
      {L"p \"a \"\"b\"\" c\"", {L"p", L"a \"b\" c"}},
      {L"p \"\"\"\"", {L"p", L"\""}},
      // an open quoted part ends the last argument, which exists even when empty
      {L"p \"", {L"p", L""}},
      {L"p a \"b c", {L"p", L"a", L"b c"}},
      {L"p \"a\" \"", {L"p", L"a", L""}},
      // backslashes
      {L"p a\\b\\\\c", {L"p", L"a\\b\\\\c"}},
      {L"p a\\\\", {L"p", L"a\\\\"}},
      {L"p \\\"", {L"p", L"\""}},
      {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
      {L"p a\\\\\\\"b c", {L"p", L"a\\\"b", L"c"}},
      {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},
      {L"p \"a\\\" b\"", {L"p", L"a\" b"}},
      {L"p a\\\\\\\\\"\"", {L"p", L"a\\\\"}},
      // the program name: quotes removed, backslashes literal, ends at a blank outside quotes
      {L"\"C:\\Program Files\\k\\kalvo-dpapi.exe\" protect",
       {L"C:\\Program Files\\k\\kalvo-dpapi.exe", L"protect"}},
      {L"\"C:\\a\\\\\"b c", {L"C:\\a\\\\b", L"c"}},
      {L"C:\\x\\\"y z\\\" w", {L"C:\\x\\y z\\", L"w"}},
      {L"\"C:\\open quote", {L"C:\\open quote"}},
      {L"a\"\"b\tc", {L"ab", L"c"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_command_line(c.line), c.args)
        << "line: [" << testing::PrintToString(std::wstring(c.line)) << "]";
  }
}

TEST(SplitCommandLine, GivesNoArgumentForAnEmptyLine) {
  EXPECT_TRUE(split_command_line(L"").empty());
}

}  // namespace
}  // namespace kalvo_lib::dpapi
