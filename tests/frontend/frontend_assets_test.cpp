// The compiled-in folder against the staged copy it was built from.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/frontend_assets.h"
#include "frontend_test_support.h"

namespace {

using kalvo_lib::config::FRONTEND_ASSETS;

// WBITS of a Brotli stream header (RFC 7932, section 9.1); 0 for the large-window form.
int brotli_window_bits(const kfw::EmbeddedAsset& a) {
  // Gathers up to four leading bytes with the first one lowest, since Brotli fills its bits from
  // the least significant end. A stream shorter than that leaves zeros in the upper bits.
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4 && i < a.stored_size; ++i)
    bits |= std::uint32_t{a.stored[i]} << (8 * i);
  if ((bits & 1) == 0) return 16;
  const unsigned n = (bits >> 1) & 7;
  // Three bits with a value from 1 to 7 give windows of 18 to 24. The 22 expected of the folder's
  // streams is n = 5, that is 17 + 5.
  if (n != 0) return 17 + static_cast<int>(n);
  // With those three bits zero, the next three decide: 0 gives 17, 1 marks the large-window form,
  // and 2 to 7 give 10 to 15.
  const unsigned m = (bits >> 4) & 7;
  if (m == 1) return 0;
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

bool is_script_file(std::string_view path) {
  return path.ends_with(".js") || path.ends_with(".mjs");
}

TEST(FrontendAssets, HoldExactlyTheStagedFilesAndEachDecodesByteExact) {
  const auto staged = kalvo_test::staged_files();
  ASSERT_FALSE(staged.empty());
  std::set<std::string> seen;
  for (const kfw::EmbeddedAsset& entry : kalvo_lib::config::FRONTEND_ASSETS.iter()) {
    const std::string path(entry.path);
    SCOPED_TRACE(path);
    // Three checks together prove a one-to-one match: each entry has a staged file, no path comes
    // twice, and the final sizes agree, so no staged file is left out.
    ASSERT_TRUE(staged.count(path));
    EXPECT_TRUE(seen.insert(path).second);
    const auto decoded = FRONTEND_ASSETS.get(path);
    ASSERT_TRUE(decoded.has_value());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the content of both files.
    EXPECT_TRUE(*decoded == kalvo_test::read_file(staged.at(path)));
    EXPECT_EQ(decoded->size(), entry.decoded_size);
    EXPECT_EQ(brotli_window_bits(entry), 22);
  }
  EXPECT_EQ(seen.size(), staged.size());
}

TEST(FrontendAssets, CarryThePublishedLibrariesAtTheirPaths) {
  for (const char* path :
       {"/mermaid/mermaid.min.js", "/pdf.worker.min.mjs", "/katex/katex.min.css",
        "/hljs/github.min.css", "/hljs/github-dark.min.css", "/cmaps/LICENSE",
        "/standard_fonts/LICENSE_FOXIT", "/katex/fonts/KaTeX_Main-Regular.woff2"}) {
    EXPECT_NE(kalvo_lib::config::FRONTEND_ASSETS.find(path), nullptr) << path;
  }
  std::size_t cmaps = 0, fonts = 0, katex_fonts = 0;
  for (const auto& entry : kalvo_lib::config::FRONTEND_ASSETS.iter()) {
    // A bool adds 0 or 1, so the three sums count the matching paths.
    cmaps += entry.path.starts_with("/cmaps/");
    fonts += entry.path.starts_with("/standard_fonts/");
    katex_fonts += entry.path.starts_with("/katex/fonts/");
  }
  EXPECT_EQ(cmaps, 169u);
  EXPECT_EQ(fonts, 16u);
  EXPECT_EQ(katex_fonts, 60u);
}

TEST(FrontendAssets, FindOnlyTheExactPath) {
  ASSERT_NE(kalvo_lib::config::FRONTEND_ASSETS.find("/mermaid/mermaid.min.js"), nullptr);
  // Near misses for a lookup that must not normalize: a lost or doubled leading slash, other
  // letter case, a bare folder, a shortened or lengthened name. The root is not turned into an
  // index page either.
  for (const char* miss :
       {"mermaid/mermaid.min.js", "/Mermaid/mermaid.min.js", "/mermaid/MERMAID.MIN.JS", "/mermaid",
        "/mermaid/", "/mermaid/mermaid.min", "/mermaid/mermaid.min.js/", "/mermaid/mermaid.min.jsx",
        "//mermaid/mermaid.min.js", "", "/", "/index.html", "/nothing-here.html"}) {
    EXPECT_EQ(kalvo_lib::config::FRONTEND_ASSETS.find(miss), nullptr) << miss;
    EXPECT_FALSE(kalvo_lib::config::FRONTEND_ASSETS.get(miss).has_value()) << miss;
  }
}

TEST(FrontendAssets, ScriptHashesAreTheSha256OfEveryScriptFile) {
  std::set<std::string> expected;
  // Hashes are collected into sets, so neither the order of the files nor that of the list
  // matters.
  for (const auto& entry : kalvo_lib::config::FRONTEND_ASSETS.iter()) {
    if (is_script_file(entry.path))
      expected.insert(kalvo_test::sha256_source(*FRONTEND_ASSETS.get(entry.path)));
  }
  ASSERT_FALSE(expected.empty());
  std::set<std::string> listed;
  for (const kfw::CspHash& h : kalvo_lib::config::FRONTEND_ASSETS.asset_script_hashes()) {
    EXPECT_EQ(h.kind, kfw::CspHashKind::script);
    // 53 characters are the 8 of 'sha256- with its opening quote, 44 of Base64 for a 32-byte
    // digest, and the closing quote.
    EXPECT_EQ(h.source.size(), 53u);
    listed.insert(std::string(h.source));
  }
  EXPECT_EQ(listed, expected);
}

TEST(FrontendAssets, PageHashesBelongToHtmlPagesOnly) {
  EXPECT_TRUE(
      kalvo_lib::config::FRONTEND_ASSETS.page_script_hashes("/mermaid/mermaid.min.js").empty());
  // An unknown page, or a known one without its leading slash, gives an empty list rather than an
  // error.
  EXPECT_TRUE(kalvo_lib::config::FRONTEND_ASSETS.page_script_hashes("/no-such-page.html").empty());
  EXPECT_TRUE(kalvo_lib::config::FRONTEND_ASSETS.page_script_hashes("splashscreen.html").empty());
  for (const auto& entry : kalvo_lib::config::FRONTEND_ASSETS.iter()) {
    // Runs over the whole folder, so a hash attached to a file other than an HTML page is caught
    // whatever its type.
    for (const auto& h : FRONTEND_ASSETS.page_script_hashes(entry.path)) {
      EXPECT_TRUE(entry.path.ends_with(".html")) << entry.path;
      EXPECT_EQ(h.source.substr(0, 8), "'sha256-");
      EXPECT_EQ(h.source.size(), 53u);
    }
    // What a page's policy gets: the folder's hashes first, then its own.
    const auto all = FRONTEND_ASSETS.csp_hashes(entry.path);
    EXPECT_EQ(all.size(), FRONTEND_ASSETS.asset_script_hashes().size() +
                              FRONTEND_ASSETS.page_script_hashes(entry.path).size());
  }
}

TEST(FrontendAssets, DecodingRefusesStreamsThatDoNotMatchTheirRecord) {
  const kfw::EmbeddedAsset* real =
      kalvo_lib::config::FRONTEND_ASSETS.find("/mermaid/mermaid.min.js");
  ASSERT_NE(real, nullptr);
  // The damage is done to copies of the record, leaving the folder's own entry intact for other
  // tests. Half the stream cannot decode fully; the two cases after it keep the stream whole and
  // record a size one byte too small, then one too large. Decoding must refuse both, so the
  // recorded size has to match exactly.
  kfw::EmbeddedAsset truncated = *real;
  truncated.stored_size /= 2;
  EXPECT_FALSE(kfw::decode_asset(truncated).has_value());
  kfw::EmbeddedAsset longer_than_recorded = *real;
  longer_than_recorded.decoded_size -= 1;
  EXPECT_FALSE(kfw::decode_asset(longer_than_recorded).has_value());
  kfw::EmbeddedAsset shorter_than_recorded = *real;
  shorter_than_recorded.decoded_size += 1;
  EXPECT_FALSE(kfw::decode_asset(shorter_than_recorded).has_value());
}

TEST(FrontendAssets, AnEmptyFolderFindsNothing) {
  // A default-constructed folder must answer lookups without any table behind it.
  const kfw::EmbeddedAssets empty;
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_TRUE(empty.csp_hashes("/index.html").empty());
}

}  // namespace
