// The sample local server under the real Windows Node.js runtime, started as the program
// starts it: from the install folder of the run command's layout, by a Windows parent, with
// a pipe held open on its standard input, output discarded and an explicit small environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_server_client.h"
#include "launcher_test_support.h"

namespace {

using launcher_test::body_of;
using launcher_test::Exchange;
using launcher_test::http_exchange;
using nlohmann::json;

const std::filesystem::path RUNTIME = KALVO_NODE_RUNTIME;  // where scripts/setup.sh puts it

constexpr char TOKEN[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// sha256sum of the token's 64 characters.
constexpr char FINGERPRINT[] = "a8ae6e6ee929abea3afcfc5258c8ccd6f85273e0d4626d26c7279f3250f77c8e";

// The probe's own request, byte for byte.
constexpr char BOOT_INSTANCE_REQUEST[] =
    "GET /api/boot-instance HTTP/1.0\r\nHost: 127.0.0.1:3000\r\nConnection: close\r\n\r\n";

// Each char is widened on its own, which is right only for ASCII; the token, all hex digits,
// qualifies.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What the runtime needs from the system, as the program hands it on.
std::vector<std::wstring> system_variables() {
  wchar_t windows[MAX_PATH] = {}, temp[MAX_PATH + 1] = {};
  // The call returns the length without the terminator, so buffer and length build the string
  // directly; a return of 0 gives an empty string.
  const std::wstring w(windows, ::GetSystemWindowsDirectoryW(windows, MAX_PATH));
  std::wstring t(temp, ::GetTempPathW(MAX_PATH + 1, temp));
  // GetTempPathW ends its path with a backslash. "C:\Temp\" becomes "C:\Temp", but the three
  // characters of "C:\" stay, because "C:" alone means the current directory of that drive.
  if (t.size() > 3 && t.back() == L'\\') t.pop_back();
  // SystemDrive is the first two characters of the Windows folder: "C:\Windows" gives "C:".
  return {L"SystemRoot=" + w, L"windir=" + w, L"SystemDrive=" + w.substr(0, 2), L"TEMP=" + t,
          L"TMP=" + t};
}

// The port is text, so that a test can also pass something that is no port. Without the token the
// variable is left out altogether, not set to an empty value.
std::vector<std::wstring> server_environment(const std::wstring& port, bool with_token = true) {
  std::vector<std::wstring> env = system_variables();
  env.push_back(L"PORT=" + port);
  env.push_back(L"HOSTNAME=127.0.0.1");
  if (with_token) env.push_back(L"KALVO_API_TOKEN=" + wide(TOKEN));
  return env;
}

// The install folder, laid out once for the whole program by scripts/install-folder.sh.
struct InstallFolder {
  std::filesystem::path root;
  // Empty means the folder was laid out. The fixtures check it before they start a server, since
  // root is filled in either way.
  std::string failure;  // why there is none

  std::filesystem::path runtime() const { return root / L"node" / L"node.exe"; }
  std::filesystem::path script() const { return root / L"server" / L"server.js"; }
};

// Writes a short bash script into the scratch folder and runs it. A failure is returned in the
// folder's failure text instead of asserted, because the one result is shared and every test that
// needs it must be able to report it.
InstallFolder lay_out_install_folder(const std::filesystem::path& scratch) {
  InstallFolder folder{scratch / L"KALVO", {}};
  // Checked before the shell runs, so that a missing runtime is reported with its remedy and not
  // as a failed copy.
  if (!std::filesystem::is_regular_file(RUNTIME)) {
    folder.failure = "the Windows Node.js runtime is not installed (" + RUNTIME.string() +
                     " is missing): run scripts/setup.sh";
    return folder;
  }
  // Bash reads the path in its Unix form, and the single quotes keep spaces and dollar signs in it
  // literal.
  const auto quoted = [](const std::filesystem::path& p) {
    std::string text(1, '\'');
    text += launcher_test::unix_path(p);
    text += '\'';
    return text;
  };
  const std::filesystem::path steps = scratch / L"lay-out.sh", errors = scratch / L"lay-out.err";
  // The leading dot sources the script into the same shell, which defines kalvo_install_folder for
  // the call on the next line. The target folder comes first among its four arguments.
  std::string text = ". '" KALVO_SOURCE_DIR "/scripts/install-folder.sh'\nkalvo_install_folder ";
  text += quoted(folder.root);
  text += ' ';
  text += quoted(kalvo_test::exe_dir() / L"kalvo.exe");
  // These two are shell variables: bash expands them when the script runs, so C++ writes them out
  // as they stand.
  text += " \"$KALVO_NODE_RUNTIME\" \"$KALVO_SAMPLE_SERVER_JS\"\n";
  kalvo_test::write_file(steps, text);
  std::string command = "bash ";
  command += quoted(steps);
  // The error output goes to a file because the failure text below quotes it.
  command += " 2>";
  command += quoted(errors);
  if (!launcher_test::run_unix_shell(command, scratch))
    folder.failure = "kalvo_install_folder failed: " + kalvo_test::read_file(errors);
  return folder;
}

// The first call lays the folder out and later calls return the same one, failed or not. The
// scratch folder is declared first since the layout is built inside it, and being static it
// outlives every test that runs from there.
const InstallFolder& install_folder() {
  static kalvo_test::ScratchDir scratch(L"install");
  static const InstallFolder folder = lay_out_install_folder(scratch.path());
  return folder;
}

// The real runtime with the sample server, from the install folder.
class NodeServer : public launcher_test::ServerProcess {
 public:
  // Runs also when a failed ASSERT leaves a test early, so no path out of a test skips end_within;
  // 10000 is its limit in milliseconds.
  ~NodeServer() { end_within(10000); }

  // Needs an install folder without a failure. The script path is quoted because it may hold
  // spaces, and the server's own folder becomes the working directory.
  void start(const std::vector<std::wstring>& env) {
    const InstallFolder& folder = install_folder();
    ServerProcess::start(folder.runtime(), L"\"" + folder.script().wstring() + L"\"",
                         folder.script().parent_path(), env);
  }

  // True once the port accepts connections; false when the process ended first or ms passed.
  bool wait_listening(int port, int ms = 60000) {
    // Each failed attempt is followed by up to 100 ms in ended_within, which serves both as the
    // pause and as the check for an early exit. With 60000 that makes at most 600 attempts; the
    // time spent connecting is not counted.
    for (int waited = 0; waited < ms; waited += 100) {
      const SOCKET s = launcher_test::connect_to(port);
      if (s != INVALID_SOCKET) {
        ::closesocket(s);
        return true;
      }
      if (ended_within(100)) return false;
    }
    return false;
  }
};

// True when the answer's status line carries the code.
bool has_status(const std::string& response, int code) {
  // The spaces on both sides make the code match as a whole word: "HTTP/1.1 200 OK" contains " 200
  // ". Only the first line is searched, so a number in a header or the body cannot match, and an
  // empty response gives false.
  std::string wanted(" ");
  wanted += std::to_string(code);
  wanted += ' ';
  return response.substr(0, response.find("\r\n")).find(wanted) != std::string::npos;
}

// One server on the program's port for the whole suite: the runtime takes a while to start.
class SampleServerOnPort3000 : public ::testing::Test {
 protected:
  // A failure is stored rather than asserted, so that SetUp can fail each test with the reason.
  // The Winsock session comes first because wait_listening already opens sockets.
  static void SetUpTestSuite() {
    winsock_ = std::make_unique<launcher_test::WinsockSession>();
    failure_ = install_folder().failure;
    if (!failure_.empty()) return;
    server_ = std::make_unique<NodeServer>();
    server_->start(server_environment(L"3000"));
    if (!server_->wait_listening(3000))
      failure_ = "the server did not listen on 3000; its error output:\n" + server_->error_output();
  }
  static void TearDownTestSuite() {
    // Reverse order of the setup: the server goes while Winsock is still up.
    server_.reset();
    winsock_.reset();
  }
  // A fatal failure here makes GoogleTest skip the test body, so the bodies may use server_
  // without checking it.
  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

  // An empty cookie argument sends no Cookie header at all, which differs from sending
  // "kalvo_boot=" with an empty value. The final blank line ends the request.
  static Exchange get(const std::string& path, const std::string& cookie = "") {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:3000\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    return http_exchange(3000, request + "\r\n");
  }

  static inline std::unique_ptr<launcher_test::WinsockSession> winsock_;
  static inline std::unique_ptr<NodeServer> server_;
  static inline std::string failure_;
};

TEST_F(SampleServerOnPort3000, AnswersTheBootInstanceWithTheTokenFingerprintAndCloses) {
  const Exchange boot = http_exchange(3000, BOOT_INSTANCE_REQUEST);
  EXPECT_TRUE(boot.closed_by_server) << "the server kept the connection open";
  ASSERT_TRUE(boot.response.starts_with("HTTP/1.")) << boot.response;
  EXPECT_TRUE(has_status(boot.response, 200)) << boot.response;
  const std::string body = body_of(boot.response);
  // Checked on the raw text, since the parsed object sorts its keys and no longer shows their
  // order.
  EXPECT_TRUE(body.starts_with("{\"instance\":\"")) << body;  // the first key
  // With false as third argument a bad body gives a discarded value instead of an exception, and
  // the is_object check then reports it.
  const json answer = json::parse(body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << body;
  EXPECT_EQ(answer["instance"], FINGERPRINT);
}

// The wrong tokens cover a different value of full length (64 times "f") and a true prefix (63
// characters). An unknown API path answers 401 without the cookie and 404 only with it, so the
// cookie is checked before the route.
TEST_F(SampleServerOnPort3000, LetsOnlyTheLaunchCookieThroughToTheApi) {
  const std::string token = TOKEN;
  struct Case {
    const char* what;
    std::string path, cookie;
    int status;
  } cases[] = {
      {"no cookie", "/api/etat", "", 401},
      {"the launch cookie", "/api/etat", "kalvo_boot=" + token, 200},
      {"the launch cookie among others", "/api/etat", "theme=sombre; kalvo_boot=" + token, 200},
      {"an earlier start's token", "/api/etat", "kalvo_boot=" + std::string(64, 'f'), 401},
      {"the token cut short", "/api/etat", "kalvo_boot=" + token.substr(0, 63), 401},
      {"the token under another name", "/api/etat", "KALVO_BOOT=" + token, 401},
      {"an empty cookie", "/api/etat", "kalvo_boot=", 401},
      {"no cookie, unknown api path", "/api/inconnu", "", 401},
      {"the launch cookie, unknown api path", "/api/inconnu", "kalvo_boot=" + token, 404},
      {"no cookie, the api root", "/api", "", 401},
      {"no cookie, the boot instance", "/api/boot-instance", "", 200},
  };
  for (const Case& c : cases) {
    const Exchange e = get(c.path, c.cookie);
    EXPECT_TRUE(has_status(e.response, c.status)) << c.what << ": " << e.response;
    // The search starts at the blank line after the headers, so it covers the body: no answer may
    // echo the token.
    EXPECT_EQ(e.response.find(token, e.response.find("\r\n\r\n")), std::string::npos) << c.what;
  }
  const json state = json::parse(body_of(get("/api/etat", "kalvo_boot=" + token).response));
  // Pins the exact runtime version, so this value has to change together with the installed
  // runtime.
  EXPECT_EQ(state["node"], "v22.12.0");
}

// No request here carries a cookie: the page and the internal routes must answer without one.
TEST_F(SampleServerOnPort3000, ServesAFrenchPageAndLetsTheInternalRoutesLeaveItInPlace) {
  const Exchange page = get("/");
  EXPECT_TRUE(has_status(page.response, 200)) << page.response;
  EXPECT_NE(page.response.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(page.response.find("/console.js"), std::string::npos);
  // A browser outside the shell stays on the page after "204 No Content".
  for (const char* route : {"/__kalvo/progres/shell_painted", "/__kalvo/pret", "/__kalvo/quitter"})
    EXPECT_TRUE(has_status(get(route).response, 204)) << route;
}

TEST_F(SampleServerOnPort3000, NeverWritesTheTokenToItsErrorOutput) {
  get("/api/etat", std::string("kalvo_boot=") + TOKEN);
  const std::string err = server_->error_output();
  // Shows that error output is captured at all; on an empty text the check for the token's absence
  // would prove nothing.
  EXPECT_NE(err.find("127.0.0.1:3000"), std::string::npos) << err;
  EXPECT_EQ(err.find(TOKEN), std::string::npos) << err;
}

// The servers below use ports of their own, so they prove that PORT is honoured.
class SampleServerLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& failure = install_folder().failure;
    ASSERT_TRUE(failure.empty()) << failure;
  }
  // As a fixture member it outlives the servers, which are local to the test bodies.
  launcher_test::WinsockSession winsock_;
};

TEST_F(SampleServerLifetime, EndsWhenItsStandardInputClosesAndNotBefore) {
  const int port = launcher_test::free_port();
  NodeServer server;
  server.start(server_environment(std::to_wstring(port)));
  ASSERT_TRUE(server.wait_listening(port)) << server.error_output();
  const json answer =
      json::parse(body_of(http_exchange(port, BOOT_INSTANCE_REQUEST).response), nullptr, false);
  EXPECT_EQ(answer.value("instance", ""), FINGERPRINT);

  // A second one on the same port fails clearly, as the shell's probe expects ("mort").
  NodeServer second;
  second.start(server_environment(std::to_wstring(port)));
  // This one has to end by itself: its standard input stays open, so only the occupied port can
  // stop it.
  ASSERT_TRUE(second.ended_within(60000));
  EXPECT_EQ(second.exit_code(), 1u);
  const std::string err = second.final_error_output();
  EXPECT_NE(err.find("EADDRINUSE"), std::string::npos) << err;

  // One second of survival with the pipe open shows that closing it, and nothing earlier, is what
  // ends the server.
  EXPECT_FALSE(server.ended_within(1000)) << "ended with its standard input still open";
  server.close_stdin();
  ASSERT_TRUE(server.ended_within(10000)) << "still running after its standard input closed";
  EXPECT_EQ(server.exit_code(), 0u);
}

TEST_F(SampleServerLifetime, RefusesToStartWithoutATokenOrWithABadPort) {
  // Each row breaks one thing only: the first has a usable port but no token, the others a token
  // but a bad port. 65536 is one above the highest port, 65535.
  struct Case {
    const char* what;
    std::vector<std::wstring> env;
    const char* message;
  } cases[] = {
      {"no token", server_environment(std::to_wstring(launcher_test::free_port()), false),
       "KALVO_API_TOKEN absent"},
      {"a port that is no number", server_environment(L"trois-mille"), "PORT invalide"},
      {"a port out of range", server_environment(L"65536"), "PORT invalide"},
  };
  for (const Case& c : cases) {
    // A new server for each row, destroyed at the end of its round before the next one starts.
    NodeServer server;
    server.start(c.env);
    ASSERT_TRUE(server.ended_within(60000)) << c.what;
    EXPECT_EQ(server.exit_code(), 1u) << c.what;
    const std::string err = server.final_error_output();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
}

}  // namespace
