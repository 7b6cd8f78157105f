/*
 * Turns a startup failure into a navigation of the main web view to an error page whose query
 * carries the code, the reason and the launch log's path. When the window, the URL or the
 * navigation is not to be had, a line is logged, the main window is revealed at once and the
 * routine ends there. Once the navigation is accepted, ERROR_PAGE_PENDING stands for a reveal
 * still owed, and whoever swaps it from true to false must do it. A detached watchdog claims that
 * reveal if the flag is still set after the timeout.
 */
#include "shell/boot_failure.h"

#include <string>
#include <thread>

#include "base/text.h"
#include "shell/boot_progress.h"
#include "config/generated_context.h"
#include "framework/origin.h"
#include "framework/window.h"
#include "shell/launch_log.h"
#include "shell/reveal.h"
#include "shell/worker_thread.h"

namespace kalvo_lib::shell {

std::atomic<bool> ERROR_PAGE_PENDING{false};

namespace {

// Accepts "E-042" but neither "E-42" nor "e-042". The length is tested first, which keeps the
// fixed indexes after it in bounds.
bool is_failure_code(std::string_view code) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return code.size() == 5 && code[0] == 'E' && code[1] == '-' && digit(code[2]) && digit(code[3]) &&
         digit(code[4]);
}

// The page URL for the main web view: on the origin of the page it shows, else on the
// fallback origin.
std::optional<kfw::Url> page_url_for(const kfw::WebviewWindow& main, std::string_view code,
                                     std::string_view raison,
                                     const std::filesystem::path& journal) {
  // Any step that fails here, even building the page URL on the current origin, falls through to
  // the fallback origin. A malformed code is refused on both, so the result is then absent.
  if (auto current = main.url(); current.ok()) {
    if (auto parsed = kfw::Url::parse(current.value())) {
      if (auto origin = app_origin(*parsed)) {
        if (auto url = error_page_url(*origin, code, raison, journal)) return url;
      }
    }
  }
  return error_page_url(fallback_origin(), code, raison, journal);
}

}  // namespace

std::optional<std::string> app_origin(const kfw::Url& url) { return kfw::own_origin_of(url); }

std::string fallback_origin() { return "http://" + std::string(kfw::APP_HOST); }

std::optional<kfw::Url> error_page_url(std::string_view origin, std::string_view code,
                                       std::string_view raison,
                                       const std::filesystem::path& journal) {
  if (!is_failure_code(code)) return std::nullopt;
  auto page = kfw::Url::parse(std::string(origin) + std::string(ERROR_PAGE_PATH));
  if (!page) return std::nullopt;
  return page->with_query_pairs({{"code", std::string(code)},
                                 {"raison", std::string(raison)},
                                 {"journal", kbase::utf8_lossy(journal.native())}});
}

std::string watchdog_line(std::chrono::milliseconds timeout) {
  // Converted to float before dividing, so fractions survive: 2500 ms gives 2.5, where an integer
  // division would give 2.
  const float seconds = static_cast<float>(timeout.count()) / 1000.0f;
  // clang-format off
  return "[boot] page d'erreur non chargee en " + shortest_decimal(seconds) + " s : fenetre revelee telle quelle";
  // clang-format on
}

void afficher_erreur_demarrage(const kfw::AppHandle& app, std::string_view code,
                               std::string_view raison, const std::filesystem::path& log_folder) {
  afficher_erreur_demarrage(app, code, raison, log_folder, ERROR_PAGE_TIMEOUT);
}

void afficher_erreur_demarrage(const kfw::AppHandle& app, std::string_view code,
                               std::string_view raison, const std::filesystem::path& log_folder,
                               std::chrono::milliseconds page_timeout) {
  const std::filesystem::path journal = log_folder / LAUNCH_LOG_FILE_NAME;
  const std::string c(code), r(raison);
  append_backend_log(log_folder, "[boot] ECHEC " + c + " (" + r + ") — page d'erreur demandee");

  const auto main = app.get_webview_window(config::MAIN_WINDOW_LABEL);
  if (!main) {
    append_backend_log(log_folder, "[boot] fenetre main absente : page d'erreur impossible");
    reveal_main_window(app);
    return;
  }
  const auto url = page_url_for(*main, code, raison, journal);
  if (!url) {
    append_backend_log(log_folder,
                       "[boot] page d'erreur indisponible pour " + c + " : fenetre revelee nue");
    reveal_main_window(app);
    return;
  }
  const std::string href = url->href();
  append_backend_log(log_folder, "[boot] navigation demandee vers la page d'erreur : " + href);

  // Set before the request: the page's load may be reported before navigate returns.
  ERROR_PAGE_PENDING.exchange(true);
  if (!main->navigate(href).ok()) {
    // No watchdog has been started on this path, so the flag is withdrawn and the window revealed
    // here. Left set, it would announce an error page that was never requested successfully.
    ERROR_PAGE_PENDING.exchange(false);
    append_backend_log(log_folder,
                       "[boot] navigation vers la page d'erreur refusee : fenetre revelee nue");
    reveal_main_window(app);
    return;
  }
  // The worker may outlive this call, so it gets its own copies of the handle and the folder. The
  // lambda is mutable because it moves those copies on.
  start_detached_worker(app, "de surveillance de la page d'erreur",
                        [watch = app, folder = log_folder, page_timeout]() mutable {
                          error_page_watchdog(std::move(watch), std::move(folder), page_timeout);
                        });
}

void error_page_watchdog(kfw::AppHandle app, std::filesystem::path log_folder,
                         std::chrono::milliseconds timeout) {
  // Sleeps the whole timeout even if the page loads early, since the flag is read only afterwards.
  std::this_thread::sleep_for(timeout);
  // Only the one of the page-load guard and this thread that takes the flag reveals.
  if (!ERROR_PAGE_PENDING.exchange(false)) return;
  append_backend_log(log_folder, watchdog_line(timeout));
  reveal_main_window(app);
}

}  // namespace kalvo_lib::shell
