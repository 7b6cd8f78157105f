// Web-view window handles and the window builder: every request runs on the loop.

#include "framework/window.h"

#include "framework/runtime.h"
#include "base/text.h"

namespace kfw {

namespace {
const kbase::Error WINDOW_GONE{"the window no longer exists"};

void set_brush(detail::WindowCore& core, std::optional<Rgba> colour) {
  if (core.background_brush != nullptr) ::DeleteObject(core.background_brush);
  core.background_brush =
      colour ? ::CreateSolidBrush(RGB(colour->r, colour->g, colour->b)) : nullptr;
  core.background = colour;
  ::InvalidateRect(core.hwnd, nullptr, TRUE);
}
}  // namespace

WebviewWindow::WebviewWindow(std::shared_ptr<detail::WindowCore> core, AppHandle app) noexcept
    : core_(std::move(core)), app_(std::move(app)) {}

const std::string& WebviewWindow::label() const noexcept { return core_->label; }

kbase::Status WebviewWindow::on_loop(
    const std::function<kbase::Status(detail::WindowCore&)>& op) const {
  kbase::Status result = kbase::success();
  auto core = core_;
  kbase::Status ran = app_.run_on_loop([&result, &op, core] {
    result = core->hwnd == nullptr ? kbase::Status(WINDOW_GONE) : op(*core);
  });
  if (!ran.ok()) return ran;
  return result;
}

kbase::Status WebviewWindow::show() const {
  return on_loop([](detail::WindowCore& c) {
    int cmd = c.show_maximized ? SW_SHOWMAXIMIZED : (c.settings.focus ? SW_SHOW : SW_SHOWNA);
    c.show_maximized = false;
    ::ShowWindow(c.hwnd, cmd);
    return kbase::success();
  });
}

kbase::Status WebviewWindow::hide() const {
  return on_loop([](detail::WindowCore& c) {
    ::ShowWindow(c.hwnd, SW_HIDE);
    return kbase::success();
  });
}

kbase::Status WebviewWindow::maximize() const {
  return on_loop([](detail::WindowCore& c) {
    // A hidden window stays hidden: it shows maximized when it is shown.
    if (::IsWindowVisible(c.hwnd))
      ::ShowWindow(c.hwnd, SW_MAXIMIZE);
    else
      c.show_maximized = true;
    return kbase::success();
  });
}

kbase::Status WebviewWindow::unmaximize() const {
  return on_loop([](detail::WindowCore& c) {
    c.show_maximized = false;
    if (::IsWindowVisible(c.hwnd)) ::ShowWindow(c.hwnd, SW_RESTORE);
    return kbase::success();
  });
}

kbase::Status WebviewWindow::minimize() const {
  return on_loop([](detail::WindowCore& c) {
    ::ShowWindow(c.hwnd, SW_MINIMIZE);
    return kbase::success();
  });
}

kbase::Status WebviewWindow::set_focus() const {
  return on_loop([](detail::WindowCore& c) {
    ::SetForegroundWindow(c.hwnd);
    ::SetFocus(c.hwnd);
    return kbase::success();
  });
}

kbase::Status WebviewWindow::close() const {
  return on_loop([](detail::WindowCore& c) {
    ::SendMessageW(c.hwnd, WM_CLOSE, 0, 0);
    return kbase::success();
  });
}

kbase::Status WebviewWindow::set_title(const std::string& title) const {
  return on_loop([&title](detail::WindowCore& c) {
    if (!::SetWindowTextW(c.hwnd, kbase::utf16_lossy(title).c_str()))
      return kbase::Status(kbase::system_error("SetWindowTextW", ::GetLastError()));
    return kbase::success();
  });
}

kbase::Status WebviewWindow::set_icon(const WindowIcon& icon) const {
  return on_loop([&icon](detail::WindowCore& c) {
    if (icon.get() == nullptr) return kbase::Status(kbase::Error{"the icon is empty"});
    c.icon = icon;
    // Small first, as at creation: no scaled small copy of the big one is made.
    ::SendMessageW(c.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    ::SendMessageW(c.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
    return kbase::success();
  });
}

kbase::Status WebviewWindow::set_background_color(std::optional<Rgba> colour) const {
  return on_loop([colour](detail::WindowCore& c) {
    set_brush(c, colour);
    return kbase::success();
  });
}

kbase::Result<HWND> WebviewWindow::hwnd() const {
  HWND out = nullptr;
  kbase::Status s = on_loop([&out](detail::WindowCore& c) {
    out = c.hwnd;
    return kbase::success();
  });
  if (!s.ok()) return s.error();
  return out;
}

kbase::Result<WindowState> WebviewWindow::state() const {
  WindowState out;
  kbase::Status s = on_loop([&out](detail::WindowCore& c) {
    out.visible = ::IsWindowVisible(c.hwnd) != FALSE;
    out.maximized = ::IsZoomed(c.hwnd) != FALSE;
    out.minimized = ::IsIconic(c.hwnd) != FALSE;
    out.focused = ::GetForegroundWindow() == c.hwnd;
    ::GetWindowRect(c.hwnd, &out.outer);
    ::GetClientRect(c.hwnd, &out.client);
    wchar_t buf[512];
    const int n = ::GetWindowTextW(c.hwnd, buf, 512);
    out.title.assign(buf, n > 0 ? n : 0);
    out.big_icon = reinterpret_cast<HICON>(::SendMessageW(c.hwnd, WM_GETICON, ICON_BIG, 0));
    out.small_icon = reinterpret_cast<HICON>(::SendMessageW(c.hwnd, WM_GETICON, ICON_SMALL, 0));
    out.background = c.background;
    out.webview_background = c.webview_background;
    return kbase::success();
  });
  if (!s.ok()) return s.error();
  return out;
}

kbase::Status WebviewWindow::set_webview_background_color(std::optional<Rgba> colour) const {
  return on_loop([colour](detail::WindowCore& c) {
    c.webview_background = colour;
    return kbase::success();
  });
}

kbase::Status WebviewWindow::eval(const std::string& script) const {
  return on_loop([&script](detail::WindowCore& c) {
    if (!c.webview) return kbase::Status(WINDOW_GONE);
    return c.webview->evaluate_script(script);
  });
}

bool WebviewWindow::post_eval(std::string script) const {
  auto task = [core = core_, script = std::move(script)]() mutable {
    if (core->hwnd != nullptr && core->webview)
      (void)core->webview->evaluate_script(std::move(script));
  };
  if (app_.on_loop_thread()) {
    task();
    return true;
  }
  return app_.post(std::move(task));
}

kbase::Status WebviewWindow::navigate(const std::string& url) const {
  return on_loop([&url](detail::WindowCore& c) {
    if (!c.webview) return kbase::Status(WINDOW_GONE);
    return c.webview->navigate(url);
  });
}

kbase::Result<std::string> WebviewWindow::url() const {
  std::string out;
  kbase::Status s = on_loop([&out](detail::WindowCore& c) {
    if (!c.webview) return kbase::Status(WINDOW_GONE);
    out = c.webview->current_url().href();
    return kbase::success();
  });
  if (!s.ok()) return s.error();
  return out;
}

kbase::Status WebviewWindow::with_webview(const std::function<void(WebView&)>& work) const {
  return on_loop([&work](detail::WindowCore& c) {
    if (!c.webview) return kbase::Status(WINDOW_GONE);
    work(*c.webview);
    return kbase::success();
  });
}

// --- builder ---------------------------------------------------------------------------

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle app, WindowSettings settings)
    : app_(std::move(app)), settings_(std::move(settings)) {}

kbase::Result<WebviewWindowBuilder> WebviewWindowBuilder::from_config(
    const AppHandle& app, const WindowSettings& settings) {
  if (settings.label.empty()) return kbase::Error{"window label is empty"};
  if (app.get_webview_window(settings.label))
    return kbase::Error{"a window with the label `" + settings.label + "` already exists"};
  return WebviewWindowBuilder(app, settings);
}

WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHandler handler) {
  navigation_ = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_page_load(
    std::function<void(const WebviewWindow&, const PageLoad&)> handler) {
  page_load_ = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHandler handler) {
  new_window_ = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_download(DownloadHandler handler) {
  download_ = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_webview_created(
    std::function<void(WebView&)> setup) {
  setups_.push_back(std::move(setup));
  return *this;
}

kbase::Result<WebviewWindow> WebviewWindowBuilder::build() {
  std::optional<kbase::Result<WebviewWindow>> built;
  kbase::Status ran = app_.run_on_loop([this, &built] {
    auto& rt = *app_.runtime();
    auto made = rt.create_window(settings_, [this](detail::WindowCore& core) {
      WebView& view = *core.webview;
      if (navigation_) view.set_navigation_handler(navigation_);
      if (page_load_) {
        WebviewWindow window(app_.runtime()->windows.at(core.label), app_);
        view.set_page_load_handler(
            [window, handler = page_load_](const PageLoad& load) { handler(window, load); });
      }
      if (new_window_) view.set_new_window_handler(new_window_);
      if (download_) view.set_download_handler(download_);
      for (auto& setup : setups_) setup(view);
    });
    if (!made.ok())
      built.emplace(made.error());
    else
      built.emplace(WebviewWindow(std::move(made).value(), app_));
  });
  if (!ran.ok()) return ran.error();
  return std::move(*built);
}

}  // namespace kfw
