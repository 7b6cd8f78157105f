#pragma once
// What an application tells the framework about itself: identity, windows, the security
// settings of the pages the framework serves, bundle data and package facts. The values
// are the application's; the defaults here are the framework's own.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "framework/embedded_assets.h"

namespace kfw {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Pixels in RGBA order, row by row from the top, 4 bytes each.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The title a window gets when its settings name none.
inline constexpr const char* DEFAULT_WINDOW_TITLE = "kfw";

// One window and its web view. Optional values left unset mean "the framework decides".
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::string title = DEFAULT_WINDOW_TITLE;
  bool maximized = false;
  bool visible = true;
  std::optional<Rgba> background_color;

  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;  // focused when shown
  bool focusable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool without_redirection_bitmap = false;
};

// Which additions the framework may make to the policy of the pages it serves.
struct CspAdditions {
  bool disabled = false;                         // no additions at all
  std::vector<std::string> disabled_directives;  // no additions to these directives
};

struct SecuritySettings {
  std::optional<std::string> csp;  // the whole policy text, used as stored
  CspAdditions csp_additions;
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::optional<std::string> dev_url;  // serialised by the URL parser
  std::optional<std::string> frontend_dist;
  std::vector<std::string> bundle_icons;
  std::optional<std::string> license_file;
  std::map<std::string, std::string> plugins;  // plugin name -> its settings (JSON text)
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, without "-"
  std::string build;  // build part, without "+"

  // MAJOR.MINOR.PATCH, then "-pre" and "+build" when present.
  [[nodiscard]] std::string to_string() const;
  // Absent when the text is not a semantic version.
  [[nodiscard]] static std::optional<SemVer> parse(std::string_view text);
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  const char* authors = "";
  const char* description = "";
  const char* source_package = "";
};

// Everything the application builder needs, built once before the application.
struct AppContext {
  AppConfig config;
  PackageDetails package;
  std::optional<Image> default_window_icon;
  Authority authority;
  std::unique_ptr<EmbeddedAssets> assets;
};

}  // namespace kfw
