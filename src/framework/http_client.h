#pragma once
// A small HTTP/1.1 client over Winsock: one GET per connection ("Connection: close"),
// the whole answer read with time-outs. The engine loads http pages with it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/url.h"
#include "base/result.h"

namespace kfw {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// An answer, from the network or from the application's own-origin handler.
struct HttpResponse {
  int status = 0;
  std::string reason{};
  HttpHeaders headers{};  // in order, names as received
  std::string body{};     // decoded from chunked transfer coding when it was chunked

  // First header of that name (ASCII case-insensitive); absent when there is none.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // Every header of that name, in order (Set-Cookie may come several times).
  [[nodiscard]] std::vector<std::string> headers_named(std::string_view name) const;
};

struct HttpGetOptions {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds read_timeout{10000};   // longest silence between two reads
  std::chrono::milliseconds total_timeout{30000};  // whole exchange
  std::size_t max_response_bytes = 64u << 20;      // head and body together
  HttpHeaders extra_headers{};                     // e.g. {"Cookie", "a=b"}
  // Checked between socket waits; the request ends with an error soon after it turns true.
  const std::atomic<bool>* cancel = nullptr;
};

// GET of an http URL (https is refused: there is no TLS here). The request carries the
// Host header, "Connection: close" and the extra headers. Errors are French texts.
[[nodiscard]] kbase::Result<HttpResponse> http_get(const Url& url, const HttpGetOptions& options);

// Parses a whole answer received up to the peer's close (head and body, chunked or not).
[[nodiscard]] kbase::Result<HttpResponse> parse_http_response(std::string_view bytes);

}  // namespace kfw
