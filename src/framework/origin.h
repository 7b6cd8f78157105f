#pragma once
// The framework's own custom scheme and the origin under which the compiled-in front-end
// folder is served. Everything that names the application's own origin takes it from here.

#include <optional>
#include <string>
#include <string_view>

namespace kfw {

inline constexpr std::string_view APP_SCHEME = "kfw";
// How the engine exposes the custom scheme to pages: a host name under .localhost.
inline constexpr std::string_view APP_HOST = "kfw.localhost";
inline constexpr std::string_view APP_ORIGIN = "http://kfw.localhost";

class Url;
// The origin text of a URL on the own origin, in either of its spellings:
// http(s)://kfw.localhost and kfw://localhost, with the port when the URL names one
// (a scheme's default port never appears: the parser drops it). Nothing for any other URL.
[[nodiscard]] std::optional<std::string> own_origin_of(const Url& url);
// True exactly when own_origin_of gives an origin.
[[nodiscard]] bool is_own_origin(const Url& url);

}  // namespace kfw
