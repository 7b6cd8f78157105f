#pragma once
// Cookies and the store that a web view keeps, by RFC 6265: domain-match and host-only,
// path-match, Secure, HttpOnly, SameSite, expiry and replacement.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/url.h"
#include "base/result.h"

namespace kfw {

enum class SameSite { None, Lax, Strict };

using CookieClock = std::chrono::system_clock;

struct Cookie {
  std::string name{};
  std::string value{};
  // Host name without a leading dot. A leading dot given to set_cookie means "this domain
  // and its subdomains" and is removed; otherwise the cookie is host-only.
  std::string domain{};
  std::string path = "/";
  bool host_only = true;
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::Lax;
  std::optional<CookieClock::time_point> expires{};  // absent: a session cookie
};

// Who reads or writes, and in what context. HTTP requests see HttpOnly cookies; page
// script does not. The web view's own cookie calls (Api) see everything that matches the
// URL and ignore SameSite.
enum class CookieAccess { Http, Script, Api };

struct CookieRequest {
  CookieAccess access = CookieAccess::Http;
  // True when the request's initiator is of the same site as the URL (or the program itself
  // navigates). Cross-site requests carry SameSite=None cookies, and Lax ones only on a
  // top-level navigation with a safe method.
  bool same_site = true;
  bool top_level_navigation = false;
  bool safe_method = true;
};

// Thread-safe: the engine's network threads, the event loop and tests share one store.
class CookieStore {
 public:
  // The web view's cookie manager: stores or replaces a cookie (HttpOnly allowed).
  // Errors: a name or value that cannot travel in a Cookie header, an empty domain, a path
  // that does not start with "/".
  [[nodiscard]] kbase::Status set(Cookie cookie);
  // A Set-Cookie header received for a URL over HTTP, or a "document.cookie = …" write
  // (access Script). Ignored silently when the rules reject it, as a browser does.
  void set_from_header(std::string_view header, const Url& url, CookieAccess access);
  // The cookies that a request to the URL carries, in Cookie-header order (longer paths
  // first, then older first). Expired cookies are dropped on the way.
  [[nodiscard]] std::vector<Cookie> cookies_for(const Url& url, const CookieRequest& request);
  // "a=1; b=2" for those cookies; empty when none match.
  [[nodiscard]] std::string cookie_header(const Url& url, const CookieRequest& request);
  // Every stored cookie that has not expired, in storage order.
  [[nodiscard]] std::vector<Cookie> all();
  void clear();

  // The clock is replaceable so that expiry can be tested without waiting.
  void set_clock_for_test(CookieClock::time_point (*now)());

 private:
  struct Stored {
    Cookie cookie{};
    CookieClock::time_point created{};
    std::uint64_t order = 0;  // creation order breaks ties between equal creation times
  };
  void store_locked(Cookie cookie, bool from_http, CookieClock::time_point now);
  void drop_expired_locked(CookieClock::time_point now);
  CookieClock::time_point now() const;

  std::mutex mutex_{};
  std::vector<Stored> cookies_{};
  std::uint64_t next_order_ = 0;
  CookieClock::time_point (*clock_)() = nullptr;
};

// Rule functions, exposed for tests and for the store.
// RFC 6265 5.1.3: the host equals the domain, or ends with "." + domain and is no address.
[[nodiscard]] bool domain_matches(std::string_view host, std::string_view domain);
// RFC 6265 5.1.4.
[[nodiscard]] bool path_matches(std::string_view request_path, std::string_view cookie_path);
// RFC 6265 5.1.4: the directory of the request path ("/" when there is none).
[[nodiscard]] std::string default_cookie_path(std::string_view request_path);
// Parses one Set-Cookie header for a URL (RFC 6265 5.2); absent when it is no cookie.
// Max-Age wins over Expires; Max-Age <= 0 gives an expiry in the past.
[[nodiscard]] std::optional<Cookie> parse_set_cookie(std::string_view header, const Url& url,
                                                     CookieClock::time_point now);
// RFC 6265 5.1.1 date of an Expires attribute; absent when it does not parse.
[[nodiscard]] std::optional<CookieClock::time_point> parse_cookie_date(std::string_view text);

}  // namespace kfw
