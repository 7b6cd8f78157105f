#pragma once
// The window phase of the start-up hook: the hidden main window with its guards, the
// two folders of the boot, the dress of every window, the first progress step, the notes
// that `run` left, and the splash pump.

#include <filesystem>

#include "base/result.h"
#include "framework/app.h"
#include "framework/config.h"
#include "launcher/server_process.h"
#include "shell/startup.h"

namespace kalvo_lib::shell {

// What the window phase hands the launch phase.
struct LaunchInputs {
  std::filesystem::path resource_dir;  // without a leading "\\?\"
  std::filesystem::path data_dir;      // the launch log's folder, as the framework gives it
  launcher::BridgeProcesses* processes = nullptr;
};

inline constexpr kfw::Rgba WINDOW_BACKGROUND{0, 0, 0, 255};

// Fails only when the main window cannot be built; every other mishap is absorbed.
[[nodiscard]] kbase::Result<LaunchInputs> window_phase(kfw::App& app,
                                                       const SetupCaptures& captures);

// The caption bar of the window draws no icon (SetWindowThemeAttribute); the result is
// not looked at.
void hide_caption_icon(HWND hwnd);

}  // namespace kalvo_lib::shell
