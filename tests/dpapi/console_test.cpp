// Messages shown on a console: a program of its own, since it gives itself a console.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dpapi_child.h"

namespace kalvo_test {
namespace {

const std::wstring USAGE_TEXT =
    L"usage : kalvo-dpapi protect|unprotect (les donn\u00E9es passent par l'entr\u00E9e standard)";

// What the child's usage message left on our console, read back as characters.
std::wstring usage_shown_with_code_page(UINT code_page) {
  EXPECT_TRUE(::SetConsoleOutputCP(code_page));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  EXPECT_TRUE(::GetConsoleScreenBufferInfo(screen, &info));
  const COORD start = info.dwCursorPosition;

  DpapiRun run;
  run.command_line = L"kalvo-dpapi.exe";
  run.stderr_console = screen;
  const DpapiResult r = run_dpapi(run);
  EXPECT_EQ(r.exit_code, 2u);
  EXPECT_EQ(r.out, "");

  std::wstring shown(USAGE_TEXT.size(), L'\0');
  DWORD got = 0;
  EXPECT_TRUE(::ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            start, &got));
  shown.resize(got);
  EXPECT_TRUE(::GetConsoleScreenBufferInfo(screen, &info));
  EXPECT_GT(info.dwCursorPosition.Y, start.Y) << "the message ends its line";
  ::CloseHandle(screen);
  return shown;
}

class DpapiConsole : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test runner gives no console; a fresh one starts with an empty screen.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole());
  }
};

TEST_F(DpapiConsole, ShowsTheMessageAsTextOnAConsoleThatIsNotUtf8) {
  EXPECT_EQ(usage_shown_with_code_page(437), USAGE_TEXT);
  EXPECT_EQ(usage_shown_with_code_page(1252), USAGE_TEXT);
}

TEST_F(DpapiConsole, WritesTheUtf8BytesToAUtf8Console) {
  EXPECT_EQ(usage_shown_with_code_page(CP_UTF8), USAGE_TEXT);
}

}  // namespace
}  // namespace kalvo_test
