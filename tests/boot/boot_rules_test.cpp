// The rules of the launch and the probe on plain data: the answer test, the token, the
// launch-log texts, the server's command and environment; and the paths that the
// install-folder audit reads, on a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "launcher/launch_sequence.h"
#include "launcher/launch_sequence_detail.h"
#include "shell/boot_probe.h"
#include "test_support.h"

using namespace kalvo_lib;

namespace {

// SHA-256 of "abc", the token of these tests.
const std::string ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string OK_BODY = "{\"instance\":\"" + ABC_SHA256 + "\"}";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string answer(const std::string& status, const std::string& body) {
  return status + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

}  // namespace

TEST(FingerprintAnswer, PassesOnlyAnExactLowerCaseValueUnderTheFirstKey) {
  const struct {
    const char* why;
    std::string bytes;
    bool passes;
  } cases[] = {
      {"white space after the colon, other keys around",
       answer("HTTP/1.1 200 OK",
              "{\"pid\":1,\"instance\": \t\xC2\xA0\"" + ABC_SHA256 + "\",\"x\":2}"),
       true},
      {"status 200 only in the body",
       answer("HTTP/1.1 500 Oops", "{\" 200 \":1,\"instance\":\"" + ABC_SHA256 + "\"}"), false},
      {"upper-case value",
       answer("HTTP/1.1 200 OK", "{\"instance\":\"" + kbase::ascii::upper(ABC_SHA256) + "\"}"),
       false},
      {"space between key and colon",
       answer("HTTP/1.1 200 OK", "{\"instance\" :\"" + ABC_SHA256 + "\"}"), false},
      {"63 digits", answer("HTTP/1.1 200 OK", "{\"instance\":\"" + ABC_SHA256.substr(1) + "\"}"),
       false},
      {"65 digits", answer("HTTP/1.1 200 OK", "{\"instance\":\"" + ABC_SHA256 + "0\"}"), false},
      {"a non-hex digit",
       answer("HTTP/1.1 200 OK", "{\"instance\":\"g" + ABC_SHA256.substr(1) + "\"}"), false},
      {"no empty line after the head", "HTTP/1.1 200 OK\r\n" + OK_BODY, false},
      {"wrong first key, right second",
       answer("HTTP/1.1 200 OK", "{\"instance\":\"" + std::string(64, '0') + "\",\"instance\":\"" +
                                     ABC_SHA256 + "\"}"),
       false},
      {"value not a string", answer("HTTP/1.1 200 OK", "{\"instance\":1}"), false},
      {"no closing quote", answer("HTTP/1.1 200 OK", "{\"instance\":\"" + ABC_SHA256), false},
      {"key only in the head",
       "HTTP/1.1 200 OK\r\nX: \"instance\":\"" + ABC_SHA256 + "\"\r\n\r\n{}", false},
      {"too short", "HTTP/1.", false},
      {"invalid UTF-8 elsewhere",
       answer("HTTP/1.1 200 OK", "\xFF\xFE{\"instance\":\"" + ABC_SHA256 + "\"}"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::answer_passes(c.bytes, ABC_SHA256), c.passes) << c.why;
}

TEST(FingerprintAnswer, TheStatusLineMustBeginWithHttp1DotAndTheHeadHold200BetweenSpaces) {
  const std::pair<const char*, bool> cases[] = {
      {"HTTP/1.0 200 OK", true},   {"HTTP/1.1 200 Whatever", true},
      {"HTTP/1.2 200 OK", true},  // any minor version of 1
      {"HTTP/2 200 OK", false},    {"HTTP/2.0 200 OK", false},
      {"HTTP/10 200 OK", false},   {"http/1.1 200 OK", false},
      {" HTTP/1.1 200 OK", false}, {"HTTP/1.1 200", false},  // no space after the code
  };
  for (const auto& [status, passes] : cases)
    EXPECT_EQ(shell::answer_passes(answer(status, OK_BODY), ABC_SHA256), passes) << status;
}

TEST(FingerprintAnswer, TheRequestIs76BytesAndTheFingerprintIsTheTokenTextsDigest) {
  const std::string request = shell::boot_instance_request();
  EXPECT_EQ(request.size(), 76u);
  EXPECT_EQ(request,
            "GET /api/boot-instance HTTP/1.0\r\nHost: 127.0.0.1:3000\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(shell::instance_fingerprint("abc"), ABC_SHA256);
}

TEST(ProbeTexts, ExitStatusIsDecimalUnlessItsHighestBitIsSet) {
  EXPECT_EQ(shell::exit_status_text(0), "exit code: 0");
  EXPECT_EQ(shell::exit_status_text(259), "exit code: 259");
  EXPECT_EQ(shell::exit_status_text(0x7fffffff), "exit code: 2147483647");
  EXPECT_EQ(shell::exit_status_text(0xC0000005), "exit code: 0xc0000005");
}

TEST(ProbeTexts, StderrTailNamesItsStateAndKeepsTheLast2048BytesTrimmed) {
  EXPECT_EQ(shell::stderr_tail_entry(std::nullopt), "[boot] stderr de node : journal illisible");
  EXPECT_EQ(shell::stderr_tail_entry(std::string()), "[boot] stderr de node : vide");
  EXPECT_EQ(shell::stderr_tail_entry(std::string("erreur\nlà \r\n\t ")),
            "[boot] stderr de node (fin, 2048 octets max) :\nerreur\nlà");
  EXPECT_EQ(shell::stderr_tail_entry(std::string(" \n")),
            "[boot] stderr de node (fin, 2048 octets max) :\n");
  std::string big(5000 - 2048, 'a');
  big += std::string(2040, 'b') + "fin\xE2\x80\x83  \n";  // ends in an em space
  const std::string entry = shell::stderr_tail_entry(big);
  EXPECT_EQ(entry,
            "[boot] stderr de node (fin, 2048 octets max) :\n" + std::string(2039, 'b') + "fin");
  // A cut inside a UTF-8 sequence gives U+FFFD.
  std::string cut = std::string("\xC3\xA9") + std::string(2047, 'z');
  EXPECT_EQ(
      shell::stderr_tail_entry(cut),
      "[boot] stderr de node (fin, 2048 octets max) :\n\xEF\xBF\xBD" + std::string(2047, 'z'));
}

TEST(LaunchCookie, IsHttpOnlyStrictForTheApiPathAndOnlyItsExactNameAndValueCount) {
  const kfw::Cookie c = shell::launch_cookie("tok");
  EXPECT_EQ(c.name, "kalvo_boot");
  EXPECT_EQ(c.value, "tok");
  EXPECT_EQ(c.domain, "127.0.0.1");
  EXPECT_EQ(c.path, "/api");
  EXPECT_TRUE(c.http_only);
  EXPECT_TRUE(c.host_only);
  EXPECT_FALSE(c.secure);
  EXPECT_EQ(c.same_site, kfw::SameSite::Strict);
  EXPECT_FALSE(c.expires.has_value());

  auto cookie = [](std::string name, std::string value) {
    kfw::Cookie k;
    k.name = std::move(name);
    k.value = std::move(value);
    return k;
  };
  EXPECT_TRUE(shell::has_launch_cookie("tok", {cookie("theme", "x"), cookie("kalvo_boot", "tok")}));
  EXPECT_FALSE(shell::has_launch_cookie("tok", {cookie("kalvo_boot", "earlier")}));
  EXPECT_FALSE(shell::has_launch_cookie("tok", {cookie("KALVO_BOOT", "tok")}));
  EXPECT_FALSE(shell::has_launch_cookie("tok", {cookie("kalvo_boot", "tok ")}));
  EXPECT_FALSE(shell::has_launch_cookie("tok", {}));
  EXPECT_EQ(shell::server_url()->href(), "http://127.0.0.1:3000/");
}

TEST(LaunchToken, ComesFromThePreferredSourceElseItsFallbackElseNothing) {
  int preferred_calls = 0, fallback_calls = 0;
  auto fill = [](std::uint8_t b, int& calls, bool ok) {
    return [b, &calls, ok](std::span<std::uint8_t> bytes) {
      ++calls;
      EXPECT_EQ(bytes.size(), launcher::LAUNCH_TOKEN_BYTES);
      std::fill(bytes.begin(), bytes.end(), b);
      return ok;
    };
  };
  auto token = launcher::draw_launch_token(
      {fill(0xAB, preferred_calls, true), fill(0x01, fallback_calls, true)});
  ASSERT_TRUE(token);
  EXPECT_EQ(token->text, repeat("ab", 32));
  EXPECT_EQ(fallback_calls, 0);

  // A failed first call hands its bytes to nobody: the fallback fills a zeroed buffer.
  token = launcher::draw_launch_token(
      {fill(0xFF, preferred_calls, false), fill(0x0F, fallback_calls, true)});
  ASSERT_TRUE(token);
  EXPECT_EQ(token->text, repeat("0f", 32));
  EXPECT_FALSE(launcher::draw_launch_token(
      {fill(1, preferred_calls, false), fill(2, fallback_calls, false)}));

  // The system's source: 64 lower-case hex digits, new at every draw.
  auto a = launcher::draw_launch_token(launcher::system_random_source());
  auto b = launcher::draw_launch_token(launcher::system_random_source());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->text, b->text);
  EXPECT_EQ(a->text.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ServerCommand, ArgumentsAreQuotedAsWindowsReadsThemBack) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\kalvo\\server\\server.js", L"C:\\kalvo\\server\\server.js"},
      {L"C:\\Program Files\\KALVO\\server\\server.js",
       L"\"C:\\Program Files\\KALVO\\server\\server.js\""},
      {L"C:\\a b\\", L"\"C:\\a b\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"", L"\"\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(launcher::quote_argument(arg), quoted);
}

TEST(ServerCommand, StartsFromAnEmptyEnvironmentAndALaterValueWinsInPlace) {
  launcher::ProcessCommand c = launcher::new_server_command(L"C:\\k\\node\\node.exe",
                                                            {{"PATH", "C:\\w"}, {"TEMP", "C:\\t"}});
  EXPECT_EQ(c.creation_flags, static_cast<DWORD>(CREATE_NO_WINDOW));
  c.set_variable(L"path", L"C:\\x");
  c.set_variable(L"PORT", L"3000");
  ASSERT_TRUE(c.environment);
  EXPECT_EQ(*c.environment,
            (std::vector<std::wstring>{L"PATH=C:\\x", L"TEMP=C:\\t", L"PORT=3000"}));
  EXPECT_EQ(launcher::environment_block(*c.environment),
            std::wstring(L"PATH=C:\\x\0TEMP=C:\\t\0PORT=3000\0\0", 31));
  EXPECT_EQ(launcher::environment_block({}), std::wstring(L"\0\0", 2));
  // Emptied, not inherited, even with no variable at all.
  EXPECT_EQ(launcher::new_server_command(L"C:\\k\\node\\node.exe", {}).environment,
            std::vector<std::wstring>{});
}

TEST(ServerCommand, TheServersOwnVariablesComeInTheirOrderWithTheirValuesAndTheToken) {
  const auto paths = launcher::server_paths(L"C:\\k");
  EXPECT_EQ(paths.script, L"C:\\k\\server\\server.js");
  EXPECT_EQ(paths.runtime, L"C:\\k\\node\\node.exe");
  EXPECT_EQ(paths.working_folder, L"C:\\k\\server");
  const std::string token = "0123456789abcdef" + repeat("9", 48);
  const auto vars = launcher::server_variables(L"C:\\k", L"D:\\data", paths, {token});
  // Every row, its value included: a server told another host or port listens elsewhere.
  const std::vector<launcher::WideVar> expected = {
      {L"PORT", L"3000"},
      {L"HOSTNAME", L"127.0.0.1"},
      {L"NODE_ENV", L"production"},
      {L"KALVO_DESKTOP", L"1"},
      {L"USE_PYTHON_BACKEND", L"1"},
      {L"KALVO_RESOURCE_DIR", L"C:\\k"},
      {L"KALVO_USER_DATA_DIR", L"D:\\data"},
      {L"KALVO_PYTHON_BIN", L"C:\\k\\python\\python.exe"},
      {L"KALVO_TESSERACT_BIN", L"C:\\k\\tesseract\\tesseract.exe"},
      {L"KALVO_TESSDATA_DIR", L"C:\\k\\tesseract\\tessdata"},
      {L"KALVO_API_TOKEN", kbase::utf16_lossy(token)},
      {L"KALVO_VEILLE_PARENT", L"1"},
  };
  ASSERT_EQ(vars.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(vars[i], expected[i]) << "row " << i << ": " << kbase::utf8_lossy(expected[i].first);
  }
}

TEST(LaunchRules, UnicodePairsAndProblemLabels) {
  EXPECT_EQ(launcher::keep_unicode_pair(L"A", L"b"), (launcher::EnvPair{"A", "b"}));
  EXPECT_FALSE(launcher::keep_unicode_pair(L"A", std::wstring(1, wchar_t(0xD800))));
  EXPECT_FALSE(launcher::keep_unicode_pair(std::wstring(1, wchar_t(0xDC00)), L"b"));

  std::vector<std::string> all{"x"};
  launcher::label_problems(L"C:\\k\\a.dll", {"S-1-1-0:0x1301ff", "propriétaire S-1-5-7"}, all);
  EXPECT_EQ(all, (std::vector<std::string>{"x", "C:\\k\\a.dll : S-1-1-0:0x1301ff",
                                           "C:\\k\\a.dll : propriétaire S-1-5-7"}));
}

// The audit's paths on a real folder, with a stand-in for the rights that can fail.
TEST(InstallFolderAudit, ReadsTheFolderItsEntriesAndThePresentShippedFilesAndLabelsEachProblem) {
  kalvo_test::ScratchDir dir(L"audit-paths");
  const std::filesystem::path root = dir.path();
  const std::filesystem::path shipped[] = {
      root / L"node" / L"node.exe", root / L"python" / L"python.exe",
      root / L"server" / L"server.js", root / L"tesseract" / L"tesseract.exe"};
  for (const auto& p : shipped) {
    std::filesystem::create_directories(p.parent_path());
    kalvo_test::write_file(p, "x");
  }
  kalvo_test::write_file(root / L"kalvo.exe", "x");
  const launcher::TrustContext trust{"S-1-5-21-1-2-3-1001", {}};
  std::vector<std::filesystem::path> asked;
  const launcher::detail::PathAudit audit =
      [&](const launcher::TrustContext& context,
          const std::filesystem::path& p) -> kbase::Result<std::vector<std::string>> {
    EXPECT_EQ(context.user_sid, trust.user_sid);
    asked.push_back(p);
    if (p == root) return std::vector<std::string>{"S-1-1-0:0x1301ff", "propriétaire S-1-5-7"};
    if (p == shipped[1]) return kbase::Error{"GetNamedSecurityInfoW : code 5"};
    if (p == shipped[3]) return std::vector<std::string>{"S-1-5-32-545:0x2"};
    return std::vector<std::string>{};
  };
  const std::string r = kbase::utf8_lossy(root.native());
  // Every path is read, whatever the earlier ones gave; a rights error is a problem too.
  EXPECT_EQ(launcher::detail::install_folder_problems(root, trust, audit),
            (std::vector<std::string>{
                r + " : S-1-1-0:0x1301ff", r + " : propriétaire S-1-5-7",
                r + "\\python\\python.exe : droits illisibles (GetNamedSecurityInfoW : code 5)",
                r + "\\tesseract\\tesseract.exe : S-1-5-32-545:0x2"}));
  // The folder, its direct entries in the file system's order, then the shipped files.
  ASSERT_EQ(asked.size(), 1u + 5u + 4u);
  EXPECT_EQ(asked.front(), root);
  std::vector<std::filesystem::path> entries(asked.begin() + 1, asked.begin() + 6);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::filesystem::path>{root / L"kalvo.exe", root / L"node",
                                                         root / L"python", root / L"server",
                                                         root / L"tesseract"}));
  EXPECT_EQ(std::vector<std::filesystem::path>(asked.begin() + 6, asked.end()),
            std::vector<std::filesystem::path>(std::begin(shipped), std::end(shipped)));

  // A shipped file that is missing is not read; a folder that cannot be listed is the one
  // problem, and nothing is read at all.
  std::filesystem::remove(shipped[1]);
  std::filesystem::remove(shipped[3]);
  asked.clear();
  EXPECT_EQ(launcher::detail::install_folder_problems(root, trust, audit),
            (std::vector<std::string>{r + " : S-1-1-0:0x1301ff", r + " : propriétaire S-1-5-7"}));
  EXPECT_EQ(asked.size(), 1u + 5u + 2u);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), shipped[1]), 0);
  asked.clear();
  const std::filesystem::path missing = root / L"absent";
  const std::vector<std::string> unlisted =
      launcher::detail::install_folder_problems(missing, trust, audit);
  ASSERT_EQ(unlisted.size(), 1u);
  EXPECT_TRUE(
      unlisted[0].starts_with(kbase::utf8_lossy(missing.native()) + " : dossier illisible : "))
      << unlisted[0];
  EXPECT_TRUE(unlisted[0].ends_with(")")) << unlisted[0];
  EXPECT_TRUE(asked.empty());
}
