// The compiled-in folder pinned to its known content: the counts and names below are
// written out, not read from the folder, so a lost or stray file fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "config/frontend_assets.h"
#include "frontend_test_support.h"

namespace {

using kalvo_lib::config::FRONTEND_ASSETS;

// Compared as a whole set with the paths that library_of does not claim, so a missing file and an
// unexpected one both show up in the difference.
const std::set<std::string> OWN_FILES = {
    "/splashscreen.html",
    "/erreur-demarrage.html",
    "/mermaid-renderer.html",
    "/brand/kalvo-logo.js",
    "/brand/kalvo-entree.js",
    "/brand/kalvo-logo-white.png",
    "/brand/kalvo-logo-black.png",
    "/brand/kalvo_blanc.png",
    "/brand/kalvo_noir.png",
    "/brand/kalvo_sable.png",
    "/brand/kalvo-logo-intro-dark.mp4",
    "/brand/kalvo-logo-intro-light.mp4",
};

// The published libraries, by where their files are served.
std::string library_of(std::string_view path) {
  // An empty result means the file belongs to no library and is counted as the application's own.
  // A new library file outside these paths therefore fails the own-files comparison rather than
  // passing unnoticed.
  if (path == "/mermaid/mermaid.min.js") return "mermaid";
  if (path == "/pdf.worker.min.mjs" || path.starts_with("/cmaps/") ||
      path.starts_with("/standard_fonts/"))
    return "pdf.js";
  if (path.starts_with("/katex/")) return "katex";
  if (path.starts_with("/hljs/")) return "highlight.js";
  return {};
}

TEST(FolderPin, Holds262FilesTheTwelveOwnOnesAndTheFourLibraries) {
  // The total agrees with the parts checked below: 12 own files + 1 + 186 + 61 + 2 = 262. A change
  // to the folder has to update both the total and the part it belongs to.
  EXPECT_EQ(FRONTEND_ASSETS.size(), 262u);
  std::set<std::string> own;
  std::map<std::string, std::size_t> libraries;
  for (const auto& entry : FRONTEND_ASSETS.iter()) {
    const std::string library = library_of(entry.path);
    if (library.empty())
      own.emplace(entry.path);
    else
      ++libraries[library];
  }
  EXPECT_EQ(own, OWN_FILES);
  EXPECT_EQ(libraries, (std::map<std::string, std::size_t>{
                           {"mermaid", 1}, {"pdf.js", 186}, {"katex", 61}, {"highlight.js", 2}}));
  // The set above came from iterating; this checks that lookup by path reaches the same entries.
  for (const std::string& path : OWN_FILES) EXPECT_NE(FRONTEND_ASSETS.find(path), nullptr) << path;
}

TEST(FolderPin, TheFourScriptFilesAreTheOnesWithFileHashes) {
  const std::set<std::string> scripts = {"/brand/kalvo-logo.js", "/pdf.worker.min.mjs",
                                         "/mermaid/mermaid.min.js", "/brand/kalvo-entree.js"};
  std::set<std::string> found;
  for (const auto& entry : FRONTEND_ASSETS.iter()) {
    // Both endings are needed, since a name ending in .mjs does not end in .js.
    if (entry.path.ends_with(".js") || entry.path.ends_with(".mjs")) found.emplace(entry.path);
  }
  EXPECT_EQ(found, scripts);

  std::set<std::string> expected;
  for (const std::string& path : scripts) {
    const auto content = FRONTEND_ASSETS.get(path);
    ASSERT_TRUE(content.has_value()) << path;
    // The expected hash is computed from the decoded content, not the stored compressed bytes,
    // because a browser hashes the script it receives.
    expected.insert(kalvo_test::sha256_source(*content));
  }
  std::set<std::string> listed;
  for (const kfw::CspHash& h : FRONTEND_ASSETS.asset_script_hashes()) {
    EXPECT_EQ(h.kind, kfw::CspHashKind::script);
    listed.emplace(h.source);
  }
  // The list's own size is checked as well, because the set would hide a hash listed twice.
  EXPECT_EQ(FRONTEND_ASSETS.asset_script_hashes().size(), 4u);
  EXPECT_EQ(listed, expected);
}

TEST(FolderPin, EachOfTheThreePagesHasItsNumberOfInlineScriptHashes) {
  const std::map<std::string, std::size_t> pages = {
      {"/splashscreen.html", 2}, {"/erreur-demarrage.html", 1}, {"/mermaid-renderer.html", 1}};
  std::set<std::string> html, listed;
  for (const auto& entry : FRONTEND_ASSETS.iter()) {
    if (entry.path.ends_with(".html")) html.emplace(entry.path);
  }
  for (const auto& [page, count] : pages) listed.insert(page);
  // An HTML page added to the folder fails here until its inline script count is written in the
  // table.
  EXPECT_EQ(html, listed);
  for (const auto& [page, count] : pages) {
    SCOPED_TRACE(page);
    const auto hashes = FRONTEND_ASSETS.page_script_hashes(page);
    EXPECT_EQ(hashes.size(), count);
    for (const kfw::CspHash& h : hashes) EXPECT_EQ(h.kind, kfw::CspHashKind::script);
    // A page's policy carries the four script file hashes plus its own, so the splash page has 4 +
    // 2 = 6.
    EXPECT_EQ(FRONTEND_ASSETS.csp_hashes(page).size(), 4u + count);
  }
}

}  // namespace
