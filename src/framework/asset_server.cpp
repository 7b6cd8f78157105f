#include "framework/asset_server.h"

#include <ada.h>

#include <algorithm>
#include <array>

#include "framework/origin.h"
#include "shell/text.h"

namespace kfw {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> split_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    Directive d;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < part.size() && part[j] != ' ' && part[j] != '\t') ++j;
      if (j > i) {
        std::string word(part.substr(i, j - i));
        if (d.name.empty()) d.name = std::move(word);
        else d.sources.push_back(std::move(word));
      }
      i = j;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 1;
  }
  return out;
}

Directive& directive_named(std::vector<Directive>& policy, std::string_view name) {
  for (auto& d : policy) {
    if (ascii_iequal(d.name, name)) return d;
  }
  policy.push_back(Directive{std::string(name), {}});
  return policy.back();
}

void add_source(Directive& d, std::string source) {
  if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end()) {
    d.sources.push_back(std::move(source));
  }
}

void add_sources(Directive& d, std::span<const std::uint64_t> nonces,
                 std::span<const CspHash> hashes, CspHashKind kind) {
  add_source(d, "'self'");
  for (std::uint64_t n : nonces) add_source(d, "'nonce-" + std::to_string(n) + "'");
  for (const CspHash& h : hashes) {
    if (h.kind == kind) add_source(d, std::string(h.source));
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AssetResponse::headers() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!content_type.empty()) out.emplace_back("Content-Type", content_type);
  if (content_security_policy) out.emplace_back("Content-Security-Policy", *content_security_policy);
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return kalvo_lib::utf8_lossy(kalvo_lib::utf16_lossy(bytes));
}

std::string asset_key_from_path(std::string_view url_path) {
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(url_path);
  std::string_view rest = decoded;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) rest = "index.html";

  std::vector<std::string_view> parts;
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
  std::string key;
  for (std::string_view part : parts) {
    key += '/';
    key += part;
  }
  return key.empty() ? std::string("/") : key;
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

std::string policy_with_sources(std::string_view policy, std::span<const std::uint64_t> script_nonces,
                                std::span<const std::uint64_t> style_nonces,
                                std::span<const CspHash> hashes) {
  std::vector<Directive> directives = split_policy(policy);
  add_sources(directive_named(directives, "script-src"), script_nonces, hashes, CspHashKind::script);
  add_sources(directive_named(directives, "style-src"), style_nonces, hashes, CspHashKind::style);
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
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

AssetResponse AssetServer::serve_path(std::string_view url_path) const {
  AssetResponse response;
  if (assets == nullptr) return response;
  const std::string key = asset_key_from_path(url_path);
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
  response.content_type = std::string(content_type_for(asset->path));
  if (ends_with(asset->path, ".html")) {
    const auto script_nonces = replace_placeholders(*body, SCRIPT_NONCE_PLACEHOLDER, next_nonce);
    const auto style_nonces = replace_placeholders(*body, STYLE_NONCE_PLACEHOLDER, next_nonce);
    response.content_security_policy =
        policy_with_sources(policy, script_nonces, style_nonces, assets->csp_hashes(asset->path));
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
