#pragma once
// A running application with the program's own context (permission authority included)
// and command handler, both windows shown on pages of the own origin, and the link and
// dialog plugins over recorders. Tests play the pages through the framework's driver.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "config/frontend_assets.h"
#include "config/generated_context.h"
#include "framework/app.h"
#include "framework/webview_driver.h"
#include "framework/window.h"
#include "shell/commands.h"

namespace kalvo_test {

inline constexpr const char* MAIN_PAGE = "http://kfw.localhost/erreur-demarrage.html";
inline constexpr const char* SPLASH_PAGE = "http://kfw.localhost/splashscreen.html";
inline constexpr const char* SERVER_PAGE = "http://127.0.0.1:3000/";

// What the system services were asked for, and what the dialog answers.
struct Recorder {
  std::mutex m;
  std::vector<std::string> links;
  std::vector<kfw::OpenDialogRequest> dialogs;
  std::vector<std::string> dialog_answer;  // empty: the user cancels
  std::vector<std::string> events;         // run events: "close_requested main", ...

  std::vector<std::string> opened() {
    std::lock_guard lock(m);
    return links;
  }
};

class CommandApp {
 public:
  explicit CommandApp(const kfw::AppHandle& h, Recorder& r) : h_(h), r_(r) {}

  kfw::CommandReply call(std::string_view label, std::string command,
                         nlohmann::json args = nlohmann::json::object()) {
    std::optional<kfw::CommandReply> reply;
    auto w = h_.get_webview_window(label);
    if (!w) return kfw::CommandReply{.ok = false, .error = "no window " + std::string(label)};
    (void)w->with_webview([&](kfw::WebView& v) {
      reply = kfw::PageDriver(v).call_command(std::move(command), std::move(args));
    });
    return reply.value_or(kfw::CommandReply{.ok = false, .error = "no reply at once"});
  }

  kfw::LinkClickOutcome click(std::string_view label, std::string_view url, std::string target) {
    kfw::LinkClickOutcome out;
    (void)h_.get_webview_window(label)->with_webview(
        [&](kfw::WebView& v) { out = kfw::PageDriver(v).click_link(url, target); });
    return out;
  }

  // Sends the window's page to the URL and waits until it is shown (loaded or failed).
  void show(std::string_view label, const std::string& url) {
    auto w = h_.get_webview_window(label);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->navigate(url).ok());
    for (int i = 0; i < 500; ++i) {
      if (w->url().ok() && w->url().value() == url) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << label << " never showed " << url;
  }

  const kfw::AppHandle& handle() const { return h_; }
  Recorder& recorder() { return r_; }

 private:
  kfw::AppHandle h_;
  Recorder& r_;
};

// Runs the body on a worker once both windows show their own pages, then exits.
inline void with_command_app(const std::function<void(CommandApp&)>& body) {
  Recorder recorder;
  kfw::AppContext ctx = kalvo_lib::config::generated_context(kalvo_lib::config::FRONTEND_ASSETS);
  for (kfw::WindowSettings& w : ctx.config.windows) {
    w.create = true;
    w.visible = true;
    w.maximized = false;
    w.url = w.label == "main" ? MAIN_PAGE : SPLASH_PAGE;
  }
  kfw::Builder builder;
  builder
      .plugin(kfw::shell_plugin([&recorder](const std::string& link) {
        std::lock_guard lock(recorder.m);
        recorder.links.push_back(link);
        return kbase::success();
      }))
      .plugin(kfw::fs_plugin())
      .plugin(kfw::dialog_plugin([&recorder](const kfw::OpenDialogRequest& request)
                                     -> kbase::Result<std::vector<std::string>> {
        std::lock_guard lock(recorder.m);
        recorder.dialogs.push_back(request);
        return recorder.dialog_answer;
      }));
  builder.invoke_handler(kalvo_lib::shell::invoke_handler);
  auto app = std::move(builder).build(std::move(ctx));
  ASSERT_TRUE(app.ok()) << app.message();
  std::thread worker;
  auto code = app->run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (auto* w = std::get_if<kfw::WindowEvent>(&e)) {
      if (w->event == kfw::WindowEventKind::close_requested ||
          w->event == kfw::WindowEventKind::destroyed) {
        std::lock_guard lock(recorder.m);
        recorder.events.push_back(
            (w->event == kfw::WindowEventKind::destroyed ? "destroyed " : "close_requested ") +
            w->label);
      }
    } else if (auto* x = std::get_if<kfw::ExitRequestedEvent>(&e)) {
      std::lock_guard lock(recorder.m);
      recorder.events.push_back("exit-requested " + std::to_string(x->code));
    }
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    worker = std::thread([&body, &recorder, h] {
      struct ExitAtEnd {
        kfw::AppHandle h;
        ~ExitAtEnd() { h.exit(0); }  // also when an assertion ends the body early
      } exit_at_end{h};
      CommandApp app(h, recorder);
      app.show("main", MAIN_PAGE);
      app.show("splashscreen", SPLASH_PAGE);
      body(app);
    });
  });
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(code.ok()) << code.message();
}

}  // namespace kalvo_test
