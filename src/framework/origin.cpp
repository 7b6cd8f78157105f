#include "framework/origin.h"

#include "framework/url.h"

namespace kfw {

bool is_own_origin(const Url& url) {
  const std::string scheme = url.scheme();
  const std::string host = url.host();
  if (scheme == APP_SCHEME) return host == "localhost";
  return (scheme == "http" || scheme == "https") && host == APP_HOST;
}

}  // namespace kfw
