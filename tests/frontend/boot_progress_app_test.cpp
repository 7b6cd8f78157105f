// Boot-progress pushes reaching the splash window of a running application.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/app.h"
#include "framework/webview_driver.h"
#include "framework/window.h"
#include "page_scripts.h"
#include "shell/boot_progress.h"

namespace {

using namespace kalvo_lib::shell;
using namespace std::chrono_literals;

// Both windows load a blank page, so any script recorded for them comes from the pushes under
// test.
kfw::WindowSettings window(std::string label) {
  kfw::WindowSettings w;
  w.label = std::move(label);
  w.url = "about:blank";
  return w;
}

// The event loop keeps the calling thread inside run_return, so body runs on a worker started by
// the ready event and ends the loop itself through exit(0). The worker holds body by reference,
// which stays valid because it is joined before this function returns.
void with_running_app(const std::function<void(const kfw::AppHandle&)>& body) {
  kfw::AppContext ctx;
  ctx.config.identifier = "com.kalvo.test.progress";
  ctx.config.windows = {window("main"), window("splashscreen")};
  auto app = kfw::Builder().build(std::move(ctx));
  ASSERT_TRUE(app.ok()) << app.message();
  std::thread worker;
  auto code = app->run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    worker = std::thread([&body, h] {
      body(h);
      h.exit(0);
    });
  });
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(code.ok()) << code.message();
}

TEST(SplashPushes, GoToTheSplashWindowOnlyAndStopWithIt) {
  with_running_app([](const kfw::AppHandle& h) {
    // The value is shared by the whole process and raises do not lower it, so it must be back at 0
    // for the setup raise to give 8.
    BOOT_PROGRESS = 0;
    EXPECT_EQ(raise_progress_for_step(h, BootStep::setup), 8u);
    splash_progress_pump(h, {5ms, 30ms});
    EXPECT_EQ(raise_progress_for_step(h, BootStep::server_listening), 26u);
    push_splash_progress(h, 0.5f, 0.58f);

    const auto splash = scripts_in(h, "splashscreen");
    // Four is the minimum: the setup raise, the pump's first round, the server_listening raise and
    // the direct push. Later pump rounds depend on timing, so the last two scripts are indexed
    // from the end.
    ASSERT_GE(splash.size(), 4u);
    EXPECT_EQ(splash.front(), "window.__kalvoBoot&&window.__kalvoBoot(0.08,0.16);");
    EXPECT_EQ(splash[1],
              "window.__kalvoBoot&&window.__kalvoBoot(0.08,0.16);");  // the pump's first round
    EXPECT_EQ(splash[splash.size() - 2], "window.__kalvoBoot&&window.__kalvoBoot(0.26,0.34);");
    EXPECT_EQ(splash.back(), "window.__kalvoBoot&&window.__kalvoBoot(0.5,0.58);");
    EXPECT_TRUE(scripts_in(h, "main").empty());

    // Once the splash window is gone the pump ends at its next round and raises go on.
    ASSERT_TRUE(h.get_webview_window("splashscreen")->close().ok());
    for (int i = 0; i < 200 && h.get_webview_window("splashscreen"); ++i)
      std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(h.get_webview_window("splashscreen").has_value());
    const auto start = std::chrono::steady_clock::now();
    // The interval is twice the 500 ms limit below, so returning in time shows that the pump ended
    // before a first wait.
    splash_progress_pump(h, {1000ms, 60'000ms});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(raise_progress_for_step(h, BootStep::ready), 100u);
    EXPECT_EQ(BOOT_PROGRESS.load(), 100u);
  });
}

}  // namespace
