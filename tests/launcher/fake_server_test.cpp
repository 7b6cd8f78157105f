// The substitute local server, checked from a Winsock client on a port of its own.
#include <gtest/gtest.h>

#include "fake_server_client.h"

using namespace launcher_test;
using nlohmann::json;

namespace {

// SHA-256 of "abc", the token of these tests.
const std::string ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string boot_instance_request(int port) {
  return "GET /api/boot-instance HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nCookie: kalvo_boot=abc; theme=sombre\r\n\r\n";
}

bool wait_listening(int port, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    SOCKET s = connect_to(port);
    if (s != INVALID_SOCKET) {
      ::closesocket(s);
      return true;
    }
    ::Sleep(20);
  }
  return false;
}

class FakeServerTest : public ::testing::Test {
 protected:
  WinsockSession winsock_;
  kalvo_test::ScratchDir dir_{L"node"};
  int port_ = free_port();
};

}  // namespace

TEST_F(FakeServerTest, AnswersTheFingerprintOverHttp10AndRecordsWhatItGot) {
  FakeServer server(dir_.path(), json{{"port", port_}});
  server.start({L"KALVO_API_TOKEN=abc", L"PORT=3000", L"ZED=dernier"},
               L"C:\\Program Files\\KALVO\\server\\server.js");
  ASSERT_TRUE(wait_listening(port_));

  Exchange boot = http_exchange(port_, boot_instance_request(port_));
  EXPECT_TRUE(boot.closed_by_server);
  EXPECT_TRUE(boot.response.starts_with("HTTP/1.0 200 OK\r\n")) << boot.response;
  const json body = json::parse(body_of(boot.response));
  EXPECT_EQ(body.begin().key(), "instance");
  EXPECT_EQ(body["instance"], ABC_SHA256);

  Exchange page = http_exchange(port_, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(page.response.starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_NE(page.response.find("text/html"), std::string::npos);
  EXPECT_NE(body_of(page.response).find("<html"), std::string::npos);
  EXPECT_TRUE(
      http_exchange(port_, "GET /ailleurs HTTP/1.0\r\n\r\n").response.starts_with("HTTP/1.0 404"));

  const json record = server.record();
  EXPECT_EQ(record["command_line"].get<std::string>().substr(
                record["command_line"].get<std::string>().find("\" ")),
            "\" \"C:\\Program Files\\KALVO\\server\\server.js\"");
  EXPECT_EQ(std::filesystem::path(record["working_folder"].get<std::string>()), dir_.path());
  // Wine appends variables of its own after the block given; the given ones come first.
  const json& env = record["environment"];
  ASSERT_GE(env.size(), 3u);
  EXPECT_EQ(env[0], json::array({"KALVO_API_TOKEN", "abc"}));
  EXPECT_EQ(env[1], json::array({"PORT", "3000"}));
  EXPECT_EQ(env[2], json::array({"ZED", "dernier"}));
  // The connection tests of wait_listening sent nothing: counted, not taken for requests.
  EXPECT_GE(record.value("silent_connections", 0), 1);
  ASSERT_EQ(record.at("requests").size(), 3u);
  const json& first = record.at("requests").at(0);
  EXPECT_EQ(first["method"], "GET");
  EXPECT_EQ(first["target"], "/api/boot-instance");
  EXPECT_EQ(first["version"], "HTTP/1.0");
  EXPECT_EQ(first.at("headers").at(1), json::array({"Cookie", "kalvo_boot=abc; theme=sombre"}));

  Exchange garbage = http_exchange(port_, "BONJOUR\r\n\r\n");
  EXPECT_TRUE(garbage.response.starts_with("HTTP/1.0 400")) << garbage.response;
  EXPECT_EQ(server.record().at("requests").at(3).at("malformed"), "BONJOUR");

  server.close_stdin();
  ASSERT_TRUE(server.ended_within(5000)) << "the server outlived its standard input";
  EXPECT_EQ(server.exit_code(), 0u);
}

TEST_F(FakeServerTest, MisbehavesAsTheControlFileSays) {
  FakeServer wrong(dir_.path() / L"wrong",
                   json{{"port", port_}, {"wrong_fingerprint", true}, {"keep_open", true}});
  wrong.start({L"KALVO_API_TOKEN=abc"});
  ASSERT_TRUE(wait_listening(port_));
  Exchange boot = http_exchange(port_, boot_instance_request(port_), 1000);
  const json body = json::parse(body_of(boot.response));
  EXPECT_EQ(body["instance"].get<std::string>().size(), 64u);
  EXPECT_NE(body["instance"], ABC_SHA256);
  EXPECT_FALSE(boot.closed_by_server) << "the connection should have stayed open";

  const int late_port = free_port();
  FakeServer late(dir_.path() / L"late", json{{"port", late_port}, {"listen_delay_ms", 1500}});
  late.start({L"KALVO_API_TOKEN=abc"});
  ASSERT_TRUE(late.wait_record("environment").is_object());
  EXPECT_FALSE(wait_listening(late_port, 500));
  EXPECT_TRUE(wait_listening(late_port, 10000));

  const int silent_port = free_port();
  FakeServer silent(dir_.path() / L"silent", json{{"port", silent_port}, {"never_listen", true}});
  silent.start({L"KALVO_API_TOKEN=abc"});
  ASSERT_TRUE(silent.wait_record("environment").is_object());
  EXPECT_FALSE(wait_listening(silent_port, 1000));
  EXPECT_FALSE(silent.ended_within(0));
  silent.close_stdin();
  EXPECT_TRUE(silent.ended_within(5000));
}

TEST_F(FakeServerTest, ExitsAtOnceWithTheCodeAndErrorOutputAsked) {
  FakeServer server(dir_.path(),
                    json{{"port", port_}, {"exit_code", 7}, {"stderr_text", "Error: boom\n"}});
  server.start({});
  ASSERT_TRUE(server.ended_within(10000));
  EXPECT_EQ(server.exit_code(), 7u);
  server.close_stdin();
  for (int i = 0; i < 100 && server.error_output().empty(); ++i) ::Sleep(20);
  EXPECT_EQ(server.error_output(), "Error: boom\n");
}

TEST_F(FakeServerTest, WritesTheAskedAmountToItsErrorOutputWhileServing) {
  FakeServer server(dir_.path(), json{{"port", port_}, {"stderr_bytes", 100000}});
  server.start({L"KALVO_API_TOKEN=abc"});
  ASSERT_TRUE(wait_listening(port_));
  EXPECT_EQ(server.wait_record("stderr_written")["stderr_written"], 100000);
  EXPECT_EQ(server.error_output().size(), 100000u);
}

TEST_F(FakeServerTest, ChildProcessRunsUntilTheSharedStandardInputCloses) {
  FakeServer server(dir_.path(), json{{"port", port_}, {"spawn_child", true}});
  server.start({L"KALVO_API_TOKEN=abc"});
  const json record = server.wait_record("child_pid");
  ASSERT_TRUE(record.is_object());
  kbase::UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, record["child_pid"].get<DWORD>()));
  ASSERT_TRUE(child);
  EXPECT_EQ(::WaitForSingleObject(child.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
  server.close_stdin();
  EXPECT_TRUE(server.ended_within(5000));
  EXPECT_EQ(::WaitForSingleObject(child.get(), 5000), WAIT_OBJECT_0)
      << "the child outlived the standard input";
}

TEST_F(FakeServerTest, UnreadableControlFileEndsWithAnError) {
  FakeServer server(dir_.path(), nullptr);
  kalvo_test::write_file(server.folder() / L"node-control.json", "{\"port\": ");
  server.start({});
  ASSERT_TRUE(server.ended_within(10000));
  EXPECT_EQ(server.exit_code(), 2u);
  for (int i = 0; i < 100 && server.error_output().empty(); ++i) ::Sleep(20);
  EXPECT_NE(server.error_output().find("node-control.json illisible"), std::string::npos);
}
