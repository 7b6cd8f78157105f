#include "framework/origin.h"

#include "framework/url.h"

namespace kfw {

std::optional<std::string> own_origin_of(const Url& url) {
  if (!url.has_host()) return std::nullopt;
  const std::string scheme = url.scheme();
  const std::string host = url.host();
  const bool own = scheme == APP_SCHEME
                       ? host == "localhost"
                       : (scheme == "http" || scheme == "https") && host == APP_HOST;
  if (!own) return std::nullopt;
  std::string origin = scheme + "://" + host;
  if (auto port = url.port()) origin += ":" + std::to_string(*port);
  return origin;
}

bool is_own_origin(const Url& url) { return own_origin_of(url).has_value(); }

}  // namespace kfw
