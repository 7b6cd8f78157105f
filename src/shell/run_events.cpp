// The run-event handler: stop the server on exit; quit when the user closes the splash
// window before the main window was shown.

#include "config/generated_context.h"
#include "launcher/server_process.h"
#include "shell/startup.h"

namespace kalvo_lib::shell {

void run_event_handler(const kfw::AppHandle& app, const kfw::RunEvent& event) {
  if (std::holds_alternative<kfw::ExitEvent>(event)) {
    // Returns only once the server's tree has ended, so the process never outlives it.
    launcher::stop_server_on_exit(app.state<launcher::BridgeProcesses>());
    return;
  }
  if (const auto* window = std::get_if<kfw::WindowEvent>(&event)) {
    if (window->label == config::SPLASH_WINDOW_LABEL &&
        window->event == kfw::WindowEventKind::close_requested && !WINDOW_REVEALED.load()) {
      // The close itself proceeds; the exit comes when the loop reaches it.
      app.exit(0);
    }
  }
}

}  // namespace kalvo_lib::shell
