// The program's real start-up hook, window phase and launch phase, from an install folder
// that a test lays out (this program copied in as kalvo.exe, the substitute server as
// node\node.exe). What cannot be made to fail for real is replaced as options.json says.
//
//   kalvo.exe <work folder>
//     <work>\options.json (every key optional):
//       "timings"       {name: ms} of the boot probe's timings (listen_wait, ...)
//       "random"        "fail" (both sources fail) or "fallback" (only the first fails)
//       "cookie"        "refuse" (the store reports an error, though it keeps the
//                       cookie), "other" (stores another value) or "unreadable"
//                       (the read-back reports an error)
//       "no_folders", "no_sid", "no_windows_dir"   true: that answer of the system is absent
//       "update_after_navigated"   true: once navigated, asks for the update hand-off as
//                                  its internal route does
//       "no_main_window"           true: the configuration has no main window
//     <work>\data is the application-data folder (launch log, error log).
//     <work>\status.txt gets "stage=<listening|navigated>", "main_url=<url>" on each
//     change, "main_visible=1" once, "progress=<percent>" on each rise.

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/generated_context.h"
#include "framework/window.h"
#include "launcher/launch_sequence.h"
#include "shell/boot_progress.h"
#include "shell/startup.h"
#include "update/installer_launch.h"

namespace {

using namespace kalvo_lib;
std::filesystem::path work;
std::optional<kfw::AppHandle> app_handle;
bool no_main_window = false;  // set before the launch phase runs

void status(const std::string& line) {
  static std::mutex m;
  std::lock_guard lock(m);
  std::ofstream(work / L"status.txt", std::ios::app | std::ios::binary) << line << "\n";
}

launcher::RandomFill failing() {
  return [](std::span<std::uint8_t>) { return false; };
}

void read_limits(const nlohmann::json& j, shell::BootProbeLimits& t) {
  const std::pair<const char*, std::chrono::milliseconds*> fields[] = {
      {"listen_wait", &t.listen_wait},
      {"listen_connect_timeout", &t.listen_connect_timeout},
      {"listen_retry_pause", &t.listen_retry_pause},
      {"late_probe_wait", &t.late_probe_wait},
      {"fingerprint_retry_pause", &t.fingerprint_retry_pause},
      {"probe_connect_timeout", &t.probe_connect_timeout},
      {"probe_read_timeout", &t.probe_read_timeout},
      {"probe_answer_limit", &t.probe_answer_limit},
      {"splash_fallback_delay", &t.splash_fallback_delay},
      {"stderr_tail_delay", &t.stderr_tail_delay}};
  for (const auto& [name, field] : fields)
    if (j.contains(name)) *field = std::chrono::milliseconds(j.at(name).get<int>());
  t.late_probe_rounds = j.value("late_probe_rounds", t.late_probe_rounds);
  t.fingerprint_attempts = j.value("fingerprint_attempts", t.fingerprint_attempts);
}

// Reports the main window's page and its first showing, as a user would see them.
void watch_main_window(kfw::AppHandle app) {
  std::string last_url;
  bool shown = false;
  std::uint32_t progress = 0;
  for (;;) {
    if (const std::uint32_t p = shell::BOOT_PROGRESS.load(); p != progress) {
      progress = p;
      status("progress=" + std::to_string(p));
    }
    if (auto main = app.get_webview_window("main")) {
      if (auto url = main->url(); url.ok() && url.value() != last_url) {
        last_url = url.value();
        status("main_url=" + last_url);
      }
      if (auto state = main->state(); !shown && state.ok() && state->visible) {
        shown = true;
        status("main_visible=1");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

launcher::LaunchOptions read_options(const std::filesystem::path& file) {
  launcher::LaunchOptions o;
  std::ifstream in(file, std::ios::binary);
  const nlohmann::json j =
      in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json::object();
  if (j.contains("timings")) read_limits(j["timings"], o.probe.limits);
  const std::string random = j.value("random", "");
  if (random == "fail") o.random = launcher::RandomSource{failing(), failing()};
  if (random == "fallback") {
    o.random = launcher::system_random_source();
    o.random->preferred = failing();
  }
  const std::string cookie = j.value("cookie", "");
  if (cookie == "refuse")
    o.probe.store_cookie = [](kfw::WebView& view, const kfw::Cookie& c) -> kbase::Status {
      (void)view.set_cookie(c);  // kept all the same: the error alone must stop the boot
      return kbase::Error{"magasin de cookies en lecture seule"};
    };
  if (cookie == "other")
    o.probe.store_cookie = [](kfw::WebView& view, const kfw::Cookie& c) {
      kfw::Cookie earlier = c;
      earlier.value = std::string(64, 'e');  // a cookie left by an earlier start
      return view.set_cookie(earlier);
    };
  if (cookie == "unreadable")
    o.probe.read_cookies = [](kfw::WebView&,
                              std::string_view) -> kbase::Result<std::vector<kfw::Cookie>> {
      return kbase::Error{"magasin de cookies illisible"};
    };
  if (j.value("no_folders", false))
    o.user_folders = [] { return std::optional<shell::UserFolders>(); };
  if (j.value("no_sid", false)) o.user_sid = [] { return std::optional<std::string>(); };
  if (j.value("no_windows_dir", false)) o.windows_dir = [] { return std::optional<std::string>(); };
  no_main_window = j.value("no_main_window", false);
  const bool update = j.value("update_after_navigated", false);
  o.probe.on_stage = [update](std::string_view stage) {
    status("stage=" + std::string(stage));
    if (!update || stage != "navigated") return;
    app_handle->post([] { update::request_update(*app_handle); });
  };
  return o;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 2) return 2;
  work = argv[1];
  shell::RunOptions options;
  options.paths =
      kfw::PathResolver([] { return kfw::executable_dir(); },
                        []() -> kbase::Result<std::filesystem::path> { return work / L"data"; });
  options.launch_phase = shell::server_launch(read_options(work / L"options.json"));
  if (no_main_window)
    options.context_builder = [](kfw::EmbeddedAssets assets) {
      kfw::AppContext ctx = config::generated_context(std::move(assets));
      std::erase_if(ctx.config.windows,
                    [](const kfw::WindowSettings& w) { return w.label == "main"; });
      return ctx;
    };
  options.at_setup_entry = [](kfw::App& app) {
    app_handle = app.handle();
    std::thread(watch_main_window, app.handle()).detach();
  };
  shell::run_with(std::move(options));
}
