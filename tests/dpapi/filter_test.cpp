// kalvo-dpapi.exe as its caller sees it: a child process with chosen standard handles.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "dpapi_child.h"
#include "test_support.h"

namespace kalvo_test {
namespace {

const std::string USAGE =
    "usage : kalvo-dpapi protect|unprotect (les donn\xC3\xA9"
    "es passent par l'entr\xC3\xA9"
    "e standard)\n";
const std::string READ_FAILURE =
    "kalvo-dpapi : lecture de l'entr\xC3\xA9"
    "e standard impossible\n";
const std::string TOO_LARGE =
    "kalvo-dpapi : entr\xC3\xA9"
    "e trop volumineuse (4 Mio au plus)\n";
const std::string WRITE_FAILURE =
    "kalvo-dpapi : \xC3\xA9"
    "criture de la sortie standard impossible\n";

constexpr size_t LIMIT = 4194304;

// Every byte value, CR LF and a final line feed: nothing may pass through a text layer.
std::string binary_sample() {
  std::string s;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  }
  return s + "\r\n\x1a\r\n";
}

DpapiResult seal(const std::string& bytes) {
  DpapiRun run;
  run.input = bytes;
  return run_dpapi(run);
}

DpapiResult open_sealed(const std::string& bytes, OutputKind out = OutputKind::Pipe) {
  DpapiRun run;
  run.command_line = L"kalvo-dpapi.exe unprotect";
  run.input = bytes;
  run.output_kind = out;
  return run_dpapi(run);
}

void expect_failure_line(const std::string& err, const std::string& call) {
  const std::string head = "kalvo-dpapi : " + call +
                           " a \xC3\xA9"
                           "chou\xC3\xA9 (code Win32 0x";
  ASSERT_EQ(err.size(), head.size() + 8 + 2) << err;
  EXPECT_EQ(err.substr(0, head.size()), head);
  for (char c : err.substr(head.size(), 8)) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << err;
  }
  EXPECT_EQ(err.substr(head.size() + 8), ")\n");
  EXPECT_EQ(err.find("0x"), err.rfind("0x"));
}

TEST(DpapiFilter, RefusesABadCommandLineWithoutTouchingInputOrOutput) {
  ScratchDir dir(L"dpapi-usage");
  write_file(dir.path() / L"in.bin", "some input\n");
  const std::wstring lines[] = {
      L"",
      L"kalvo-dpapi.exe",
      L"kalvo-dpapi.exe Protect",
      L"kalvo-dpapi.exe UNPROTECT",
      L"kalvo-dpapi.exe \"protect \"",
      L"kalvo-dpapi.exe protect \"\"",
      L"kalvo-dpapi.exe unprotect protect",
      L"kalvo-dpapi.exe protect\xD800",
      L"\"kalvo-dpapi.exe protect\"",
  };
  for (const std::wstring& line : lines) {
    DpapiRun run;
    run.command_line = line;
    run.input_kind = InputKind::File;
    run.input_file = dir.path() / L"in.bin";
    const DpapiResult r = run_dpapi(run);
    SCOPED_TRACE(testing::PrintToString(line));
    EXPECT_EQ(r.exit_code, 2u);
    EXPECT_EQ(r.err, USAGE);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.input_position, 0);
  }
}

TEST(DpapiFilter, AcceptsTheModeWordQuotedOrFollowedByBlanks) {
  const std::wstring lines[] = {
      L"\"C:\\some where\\kalvo-dpapi.exe\" \"protect\"",
      L"kalvo-dpapi.exe protect  \t ",
      L"\"\xD800\\odd\"name protect",
  };
  for (const std::wstring& line : lines) {
    DpapiRun run;
    run.command_line = line;
    run.input = "abc";
    const DpapiResult r = run_dpapi(run);
    SCOPED_TRACE(testing::PrintToString(line));
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.out.empty());
  }
}

TEST(DpapiFilter, UnprotectGivesBackExactlyWhatProtectSealed) {
  const std::string data = binary_sample();
  const DpapiResult sealed = seal(data);
  ASSERT_EQ(sealed.exit_code, 0u) << sealed.err;
  EXPECT_EQ(sealed.err, "");
  EXPECT_EQ(sealed.input_written, data.size());
  ASSERT_FALSE(sealed.out.empty());
  EXPECT_EQ(sealed.out.find(data), std::string::npos);

  const DpapiResult opened = open_sealed(sealed.out);
  EXPECT_EQ(opened.exit_code, 0u);
  EXPECT_EQ(opened.err, "");
  EXPECT_EQ(opened.out, data);
}

TEST(DpapiFilter, UnprotectOfBytesNeverSealedFailsNamingTheCall) {
  std::string tampered = seal("secret").out;
  ASSERT_FALSE(tampered.empty());
  tampered[tampered.size() - 1] ^= 0x5A;
  for (const std::string& input : {std::string("never sealed\n"), tampered, std::string()}) {
    const DpapiResult r = open_sealed(input);
    EXPECT_EQ(r.exit_code, 1u);
    expect_failure_line(r.err, "CryptUnprotectData");
    EXPECT_EQ(r.out, "");
  }
}

TEST(DpapiFilter, SealsAnEmptyInputAndOpensItToNothing) {
  const DpapiResult sealed = seal("");
  ASSERT_EQ(sealed.exit_code, 0u) << sealed.err;
  ASSERT_FALSE(sealed.out.empty());
  const DpapiResult opened = open_sealed(sealed.out);
  EXPECT_EQ(opened.exit_code, 0u);
  EXPECT_EQ(opened.out, "");
  EXPECT_EQ(opened.err, "");
  // An empty result is never written, so it needs no standard output at all.
  const DpapiResult no_output = open_sealed(sealed.out, OutputKind::None);
  EXPECT_EQ(no_output.exit_code, 0u);
  EXPECT_EQ(no_output.err, "");
}

TEST(DpapiFilter, ReadsAtMostOneByteOverTheLimit) {
  ScratchDir dir(L"dpapi-limit");
  struct Case {
    size_t size;
    DWORD status;
    std::string err;
    std::int64_t position;
  };
  const Case cases[] = {
      {LIMIT, 0, "", static_cast<std::int64_t>(LIMIT)},
      {LIMIT + 1, 3, TOO_LARGE, static_cast<std::int64_t>(LIMIT + 1)},
      {LIMIT + LIMIT / 2, 3, TOO_LARGE, static_cast<std::int64_t>(LIMIT + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    write_file(dir.path() / L"in.bin", std::string(c.size, 'k'));
    DpapiRun run;
    run.input_kind = InputKind::File;
    run.input_file = dir.path() / L"in.bin";
    const DpapiResult r = run_dpapi(run);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.input_position, c.position);
    EXPECT_EQ(r.out.empty(), c.status != 0);
  }
}

TEST(DpapiFilter, StopsReadingAnOversizedPipeAndExits) {
  DpapiRun run;
  run.input = std::string(3 * LIMIT, 'z');
  const DpapiResult r = run_dpapi(run);
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_EQ(r.err, TOO_LARGE);
  EXPECT_EQ(r.out, "");
  EXPECT_GE(r.input_written, LIMIT + 1);
  EXPECT_LT(r.input_written, run.input.size());
}

TEST(DpapiFilter, ReportsAnUnreadableStandardInput) {
  ScratchDir dir(L"dpapi-read");
  write_file(dir.path() / L"in.bin", "data");
  for (InputKind kind : {InputKind::None, InputKind::WriteOnlyFile}) {
    DpapiRun run;
    run.input_kind = kind;
    run.input_file = dir.path() / L"in.bin";
    const DpapiResult r = run_dpapi(run);
    EXPECT_EQ(r.exit_code, 3u);
    EXPECT_EQ(r.err, READ_FAILURE);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DpapiFilter, ReportsAResultThatCannotBeWritten) {
  for (OutputKind kind : {OutputKind::None, OutputKind::ReaderClosed}) {
    DpapiRun run;
    run.input = "abc";
    run.output_kind = kind;
    const DpapiResult r = run_dpapi(run);
    EXPECT_EQ(r.exit_code, 3u);
    EXPECT_EQ(r.err, WRITE_FAILURE);
  }
}

TEST(DpapiFilter, KeepsEveryStatusWithoutAStandardErrorHandle) {
  struct Case {
    const wchar_t* line;
    InputKind input_kind;
    std::string input;
    DWORD status;
  };
  const Case cases[] = {
      {L"kalvo-dpapi.exe", InputKind::Pipe, "", 2},
      {L"kalvo-dpapi.exe unprotect", InputKind::Pipe, "never sealed", 1},
      {L"kalvo-dpapi.exe protect", InputKind::None, "", 3},
      {L"kalvo-dpapi.exe protect", InputKind::Pipe, "abc", 0},
  };
  for (const Case& c : cases) {
    DpapiRun run;
    run.command_line = c.line;
    run.input_kind = c.input_kind;
    run.input = c.input;
    run.stderr_handle = false;
    const DpapiResult r = run_dpapi(run);
    EXPECT_EQ(r.exit_code, c.status) << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(r.out.empty(), c.status != 0);
  }
}

TEST(DpapiFilter, WaitsOnOverlappedPipesUntilEachOperationCompletes) {
  std::string data;
  for (int i = 0; i < 200 * 1024; ++i) data.push_back(static_cast<char>(i * 7 + i / 251));
  DpapiRun run;
  run.input_kind = InputKind::LatePipe;
  run.input = data;
  run.output_kind = OutputKind::LatePipe;
  const DpapiResult sealed = run_dpapi(run);
  ASSERT_EQ(sealed.exit_code, 0u) << sealed.err;
  EXPECT_EQ(sealed.input_written, data.size());

  run.command_line = L"kalvo-dpapi.exe unprotect";
  run.input = sealed.out;
  const DpapiResult opened = run_dpapi(run);
  EXPECT_EQ(opened.exit_code, 0u) << opened.err;
  EXPECT_EQ(opened.out, data);
}

}  // namespace
}  // namespace kalvo_test
