#include "framework/url.h"

#include <ada.h>

#include <charconv>

namespace kfw {

struct Url::Impl {
  ada::url_aggregator url;
};

Url::Url() : Url(*parse("about:blank")) {}
Url::Url(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Url::Url(const Url& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Url& Url::operator=(const Url& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view text) {
  auto parsed = ada::parse<ada::url_aggregator>(text);
  if (!parsed) return std::nullopt;
  return Url(std::make_unique<Impl>(Impl{std::move(*parsed)}));
}

std::optional<Url> Url::parse(std::string_view text, const Url& base) {
  auto parsed = ada::parse<ada::url_aggregator>(text, &base.impl_->url);
  if (!parsed) return std::nullopt;
  return Url(std::make_unique<Impl>(Impl{std::move(*parsed)}));
}

std::string Url::href() const { return std::string(impl_->url.get_href()); }

std::string Url::scheme() const {
  std::string_view protocol = impl_->url.get_protocol();
  if (!protocol.empty() && protocol.back() == ':') protocol.remove_suffix(1);
  return std::string(protocol);
}

bool Url::is_special() const { return impl_->url.is_special(); }

bool Url::has_host() const { return impl_->url.has_hostname(); }

std::string Url::host() const { return std::string(impl_->url.get_hostname()); }

std::optional<std::uint16_t> Url::port() const {
  std::string_view text = impl_->url.get_port();
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parser only keeps ports from 0 to 65535.
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (auto explicit_port = port()) return explicit_port;
  const std::string s = scheme();
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

std::string Url::path() const { return std::string(impl_->url.get_pathname()); }

std::optional<std::string> Url::query() const {
  if (!impl_->url.has_search()) return std::nullopt;
  std::string_view search = impl_->url.get_search();
  if (!search.empty() && search.front() == '?') search.remove_prefix(1);
  return std::string(search);
}

std::optional<std::string> Url::fragment() const {
  if (!impl_->url.has_hash()) return std::nullopt;
  std::string_view hash = impl_->url.get_hash();
  if (!hash.empty() && hash.front() == '#') hash.remove_prefix(1);
  return std::string(hash);
}

std::string Url::username() const { return std::string(impl_->url.get_username()); }
std::string Url::password() const { return std::string(impl_->url.get_password()); }
bool Url::has_credentials() const { return impl_->url.has_credentials(); }

std::string Url::request_target() const {
  std::string p = path();
  std::string target = p.empty() ? std::string(1, '/') : std::move(p);
  if (auto q = query()) target += "?" + *q;
  return target;
}

std::string Url::origin() const { return impl_->url.get_origin(); }

std::optional<Url> Url::blob_inner() const {
  if (scheme() != "blob") return std::nullopt;
  return parse(path());
}

namespace {

// The application/x-www-form-urlencoded byte serialiser. (ada 2.7.8 leaves the backslash and a few
// other bytes of the encode set as they are, so the pairs are written here.)
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0f]);
    }
  }
}

}  // namespace

Url Url::with_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) const {
  // Like URLSearchParams.append: the whole query is serialised again, old pairs first.
  auto all = query_pairs();
  all.insert(all.end(), pairs.begin(), pairs.end());
  std::string search;
  for (const auto& [name, value] : all) {
    if (!search.empty()) search.push_back('&');
    append_form_encoded(search, name);
    search.push_back('=');
    append_form_encoded(search, value);
  }
  Url copy(*this);
  copy.impl_->url.set_search(search);
  return copy;
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  ada::url_search_params params(query().value_or(""));
  for (const auto& [name, value] : params) out.emplace_back(name, value);
  return out;
}

bool is_ip_address_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return true;
  // The parser turns every host whose last label is numeric into a dotted IPv4 address.
  return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

namespace {

std::string registrable_part(std::string_view host) {
  if (is_ip_address_host(host)) return std::string(host);
  std::size_t last_dot = host.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0) return std::string(host);
  std::size_t previous = host.rfind('.', last_dot - 1);
  if (previous == std::string_view::npos) return std::string(host);
  return std::string(host.substr(previous + 1));
}

}  // namespace

std::string site_of(const Url& url) {
  if (auto inner = url.blob_inner()) return site_of(*inner);
  if (!url.has_host() || url.host().empty()) return {};  // opaque: same-site with nothing
  return url.scheme() + "://" + registrable_part(url.host());
}

bool is_same_site(const Url& a, const Url& b) {
  const std::string sa = site_of(a);
  return !sa.empty() && sa == site_of(b);
}

}  // namespace kfw
