// The run-event handler in a running application: only the splash window's own close
// request, before any reveal, quits the application.

#include <gtest/gtest.h>

#include <thread>

#include "framework/app.h"
#include "launcher/server_process.h"
#include "shell/startup.h"

namespace {

kfw::WindowSettings window(std::string label, bool visible = true) {
  kfw::WindowSettings w;
  w.label = std::move(label);
  w.visible = visible;
  w.url = "about:blank";
  return w;
}

TEST(RunEventHandler, OnlyTheExactSplashLabelQuitsAndOtherWindowsCloseAlone) {
  // The flag is process-wide, so a reveal left over from another test in this process would change
  // what closing the splash window does.
  ASSERT_FALSE(kalvo_lib::shell::WINDOW_REVEALED.load());
  kfw::AppContext ctx;
  ctx.config.identifier = "com.kalvo.test";
  // "splashscreen2" only begins with the splash label and "Splashscreen" differs only in case, so
  // a prefix or case-blind comparison would quit too early.
  ctx.config.windows = {window("main", false), window("splashscreen"), window("splashscreen2"),
                        window("Splashscreen")};
  kfw::Builder builder;
  builder.manage<kalvo_lib::launcher::BridgeProcesses>();
  auto app = std::move(builder).build(std::move(ctx));
  ASSERT_TRUE(app.ok());

  std::vector<std::string> still_open_after_others;
  std::thread worker;
  auto code = app->run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    kalvo_lib::shell::run_event_handler(h, e);
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    // The closes run on a thread of their own because the loop has to keep serving them. The
    // handle is captured by copy, as the event's reference need not outlive this callback.
    worker = std::thread([h, &still_open_after_others] {
      (void)h.get_webview_window("splashscreen2")->close();
      (void)h.get_webview_window("Splashscreen")->close();
      // Both closes are done and the loop still serves requests.
      EXPECT_TRUE(h.run_on_loop([] {}).ok());
      for (const auto& [label, w] : h.webview_windows()) still_open_after_others.push_back(label);
      (void)h.get_webview_window("splashscreen")->close();
    });
  });
  // Joining first makes the worker's list complete before it is compared below.
  worker.join();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  EXPECT_EQ(still_open_after_others, (std::vector<std::string>{"main", "splashscreen"}));
}

}  // namespace
