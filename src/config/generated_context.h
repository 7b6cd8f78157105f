#pragma once
// The program's built-in configuration: identity, the two windows, the content security
// policy, bundle data, package facts and the window icons.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/config.h"
#include "framework/embedded_assets.h"

namespace kalvo_lib::config {

inline constexpr std::string_view APP_IDENTIFIER = "com.kalvo.system";
inline constexpr std::string_view APP_VERSION = "0.4.0";

// The labels by which the program finds its two windows.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view SPLASH_WINDOW_LABEL = "splashscreen";

// The policy of every page served from the front-end folder, stored whole.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

inline constexpr std::string_view PACKAGE_DESCRIPTION =
    "KALVO — console d'orchestration multi-agents confidentielle (traitement IA en Suisse).";
inline constexpr std::string_view PACKAGE_AUTHORS = "KALVO";

// The icon group of the program's resources.
inline constexpr int APP_ICON_RESOURCE = 32512;

// The window icon: a 256 x 256 RGBA PNG, the same bytes as the 256-pixel image of the
// icon resource.
extern const std::span<const std::uint8_t> WINDOW_ICON;

[[nodiscard]] kfw::WindowSettings main_window_settings();
[[nodiscard]] kfw::WindowSettings splash_window_settings();
[[nodiscard]] kfw::AppConfig app_config();
[[nodiscard]] kfw::PackageDetails package_details();

// The system's large-icon size, each side 32 when the system reports less than 1.
[[nodiscard]] std::pair<int, int> default_icon_size(int system_cx, int system_cy) noexcept;
// Icon resource 32512 of the running program at the system's large-icon size, as RGBA;
// absent (with a diagnostic warning) when it cannot be loaded or converted.
[[nodiscard]] std::optional<kfw::Image> load_default_window_icon();
// Any icon's pixels as RGBA (top-down rows).
[[nodiscard]] std::optional<kfw::Image> icon_to_rgba(void* hicon);

// Fills the whole context; the folder is moved into its own heap box. Throws when one
// of its constant texts does not parse (it always does).
[[nodiscard]] kfw::AppContext generated_context(kfw::EmbeddedAssets assets);

}  // namespace kalvo_lib::config
