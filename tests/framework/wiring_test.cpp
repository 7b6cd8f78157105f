// What the framework hands each window's web view: own-origin pages from the compiled-in
// folder, and page commands through the dispatch with the page's origin.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "config/frontend_assets.h"
#include "framework/app.h"
#include "framework/webview_driver.h"

namespace {

using namespace std::chrono_literals;

// The last finished load of the window's web view, waited for up to 10 s.
std::optional<kfw::LoadOutcome> wait_for_load(const kfw::WebviewWindow& w, const std::string& url) {
  for (int i = 0; i < 1000; ++i) {
    std::optional<kfw::LoadOutcome> seen;
    std::string shown;
    (void)w.with_webview([&](kfw::WebView& view) {
      shown = view.current_url().href();
      seen = kfw::PageDriver(view).last_load();
    });
    if (seen && shown == url) return seen;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST(WebViewWiring, StartPageComesFromTheFolderAndCommandsCarryThePagesOrigin) {
  if (kalvo_lib::config::FRONTEND_ASSETS.find("/splashscreen.html") == nullptr)
    GTEST_SKIP() << "folder not compiled in";
  kfw::WindowSettings splash = kfw_test::window("splashscreen");
  splash.url = "/splashscreen.html";
  kfw::AppContext ctx = kfw_test::context({splash});
  ctx.config.security.csp = "default-src 'self'";
  ctx.assets = std::make_unique<kfw::EmbeddedAssets>(kalvo_lib::config::FRONTEND_ASSETS);

  kfw::Builder builder;
  builder.invoke_handler([](kfw::Invoke& call) {
    if (call.command() != "get_app_version") return false;
    call.resolve("0.4.0");
    return true;
  });
  auto app = std::move(builder).build(std::move(ctx));
  ASSERT_TRUE(app.ok());
  std::thread worker;
  auto code = app->run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    worker = std::thread([h] {
      struct ExitAtEnd {
        kfw::AppHandle h;
        ~ExitAtEnd() { h.exit(0); }  // also when an assertion ends the body early
      } exit_at_end{h};
      auto w = *h.get_webview_window("splashscreen");
      auto own = wait_for_load(w, "http://kfw.localhost/splashscreen.html");
      ASSERT_TRUE(own);
      EXPECT_TRUE(own->success);
      EXPECT_EQ(own->http_status, 200);
      std::optional<kfw::CommandReply> reply;
      (void)w.with_webview(
          [&](kfw::WebView& v) { reply = kfw::PageDriver(v).call_command("get_app_version", {}); });
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->ok);
      EXPECT_EQ(reply->value, "0.4.0");

      // The same command from a page of another origin is refused before the handler.
      ASSERT_TRUE(w.navigate("http://127.0.0.1:9/").ok());
      ASSERT_TRUE(wait_for_load(w, "http://127.0.0.1:9/"));
      (void)w.with_webview(
          [&](kfw::WebView& v) { reply = kfw::PageDriver(v).call_command("get_app_version", {}); });
      ASSERT_TRUE(reply);
      EXPECT_FALSE(reply->ok);
      EXPECT_EQ(reply->error, "Command get_app_version not allowed by ACL");
    });
  });
  worker.join();
  ASSERT_TRUE(code.ok());
}

}  // namespace
