#include "framework/cookie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kfw {
namespace {

using namespace std::chrono_literals;

Url url(const char* text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return *parsed;
}

CookieClock::time_point g_now = CookieClock::time_point(std::chrono::seconds(1'767'225'600));
CookieClock::time_point test_now() { return g_now; }

struct StoreFixture : ::testing::Test {
  StoreFixture() { store.set_clock_for_test(&test_now); }
  void from(const char* page, std::initializer_list<const char*> headers) {
    for (const char* h : headers) store.set_from_header(h, url(page), CookieAccess::Http);
  }
  std::string header(const char* target, CookieRequest request = {}) {
    return store.cookie_header(url(target), request);
  }
  CookieStore store;
};

TEST(CookieRules, DomainAndPathMatchAsTheRfcSays) {
  struct DomainCase {
    const char* host;
    const char* domain;
    bool match;
  } domains[] = {
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"wwwexample.com", "example.com", false},
      {"example.com", "www.example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"1.127.0.0.1", "0.0.1", false},
      {"10.0.0.1", "0.0.1", false},
  };
  for (const auto& c : domains) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.domain);
    EXPECT_EQ(domain_matches(c.host, c.domain), c.match);
  }
  struct PathCase {
    const char* request;
    const char* cookie;
    bool match;
  } paths[] = {
      {"/api", "/api", true},    {"/api/", "/api", true},  {"/api/x", "/api", true},
      {"/apix", "/api", false},  {"/", "/api", false},     {"/api/x", "/api/", true},
      {"/API/x", "/api", false}, {"/anything", "/", true},
  };
  for (const auto& c : paths) {
    SCOPED_TRACE(std::string(c.request) + " / " + c.cookie);
    EXPECT_EQ(path_matches(c.request, c.cookie), c.match);
  }
  EXPECT_EQ(default_cookie_path("/a/b/c"), "/a/b");
  EXPECT_EQ(default_cookie_path("/a"), "/");
  EXPECT_EQ(default_cookie_path(""), "/");
}

TEST(CookieRules, ParsesCookieDates) {
  struct Case {
    const char* text;
    long long unix_seconds;  // -1: no date
  } cases[] = {
      {"Thu, 01 Jan 2026 00:00:00 GMT", 1767225600},
      {"Thursday, 01-Jan-26 00:00:00 GMT", 1767225600},
      {"Thu Jan  1 00:00:00 2026", 1767225600},
      {"Sun, 29 Feb 2032 12:30:05 GMT", 1961670605},
      {"Sat, 29 Feb 2031 12:30:05 GMT", -1},  // no such day
      {"Thu, 01 Jan 1600 00:00:00 GMT", -1},
      {"Thu, 01 Jan 2026 24:00:00 GMT", -1},
      {"garbage", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_cookie_date(c.text);
    if (c.unix_seconds < 0) {
      EXPECT_FALSE(parsed.has_value());
    } else {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(
          std::chrono::duration_cast<std::chrono::seconds>(parsed->time_since_epoch()).count(),
          c.unix_seconds);
    }
  }
}

TEST_F(StoreFixture, SendsOnlyCookiesWhoseDomainAndPathMatch) {
  from("http://www.example.com/app/page",
       {"host=1", "dom=2; Domain=.Example.com", "root=3; Path=/", "deep=4; Path=/app/deep"});
  from("http://127.0.0.1:3000/", {"ip=5; Path=/api", "evil=6; Domain=0.0.1"});
  struct Case {
    const char* target;
    const char* header;
  } cases[] = {
      // Longer paths first; the default path of /app/page is /app.
      {"http://www.example.com/app/deep/x", "deep=4; host=1; dom=2; root=3"},
      {"http://www.example.com/other", "root=3"},
      {"http://sub.example.com/app/", "dom=2"},  // host-only cookies stay on their host
      {"http://example.com/", ""},
      {"http://127.0.0.1:3000/api/boot", "ip=5"},
      {"http://127.0.0.1:3001/api", "ip=5"},  // cookies ignore the port
      {"http://127.0.0.1:3000/apis", ""},
      {"http://localhost:3000/api", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(header(c.target), c.header);
  }
  from("http://www.example.com/", {"bad=1; Domain=other.com", "tld=1; Domain=com"});
  EXPECT_EQ(header("http://other.com/"), "");
  EXPECT_EQ(header("http://x.com/"), "");
}

TEST_F(StoreFixture, AHostOnlyCookieStaysOnItsHostWhereADomainCookieAlsoReachesSubdomains) {
  from("http://example.com/", {"host=1", "dom=2; Domain=example.com"});
  ASSERT_TRUE(store.set(Cookie{.name = "manager", .value = "4", .domain = "example.com"}).ok());
  EXPECT_EQ(header("http://example.com/"), "host=1; dom=2; manager=4");
  EXPECT_EQ(header("http://www.example.com/"), "dom=2");
}

TEST_F(StoreFixture, KeepsSecureCookiesOffPlainHttpAndHttpOnlyAwayFromScript) {
  from("https://example.com/", {"s=1; Secure", "h=2; HttpOnly", "p=3"});
  from("http://example.com/", {"insecure=4; Secure"});  // a plain page cannot set a Secure one
  EXPECT_EQ(header("https://example.com/"), "s=1; h=2; p=3");
  EXPECT_EQ(header("http://example.com/"), "h=2; p=3");
  EXPECT_EQ(header("https://example.com/", {.access = CookieAccess::Script}), "s=1; p=3");

  // Script cannot create an HttpOnly cookie nor overwrite one.
  store.set_from_header("h=script", url("https://example.com/"), CookieAccess::Script);
  store.set_from_header("new=1; HttpOnly", url("https://example.com/"), CookieAccess::Script);
  store.set_from_header("p=script", url("https://example.com/"), CookieAccess::Script);
  EXPECT_EQ(header("https://example.com/"), "s=1; h=2; p=script");
}

TEST_F(StoreFixture, AppliesSameSiteToCrossSiteRequests) {
  from("http://127.0.0.1:3000/",
       {"strict=1; SameSite=Strict", "lax=2; SameSite=Lax", "none=3; SameSite=None", "dflt=4"});
  struct Case {
    const char* what;
    CookieRequest request;
    const char* header;
  } cases[] = {
      {"same-site subresource", {.same_site = true}, "strict=1; lax=2; none=3; dflt=4"},
      {"cross-site subresource", {.same_site = false}, "none=3"},
      {"cross-site top-level GET",
       {.same_site = false, .top_level_navigation = true},
       "lax=2; none=3; dflt=4"},
      {"cross-site top-level POST",
       {.same_site = false, .top_level_navigation = true, .safe_method = false},
       "none=3"},
      {"cookie manager",
       {.access = CookieAccess::Api, .same_site = false},
       "strict=1; lax=2; none=3; dflt=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(header("http://127.0.0.1:3000/", c.request), c.header);
  }
}

TEST_F(StoreFixture, ExpiresCookiesByMaxAgeBeforeExpires) {
  from("http://example.com/", {"session=1", "soon=2; Max-Age=60",
                               "maxage_wins=3; Max-Age=60; Expires=Fri, 01 Jan 2100 00:00:00 GMT",
                               "dated=4; Expires=Thu, 01 Jan 2026 00:10:00 GMT",
                               "past=5; Expires=Wed, 31 Dec 2025 00:00:00 GMT"});
  EXPECT_EQ(header("http://example.com/"), "session=1; soon=2; maxage_wins=3; dated=4");
  const auto start = g_now;
  g_now = start + 61s;
  EXPECT_EQ(header("http://example.com/"), "session=1; dated=4");
  g_now = start + 601s;
  EXPECT_EQ(header("http://example.com/"), "session=1");
  g_now = start;
}

TEST_F(StoreFixture, ReplacesACookieOfTheSameNameDomainAndPath) {
  from("http://example.com/", {"a=1", "b=1", "a=2"});
  from("http://example.com/", {"a=3; Path=/x"});               // another path: a second cookie
  EXPECT_EQ(header("http://example.com/x"), "a=3; a=2; b=1");  // a=2 kept a's creation time
  from("http://example.com/", {"a=gone; Max-Age=0"});
  EXPECT_EQ(header("http://example.com/x"), "a=3; b=1");
  EXPECT_EQ(store.all().size(), 2u);
}

TEST_F(StoreFixture, CookieManagerStoresTheLaunchCookieAndRefusesBrokenOnes) {
  ASSERT_TRUE(store
                  .set(Cookie{.name = "kalvo_boot",
                              .value = "ab12",
                              .domain = "127.0.0.1",
                              .path = "/api",
                              .http_only = true,
                              .same_site = SameSite::Strict})
                  .ok());
  auto read = store.cookies_for(url("http://127.0.0.1:3000/api/"), {.access = CookieAccess::Api});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].value, "ab12");
  EXPECT_TRUE(read[0].http_only);
  EXPECT_EQ(header("http://127.0.0.1:3000/api/x", {.access = CookieAccess::Script}), "");
  EXPECT_EQ(header("http://127.0.0.1:3000/", {}), "");

  ASSERT_TRUE(store.set(Cookie{.name = "d", .value = "1", .domain = ".Example.COM"}).ok());
  EXPECT_EQ(header("http://a.example.com/"), "d=1");

  struct Bad {
    Cookie cookie;
    const char* message;
  } bad[] = {
      {Cookie{.name = "", .value = "v", .domain = "127.0.0.1"},
       "cookie refusé : nom vide ou invalide"},
      {Cookie{.name = "a;b", .value = "v", .domain = "127.0.0.1"},
       "cookie refusé : nom vide ou invalide"},
      {Cookie{.name = "a", .value = "v;x=1", .domain = "127.0.0.1"},
       "cookie refusé : valeur invalide"},
      {Cookie{.name = "a", .value = "v\r\n", .domain = "127.0.0.1"},
       "cookie refusé : valeur invalide"},
      {Cookie{.name = "a", .value = "v", .domain = ""}, "cookie refusé : domaine vide"},
      {Cookie{.name = "a", .value = "v", .domain = "a b"},
       "cookie refusé : domaine invalide : a b"},
      {Cookie{.name = "a", .value = "v", .domain = "127.0.0.1", .path = "api"},
       "cookie refusé : le chemin doit commencer par /"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.message);
    auto status = store.set(b.cookie);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), b.message);
  }
}

}  // namespace
}  // namespace kfw
