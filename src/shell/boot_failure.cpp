#include "shell/boot_failure.h"

#include <string>

#include "config/generated_context.h"
#include "framework/window.h"
#include "shell/launch_log.h"
#include "shell/startup.h"

namespace kalvo_lib::shell {

std::atomic<bool> ERROR_PAGE_PENDING{false};

void afficher_erreur_demarrage(const kfw::AppHandle& app, std::string_view code,
                               std::string_view raison, const std::filesystem::path& log_folder) {
  append_backend_log(log_folder, "[boot] " + std::string(code) + " " + std::string(raison));
  reveal_main_window(app);
}

void reveal_main_window(const kfw::AppHandle& app) {
  WINDOW_REVEALED.exchange(true);
  if (auto main = app.get_webview_window(config::MAIN_WINDOW_LABEL)) {
    (void)main->maximize();
    (void)main->show();
    (void)main->set_focus();
  }
  if (auto splash = app.get_webview_window(config::SPLASH_WINDOW_LABEL)) (void)splash->close();
}

}  // namespace kalvo_lib::shell
