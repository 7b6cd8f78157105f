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
#include "base/result.h"

namespace kfw {

namespace detail {
struct WindowCore;
}

// An icon made from RGBA pixels. Copies share one HICON, destroyed with the last copy; a
// window keeps a copy while it shows it.
class WindowIcon {
 public:
  // CreateIconIndirect over a top-down 32-bit DIB with the pixels' alpha.
  [[nodiscard]] static kbase::Result<WindowIcon> from_rgba(const Image& image);
  [[nodiscard]] HICON get() const noexcept;

 private:
  struct Owner;
  std::shared_ptr<Owner> owner_;
};

// RGBA pixels of a PNG image; the error names what failed.
[[nodiscard]] kbase::Result<Image> decode_png(std::span<const std::uint8_t> png);

// What a window looks like right now (for the application's own checks and tests).
struct WindowState {
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  RECT outer{};
  RECT client{};
  std::wstring title;
  HICON big_icon = nullptr;  // WM_GETICON: readable by the owning process only
  HICON small_icon = nullptr;
  std::optional<Rgba> background;
  std::optional<Rgba> webview_background;
};

class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<detail::WindowCore> core, AppHandle app) noexcept;

  [[nodiscard]] const std::string& label() const noexcept;
  [[nodiscard]] const AppHandle& app_handle() const noexcept { return app_; }

  kbase::Status show() const;
  kbase::Status hide() const;
  kbase::Status maximize() const;
  kbase::Status unmaximize() const;
  kbase::Status minimize() const;
  kbase::Status set_focus() const;
  // A close request: the run-event callback sees it, then the window is destroyed.
  kbase::Status close() const;
  kbase::Status set_title(const std::string& title) const;
  kbase::Status set_icon(const WindowIcon& icon) const;
  kbase::Status set_background_color(std::optional<Rgba> colour) const;
  [[nodiscard]] kbase::Result<HWND> hwnd() const;
  [[nodiscard]] kbase::Result<WindowState> state() const;

  // Web-view requests.
  kbase::Status set_webview_background_color(std::optional<Rgba> colour) const;
  kbase::Status eval(const std::string& script) const;
  // The same without waiting for it: queued behind the earlier requests (at once on the
  // loop thread) and dropped when the window is gone by then. False when the loop has ended.
  bool post_eval(std::string script) const;
  kbase::Status navigate(const std::string& url) const;
  [[nodiscard]] kbase::Result<std::string> url() const;
  // Runs the callable with the window's web view on the loop thread and waits for it.
  kbase::Status with_webview(const std::function<void(WebView&)>& work) const;

 private:
  kbase::Status on_loop(const std::function<kbase::Status(detail::WindowCore&)>& op) const;
  std::shared_ptr<detail::WindowCore> core_;
  AppHandle app_;
};

// Builds one web-view window from its settings. Runs on the loop thread (a builder used
// elsewhere hands the build to the loop and waits).
class WebviewWindowBuilder {
 public:
  // Refused when the label is empty or a window with that label exists.
  [[nodiscard]] static kbase::Result<WebviewWindowBuilder> from_config(
      const AppHandle& app, const WindowSettings& settings);

  // The web view's four handlers; each replaces one set before.
  WebviewWindowBuilder& on_navigation(NavigationHandler handler);
  WebviewWindowBuilder& on_page_load(
      std::function<void(const WebviewWindow&, const PageLoad&)> handler);
  WebviewWindowBuilder& on_new_window(NewWindowHandler handler);
  WebviewWindowBuilder& on_download(DownloadHandler handler);
  // Runs on the new web view before its first navigation.
  WebviewWindowBuilder& on_webview_created(std::function<void(WebView&)> setup);

  [[nodiscard]] kbase::Result<WebviewWindow> build();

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
