#pragma once
// The framework's own custom scheme and the origin under which the compiled-in front-end
// folder is served. Everything that names the application's own origin takes it from here.

#include <string_view>

namespace kfw {

inline constexpr std::string_view APP_SCHEME = "kfw";
// How the engine exposes the custom scheme to pages: a host name under .localhost.
inline constexpr std::string_view APP_HOST = "kfw.localhost";
inline constexpr std::string_view APP_ORIGIN = "http://kfw.localhost";

class Url;
// True for the own origin in both of its spellings: http(s)://kfw.localhost and
// kfw://localhost.
[[nodiscard]] bool is_own_origin(const Url& url);

}  // namespace kfw
