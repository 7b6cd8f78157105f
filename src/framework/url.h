#pragma once
// A parsed URL, by the WHATWG URL Standard (ada underneath). Every URL rule of the program
// reads its parts from here instead of cutting text by hand.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kfw {

class Url {
 public:
  // Absent when the text is no valid absolute URL.
  [[nodiscard]] static std::optional<Url> parse(std::string_view text);
  // Resolves a possibly relative reference against a base; absent when it does not parse.
  [[nodiscard]] static std::optional<Url> parse(std::string_view text, const Url& base);

  // about:blank.
  Url();
  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  // The serialised form ("href"): scheme and host in lower case, default port elided.
  [[nodiscard]] std::string href() const;
  // Scheme without the colon, lower case: "http", "about", "blob", "kfw".
  [[nodiscard]] std::string scheme() const;
  // True for the schemes the standard calls special (http, https, ws, wss, ftp, file).
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_host() const;
  // Host name without port: "127.0.0.1", "kfw.localhost", "[::1]"; "" when there is none.
  [[nodiscard]] std::string host() const;
  // The port written in the URL; absent when none was given or it equals the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port() const;
  // The explicit port, else the scheme's default (80 for http, 443 for https); absent when
  // the scheme has none.
  [[nodiscard]] std::optional<std::uint16_t> effective_port() const;
  // Path as serialised, never percent-decoded: "/a%20b", "blank" for about:blank,
  // "http://127.0.0.1:3000/uuid" for a blob URL.
  [[nodiscard]] std::string path() const;
  // Query without the "?"; absent when the URL has none (an empty "?" gives "").
  [[nodiscard]] std::optional<std::string> query() const;
  // Fragment without the "#"; absent when the URL has none.
  [[nodiscard]] std::optional<std::string> fragment() const;
  [[nodiscard]] std::string username() const;
  [[nodiscard]] std::string password() const;
  [[nodiscard]] bool has_credentials() const;
  // Path and query as sent in an HTTP request line: "/api/x?y=1".
  [[nodiscard]] std::string request_target() const;

  // The origin's serialisation: "http://127.0.0.1:3000", "null" for an opaque origin.
  // A blob URL gives the origin of the URL it wraps when that is http(s).
  [[nodiscard]] std::string origin() const;
  // For a blob URL: its path parsed as an absolute URL; absent for any other URL or when
  // the inner text does not parse.
  [[nodiscard]] std::optional<Url> blob_inner() const;

  // A copy whose query has the pairs appended, form-encoded
  // (application/x-www-form-urlencoded: space as "+", other bytes percent-encoded).
  [[nodiscard]] Url with_query_pairs(
      const std::vector<std::pair<std::string, std::string>>& pairs) const;
  // The name-value pairs of the query, form-decoded, in order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> query_pairs() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  struct Impl;
  explicit Url(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Host and site rules shared by the cookie store and the engine.
// True when the host is an IPv4 or IPv6 address (as the parser serialises it).
[[nodiscard]] bool is_ip_address_host(std::string_view host);
// The site of a URL for same-site decisions: scheme and registrable part of the host.
// Without a public-suffix list the registrable part is the last two labels of a domain
// name, the whole host for an address or a single-label name.
[[nodiscard]] std::string site_of(const Url& url);
[[nodiscard]] bool is_same_site(const Url& a, const Url& b);

}  // namespace kfw
