#include "framework/cookie.h"

#include "base/ascii.h"

#include <algorithm>
#include <cstdlib>

namespace kfw {
namespace {

using kbase::ascii::iequals;
using kbase::ascii::lower;

bool is_ctl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) {
    return is_ctl(c) || c == ' ' || c == ';' || c == '=' || c == ',';
  });
}

bool valid_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return is_ctl(c) || c == ';'; });
}

bool secure_scheme(const Url& url) {
  const std::string s = url.scheme();
  return s == "https" || s == "wss";
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool is_date_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) ||
         (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max digits at the front; they must be followed by the end or a non-digit.
std::optional<int> leading_digits(std::string_view& text, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  if (n < min || n > max) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  return value;
}

// "hms-time ( non-digit *OCTET )"
bool parse_time_token(std::string_view token, int& h, int& m, int& s) {
  auto hh = leading_digits(token, 1, 2);
  if (!hh || token.empty() || token.front() != ':') return false;
  token.remove_prefix(1);
  auto mm = leading_digits(token, 1, 2);
  if (!mm || token.empty() || token.front() != ':') return false;
  token.remove_prefix(1);
  auto ss = leading_digits(token, 1, 2);
  if (!ss) return false;
  h = *hh, m = *mm, s = *ss;
  return true;
}

}  // namespace

bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || host.size() <= domain.size()) return false;
  if (is_ip_address_host(host)) return false;
  return host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (request_path.size() <= cookie_path.size() ||
      request_path.substr(0, cookie_path.size()) != cookie_path)
    return false;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

std::string default_cookie_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  std::size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

std::optional<CookieClock::time_point> parse_cookie_date(std::string_view text) {
  static constexpr const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  bool found_time = false, found_day = false, found_month = false, found_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    if (!found_time && parse_time_token(token, hour, minute, second)) {
      found_time = true;
      continue;
    }
    if (!found_day) {
      std::string_view t = token;
      if (auto d = leading_digits(t, 1, 2)) {
        day = *d, found_day = true;
        continue;
      }
    }
    if (!found_month && token.size() >= 3) {
      const std::string prefix = lower(token.substr(0, 3));
      auto it = std::find(std::begin(months), std::end(months), prefix);
      if (it != std::end(months)) {
        month = static_cast<int>(it - std::begin(months)) + 1, found_month = true;
        continue;
      }
    }
    if (!found_year) {
      std::string_view t = token;
      if (auto y = leading_digits(t, 2, 4)) {
        year = *y, found_year = true;
        continue;
      }
    }
  }
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (!found_time || !found_day || !found_month || !found_year) return std::nullopt;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > month_days[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  const long long days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const long long seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return CookieClock::time_point(std::chrono::seconds(seconds));
}

std::optional<Cookie> parse_set_cookie(std::string_view header, const Url& url,
                                       CookieClock::time_point now) {
  if (!url.has_host() || url.host().empty()) return std::nullopt;
  std::string_view pair = header.substr(0, header.find(';'));
  std::string_view attributes =
      pair.size() < header.size() ? header.substr(pair.size() + 1) : std::string_view{};
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  Cookie cookie;
  cookie.name = std::string(kbase::ascii::trim_blanks(pair.substr(0, eq)));
  cookie.value = std::string(kbase::ascii::trim_blanks(pair.substr(eq + 1)));
  if (cookie.name.empty()) return std::nullopt;

  std::optional<std::string> domain_attr;
  std::optional<std::string> path_attr;
  std::optional<CookieClock::time_point> expires_attr, max_age_attr;
  // Later attributes of the same name win over earlier ones.
  while (!attributes.empty()) {
    std::string_view av = attributes.substr(0, attributes.find(';'));
    attributes =
        av.size() < attributes.size() ? attributes.substr(av.size() + 1) : std::string_view{};
    const std::size_t aeq = av.find('=');
    std::string_view name = kbase::ascii::trim_blanks(av.substr(0, aeq));
    std::string_view value = aeq == std::string_view::npos
                                 ? std::string_view{}
                                 : kbase::ascii::trim_blanks(av.substr(aeq + 1));
    if (iequals(name, "expires")) {
      if (auto when = parse_cookie_date(value)) expires_attr = when;
    } else if (iequals(name, "max-age")) {
      if (value.empty() || !(is_digit(value[0]) || value[0] == '-')) continue;
      if (value.find_first_not_of("0123456789", 1) != std::string_view::npos) continue;
      const bool negative = value[0] == '-';
      std::string_view digits = negative ? value.substr(1) : value;
      if (digits.empty()) continue;
      // Far-future values are capped so the time point cannot overflow.
      long long delta =
          digits.size() > 11 ? 99999999999LL : std::atoll(std::string(digits).c_str());
      if (negative || delta <= 0) {
        max_age_attr = CookieClock::time_point::min();
      } else {
        max_age_attr = now + std::chrono::seconds(std::min(delta, 10'000'000'000LL));
      }
    } else if (iequals(name, "domain")) {
      if (value.empty()) continue;
      if (value.front() == '.') value.remove_prefix(1);
      domain_attr = lower(value);
    } else if (iequals(name, "path")) {
      path_attr = (value.empty() || value.front() != '/') ? std::optional<std::string>{}
                                                          : std::string(value);
    } else if (iequals(name, "secure")) {
      cookie.secure = true;
    } else if (iequals(name, "httponly")) {
      cookie.http_only = true;
    } else if (iequals(name, "samesite")) {
      if (iequals(value, "strict"))
        cookie.same_site = SameSite::Strict;
      else if (iequals(value, "lax"))
        cookie.same_site = SameSite::Lax;
      else if (iequals(value, "none"))
        cookie.same_site = SameSite::None;
    }
  }

  if (max_age_attr)
    cookie.expires = max_age_attr;
  else if (expires_attr)
    cookie.expires = expires_attr;

  const std::string host = url.host();
  if (domain_attr && !domain_attr->empty()) {
    // Without a public-suffix list, a single-label domain counts as a public suffix: it
    // may only name the request host itself, and then the cookie is host-only.
    if (domain_attr->find('.') == std::string::npos) {
      if (*domain_attr != host) return std::nullopt;
      cookie.domain = host;
      cookie.host_only = true;
    } else {
      if (!domain_matches(host, *domain_attr)) return std::nullopt;
      cookie.domain = *domain_attr;
      cookie.host_only = false;
    }
  } else {
    cookie.domain = host;
    cookie.host_only = true;
  }
  cookie.path = path_attr ? *path_attr : default_cookie_path(url.path());
  return cookie;
}

CookieClock::time_point CookieStore::now() const { return clock_ ? clock_() : CookieClock::now(); }

void CookieStore::set_clock_for_test(CookieClock::time_point (*now)()) {
  std::lock_guard lock(mutex_);
  clock_ = now;
}

kbase::Status CookieStore::set(Cookie cookie) {
  if (!valid_name(cookie.name)) return kbase::Error{"cookie refusé : nom vide ou invalide"};
  if (!valid_value(cookie.value)) return kbase::Error{"cookie refusé : valeur invalide"};
  std::string_view domain = cookie.domain;
  if (!domain.empty() && domain.front() == '.') {
    domain.remove_prefix(1);
    cookie.host_only = false;
  }
  if (domain.empty()) return kbase::Error{"cookie refusé : domaine vide"};
  // The domain is canonicalised as a URL host ("127.0.0.1", lower case, IDNA).
  auto as_url = Url::parse("http://" + std::string(domain) + "/");
  if (!as_url || as_url->host() != lower(domain) || as_url->path() != "/")
    return kbase::Error{"cookie refusé : domaine invalide : " + std::string(domain)};
  cookie.domain = as_url->host();
  if (cookie.path.empty() || cookie.path.front() != '/')
    return kbase::Error{"cookie refusé : le chemin doit commencer par /"};
  std::lock_guard lock(mutex_);
  store_locked(std::move(cookie), true, now());
  return kbase::success();
}

void CookieStore::set_from_header(std::string_view header, const Url& url, CookieAccess access) {
  std::lock_guard lock(mutex_);
  const auto when = now();
  auto cookie = parse_set_cookie(header, url, when);
  if (!cookie) return;
  const bool from_http = access != CookieAccess::Script;
  // Page script cannot make HttpOnly cookies; a Secure cookie needs a secure page.
  if (!from_http && cookie->http_only) return;
  if (cookie->secure && !secure_scheme(url)) return;
  store_locked(std::move(*cookie), from_http, when);
}

void CookieStore::store_locked(Cookie cookie, bool from_http, CookieClock::time_point now) {
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Stored& s) {
    return s.cookie.name == cookie.name && s.cookie.domain == cookie.domain &&
           s.cookie.path == cookie.path;
  });
  CookieClock::time_point created = now;
  std::uint64_t order = next_order_++;
  if (same != cookies_.end()) {
    if (same->cookie.http_only && !from_http) return;  // script cannot replace an HttpOnly cookie
    // The replacement keeps the old cookie's creation, hence its place in the header.
    created = same->created;
    order = same->order;
    cookies_.erase(same);
  }
  // An expiry in the past only deletes.
  if (cookie.expires && *cookie.expires <= now) return;
  cookies_.push_back(Stored{std::move(cookie), created, order});
}

void CookieStore::drop_expired_locked(CookieClock::time_point now) {
  std::erase_if(cookies_,
                [&](const Stored& s) { return s.cookie.expires && *s.cookie.expires <= now; });
}

std::vector<Cookie> CookieStore::cookies_for(const Url& url, const CookieRequest& request) {
  std::lock_guard lock(mutex_);
  drop_expired_locked(now());
  std::vector<const Stored*> matching;
  if (!url.has_host() || url.host().empty()) return {};
  const std::string host = url.host();
  const std::string path = url.path();
  for (const Stored& s : cookies_) {
    const Cookie& c = s.cookie;
    if (c.host_only ? host != c.domain : !domain_matches(host, c.domain)) continue;
    if (!path_matches(path, c.path)) continue;
    if (c.secure && !secure_scheme(url)) continue;
    if (c.http_only && request.access == CookieAccess::Script) continue;
    if (request.access != CookieAccess::Api && !request.same_site) {
      if (c.same_site == SameSite::Strict) continue;
      if (c.same_site == SameSite::Lax && !(request.top_level_navigation && request.safe_method))
        continue;
    }
    matching.push_back(&s);
  }
  std::stable_sort(matching.begin(), matching.end(), [](const Stored* a, const Stored* b) {
    if (a->cookie.path.size() != b->cookie.path.size())
      return a->cookie.path.size() > b->cookie.path.size();
    if (a->created != b->created) return a->created < b->created;
    return a->order < b->order;
  });
  std::vector<Cookie> out;
  out.reserve(matching.size());
  for (const Stored* s : matching) out.push_back(s->cookie);
  return out;
}

std::string CookieStore::cookie_header(const Url& url, const CookieRequest& request) {
  std::string header;
  for (const Cookie& c : cookies_for(url, request)) {
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

std::vector<Cookie> CookieStore::all() {
  std::lock_guard lock(mutex_);
  drop_expired_locked(now());
  std::vector<Cookie> out;
  for (const Stored& s : cookies_) out.push_back(s.cookie);
  return out;
}

void CookieStore::clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

}  // namespace kfw
