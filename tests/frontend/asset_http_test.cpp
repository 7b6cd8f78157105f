// The browser tests' server (tests/fixtures/asset_http) answers as the own origin does.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "config/frontend_assets.h"
#include "config/generated_context.h"
#include "framework/asset_server.h"
#include "base/win_handle.h"
#include "test_support.h"

namespace {

// Taken from the server's first line: it listens on a free port of its own choice.
unsigned short PORT = 0;

// One parsed answer. The status stays 0 when the connection fails or no complete header block
// arrives, so a status check also catches those cases.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  // Looks for the name right after a line break, so text inside another header's value does not
  // match. The name is compared with its case. A missing header and an empty one both give an
  // empty string.
  std::string header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// Sends one request on a new connection and reads until the server closes it, so no Content-Length
// handling is needed. It relies on start having set up Winsock and PORT.
Reply http_get(const std::string& target) {
  Reply reply;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(PORT);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return reply;
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(s, request.data(), static_cast<int>(request.size()), 0);
  std::string all;
  char buf[65536];
  for (int n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  ::closesocket(s);
  // The first blank line ends the headers. The head keeps one trailing line break so that header()
  // also finds the end of the last value, and the body begins after all four characters.
  const std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  reply.head = all.substr(0, end + 2);
  reply.body = all.substr(end + 4);
  // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 200 OK" the three characters from index 9
  // are "200".
  reply.status = std::stoi(all.substr(9, 3));
  return reply;
}

// Runs the server as a child process for one test. The test calls start first with its own
// arguments, and TearDown ends the process whether or not the checks passed.
class AssetHttp : public ::testing::Test {
 protected:
  void start(const std::wstring& extra_args) {
    WSADATA wsa;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    // The path is quoted in case it contains spaces. Extra arguments are appended as they are, so
    // they must begin with a space. CreateProcessW may write to this buffer, hence a mutable
    // string.
    std::wstring cmd =
        L"\"" + (kalvo_test::exe_dir() / L"asset_http.exe").wstring() + L"\" 0" + extra_args;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    nul_.reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr));
    // The pipe is created with both ends inheritable, then the read end is taken out of
    // inheritance so that the child receives just the end it writes to.
    kbase::UniqueHandle read_end, write_end;
    ASSERT_TRUE(::CreatePipe(read_end.put(), write_end.put(), &inherit, 0));
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag the three handles below are ignored. They must also be inheritable, and
    // CreateProcessW must be told to inherit handles.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end.get();
    si.hStdError = nul_.get();
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &si, &pi));
    process_.reset(pi.hProcess);
    kbase::UniqueHandle thread(pi.hThread);
    // The parent gives up its copy of the write end. If it kept it, the read loop would block
    // forever when the child exits before printing a full line, because the pipe would still have
    // a writer.
    write_end.reset();
    std::string line;
    char c;
    DWORD got = 0;
    while (line.find('\n') == std::string::npos &&
           ::ReadFile(read_end.get(), &c, 1, &got, nullptr) && got == 1)
      line += c;
    // The port follows the last colon, so a line ending in ":50123" gives 50123 even if an address
    // with a scheme comes before it.
    const std::size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    PORT = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    // Kept open for the life of the server, since writing to a pipe without a reader fails.
    stdout_ = std::move(read_end);
  }
  void TearDown() override {
    // The process handle is empty if start stopped early. Termination is asynchronous, so the wait
    // of up to 5 s lets the process end before the next test starts one.
    if (process_) {
      ::TerminateProcess(process_.get(), 0);
      ::WaitForSingleObject(process_.get(), 5000);
    }
    ::WSACleanup();
  }
  kbase::UniqueHandle process_;
  kbase::UniqueHandle stdout_;
  kbase::UniqueHandle nul_;  // the server's request lines
};

TEST_F(AssetHttp, ServesTheSameBytesAndPolicyAsTheOwnOrigin) {
  start(L"");
  kfw::AssetServer own;
  own.assets = &kalvo_lib::config::FRONTEND_ASSETS;
  own.policy = std::string(kalvo_lib::config::CONTENT_SECURITY_POLICY);

  const Reply script = http_get("/mermaid/mermaid.min.js");
  EXPECT_EQ(script.status, 200);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole script.
  EXPECT_TRUE(script.body == *kalvo_lib::config::FRONTEND_ASSETS.get("/mermaid/mermaid.min.js"));
  EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script.header("Content-Security-Policy"), "");

  for (const auto& entry : kalvo_lib::config::FRONTEND_ASSETS.iter()) {
    if (!entry.path.ends_with(".html")) continue;
    const std::string path(entry.path);
    SCOPED_TRACE(path);
    // The query is sent to this server but not to the in-process one below, so equal answers also
    // show that it has no effect.
    const Reply page = http_get(path + "?a=1");
    EXPECT_EQ(page.status, 200);
    // Nonces differ per answer: compare with the own origin's answer under one fixed nonce.
    own.next_nonce = [] { return std::uint64_t{0}; };
    std::string normalised_body = page.body;
    std::string normalised_csp = page.header("Content-Security-Policy");
    const auto expected = own.serve_path(path);
    for (std::string* text : {&normalised_body, &normalised_csp}) {
      // Rewrites each number after the word "nonce" to 0. For 'nonce-123' the search stops at the
      // n, index at + 5 is the dash, the skip lands on 1, and 123 becomes 0. Each new search
      // starts past the word just found, so the loop ends.
      for (std::size_t at = text->find("nonce"); at != std::string::npos;
           at = text->find("nonce", at + 5)) {
        std::size_t digits = at + 5;  // "nonce-123" in the policy, nonce="123" in the page
        while (digits < text->size() &&
               ((*text)[digits] == '-' || (*text)[digits] == '=' || (*text)[digits] == '"'))
          ++digits;
        std::size_t end = digits;
        while (end < text->size() && std::isdigit(static_cast<unsigned char>((*text)[end]))) ++end;
        // The word can also occur without a number, for example in script text, and is then left
        // as it is.
        if (end > digits) text->replace(digits, end - digits, "0");
      }
    }
    EXPECT_EQ(normalised_csp, *expected.content_security_policy);
    EXPECT_EQ(normalised_body, expected.body);
  }

  EXPECT_EQ(http_get("/Splashscreen.html").status, 404);
  // The root path maps to /index.html, which the folder does not contain.
  EXPECT_EQ(http_get("/").status, 404);
}

TEST_F(AssetHttp, CanLeaveOutFrameAncestorsForTheFrameProtocolTests) {
  start(L" --without-directive frame-ancestors");
  const Reply page = http_get("/mermaid-renderer.html");
  ASSERT_EQ(page.status, 200);
  const std::string csp = page.header("Content-Security-Policy");
  EXPECT_EQ(csp.find("frame-ancestors"), std::string::npos);
  // Leaving one directive out must not disturb the others: the script hashes are still added and
  // object-src is still there.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
}

}  // namespace
