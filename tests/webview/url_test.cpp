#include "framework/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kfw {
namespace {

struct ParseCase {
  const char* input;
  const char* href;
  const char* scheme;
  const char* host;
  std::optional<std::uint16_t> port;
  std::optional<std::uint16_t> effective_port;
  const char* path;
  const char* origin;
};

TEST(Url, ParsesTheFormsTheGuardsRelyOn) {
  const ParseCase cases[] = {
      // Scheme and host are lowered, the default port elided.
      {"HTTP://127.0.0.1:80/x", "http://127.0.0.1/x", "http", "127.0.0.1", std::nullopt, 80, "/x",
       "http://127.0.0.1"},
      {"http://KFW.LocalHost/erreur-demarrage.html", "http://kfw.localhost/erreur-demarrage.html",
       "http", "kfw.localhost", std::nullopt, 80, "/erreur-demarrage.html", "http://kfw.localhost"},
      {"https://kfw.localhost:443/", "https://kfw.localhost/", "https", "kfw.localhost",
       std::nullopt, 443, "/", "https://kfw.localhost"},
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000/", "http", "127.0.0.1", 3000, 3000, "/",
       "http://127.0.0.1:3000"},
      // IPv4 written as one number, in hex, or shortened is 127.0.0.1.
      {"http://2130706433:3000/", "http://127.0.0.1:3000/", "http", "127.0.0.1", 3000, 3000, "/",
       "http://127.0.0.1:3000"},
      {"http://0x7f.1:3000/", "http://127.0.0.1:3000/", "http", "127.0.0.1", 3000, 3000, "/",
       "http://127.0.0.1:3000"},
      // The path stays percent-encoded; dot segments are resolved.
      {"http://127.0.0.1:3000/__kalvo/%70ret", "http://127.0.0.1:3000/__kalvo/%70ret", "http",
       "127.0.0.1", 3000, 3000, "/__kalvo/%70ret", "http://127.0.0.1:3000"},
      {"http://127.0.0.1:3000/a/../__kalvo/pret", "http://127.0.0.1:3000/__kalvo/pret", "http",
       "127.0.0.1", 3000, 3000, "/__kalvo/pret", "http://127.0.0.1:3000"},
      {"http://127.0.0.1:3000/a b", "http://127.0.0.1:3000/a%20b", "http", "127.0.0.1", 3000, 3000,
       "/a%20b", "http://127.0.0.1:3000"},
      // User info belongs to no host.
      {"http://127.0.0.1:3000@evil.example/", "http://127.0.0.1:3000@evil.example/", "http",
       "evil.example", std::nullopt, 80, "/", "http://evil.example"},
      {"about:blank", "about:blank", "about", "", std::nullopt, std::nullopt, "blank", "null"},
      {"kfw://localhost/erreur-demarrage.html", "kfw://localhost/erreur-demarrage.html", "kfw",
       "localhost", std::nullopt, std::nullopt, "/erreur-demarrage.html", "null"},
      {"blob:http://127.0.0.1:3000/9d0e", "blob:http://127.0.0.1:3000/9d0e", "blob", "",
       std::nullopt, std::nullopt, "http://127.0.0.1:3000/9d0e", "http://127.0.0.1:3000"},
      {"http://[::1]:3000/", "http://[::1]:3000/", "http", "[::1]", 3000, 3000, "/",
       "http://[::1]:3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->effective_port(), c.effective_port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(Url, RefusesTextThatIsNoAbsoluteUrl) {
  for (const char* input : {"", "/__kalvo/pret", "127.0.0.1:3000/x y", "http://", "http://[::1/",
                            "http://127.0.0.1:99999/", "http://256.256.256.256/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(Url::parse(input).has_value());
  }
}

TEST(Url, KeepsQueryFragmentAndCredentialsApartFromThePath) {
  auto url = Url::parse("http://user:pw@127.0.0.1:3000/__kalvo/pret?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/__kalvo/pret");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_EQ(url->request_target(), "/__kalvo/pret?x=1");

  auto bare = Url::parse("http://127.0.0.1:3000/p");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->query(), std::nullopt);
  EXPECT_EQ(bare->fragment(), std::nullopt);
  EXPECT_FALSE(bare->has_credentials());
  EXPECT_EQ(Url::parse("http://127.0.0.1:3000/p?")->query(), "");
}

TEST(Url, UnwrapsTheUrlInsideABlob) {
  auto inner = Url::parse("blob:http://127.0.0.1:3000/uuid")->blob_inner();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->href(), "http://127.0.0.1:3000/uuid");
  EXPECT_FALSE(Url::parse("blob:not a url")->blob_inner().has_value());
  EXPECT_EQ(Url::parse("blob:not a url")->origin(), "null");
  EXPECT_FALSE(Url::parse("http://127.0.0.1:3000/")->blob_inner().has_value());
}

TEST(Url, AppendsAndReadsFormEncodedQueryPairs) {
  auto base = Url::parse("http://kfw.localhost/erreur-demarrage.html");
  ASSERT_TRUE(base);
  Url page = base->with_query_pairs(
      {{"code", "E-503"}, {"raison", "a & b"}, {"journal", "C:\\Données\\backend-spawn.log"}});
  EXPECT_EQ(page.href(),
            "http://kfw.localhost/erreur-demarrage.html?code=E-503&raison=a+%26+b&journal=C%3A%5C"
            "Donn%C3%A9es%5Cbackend-spawn.log");
  auto pairs = page.query_pairs();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].second, "a & b");
  EXPECT_EQ(pairs[2].second, "C:\\Données\\backend-spawn.log");
}

TEST(Url, ResolvesReferencesAgainstABase) {
  auto base = Url::parse("http://127.0.0.1:3000/app/page");
  EXPECT_EQ(Url::parse("/login", *base)->href(), "http://127.0.0.1:3000/login");
  EXPECT_EQ(Url::parse("next", *base)->href(), "http://127.0.0.1:3000/app/next");
  EXPECT_EQ(Url::parse("https://other.example/", *base)->href(), "https://other.example/");
}

TEST(Url, DecidesSameSiteBySchemeAndRegistrableHost) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:3000/", "http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:3000/", "http://127.0.0.2:3000/", false},
      {"http://127.0.0.1:3000/", "https://127.0.0.1:3000/", false},
      {"http://a.example.com/", "http://b.example.com/", true},
      {"http://example.com/", "http://example.org/", false},
      {"blob:http://127.0.0.1:3000/u", "http://127.0.0.1:3000/", true},
      {"about:blank", "about:blank", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(is_same_site(*Url::parse(c.a), *Url::parse(c.b)), c.same);
  }
}

}  // namespace
}  // namespace kfw
