#pragma once
// The application: a builder that collects plugins, managed state, the start-up hook and
// the command handler, and the application object that runs the event loop.
//
// Start-up order when the loop is ready: the windows whose settings say `create` are
// made, then the start-up hook runs, then the Ready event. An exit request ends the loop;
// the Exit event then reaches the run-event callback exactly once. Closing the last
// window requests exit with code 0.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_handle.h"
#include "framework/command.h"
#include "framework/config.h"
#include "framework/plugins.h"
#include "framework/run_event.h"
#include "framework/state.h"
#include "framework/window.h"
#include "base/result.h"

namespace kfw {

class App;

using SetupHook = std::function<kbase::Status(App&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

class Builder {
 public:
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& plugin(Plugin plugin);
  template <typename T, typename... Args>
  Builder& manage(Args&&... args) {
    states().template emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Replaces the system's folders (tests).
  Builder& path_resolver(PathResolver resolver);

  // Creates the runtime and its event loop on the calling thread, which becomes the
  // main thread. No window exists yet.
  [[nodiscard]] kbase::Result<App> build(AppContext context) &&;

 private:
  StateManager& states();
  std::shared_ptr<detail::Runtime> runtime_;
  bool path_resolver_set_ = false;
};

class App {
 public:
  explicit App(AppHandle handle) noexcept : handle_(std::move(handle)) {}

  [[nodiscard]] const AppHandle& handle() const noexcept { return handle_; }
  [[nodiscard]] const AppConfig& config() const noexcept { return handle_.config(); }
  [[nodiscard]] const PackageDetails& package() const noexcept { return handle_.package(); }
  [[nodiscard]] const PathResolver& path() const noexcept { return handle_.path(); }
  template <typename T>
  [[nodiscard]] T& state() const {
    return handle_.template state<T>();
  }
  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const {
    return handle_.get_webview_window(label);
  }
  [[nodiscard]] std::map<std::string, WebviewWindow> webview_windows() const {
    return handle_.webview_windows();
  }

  // Runs the loop until exit and gives the exit code. The error (the start windows could
  // not be made, or the start-up hook failed) comes before the loop runs.
  [[nodiscard]] kbase::Result<int> run_return(RunEventHandler handler);

 private:
  AppHandle handle_;
};

}  // namespace kfw
