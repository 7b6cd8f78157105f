#pragma once
// The handle to the running application: cheap to clone, usable from any thread. Work
// asked for from another thread is carried out on the event loop (the main thread), in
// the order in which it was asked for.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/config.h"
#include "framework/paths.h"
#include "framework/state.h"
#include "base/result.h"

namespace kfw {

namespace detail {
struct Runtime;
}
class WebviewWindow;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::Runtime> runtime) noexcept;

  // Queues the task for the event loop (also when called on the loop thread: it runs
  // after the current event). False when the loop has ended; the task is then dropped.
  bool post(std::function<void()> task) const;

  // Runs the task on the loop and waits for it: at once on the loop thread, else queued
  // behind the earlier requests. The error says the loop has ended.
  kbase::Status run_on_loop(std::function<void()> task) const;

  // Asks the application to exit with the code: the loop ends when it reaches the
  // request, then the exit event is delivered once and the process ends with the code
  // of the first request. Callable from any thread, any number of times.
  void exit(int code) const;

  // The web-view window with exactly that label, while it exists.
  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  // A snapshot of all web-view windows, by label.
  [[nodiscard]] std::map<std::string, WebviewWindow> webview_windows() const;

  // Managed state; a type never registered aborts the program.
  template <typename T>
  [[nodiscard]] T& state() const {
    return states().template get<T>();
  }
  template <typename T>
  [[nodiscard]] T* try_state() const noexcept {
    return states().template try_get<T>();
  }

  [[nodiscard]] const PathResolver& path() const noexcept;
  [[nodiscard]] const AppConfig& config() const noexcept;
  [[nodiscard]] const PackageDetails& package() const noexcept;
  [[nodiscard]] const AppContext& context() const noexcept;
  [[nodiscard]] bool on_loop_thread() const noexcept;

  [[nodiscard]] const std::shared_ptr<detail::Runtime>& runtime() const noexcept {
    return runtime_;
  }

 private:
  [[nodiscard]] const StateManager& states() const noexcept;
  std::shared_ptr<detail::Runtime> runtime_;
};

}  // namespace kfw
