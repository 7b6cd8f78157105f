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
#include "config/generated_context.h"
#include "framework/webview_driver.h"
#include "framework/window.h"
#include "shell/boot_failure.h"
#include "shell/startup.h"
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

inline std::vector<std::string> scripts_in(const kfw::AppHandle& h, std::string_view label) {
  std::vector<std::string> out;
  const auto w = h.get_webview_window(label);
  if (!w) return out;
  (void)w->with_webview([&](kfw::WebView& view) {
    for (const auto& s : kfw::PageDriver(view).evaluated_scripts()) out.push_back(s.script);
  });
  return out;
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

}  // namespace kalvo_shell_test
