#pragma once
// How every boot failure ends: the boot-failure page, its address and its watchdog.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/url.h"

namespace kalvo_lib::shell {

// Set just before the main web view is sent to the boot-failure page; taken by whichever
// of the page-load guard and the watchdog comes first.
extern std::atomic<bool> ERROR_PAGE_PENDING;

inline constexpr std::chrono::milliseconds ERROR_PAGE_TIMEOUT{3000};
inline constexpr std::string_view ERROR_PAGE_PATH = "/erreur-demarrage.html";

// The origin text ("http://kfw.localhost", "kfw://localhost:8080") when the URL lies on
// the application's own origin, else nothing. The one own-origin rule of the shell: the
// guards and the boot-failure page read it, and the framework serves on the same forms.
[[nodiscard]] std::optional<std::string> app_origin(const kfw::Url& url);

// The own origin to use when the main web view shows no page of it: no port.
[[nodiscard]] std::string fallback_origin();

// The boot-failure page on the origin with the query code, raison, journal (form-encoded,
// in that order); nothing when the code is not "E-" and three digits or the origin does
// not make a URL. Unpaired surrogates of the journal path become U+FFFD.
[[nodiscard]] std::optional<kfw::Url> error_page_url(std::string_view origin, std::string_view code,
                                                     std::string_view raison,
                                                     const std::filesystem::path& journal);

// The watchdog's log line for its timeout, in seconds.
[[nodiscard]] std::string watchdog_line(std::chrono::milliseconds timeout);

// Logs the failure, sends the hidden main window to the boot-failure page with the code,
// the reason and the launch log's path, and makes sure the window is revealed. Callable
// from any thread; returns once the navigation has been asked for.
void afficher_erreur_demarrage(const kfw::AppHandle& app, std::string_view code,
                               std::string_view raison, const std::filesystem::path& log_folder);
// The same with the watchdog's timeout passed in (tests).
void afficher_erreur_demarrage(const kfw::AppHandle& app, std::string_view code,
                               std::string_view raison, const std::filesystem::path& log_folder,
                               std::chrono::milliseconds page_timeout);

// Body of the detached watchdog thread: after the timeout, reveals the window unless the
// page's load took the flag first.
void error_page_watchdog(kfw::AppHandle app, std::filesystem::path log_folder,
                         std::chrono::milliseconds timeout = ERROR_PAGE_TIMEOUT);

}  // namespace kalvo_lib::shell
