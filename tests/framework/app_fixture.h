#pragma once
// A small application for the framework's tests: windows by label, folders of a scratch
// directory, and a record of the run events.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.h"

namespace kfw_test {

inline kfw::WindowSettings window(std::string label, bool create = true, bool visible = true) {
  kfw::WindowSettings w;
  w.label = std::move(label);
  w.create = create;
  w.visible = visible;
  w.url = "about:blank";
  return w;
}

inline kfw::AppContext context(std::vector<kfw::WindowSettings> windows) {
  kfw::AppContext ctx;
  ctx.config.identifier = "com.kfw.test";
  ctx.config.windows = std::move(windows);
  return ctx;
}

// Run events as text, in the order they came: "ready", "exit-requested 3", "exit",
// "close_requested main", "destroyed main".
class EventLog {
 public:
  kfw::RunEventHandler handler(
      std::function<void(const kfw::AppHandle&, const kfw::RunEvent&)> also = {}) {
    return [this, also](const kfw::AppHandle& app, const kfw::RunEvent& e) {
      record(e);
      if (also) also(app, e);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  // Only the events that matter for the life cycle (no focus and size changes).
  std::vector<std::string> life_cycle() const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.rfind("focused", 0) != 0 && l.rfind("unfocused", 0) != 0 && l.rfind("resized", 0) != 0)
        out.push_back(l);
    return out;
  }
  void note(std::string line) {
    std::lock_guard lock(m_);
    lines_.push_back(std::move(line));
  }

 private:
  void record(const kfw::RunEvent& e) {
    if (std::holds_alternative<kfw::ReadyEvent>(e))
      note("ready");
    else if (auto* x = std::get_if<kfw::ExitRequestedEvent>(&e))
      note("exit-requested " + std::to_string(x->code));
    else if (std::holds_alternative<kfw::ExitEvent>(e))
      note("exit");
    else if (auto* w = std::get_if<kfw::WindowEvent>(&e)) {
      static const char* names[] = {"close_requested", "destroyed", "focused", "unfocused",
                                    "resized"};
      note(std::string(names[static_cast<int>(w->event)]) + " " + w->label);
    }
  }
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

// Builds the application, then runs the body on a worker once the loop is ready and exits
// with 0 when it returns (also when an assertion ends it early). The observer sees every
// run event on the main thread. The run's exit code, or the error that kept it from
// running (the start-up hook's, for one).
inline kbase::Result<int> start_with_body(kfw::Builder builder, kfw::AppContext ctx,
                                          const std::function<void(const kfw::AppHandle&)>& body,
                                          kfw::RunEventHandler observer = {}) {
  auto app = std::move(builder).build(std::move(ctx));
  if (!app.ok()) return app.error();
  std::thread worker;
  auto code = app->run_return([&](const kfw::AppHandle& h, const kfw::RunEvent& e) {
    if (observer) observer(h, e);
    if (!std::holds_alternative<kfw::ReadyEvent>(e)) return;
    worker = std::thread([&body, h] {
      struct ExitAtEnd {
        kfw::AppHandle h;
        ~ExitAtEnd() { h.exit(0); }
      } exit_at_end{h};
      body(h);
    });
  });
  if (worker.joinable()) worker.join();
  return code;
}

// The same for a run that must start: its exit code.
inline int run_with_body(kfw::Builder builder, kfw::AppContext ctx,
                         const std::function<void(const kfw::AppHandle&)>& body,
                         kfw::RunEventHandler observer = {}) {
  auto code = start_with_body(std::move(builder), std::move(ctx), body, std::move(observer));
  if (!code.ok()) {
    ADD_FAILURE() << code.message();
    return -1;
  }
  return code.value();
}

inline void with_running_app(std::vector<kfw::WindowSettings> windows,
                             const std::function<void(const kfw::AppHandle&)>& body) {
  run_with_body(kfw::Builder(), context(std::move(windows)), body);
}

}  // namespace kfw_test
