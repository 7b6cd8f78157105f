#include "framework/http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_server.h"

namespace kfw {
namespace {

using namespace std::chrono_literals;
using kalvo_test::ServerAnswer;
using kalvo_test::TestServer;

TEST(HttpResponseParsing, ReadsStatusHeadersAndEachKindOfBody) {
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::string body;
  } cases[] = {
      {"content-length stops the body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiEXTRA", 200,
       "hi"},
      {"close-delimited body", "HTTP/1.0 404 Not Found\r\nX: y\r\n\r\nall of it", 404, "all of it"},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, "
       "Chunked\r\n\r\n4;x=1\r\nWiki\r\n5\r\npedia\r\n0\r\nT: v\r\n\r\n",
       200, "Wikipedia"},
      {"no body for 204 even with bytes", "HTTP/1.1 204 No Content\r\n\r\nignored", 204, ""},
      {"status without reason", "HTTP/1.1 302\r\nLocation: /x\r\n\r\n", 302, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_http_response(c.bytes);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
}

TEST(HttpResponseParsing, RefusesBrokenOrTruncatedAnswers) {
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n",
       "réponse HTTP incomplète : fin de l'en-tête absente"},
      {"HTTP/2 200\r\n\r\n", "ligne de statut HTTP invalide"},
      {"HTTP/1.1 2x0 OK\r\n\r\n", "ligne de statut HTTP invalide"},
      {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", "en-tête HTTP invalide"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",
       "réponse HTTP tronquée : 5 octets sur 10"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length invalide"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       "réponse HTTP tronquée (corps par blocs)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "corps HTTP par blocs invalide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto r = parse_http_response(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }
}

TEST(HttpResponseParsing, FindsHeadersWithoutRegardToCase) {
  auto r = parse_http_response(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\ncontent-type: text/html\r\nSET-COOKIE: b=2\r\n\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->header("Content-Type"), "text/html");
  EXPECT_EQ(r->headers_named("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(r->header("Location"), std::nullopt);
}

TEST(HttpGet, SendsAMinimalRequestAndReadsTheWholeAnswer) {
  TestServer server([](const std::string&) {
    return ServerAnswer{
        .bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"};
  });
  auto url = Url::parse(server.base() + "/api/x?y=1#frag");
  HttpGetOptions options;
  options.extra_headers = {{"Cookie", "a=1; b=2"}};
  auto r = http_get(*url, options);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->body, "abc");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "GET /api/x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nConnection: close\r\nCookie: a=1; b=2\r\n\r\n");
}

TEST(HttpGet, DoesNotWaitForTheCloseOfAFramedAnswer) {
  TestServer server([](const std::string&) {
    return ServerAnswer{.bytes = TestServer::answer(200, "ok"), .keep_open = true};
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = http_get(*Url::parse(server.base() + "/"), HttpGetOptions{.read_timeout = 2000ms});
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->body, "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(HttpGet, ReportsRefusalsTimeOutsAndBadInput) {
  std::string closed_port;
  {
    TestServer gone([](const std::string&) { return ServerAnswer{}; });
    closed_port = std::to_string(gone.port());
  }
  auto refused = http_get(*Url::parse("http://127.0.0.1:" + closed_port + "/"), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message().rfind("connexion à 127.0.0.1:" + closed_port + " impossible", 0), 0u)
      << refused.message();

  TestServer silent([](const std::string&) {
    return ServerAnswer{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf",
                        .keep_open = true};
  });
  const auto start = std::chrono::steady_clock::now();
  auto timed_out =
      http_get(*Url::parse(silent.base() + "/"), HttpGetOptions{.read_timeout = 300ms});
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.message(), "délai de lecture dépassé");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);

  std::atomic<bool> cancel{true};
  auto cancelled = http_get(*Url::parse(silent.base() + "/"), HttpGetOptions{.cancel = &cancel});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.message(), "requête annulée");

  EXPECT_EQ(http_get(*Url::parse("https://127.0.0.1/"), {}).message(),
            "https non pris en charge (pas de TLS)");
  HttpGetOptions injected;
  injected.extra_headers = {{"Cookie", "a=1\r\nX-Evil: 1"}};
  EXPECT_EQ(http_get(*Url::parse(silent.base() + "/"), injected).message(),
            "en-tête de requête invalide");
}

}  // namespace
}  // namespace kfw
