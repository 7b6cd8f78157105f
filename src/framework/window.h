#pragma once
// Web-view windows: real Win32 windows, each with one web view. A WebviewWindow is a
// handle that may be copied to any thread; its requests run on the event loop in the
// order they were made (at once when made on the loop thread) and fail once the window
// is gone.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framework/app_handle.h"
#include "framework/config.h"
#include "framework/webview.h"
#include "shell/result.h"

namespace kfw {

namespace detail {
struct WindowCore;
}

// An icon made from RGBA pixels; shared by every window that shows it.
class WindowIcon {
 public:
  // CreateIconIndirect over a top-down 32-bit DIB with the pixels' alpha.
  [[nodiscard]] static kalvo_lib::Result<WindowIcon> from_rgba(const Image& image);
  [[nodiscard]] HICON get() const noexcept;

 private:
  struct Owner;
  std::shared_ptr<Owner> owner_;
};

// RGBA pixels of a PNG image; the error names what failed.
[[nodiscard]] kalvo_lib::Result<Image> decode_png(std::span<const std::uint8_t> png);

// What a window looks like right now (for the application's own checks and tests).
struct WindowState {
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  RECT outer{};
  RECT client{};
  std::wstring title;
};

class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<detail::WindowCore> core, AppHandle app) noexcept;

  [[nodiscard]] const std::string& label() const noexcept;
  [[nodiscard]] const AppHandle& app_handle() const noexcept { return app_; }

  kalvo_lib::Status show() const;
  kalvo_lib::Status hide() const;
  kalvo_lib::Status maximize() const;
  kalvo_lib::Status unmaximize() const;
  kalvo_lib::Status minimize() const;
  kalvo_lib::Status set_focus() const;
  // A close request: the run-event callback sees it, then the window is destroyed.
  kalvo_lib::Status close() const;
  kalvo_lib::Status set_title(const std::string& title) const;
  kalvo_lib::Status set_icon(const WindowIcon& icon) const;
  kalvo_lib::Status set_background_color(std::optional<Rgba> colour) const;
  [[nodiscard]] kalvo_lib::Result<HWND> hwnd() const;
  [[nodiscard]] kalvo_lib::Result<WindowState> state() const;

  // Web-view requests.
  kalvo_lib::Status set_webview_background_color(std::optional<Rgba> colour) const;
  kalvo_lib::Status eval(const std::string& script) const;
  kalvo_lib::Status navigate(const std::string& url) const;
  [[nodiscard]] kalvo_lib::Result<std::string> url() const;
  // Runs the callable with the window's web view on the loop thread and waits for it.
  kalvo_lib::Status with_webview(const std::function<void(WebView&)>& work) const;

 private:
  kalvo_lib::Status on_loop(const std::function<kalvo_lib::Status(detail::WindowCore&)>& op) const;
  std::shared_ptr<detail::WindowCore> core_;
  AppHandle app_;
};

// Builds one web-view window from its settings. Runs on the loop thread (a builder used
// elsewhere hands the build to the loop and waits).
class WebviewWindowBuilder {
 public:
  // Refused when the label is empty or a window with that label exists.
  [[nodiscard]] static kalvo_lib::Result<WebviewWindowBuilder> from_config(
      const AppHandle& app, const WindowSettings& settings);

  // The web view's four handlers; each replaces one set before.
  WebviewWindowBuilder& on_navigation(NavigationHandler handler);
  WebviewWindowBuilder& on_page_load(
      std::function<void(const WebviewWindow&, const PageLoad&)> handler);
  WebviewWindowBuilder& on_new_window(NewWindowHandler handler);
  WebviewWindowBuilder& on_download(DownloadHandler handler);
  // Runs on the new web view before its first navigation.
  WebviewWindowBuilder& on_webview_created(std::function<void(WebView&)> setup);

  [[nodiscard]] kalvo_lib::Result<WebviewWindow> build();

 private:
  WebviewWindowBuilder(AppHandle app, WindowSettings settings);
  AppHandle app_;
  WindowSettings settings_;
  NavigationHandler navigation_;
  std::function<void(const WebviewWindow&, const PageLoad&)> page_load_;
  NewWindowHandler new_window_;
  DownloadHandler download_;
  std::vector<std::function<void(WebView&)>> setups_;
};

}  // namespace kfw
