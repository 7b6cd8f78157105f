// Serving the compiled-in folder on the application's own origin.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/frontend_assets.h"
#include "framework/asset_origin.h"
#include "framework/asset_server.h"
#include "framework/url.h"
#include "frontend_test_support.h"

namespace {

using kalvo_lib::config::FRONTEND_ASSETS;

// Checks how request paths become asset keys, how a page's policy gains nonces and hashes, and
// what the server answers for pages, other files and unknown paths. The small helpers build a
// server over the compiled-in folder, split a policy header into sources and count text. Page
// checks read the stored file with its placeholders and compare it with the answer, where numbers
// have replaced them. This constant is the policy given to each server here, and the expected
// policies below are spelled out from it.
constexpr std::string_view POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
    "blob:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors "
    "'none'";

// The server points at the shared asset table. It also keeps the address of the notes vector, so
// that vector must outlive it. Without one, no diagnostic is installed.
kfw::AssetServer server(std::vector<std::string>* notes = nullptr) {
  kfw::AssetServer s;
  s.assets = &kalvo_lib::config::FRONTEND_ASSETS;
  s.policy = std::string(POLICY);
  if (notes) s.diagnostic = [notes](std::string_view line) { notes->emplace_back(line); };
  return s;
}

// The sources of one directive of a policy header, in order.
std::vector<std::string> directive(const std::string& policy, std::string_view name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    // The last directive need not end in a semicolon, so it runs to the end of the text.
    if (end == std::string::npos) end = policy.size();
    std::vector<std::string> parts;
    std::string part = policy.substr(start, end - start);
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      std::size_t j = part.find(' ', i);
      if (j == std::string::npos) j = part.size();
      // Trailing spaces leave i at the end of the part, where j equals i, so no empty word is
      // added.
      if (j > i) parts.push_back(part.substr(i, j - i));
      i = j;
    }
    // The first directive of that name wins and its name is dropped: "script-src 'self' 'nonce-7'"
    // gives 'self' and 'nonce-7'.
    if (!parts.empty() && parts.front() == name) return {parts.begin() + 1, parts.end()};
    start = end + 1;
  }
  // An absent directive gives the same empty list as one without sources, so callers check for
  // emptiness where presence matters.
  return {};
}

// Counts matches that do not overlap, so "aa" occurs once in "aaa". The searched text must not be
// empty, or the position would not move forward.
std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

std::vector<std::string> html_pages() {
  std::vector<std::string> out;
  for (const auto& entry : kalvo_lib::config::FRONTEND_ASSETS.iter()) {
    if (entry.path.ends_with(".html")) out.emplace_back(entry.path);
  }
  return out;
}

// A page the test needs: its absence fails the test.
#define REQUIRE_PAGE(path)                                          \
  ASSERT_NE(kalvo_lib::config::FRONTEND_ASSETS.find(path), nullptr) \
      << path << " is not in the folder"

TEST(AssetKey, FollowsTheRequestPathRules) {
  // Percent escapes are decoded before dot segments are resolved, which is why an encoded slash
  // still takes part: "/a%2F..%2Fb" becomes "/a/../b" and then "/b". Incomplete escapes stay as
  // written, an invalid UTF-8 byte becomes the replacement character, climbing above the root
  // stops there, and case is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/splashscreen.html", "/splashscreen.html"},
      {"/splashscreen.html/", "/splashscreen.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/brand/kalvo%2Dlogo.js", "/brand/kalvo-logo.js"},
      {"/a%20b", "/a b"},
      {"/%zz%4", "/%zz%4"},
      {"/100%", "/100%"},
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/bad%FF", "/bad\xEF\xBF\xBD"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../../b", "/b"},
      {"/a%2F..%2Fb", "/b"},
      {"/a\\b", "/a/b"},
      {"//a//b", "/a/b"},
      {"/Splashscreen.html", "/Splashscreen.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(kfw::asset_key_from_path(path), key) << path;
}

TEST(PagePolicy, AddsNoncesAndHashesToTheirDirectives) {
  // The two kinds are mixed on purpose: each hash must go to its own directive, with A still
  // before B.
  const kfw::CspHash hashes[] = {{kfw::CspHashKind::script, "'sha256-A'"},
                                 {kfw::CspHashKind::style, "'sha256-S'"},
                                 {kfw::CspHashKind::script, "'sha256-B'"}};
  // The second value is the largest 64-bit number, so the text form must be unsigned and must not
  // lose digits.
  const std::uint64_t script_nonces[] = {7, 18446744073709551615ull};
  const std::uint64_t style_nonces[] = {9};
  // Within a directive the configured sources come first, then the nonces, then the hashes. A
  // 'self' that is already there is not repeated.
  EXPECT_EQ(
      kfw::policy_with_sources(POLICY, script_nonces, style_nonces, hashes),
      "default-src 'self'; script-src 'self' 'nonce-7' 'nonce-18446744073709551615' 'sha256-A' "
      "'sha256-B'; style-src 'self' 'unsafe-inline' 'nonce-9' 'sha256-S'; img-src 'self' data: "
      "blob:; "
      "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors "
      "'none'");

  // A missing directive is created with 'self' and does not copy default-src. An existing one
  // without 'self' gains it after its own sources. Extra spaces and empty parts between semicolons
  // disappear.
  const std::pair<const char*, const char*> shapes[] = {
      {"default-src 'none'",
       "default-src 'none'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'sha256-S'"},
      {"  script-src   https://x  ;;  img-src * ;",
       "script-src https://x 'self' 'sha256-A' 'sha256-B'; img-src *; style-src 'self' 'sha256-S'"},
      {"", "script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'sha256-S'"},
  };
  for (const auto& [policy, expected] : shapes) {
    EXPECT_EQ(kfw::policy_with_sources(policy, {}, {}, hashes), expected) << policy;
  }
}

TEST(PagePolicy, AdditionsSwitchedOffLeaveTheirPartAsStored) {
  const kfw::CspHash hashes[] = {{kfw::CspHashKind::script, "'sha256-A'"},
                                 {kfw::CspHashKind::style, "'sha256-S'"}};
  const std::uint64_t nonces[] = {7};
  const std::string_view policy = "script-src 'self'; style-src 'self'";
  EXPECT_EQ(kfw::policy_with_sources(policy, nonces, nonces, hashes, {.disabled = true}), policy);
  // The name is written in another case than in the policy and must still match.
  EXPECT_EQ(kfw::policy_with_sources(policy, nonces, nonces, hashes,
                                     {.disabled_directives = {"Style-Src"}}),
            "script-src 'self' 'nonce-7' 'sha256-A'; style-src 'self'");
  // Switching a directive off also keeps it from being created, so only style-src is added here.
  EXPECT_EQ(kfw::policy_with_sources("default-src 'none'", nonces, nonces, hashes,
                                     {.disabled_directives = {"script-src"}}),
            "default-src 'none'; style-src 'self' 'nonce-7' 'sha256-S'");
}

TEST(PagePolicy, EveryPlaceholderGetsItsOwnNumber) {
  // The last two placeholders touch, so their numbers 41 and 42 end up side by side as "4142".
  // Replacing one must not swallow the start of the next.
  std::string text = "a __KFW_STYLE_NONCE__ b __KFW_STYLE_NONCE____KFW_STYLE_NONCE__";
  std::uint64_t next = 40;
  const auto used =
      kfw::replace_placeholders(text, kfw::STYLE_NONCE_PLACEHOLDER, [&] { return next++; });
  EXPECT_EQ(text, "a 40 b 4142");
  EXPECT_EQ(used, (std::vector<std::uint64_t>{40, 41, 42}));
}

TEST(OwnOrigin, EveryPageCarriesItsPolicyWithHashesAndMatchingNonces) {
  const auto pages = html_pages();
  ASSERT_FALSE(pages.empty());
  const auto s = server();
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    // The stored page still holds its placeholders, so counting them here gives the number of
    // nonces the answer must have.
    const std::string raw = *kalvo_lib::config::FRONTEND_ASSETS.get(page);
    const auto r = s.serve_path(page);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    ASSERT_TRUE(r.content_security_policy.has_value());
    const std::string& csp = *r.content_security_policy;

    const auto script_src = directive(csp, "script-src");
    ASSERT_FALSE(script_src.empty());
    EXPECT_EQ(script_src.front(), "'self'");
    std::set<std::string> script_set(script_src.begin(), script_src.end());
    for (const auto& h : FRONTEND_ASSETS.csp_hashes(page))
      EXPECT_TRUE(script_set.count(std::string(h.source))) << h.source;
    // An exact count: one for 'self', one per hash and one per script placeholder. The set above
    // shows that the hashes are present, while this also catches repeated or extra sources.
    EXPECT_EQ(script_src.size(), 1 + FRONTEND_ASSETS.csp_hashes(page).size() +
                                     count_of(raw, kfw::SCRIPT_NONCE_PLACEHOLDER));

    // One nonce source per placeholder, each number written into the page in its place.
    const auto style_src = directive(csp, "style-src");
    std::vector<std::string> nonces, configured;
    for (const auto& source : style_src) {
      // The prefix 'nonce- has seven characters and the closing quote is one more. For 'nonce-42',
      // ten characters long, substr(7, 2) leaves "42".
      if (source.starts_with("'nonce-"))
        nonces.push_back(source.substr(7, source.size() - 8));
      else
        configured.push_back(source);
    }
    // The folder has no style hashes: beside the nonces, "style-src" stays as configured.
    EXPECT_EQ(configured, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(nonces.size(), count_of(raw, kfw::STYLE_NONCE_PLACEHOLDER));
    // A set drops duplicates, so equal sizes mean that no two placeholders on the page share a
    // number.
    EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), nonces.size());
    // The closing quote is part of the searched text, so nonce 4 is not counted inside nonce 42.
    for (const auto& n : nonces) EXPECT_EQ(count_of(r.body, "nonce=\"" + n + "\""), 1u) << n;
    EXPECT_EQ(count_of(r.body, kfw::STYLE_NONCE_PLACEHOLDER), 0u);
    EXPECT_EQ(count_of(r.body, kfw::SCRIPT_NONCE_PLACEHOLDER), 0u);
    EXPECT_EQ(directive(csp, "frame-ancestors"), std::vector<std::string>{"'none'"});
  }
}

TEST(OwnOrigin, TwoRequestsForOnePageGetDifferentNonces) {
  REQUIRE_PAGE("/splashscreen.html");
  // Without a placeholder both answers would be identical and the comparisons below would prove
  // nothing.
  ASSERT_GT(count_of(*kalvo_lib::config::FRONTEND_ASSETS.get("/splashscreen.html"),
                     kfw::STYLE_NONCE_PLACEHOLDER),
            0u);
  const auto s = server();
  const auto a = s.serve_path("/splashscreen.html");
  const auto b = s.serve_path("/splashscreen.html");
  EXPECT_NE(directive(*a.content_security_policy, "style-src"),
            directive(*b.content_security_policy, "style-src"));
  EXPECT_NE(a.body, b.body);
}

TEST(OwnOrigin, FallbacksQueriesAndCase) {
  REQUIRE_PAGE("/splashscreen.html");
  std::vector<std::string> notes;
  const auto s = server(&notes);
  const std::string raw = *kalvo_lib::config::FRONTEND_ASSETS.get("/splashscreen.html");
  // Stored and served text can match byte for byte only when there is no placeholder to replace,
  // so that comparison below depends on this.
  const bool has_nonce = count_of(raw, kfw::STYLE_NONCE_PLACEHOLDER) > 0;

  const auto direct = s.serve_url("http://kfw.localhost/splashscreen.html");
  EXPECT_EQ(direct.status, 200);
  // An exact match must be found without trying a fallback, so nothing is noted.
  EXPECT_TRUE(notes.empty());
  if (!has_nonce) {
    EXPECT_EQ(direct.body, raw);
  }

  // The name without its extension is found at the first fallback, which leaves a single note. The
  // answer is still treated as a page and carries a policy.
  const auto fallback = s.serve_path("/splashscreen");
  EXPECT_EQ(fallback.status, 200);
  EXPECT_TRUE(fallback.content_security_policy.has_value());
  EXPECT_EQ(fallback.body.size() > 0, true);
  EXPECT_EQ(notes.size(), 1u);

  // A query, a fragment, the other scheme and a trailing slash are each dropped before the lookup.
  for (const char* url :
       {"/splashscreen.html?x=1#top", "kfw://localhost/splashscreen.html", "/splashscreen.html/"}) {
    EXPECT_EQ(s.serve_url(url).status, 200) << url;
  }

  // The extensionless request above left a note, which would upset the total checked at the end.
  notes.clear();
  for (const char* url :
       {"/Splashscreen.html", "http://kfw.localhost/", "index.html", "/index.html", "/nope"}) {
    const auto r = s.serve_url(url);
    EXPECT_EQ(r.status, 404) << url;
    EXPECT_FALSE(r.content_security_policy.has_value()) << url;
  }
  // Five addresses with three notes each make 15.
  EXPECT_EQ(notes.size(), 15u);  // three fallbacks tried for each
}

TEST(OwnOrigin, TheBootFailurePageIgnoresItsQuery) {
  REQUIRE_PAGE("/erreur-demarrage.html");
  // The query holds an encoded Windows path with a file name. None of it may reach the lookup or
  // change the kind of answer.
  const auto r = server().serve_url(
      "http://kfw.localhost/"
      "erreur-demarrage.html?code=E-503&raison=muet&journal=C%3A%5Clogs%5Cbackend-spawn.log");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.content_security_policy.has_value());
}

TEST(OwnOrigin, OtherFilesAreSentAsStoredWithTheirType) {
  // Maps asset paths to the files on disk, so bodies are compared with the source files and not
  // with the compiled-in copy that the server itself reads.
  const auto staged = kalvo_test::staged_files();
  const std::pair<const char*, const char*> cases[] = {
      {"/mermaid/mermaid.min.js", "text/javascript; charset=utf-8"},
      {"/pdf.worker.min.mjs", "text/javascript; charset=utf-8"},
      {"/katex/katex.min.css", "text/css; charset=utf-8"},
      {"/katex/fonts/KaTeX_Main-Regular.woff2", "font/woff2"},
      {"/standard_fonts/LICENSE_FOXIT", "text/plain; charset=utf-8"},
      {"/brand/kalvo-logo-intro-dark.mp4", "video/mp4"},
      {"/brand/kalvo-logo-white.png", "image/png"},
  };
  const auto s = server();
  for (const auto& [path, type] : cases) {
    // Must stop the test when the file is missing, since at() below would throw.
    ASSERT_TRUE(staged.count(path)) << path;
    const auto r = s.serve_url(std::string("http://kfw.localhost") + path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, type) << path;
    // The policy belongs to HTML answers, and other types go out without one.
    EXPECT_FALSE(r.content_security_policy.has_value()) << path;
    EXPECT_TRUE(r.body == kalvo_test::read_file(staged.at(path))) << path;
  }
  // An unknown extension and a missing one both get the generic binary type.
  EXPECT_EQ(kfw::content_type_for("/cmaps/78-EUC-H.bcmap"), "application/octet-stream");
  EXPECT_EQ(kfw::content_type_for("/no-extension"), "application/octet-stream");
}

TEST(OwnOrigin, SpellingsOfOnePathReachTheSameFile) {
  const std::string expected = *kalvo_lib::config::FRONTEND_ASSETS.get("/pdf.worker.min.mjs");
  const auto s = server();
  // Each spelling reduces to one key: doubled slashes, dot segments, an encoded dot, a trailing
  // slash and a backslash.
  for (const char* path : {"/pdf.worker.min.mjs", "/pdf.worker.min.mjs/", "//pdf.worker.min.mjs",
                           "/./pdf.worker.min.mjs", "/cmaps/../pdf.worker.min.mjs",
                           "/pdf%2Eworker.min.mjs", "\\pdf.worker.min.mjs"}) {
    const auto r = s.serve_path(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_TRUE(r.body == expected) << path;
  }
  // Windows file names ignore a trailing dot and letter case, but asset keys are compared exactly,
  // so both must miss.
  EXPECT_EQ(s.serve_path("/pdf.worker.min.mjs.").status, 404);
  EXPECT_EQ(s.serve_path("/PDF.worker.min.mjs").status, 404);
}

TEST(OwnOrigin, ConcurrentRequestsEachDecodeTheirOwnCopy) {
  const std::string expected = *kalvo_lib::config::FRONTEND_ASSETS.get("/mermaid/mermaid.min.js");
  // One const server is shared by the threads without a lock. The counter is the only thing they
  // write in common, hence the atomic.
  const auto s = server();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      const auto r = s.serve_path("/mermaid/mermaid.min.js");
      if (r.status == 200 && r.body == expected) ++good;
    });
  }
  // The threads use locals by reference, so they must finish before the count is read and before
  // those locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 6);
}

TEST(OwnOrigin, TheEngineHandlerAnswersFromTheFolder) {
  REQUIRE_PAGE("/splashscreen.html");
  const auto handler = kfw::own_origin_handler(server());
  // The address has no extension and carries a query, so the handler must pass through the same
  // fallback and trimming as a direct call, then turn the policy into a response header.
  const auto page = handler(*kfw::Url::parse("http://kfw.localhost/splashscreen?from=test"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  ASSERT_TRUE(page.header("Content-Security-Policy").has_value());
  EXPECT_NE(page.header("Content-Security-Policy")->find("'nonce-"), std::string::npos);
  const auto missing = handler(*kfw::Url::parse("http://kfw.localhost/index.html"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.header("Content-Security-Policy").has_value());
}

}  // namespace
