// The boot-progress pushes on the running application's splash window.
#include "config/generated_context.h"
#include "framework/app_handle.h"
#include "framework/window.h"
#include "shell/boot_progress.h"

namespace kalvo_lib::shell {

SplashSink splash_sink(const kfw::AppHandle& app) {
  return [app](const std::string& script) {
    const auto window = app.get_webview_window(config::SPLASH_WINDOW_LABEL);
    if (!window) return false;
    // Not waited for, and a failed evaluation is dropped: the pump's next round carries
    // the value again.
    (void)window->post_eval(script);
    return true;
  };
}

void push_splash_progress(const kfw::AppHandle& app, float reached, float next) {
  (void)splash_sink(app)(splash_push_script(reached, next));
}

std::uint32_t raise_progress_for_step(const kfw::AppHandle& app, BootStep step) {
  return raise_progress_for_step(BOOT_PROGRESS, step, splash_sink(app));
}

void splash_progress_pump(kfw::AppHandle app, SplashPumpTimings timings) {
  run_splash_pump(BOOT_PROGRESS, splash_sink(app), timings);
}

}  // namespace kalvo_lib::shell
