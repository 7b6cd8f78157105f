#pragma once
// A running application with the program's two windows for the shell's in-process tests:
// "main" hidden and maximized as its settings say (made at start here, so that no guard
// is on it unless a test builds it itself), and "splashscreen"; plus what a test reads
// back from their web views and from the launch log.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "config/frontend_assets.h"
#include "config/generated_context.h"
#include "framework/webview_driver.h"
#include "framework/window.h"
#include "shell/boot_failure.h"
#include "shell/boot_progress.h"
#include "shell/reveal.h"
#include "shell/startup.h"
#include "shell/window_setup.h"
#include "page_scripts.h"
#include "test_support.h"

namespace kalvo_shell_test {

inline kfw::WindowSettings main_settings(bool create = true) {
  kfw::WindowSettings w = kalvo_lib::config::main_window_settings();
  w.create = create;
  w.url = "about:blank";
  return w;
}

inline kfw::WindowSettings splash_settings() {
  kfw::WindowSettings w = kalvo_lib::config::splash_window_settings();
  w.url = "about:blank";
  return w;
}

inline kfw::AppContext two_windows(bool main_at_start = true) {
  std::vector<kfw::WindowSettings> windows;
  if (main_at_start) windows.push_back(main_settings());
  windows.push_back(splash_settings());
  return kfw_test::context(std::move(windows));
}

// The process-wide flags start every test cleared.
inline void clear_flags() {
  kalvo_lib::shell::WINDOW_REVEALED = false;
  kalvo_lib::shell::ERROR_PAGE_PENDING = false;
}

inline std::size_t reveal_count(const kfw::AppHandle& h) {
  std::size_t n = 0;
  for (const auto& s : scripts_in(h, "main")) n += s == kalvo_lib::shell::REVEAL_SCRIPT;
  return n;
}

inline std::vector<std::string> log_lines(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::istringstream in(kalvo_test::read_file(folder / L"backend-spawn.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Polls the condition for up to the limit.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The program's configuration and front-end folder with the window phase as the start-up
// hook; the resource folder is a scratch directory, the application data its "data".
struct ProgramApp {
  kalvo_test::ScratchDir dir{L"program"};
  kalvo_lib::shell::SetupCaptures captures{.dll_dir_ok = true};
  std::optional<kfw::PathResolver> paths;                // replaces the scratch folders
  std::function<void(kfw::AppContext&)> adjust;          // changes to the configuration
  std::optional<kalvo_lib::shell::LaunchInputs> inputs;  // what the window phase handed on
  std::uint32_t progress_at_start = 0;

  std::filesystem::path data() const { return dir.path() / L"data"; }

  kbase::Result<int> start(const std::function<void(const kfw::AppHandle&)>& body,
                           kfw::RunEventHandler observer = {}) {
    clear_flags();
    kalvo_lib::shell::BOOT_PROGRESS = progress_at_start;
    kfw::Builder builder;
    builder.manage<kalvo_lib::launcher::BridgeProcesses>();
    const auto root = dir.path();
    builder.path_resolver(paths.value_or(kfw::PathResolver(
        [root] { return kbase::Result<std::filesystem::path>(root); },
        [root] { return kbase::Result<std::filesystem::path>(root / L"data"); })));
    builder.setup([this](kfw::App& app) {
      auto made = kalvo_lib::shell::window_phase(app, captures);
      if (!made.ok()) return kbase::Status(made.error());
      inputs = made.value();
      return kbase::success();
    });
    kfw::AppContext ctx = kalvo_lib::config::generated_context(kalvo_lib::config::FRONTEND_ASSETS);
    if (adjust) adjust(ctx);
    return kfw_test::start_with_body(std::move(builder), std::move(ctx), body, std::move(observer));
  }
  int run(const std::function<void(const kfw::AppHandle&)>& body,
          kfw::RunEventHandler observer = {}) {
    auto code = start(body, std::move(observer));
    if (!code.ok()) {
      ADD_FAILURE() << code.message();
      return -1;
    }
    return code.value();
  }
};

}  // namespace kalvo_shell_test
