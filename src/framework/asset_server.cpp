#include "framework/asset_server.h"

#include <ada.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/ascii.h"
#include "framework/origin.h"
#include "base/text.h"

namespace kfw {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The next space-separated word of text from at (moved past it); empty at the end.
std::string_view next_word(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !is_space(text[at])) ++at;
  return text.substr(start, at - start);
}

bool has_word(std::string_view text, std::string_view word) {
  std::size_t at = 0;
  for (std::string_view w = next_word(text, at); !w.empty(); w = next_word(text, at)) {
    if (w == word) return true;
  }
  return false;
}

// Appends " 'self'" when missing, a nonce source per number, then the hashes of that kind
// that the directive (written in out from `from` on) does not hold yet.
void append_additions(std::string& out, std::size_t from, std::span<const std::uint64_t> nonces,
                      std::span<const CspHash> hashes, CspHashKind kind) {
  auto add = [&](std::string_view source) {
    if (has_word(std::string_view(out).substr(from), source)) return;
    out += ' ';
    out += source;
  };
  add("'self'");
  char digits[24];
  for (std::uint64_t n : nonces) {
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out += " 'nonce-";
    out.append(digits, r.ptr);
    out += '\'';
  }
  for (const CspHash& h : hashes) {
    if (h.kind == kind) add(h.source);
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AssetResponse::headers() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!content_type.empty()) out.emplace_back("Content-Type", std::string(content_type));
  if (content_security_policy)
    out.emplace_back("Content-Security-Policy", *content_security_policy);
  return out;
}

namespace {

// Appends the decoded text; true when every byte of it is ASCII.
bool append_percent_decoded(std::string_view text, std::string& out) {
  bool ascii = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    out.push_back(c);
  }
  return ascii;
}

void make_valid_utf8(std::string& text) {
  if (!kbase::utf16_strict(text)) text = kbase::utf8_lossy(kbase::utf16_lossy(text));
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (!append_percent_decoded(text, out)) make_valid_utf8(out);
  return out;
}

std::string asset_key_from_path(std::string_view url_path) {
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  // One buffer: "/" followed by the decoded path without its own leading "/".
  std::string key;
  key.reserve(url_path.size() + 1);
  key.push_back('/');
  if (!append_percent_decoded(url_path, key)) make_valid_utf8(key);
  if (key.size() > 1 && key[1] == '/') key.erase(1, 1);
  if (key.size() == 1) return "/index.html";

  // Common case: plain parts, nothing to remove.
  if (key.find('\\') == std::string::npos && key.find("//") == std::string::npos &&
      key.find("/.") == std::string::npos && key.back() != '/') {
    return key;
  }
  std::vector<std::string_view> parts;
  const std::string_view rest = std::string_view(key).substr(1);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? std::string("/") : normal;
}

const EmbeddedAsset* resolve_asset(const EmbeddedAssets& assets, std::string_view key,
                                   const std::function<void(std::string_view)>& note) {
  if (const EmbeddedAsset* hit = assets.find(key)) return hit;
  const std::array<std::string, 3> fallbacks = {std::string(key) + ".html",
                                                std::string(key) + "/index.html", "/index.html"};
  for (const std::string& candidate : fallbacks) {
    if (note) note("asset " + std::string(key) + " not found; trying " + candidate);
    if (const EmbeddedAsset* hit = assets.find(candidate)) return hit;
  }
  return nullptr;
}

std::vector<std::uint64_t> replace_placeholders(std::string& text, std::string_view placeholder,
                                                const std::function<std::uint64_t()>& next_nonce) {
  std::vector<std::uint64_t> used;
  if (placeholder.empty()) return used;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    const std::uint64_t n = next_nonce();
    const std::string digits = std::to_string(n);
    text.replace(at, placeholder.size(), digits);
    at += digits.size();
    used.push_back(n);
  }
  return used;
}

std::string policy_with_sources(std::string_view policy,
                                std::span<const std::uint64_t> script_nonces,
                                std::span<const std::uint64_t> style_nonces,
                                std::span<const CspHash> hashes, const CspAdditions& additions) {
  if (additions.disabled) return std::string(policy);
  auto adds_to = [&](std::string_view directive) {
    for (const std::string& d : additions.disabled_directives)
      if (kbase::ascii::iequals(d, directive)) return false;
    return true;
  };
  const bool add_script = adds_to("script-src"), add_style = adds_to("style-src");
  std::string out;
  out.reserve(policy.size() + 30 * (script_nonces.size() + style_nonces.size()) +
              54 * hashes.size() + 40);
  bool script_done = false, style_done = false;
  auto open_directive = [&](std::string_view name) {
    if (!out.empty()) out += "; ";
    const std::size_t from = out.size();
    out += name;
    return from;
  };
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view text = policy.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    const std::string_view name = next_word(text, at);
    if (name.empty()) continue;
    const std::size_t from = open_directive(name);
    for (std::string_view w = next_word(text, at); !w.empty(); w = next_word(text, at)) {
      out += ' ';
      out += w;
    }
    // Only the first directive of a name counts, as in a browser.
    if (!script_done && kbase::ascii::iequals(name, "script-src")) {
      if (add_script) append_additions(out, from, script_nonces, hashes, CspHashKind::script);
      script_done = true;
    } else if (!style_done && kbase::ascii::iequals(name, "style-src")) {
      if (add_style) append_additions(out, from, style_nonces, hashes, CspHashKind::style);
      style_done = true;
    }
  }
  if (!script_done && add_script)
    append_additions(out, open_directive("script-src"), script_nonces, hashes, CspHashKind::script);
  if (!style_done && add_style)
    append_additions(out, open_directive("style-src"), style_nonces, hashes, CspHashKind::style);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".mp4", "video/mp4"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".pfb", "application/x-font-type1"},
      {".bcmap", "application/octet-stream"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [ext, type] : types) {
    if (ends_with(name, ext)) return type;
  }
  // Licence texts of the libraries carry no extension.
  if (name.starts_with("LICENSE")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

namespace {

// A path that asset_key_from_path would give back unchanged.
bool is_plain_key(std::string_view path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  for (char c : path) {
    if (c == '%' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return path.find("//") == std::string_view::npos && path.find("/.") == std::string_view::npos;
}

}  // namespace

AssetResponse AssetServer::serve_path(std::string_view url_path) const {
  AssetResponse response;
  if (assets == nullptr) return response;
  std::string normalised;
  std::string_view key = url_path;
  if (!is_plain_key(url_path)) key = normalised = asset_key_from_path(url_path);
  const EmbeddedAsset* asset = resolve_asset(*assets, key, diagnostic);
  if (asset == nullptr) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "not found";
    return response;
  }
  std::optional<std::string> body = decode_asset(*asset);
  if (!body) {
    if (diagnostic) diagnostic("asset " + std::string(asset->path) + " does not decode");
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "undecodable asset";
    return response;
  }
  response.status = 200;
  response.content_type = content_type_for(asset->path);
  if (ends_with(asset->path, ".html")) {
    const auto script_nonces = replace_placeholders(*body, SCRIPT_NONCE_PLACEHOLDER, next_nonce);
    const auto style_nonces = replace_placeholders(*body, STYLE_NONCE_PLACEHOLDER, next_nonce);
    response.content_security_policy = policy_with_sources(
        policy, script_nonces, style_nonces, assets->csp_hashes(asset->path), additions);
  }
  response.body = std::move(*body);
  return response;
}

AssetResponse AssetServer::serve_url(std::string_view url) const {
  auto base = ada::parse<ada::url_aggregator>(APP_ORIGIN);
  auto parsed = ada::parse<ada::url_aggregator>(url, base ? &*base : nullptr);
  if (!parsed) return AssetResponse{};
  return serve_path(parsed->get_pathname());
}

}  // namespace kfw
