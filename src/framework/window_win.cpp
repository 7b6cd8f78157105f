// Win32 windows for the web-view windows: creation from the settings, the window
// procedure (close requests, destruction, minimum size, background) and the last-window
// rule.

#include <windows.h>
#include <shellapi.h>

#include <cmath>

#include "framework/asset_origin.h"
#include "framework/origin.h"
#include "framework/runtime.h"
#include "base/text.h"

namespace kfw::detail {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"kfw-webview-window";

// The scale is relative to 96 DPI, so 144 gives 1.5; a zero answer counts as unscaled. It is
// system-wide, not per monitor.
double dpi_scale() {
  const UINT dpi = ::GetDpiForSystem();
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

// Halves round away from zero: at 144 DPI a logical 801 is 1201.5 and becomes 1202.
int to_pixels(double logical) { return static_cast<int>(std::lround(logical * dpi_scale())); }

struct Styles {
  DWORD style;
  DWORD ex_style;
};

// create_window and the WM_GETMINMAXINFO handler both take their styles from here, so initial size
// and size limits count the frame by the same rules. The three bits cleared below are absent from
// WS_POPUP, so those settings alter only decorated windows. WS_VISIBLE is not set, which keeps a
// new window hidden.
Styles styles_for(const WindowSettings& s) {
  DWORD style = s.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_CLIPCHILDREN);
  if (!s.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
  if (!s.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!s.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  DWORD ex = 0;
  if (s.always_on_top) ex |= WS_EX_TOPMOST;
  if (s.skip_taskbar) ex |= WS_EX_TOOLWINDOW;
  if (!s.focusable) ex |= WS_EX_NOACTIVATE;
  if (s.transparent) ex |= WS_EX_LAYERED;
  if (s.without_redirection_bitmap) ex |= WS_EX_NOREDIRECTIONBITMAP;
  return {style, ex};
}

// Outer size for an inner (client) size.
SIZE outer_size(const Styles& st, int client_w, int client_h) {
  RECT r{0, 0, client_w, client_h};
  ::AdjustWindowRectEx(&r, st.style, FALSE, st.ex_style);
  // The adjusted rectangle grows outwards from the origin, so left and top can be negative: a left
  // of -8 and a right of 808 make 816.
  return {r.right - r.left, r.bottom - r.top};
}

WindowCore* core_of(HWND hwnd) {
  return reinterpret_cast<WindowCore*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE carries the core pointer given to CreateWindowExW. Storing it here lets later
  // messages find the core, even before CreateWindowExW returns.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    core_of(hwnd)->hwnd = hwnd;
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
  WindowCore* core = core_of(hwnd);
  // A top-level window can get WM_GETMINMAXINFO before WM_NCCREATE, when no core is stored yet;
  // such messages take the default handling.
  if (core == nullptr) return ::DefWindowProcW(hwnd, msg, wp, lp);
  std::shared_ptr<Runtime> runtime = core->runtime.lock();

  switch (msg) {
    case WM_CLOSE:
      // A non-closable window refuses WM_CLOSE only while the runtime is running. During exit, or
      // once the runtime is gone, the request goes through and cannot hold up shutdown.
      if (!core->settings.closable && runtime && !runtime->exiting) return 0;
      // The callback sees the request first; it never prevents it.
      if (runtime && !runtime->exiting)
        runtime->emit(WindowEvent{core->label, WindowEventKind::close_requested});
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DROPFILES:
      // The web view takes no files: a drop is released unread.
      ::DragFinish(reinterpret_cast<HDROP>(wp));
      return 0;
    case WM_DESTROY:
      if (runtime) runtime->forget_window(*core);
      return 0;
    case WM_NCDESTROY:
      core->hwnd = nullptr;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return ::DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      const Styles st = styles_for(core->settings);
      const auto& s = core->settings;
      if (s.min_width || s.min_height) {
        // The limits are logical client sizes, while Windows wants outer pixels. An unset side is
        // computed from 0 just to fill the call and is not copied, so the system's default for it
        // stays.
        SIZE min = outer_size(st, s.min_width ? to_pixels(*s.min_width) : 0,
                              s.min_height ? to_pixels(*s.min_height) : 0);
        if (s.min_width) info->ptMinTrackSize.x = min.cx;
        if (s.min_height) info->ptMinTrackSize.y = min.cy;
      }
      if (s.max_width || s.max_height) {
        SIZE max = outer_size(st, s.max_width ? to_pixels(*s.max_width) : 0,
                              s.max_height ? to_pixels(*s.max_height) : 0);
        if (s.max_width) info->ptMaxTrackSize.x = max.cx;
        if (s.max_height) info->ptMaxTrackSize.y = max.cy;
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // The window class has no background brush, so a window without its own colour falls through
      // to DefWindowProcW, which then erases nothing.
      if (core->background_brush != nullptr) {
        RECT r;
        ::GetClientRect(hwnd, &r);
        ::FillRect(reinterpret_cast<HDC>(wp), &r, core->background_brush);
        return 1;
      }
      break;
    case WM_SETFOCUS:
      if (runtime && !runtime->exiting)
        runtime->emit(WindowEvent{core->label, WindowEventKind::focused});
      return 0;
    case WM_KILLFOCUS:
      if (runtime && !runtime->exiting)
        runtime->emit(WindowEvent{core->label, WindowEventKind::unfocused});
      return 0;
    case WM_SIZE:
      if (runtime && !runtime->exiting)
        runtime->emit(WindowEvent{core->label, WindowEventKind::resized});
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

ATOM window_class() {
  // The class is registered once, on first use; initialisation of a static local is thread-safe.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WINDOW_CLASS;
    return ::RegisterClassExW(&wc);
  }();
  return atom;
}

// A start page given as a path lives on the application's own origin.
std::string start_url(const std::string& url) {
  if (url.empty()) return "about:blank";
  // Text that parses as a URL is used unchanged. Otherwise `index.html` gains a leading slash and
  // `/index.html` keeps its own.
  if (Url::parse(url)) return url;
  std::string out(APP_ORIGIN);
  if (url.front() != '/') out += '/';
  return out + url;
}

}  // namespace

WindowCore::~WindowCore() {
  if (background_brush != nullptr) ::DeleteObject(background_brush);
}

// Creates the native window hidden, registers the core, attaches the web view, and only then shows
// the window and navigates. prepare_webview therefore runs with the command sink in place but
// before the start page is requested. An error return leaves no new entry in the windows map.
kbase::Result<std::shared_ptr<WindowCore>> Runtime::create_window(
    const WindowSettings& settings, const std::function<void(WindowCore&)>& prepare_webview) {
  if (settings.label.empty()) return kbase::Error{"window label is empty"};
  {
    std::lock_guard lock(windows_mutex);
    if (windows.count(settings.label) != 0)
      return kbase::Error{"a window with the label `" + settings.label + "` already exists"};
  }
  if (window_class() == 0) return kbase::system_error("RegisterClassExW", ::GetLastError());

  auto core = std::make_shared<WindowCore>();
  core->label = settings.label;
  core->settings = settings;
  core->runtime = weak_from_this();
  core->background = settings.background_color;
  core->webview_background = settings.background_color;
  if (settings.background_color) {
    const Rgba c = *settings.background_color;
    core->background_brush = ::CreateSolidBrush(RGB(c.r, c.g, c.b));
  }

  const Styles st = styles_for(settings);
  const SIZE size = outer_size(st, to_pixels(settings.width), to_pixels(settings.height));
  // These defaults stay unless center is set or both x and y are given. Centring wins over a
  // position, and a lone x or y is ignored.
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (settings.center) {
    MONITORINFO mi{sizeof mi};
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& wa = mi.rcWork;
    // Centred in the primary monitor's work area, which leaves out the taskbar: 1920 by 1040 with
    // a window of 816 by 639 gives offsets 552 and 200.
    x = wa.left + ((wa.right - wa.left) - size.cx) / 2;
    y = wa.top + ((wa.bottom - wa.top) - size.cy) / 2;
  } else if (settings.x && settings.y) {
    x = to_pixels(*settings.x);
    y = to_pixels(*settings.y);
  }
  const std::wstring title = kbase::utf16_lossy(settings.title);
  HWND hwnd = ::CreateWindowExW(st.ex_style, WINDOW_CLASS, title.c_str(), st.style, x, y, size.cx,
                                size.cy, nullptr, nullptr, ::GetModuleHandleW(nullptr), core.get());
  if (hwnd == nullptr) return kbase::system_error("CreateWindowExW", ::GetLastError());
  // Removing SC_CLOSE disables the title bar's close button; a WM_CLOSE sent by other means is
  // refused in window_proc.
  if (!settings.closable) {
    if (HMENU menu = ::GetSystemMenu(hwnd, FALSE)) ::DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  }
  if (settings.content_protected) ::SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
  if (default_icon.get() != nullptr) {
    core->icon = default_icon;
    // Small first: a big icon given to a window without a small one makes the system
    // scale a small copy of it, which the next call would drop at once.
    ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(default_icon.get()));
    ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(default_icon.get()));
  }
  ::DragAcceptFiles(hwnd, settings.drag_drop_enabled ? TRUE : FALSE);

  {
    std::lock_guard lock(windows_mutex);
    windows.emplace(core->label, core);
  }

  WebViewSetup setup;
  setup.label = core->label;
  // The closures below are handed to the web view, which the core owns and the runtime's map owns
  // in turn; a strong pointer could close a cycle. Work arriving after the runtime is gone is
  // dropped.
  std::weak_ptr<Runtime> weak = weak_from_this();
  setup.post_to_loop = [weak](std::function<void()> task) {
    if (auto rt = weak.lock()) rt->post(std::move(task));
  };
  if (assets.assets != nullptr) setup.own_origin_handler = own_origin_handler(assets);
  setup.cookie_store = cookies;
  for (const Plugin& plugin : plugins)
    if (plugin.link_script) setup.link_scripts.push_back(plugin.link_script);
  core->webview = make_webview(std::move(setup));
  core->webview->set_command_sink([weak](CommandCall call) {
    auto rt = weak.lock();
    if (!rt) return;
    InvokeRequest request;
    request.command = std::move(call.command);
    request.args = std::move(call.args);
    request.window_label = call.webview_label;
    request.webview_label = call.webview_label;
    // The origin comes from the URL of the calling page, not from the window's label, so a window
    // that has moved to an outside page makes remote calls.
    request.origin = is_own_origin(call.page_url)
                         ? CallOrigin{CallOrigin::Kind::local, {}}
                         : CallOrigin{CallOrigin::Kind::remote, call.page_url.href()};
    dispatch_invoke(rt->handle(), std::move(request),
                    [reply = std::move(call.reply)](InvokeAnswer answer) {
                      if (!reply) return;
                      CommandReply out;
                      out.ok = answer.ok();
                      if (answer.ok())
                        out.value = std::move(answer).value();
                      else
                        out.error = answer.message();
                      reply(std::move(out));
                    });
  });
  prepare_webview(*core);

  // The flag stays true only for a window created hidden; a visible one is maximised at once and
  // the flag is cleared.
  if (settings.maximized) core->show_maximized = true;
  if (settings.visible) {
    int cmd = settings.maximized ? SW_SHOWMAXIMIZED : (settings.focus ? SW_SHOW : SW_SHOWNA);
    ::ShowWindow(hwnd, cmd);
    core->show_maximized = false;
    if (settings.focus && settings.focusable) ::SetForegroundWindow(hwnd);
  }
  if (core->webview) {
    (void)core->webview->navigate(start_url(settings.url));
  }
  return core;
}

void Runtime::forget_window(const WindowCore& core) {
  std::shared_ptr<WindowCore> gone;
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(core.label);
    // Comparing the pointer as well as the label keeps a different core registered under the same
    // label from being removed.
    if (it != windows.end() && it->second.get() == &core) {
      gone = it->second;
      windows.erase(it);
    }
    none_left = windows.empty();
  }
  // A core that was not in the map, or a runtime already exiting, leads to no event and no further
  // exit request.
  if (!gone || exiting) return;
  // The web view may still have work queued for the loop: release it after that work.
  post([view = std::shared_ptr<WebView>(std::move(gone->webview))]() mutable { view.reset(); });
  emit(WindowEvent{gone->label, WindowEventKind::destroyed});
  // Uses the state read under the lock, and comes after the destroyed event has been emitted.
  if (none_left) request_exit(0);
}

void Runtime::destroy_all_windows() {
  std::map<std::string, std::shared_ptr<WindowCore>> all;
  {
    std::lock_guard lock(windows_mutex);
    // DestroyWindow sends WM_DESTROY before it returns, and forget_window then locks the mutex and
    // erases from the map. Walking a copy without the lock avoids a deadlock and a broken
    // iterator, and keeps each core alive through its window's last messages.
    all = windows;
  }
  for (auto& [label, core] : all) {
    if (core->hwnd != nullptr) ::DestroyWindow(core->hwnd);
    core->webview.reset();
  }
  std::lock_guard lock(windows_mutex);
  windows.clear();
}

}  // namespace kfw::detail
