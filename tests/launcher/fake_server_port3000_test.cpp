// The substitute local server on its default port, as the program expects it.
#include <gtest/gtest.h>

#include "fake_server_client.h"

using namespace launcher_test;
using nlohmann::json;

TEST(FakeServerOnPort3000, ListensOnTheDefaultPortAndASecondOneCannot) {
  WinsockSession winsock;
  kalvo_test::ScratchDir dir(L"node3000");
  FakeServer server(dir.path() / L"first", nullptr);  // no control file: defaults
  server.start({L"KALVO_API_TOKEN=abc"});
  ASSERT_EQ(server.wait_record("listening")["listening"], true);
  Exchange boot = http_exchange(3000, "GET /api/boot-instance HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(boot.closed_by_server);
  EXPECT_EQ(json::parse(body_of(boot.response))["instance"],
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  FakeServer second(dir.path() / L"second", nullptr);
  second.start({L"KALVO_API_TOKEN=abc"});
  ASSERT_TRUE(second.ended_within(10000));
  EXPECT_EQ(second.exit_code(), 1u);
  EXPECT_NE(second.record()["listening"].get<std::string>().find("127.0.0.1:3000"),
            std::string::npos);
}
