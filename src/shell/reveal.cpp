#include "shell/reveal.h"

#include <string>

#include "config/generated_context.h"
#include "framework/window.h"
#include "shell/startup.h"

namespace kalvo_lib::shell {

void reveal_main_window(const kfw::AppHandle& app) {
  // First: the splash window's close below must not read as the user's quit.
  WINDOW_REVEALED.exchange(true);
  if (auto main = app.get_webview_window(config::MAIN_WINDOW_LABEL)) {
    (void)main->maximize();
    (void)main->show();
    (void)main->set_focus();
    (void)main->eval(std::string(REVEAL_SCRIPT));
  }
  if (auto splash = app.get_webview_window(config::SPLASH_WINDOW_LABEL)) (void)splash->close();
}

}  // namespace kalvo_lib::shell
