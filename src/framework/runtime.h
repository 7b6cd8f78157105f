#pragma once
// Internals shared by the application, its handle and its windows. Not for application code.

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/asset_server.h"
#include "framework/cookie.h"
#include "framework/webview.h"

namespace kfw::detail {

struct Runtime;

struct WindowCore {
  std::string label;
  WindowSettings settings;
  HWND hwnd = nullptr;               // loop thread only; null once destroyed
  std::unique_ptr<WebView> webview;  // loop thread only
  std::optional<Rgba> background;    // window background
  std::optional<Rgba> webview_background;
  HBRUSH background_brush = nullptr;  // owned
  WindowIcon icon;                    // keeps the shown icon alive
  bool show_maximized = false;        // maximize asked while hidden
  std::weak_ptr<Runtime> runtime;

  WindowCore() = default;
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;
  ~WindowCore();
};

struct Runtime : std::enable_shared_from_this<Runtime> {
  AppContext context;
  PathResolver paths;
  StateManager states;
  std::vector<Plugin> plugins;
  SetupHook setup;
  CommandHandler invoke_handler;
  RunEventHandler run_handler;
  std::shared_ptr<CookieStore> cookies = std::make_shared<CookieStore>();
  AssetServer assets;
  WindowIcon default_icon;  // from the context; every window carries it from its creation

  DWORD loop_thread = 0;
  HWND message_window = nullptr;

  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool queue_closed = false;
  bool wake_pending = false;

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>> windows;

  // Loop thread only.
  std::optional<int> exit_code;
  bool exiting = false;

  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  [[nodiscard]] bool on_loop_thread() const noexcept {
    return loop_thread != 0 && ::GetCurrentThreadId() == loop_thread;
  }
  bool post(std::function<void()> task);
  [[nodiscard]] bool loop_ended() {
    std::lock_guard lock(queue_mutex);
    return queue_closed;
  }
  void request_exit(int code);
  void emit(const RunEvent& event);
  [[nodiscard]] AppHandle handle() { return AppHandle(shared_from_this()); }

  // Event loop (event_loop_win.cpp).
  kbase::Status create_message_window();
  void drain_queue();
  int run_loop();
  void close_queue();

  // Windows (window_win.cpp).
  kbase::Result<std::shared_ptr<WindowCore>> create_window(
      const WindowSettings& settings, const std::function<void(WindowCore&)>& prepare_webview);
  void destroy_all_windows();
  void forget_window(const WindowCore& core);
};

}  // namespace kfw::detail
