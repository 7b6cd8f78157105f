#include "shell/window_setup.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "config/generated_context.h"
#include "framework/window.h"
#include "shell/boot_progress.h"
#include "shell/launch_log.h"
#include "shell/webview_guards.h"
#include "shell/worker_thread.h"

namespace kalvo_lib::shell {
namespace {

// The main window, hidden as its settings say, with the four guards in this order.
kbase::Status build_main_window(const kfw::App& app) {
  const auto& windows = app.config().windows;
  const auto settings = std::find_if(windows.begin(), windows.end(), [](const auto& w) {
    return w.label == config::MAIN_WINDOW_LABEL;
  });
  if (settings == windows.end()) return kbase::success();
  kfw::AppHandle guard_handle = app.handle();
  auto builder = kfw::WebviewWindowBuilder::from_config(app.handle(), *settings);
  if (!builder.ok()) return builder.error();
  builder->on_navigation(navigation_guard(std::move(guard_handle)))
      .on_page_load(page_load_guard)
      .on_new_window(deny_new_window)
      .on_download(deny_download);
  auto built = builder->build();
  if (!built.ok()) return built.error();
  return kbase::success();  // the window stays registered under its label
}

void set_window_icons(const kfw::App& app) {
  auto image = kfw::decode_png(config::WINDOW_ICON);
  if (!image.ok()) return;
  // Each window its own icon: a conversion that fails for one leaves the others theirs.
  for (const auto& [label, window] : app.webview_windows()) {
    auto icon = kfw::WindowIcon::from_rgba(image.value());
    if (icon.ok()) (void)window.set_icon(icon.value());
  }
}

void hide_caption_icons(const kfw::App& app) {
  for (const auto& [label, window] : app.webview_windows()) {
    if (auto hwnd = window.hwnd(); hwnd.ok()) hide_caption_icon(hwnd.value());
  }
}

void set_backgrounds(const kfw::App& app) {
  for (const auto& [label, window] : app.webview_windows()) {
    // The web view follows only a window that took the colour.
    if (window.set_background_color(WINDOW_BACKGROUND).ok())
      (void)window.set_webview_background_color(WINDOW_BACKGROUND);
  }
}

}  // namespace

kbase::Result<LaunchInputs> window_phase(kfw::App& app, const SetupCaptures& captures) {
  if (kbase::Status built = build_main_window(app); !built.ok()) return built.error();

  LaunchInputs inputs;
  auto resources = app.path().resource_dir();
  inputs.resource_dir =
      strip_verbatim_prefix(resources.ok() ? resources.value() : std::filesystem::path(L"."));
  auto data = app.path().app_data_dir();
  inputs.data_dir = data.ok() ? data.value() : inputs.resource_dir;

  set_window_icons(app);
  hide_caption_icons(app);
  set_backgrounds(app);

  // Registered by `run`; a missing one aborts with the framework's message.
  inputs.processes = &app.state<launcher::BridgeProcesses>();

  raise_progress_for_step(app.handle(), BootStep::setup);
  if (!captures.removed_webview2_names.empty()) {
    // clang-format off
    append_backend_log(inputs.data_dir, "[boot] variables WEBVIEW2_* héritées de l'environnement, retirées : " + kbase::join(captures.removed_webview2_names, ", "));
    // clang-format on
  }
  if (!captures.dll_dir_ok) {
    // clang-format off
    append_backend_log(inputs.data_dir, "[boot] SetDllDirectoryW a échoué : le dossier courant reste dans la recherche des DLL");
    // clang-format on
  }
  start_detached_worker(app.handle(), "de progression de l'écran de démarrage",
                        [pump = app.handle()]() mutable { splash_progress_pump(std::move(pump)); });
  return inputs;
}

}  // namespace kalvo_lib::shell
