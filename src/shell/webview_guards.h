#pragma once
// The main web view's four guards, and the internal routes through which the interface
// served by the local server steers the shell.

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/url.h"
#include "framework/webview.h"
#include "shell/boot_progress.h"

namespace kfw {
class WebviewWindow;
}

namespace kalvo_lib::shell {

inline constexpr std::string_view SERVER_HOST = "127.0.0.1";
inline constexpr std::uint16_t SERVER_PORT = 3000;

struct InternalRoute {
  enum class Kind { progress, ready, quit, update };
  Kind kind = Kind::ready;
  BootStep step = BootStep::ready;  // progress reports only
  friend bool operator==(const InternalRoute&, const InternalRoute&) = default;
};

// http, host 127.0.0.1, port 3000 (explicit; 80 is the default of http).
[[nodiscard]] bool is_local_server_url(const kfw::Url& url);
// The path is exactly "/erreur-demarrage.html".
[[nodiscard]] bool is_error_page_path(const kfw::Url& url);
// A route only on the local server address, by its exact path; nothing otherwise.
[[nodiscard]] std::optional<InternalRoute> classify_internal_route(const kfw::Url& url);
// about:blank, the boot-failure page on the own origin, the local server's pages, and
// blob URLs that wrap one of these.
[[nodiscard]] bool is_navigation_allowed(const kfw::Url& url);

// Acts on a route and cancels it; any other URL goes by the navigation policy. Owns its
// clone of the application handle.
class NavigationGuard {
 public:
  explicit NavigationGuard(kfw::AppHandle app) : app_(std::move(app)) {}
  bool operator()(const kfw::NavigationRequest& request) const;

 private:
  kfw::AppHandle app_;
};
[[nodiscard]] kfw::NavigationHandler navigation_guard(kfw::AppHandle app);

// A finished load of the boot-failure page on the own origin reveals the main window,
// unless the watchdog took the flag first.
void page_load_guard(const kfw::WebviewWindow& window, const kfw::PageLoad& load);

// No window opens and no download starts, whatever the page asks for.
[[nodiscard]] bool deny_new_window(const kfw::NewWindowRequest& request);
[[nodiscard]] bool deny_download(const kfw::DownloadRequest& request);

}  // namespace kalvo_lib::shell
