// The program's real start-up hook from an install folder, timed: writes "<server spawned>
// <listening> <navigated> <splash shown> <hook entry>" (ms since process start) into
// <work>\times.txt, then exits with 0 once the navigation has been asked for.
//   kalvo.exe <work folder>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>

#include "config/generated_context.h"
#include "framework/window.h"
#include "shell/startup.h"
#include "since_start.h"

namespace {
std::filesystem::path work;
std::optional<double> splash_shown, hook_entry, spawned, listening;
std::optional<kfw::AppHandle> app;
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 2) return 2;
  work = argv[1];
  kalvo_lib::shell::RunOptions options;
  options.paths =
      kfw::PathResolver([] { return kfw::executable_dir(); },
                        []() -> kbase::Result<std::filesystem::path> { return work / L"data"; });
  // The splash window counts once it can be seen: at its first size event while visible
  // (its shown, maximized size), the event the bare program takes too. Earlier events
  // come before the showing, which both programs must pay.
  options.observer = [](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    const auto* w = std::get_if<kfw::WindowEvent>(&e);
    if (!w || w->label != "splashscreen" || w->event != kfw::WindowEventKind::resized ||
        splash_shown)
      return;
    const auto splash = h.get_webview_window(w->label);
    if (!splash) return;
    const auto hwnd = splash->hwnd();
    if (hwnd.ok() && ::IsWindowVisible(hwnd.value())) splash_shown = ms_since_process_start();
  };
  options.at_setup_entry = [](kfw::App& a) {
    app = a.handle();
    hook_entry = ms_since_process_start();
  };
  // The hook's end: the launch phase has started the server and registered it.
  options.after_setup = [](kfw::App&) {
    spawned = ms_since_process_start();
    return kbase::success();
  };
  kalvo_lib::launcher::LaunchOptions launch;
  launch.probe.on_stage = [](std::string_view stage) {
    const double now = ms_since_process_start();
    if (stage == "listening") listening = now;
    if (stage != "navigated") return;
    if (FILE* f = _wfopen((work / L"times.txt").c_str(), L"w")) {
      std::fprintf(f, "%.3f %.3f %.3f %.3f %.3f\n", spawned.value_or(-1), listening.value_or(-1),
                   now, splash_shown.value_or(-1), hook_entry.value_or(-1));
      std::fclose(f);
    }
    app->exit(0);
  };
  options.launch_phase = kalvo_lib::shell::server_launch(std::move(launch));
  kalvo_lib::shell::run_with(std::move(options));
}
