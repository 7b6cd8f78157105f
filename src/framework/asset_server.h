#pragma once
// Serving the compiled-in front-end folder on the application's own origin: request path
// to lookup key, the three fallbacks, fresh decompression per request, and the
// Content-Security-Policy of HTML pages with per-occurrence nonces and the folder's hashes.

#include "framework/config.h"
#include "framework/embedded_assets.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kfw {

// Tokens that pages put where the server writes a fresh nonce, e.g.
//   <style nonce="__KFW_STYLE_NONCE__">
// Every occurrence gets its own number.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__KFW_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__KFW_STYLE_NONCE__";

struct AssetResponse {
  int status = 404;               // 200, 404 (no file), 500 (stored stream does not decode)
  std::string_view content_type;  // static text
  std::optional<std::string> content_security_policy;  // HTML files only
  std::string body;

  // Header lines as a response carries them, Content-Type first.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> headers() const;
};

// The lookup key of a URL path ("/a/b.html", percent-encoded as a URL holds it): one
// trailing "/" dropped, escapes decoded (lossy UTF-8), one leading "/" dropped, empty
// becomes "index.html"; then "/" before every part. "." parts go, ".." drops the part
// before it, and "\" separates parts like "/".
[[nodiscard]] std::string asset_key_from_path(std::string_view url_path);

// "%xx" decoding; a "%" without two hexadecimal digits stays as it is. Invalid UTF-8 in
// the result becomes U+FFFD.
[[nodiscard]] std::string percent_decode_lossy(std::string_view text);

// The key itself, then key + ".html", key + "/index.html", "/index.html". `note` gets a
// line for each fallback tried. Null when none names a file.
[[nodiscard]] const EmbeddedAsset* resolve_asset(const EmbeddedAssets& assets, std::string_view key,
                                                 const std::function<void(std::string_view)>& note);

// The policy with the sources of one response added: in "script-src" (created when
// missing) "'self'" when missing, a nonce source per number, then the script hashes; the
// same in "style-src" with the style nonces and style hashes. Nothing is added where the
// additions are switched off, for the whole policy or for that directive.
[[nodiscard]] std::string policy_with_sources(std::string_view policy,
                                              std::span<const std::uint64_t> script_nonces,
                                              std::span<const std::uint64_t> style_nonces,
                                              std::span<const CspHash> hashes,
                                              const CspAdditions& additions = {});

// Replaces every occurrence of placeholder in text with its own number from next_nonce;
// gives the numbers used, in order.
std::vector<std::uint64_t> replace_placeholders(std::string& text, std::string_view placeholder,
                                                const std::function<std::uint64_t()>& next_nonce);

// Content type by file name; "application/octet-stream" for what it does not know.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// A fresh random 64-bit number from the system's preferred generator.
[[nodiscard]] std::uint64_t system_nonce();

struct AssetServer {
  const EmbeddedAssets* assets = nullptr;
  std::string policy;      // the configured policy text, used as stored
  CspAdditions additions;  // which nonces and hashes may join it
  std::function<std::uint64_t()> next_nonce = system_nonce;
  std::function<void(std::string_view)> diagnostic;  // fallback lines; may be empty

  // A request path as a URL holds it (query and fragment already removed).
  [[nodiscard]] AssetResponse serve_path(std::string_view url_path) const;
  // A full own-origin URL ("http://kfw.localhost/x?y"), or a request target ("/x?y").
  [[nodiscard]] AssetResponse serve_url(std::string_view url) const;
};

}  // namespace kfw
