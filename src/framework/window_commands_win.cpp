// Window and web-view commands on Win32: queries of the calling window, its monitors and
// the cursor, and close, maximize and minimize. They run on the event loop, where the
// dispatch runs.

#include <windows.h>

#include "base/text.h"
#include "framework/window.h"
#include "framework/window_commands.h"

namespace kfw {
namespace {

using nlohmann::json;

json position(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }
json extent(LONG width, LONG height) { return {{"width", width}, {"height", height}}; }

double scale_of(UINT dpi) { return dpi == 0 ? 1.0 : dpi / 96.0; }

json monitor_json(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return nullptr;
  const RECT& r = info.rcMonitor;
  const RECT& w = info.rcWork;
  return {{"name", kbase::utf8_lossy(info.szDevice)},
          {"position", position(r.left, r.top)},
          {"size", extent(r.right - r.left, r.bottom - r.top)},
          {"work_area",
           {{"position", position(w.left, w.top)},
            {"size", extent(w.right - w.left, w.bottom - w.top)}}},
          {"scale_factor", scale_of(::GetDpiForSystem())}};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<json*>(list)->push_back(monitor_json(monitor));
  return TRUE;
}

// "dark" when the user's applications use the dark theme, else "light".
std::string system_theme() {
  DWORD light = 1, size = sizeof light;
  const LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

kbase::Result<POINT> point_arg(const Invoke& call) {
  const json& args = call.args();
  for (const char* name : {"x", "y"})
    if (!args.is_object() || !args.contains(name) || !args.at(name).is_number())
      return kbase::Error{invalid_args_message(call.command(), name, "expected a number")};
  return POINT{static_cast<LONG>(args.at("x").get<double>()),
               static_cast<LONG>(args.at("y").get<double>())};
}

void answer(Invoke& call, const kbase::Status& status) {
  if (status.ok())
    call.resolve(nullptr);
  else
    call.reject(status.message());
}

// The query's answer from the window's handle; absent for a command that is no query here.
std::optional<json> query(const std::string& command, HWND hwnd, const WindowState& state) {
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR ex_style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  POINT inner{0, 0};
  ::ClientToScreen(hwnd, &inner);
  const RECT& outer = state.outer;
  const RECT& client = state.client;
  const HMENU menu = ::GetSystemMenu(hwnd, FALSE);
  const bool closable = menu != nullptr && ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) != UINT(-1);

  if (command == "scale_factor") return scale_of(::GetDpiForWindow(hwnd));
  if (command == "inner_position") return position(inner.x, inner.y);
  if (command == "outer_position") return position(outer.left, outer.top);
  if (command == "inner_size")
    return extent(client.right - client.left, client.bottom - client.top);
  if (command == "outer_size") return extent(outer.right - outer.left, outer.bottom - outer.top);
  // The stand-in never makes a window full screen.
  if (command == "is_fullscreen") return false;
  if (command == "is_minimized") return state.minimized;
  if (command == "is_maximized") return state.maximized;
  if (command == "is_focused") return state.focused;
  if (command == "is_decorated") return (style & WS_CAPTION) == WS_CAPTION;
  if (command == "is_resizable") return (style & WS_THICKFRAME) != 0;
  if (command == "is_maximizable") return (style & WS_MAXIMIZEBOX) != 0;
  if (command == "is_minimizable") return (style & WS_MINIMIZEBOX) != 0;
  if (command == "is_closable") return closable;
  if (command == "is_visible") return state.visible;
  if (command == "is_enabled") return ::IsWindowEnabled(hwnd) != FALSE;
  if (command == "title") return kbase::utf8_lossy(state.title);
  if (command == "is_always_on_top") return (ex_style & WS_EX_TOPMOST) != 0;
  if (command == "current_monitor")
    return monitor_json(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL));
  if (command == "primary_monitor")
    return monitor_json(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  if (command == "theme") return system_theme();
  return std::nullopt;
}

}  // namespace

bool window_command(Invoke& call, std::string_view name) {
  const std::string command(name);
  const auto window = call.app().get_webview_window(call.request().window_label);
  if (!window) {
    call.reject("the calling window no longer exists");
    return true;
  }
  if (command == "get_all_windows") {
    json labels = json::array();
    for (const auto& [label, w] : call.app().webview_windows()) labels.push_back(label);
    call.resolve(std::move(labels));
    return true;
  }
  if (command == "available_monitors") {
    json list = json::array();
    ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
    call.resolve(std::move(list));
    return true;
  }
  if (command == "monitor_from_point") {
    auto point = point_arg(call);
    if (!point.ok())
      call.reject(point.message());
    else
      call.resolve(monitor_json(::MonitorFromPoint(*point, MONITOR_DEFAULTTONULL)));
    return true;
  }
  if (command == "cursor_position") {
    POINT p{};
    if (!::GetCursorPos(&p))
      call.reject(kbase::system_error("GetCursorPos", ::GetLastError()).message);
    else
      call.resolve(position(p.x, p.y));
    return true;
  }
  if (command == "maximize") {
    answer(call, window->maximize());
    return true;
  }
  if (command == "minimize") {
    answer(call, window->minimize());
    return true;
  }
  if (command == "close") {
    // Answered first: the close destroys the page that asked.
    call.resolve(nullptr);
    call.app().post([w = *window] { (void)w.close(); });
    return true;
  }

  auto hwnd = window->hwnd();
  auto state = window->state();
  if (!hwnd.ok() || !state.ok()) {
    call.reject(hwnd.ok() ? state.message() : hwnd.message());
    return true;
  }
  if (command == "internal_toggle_maximize") {
    if ((::GetWindowLongPtrW(*hwnd, GWL_STYLE) & WS_MAXIMIZEBOX) == 0)
      call.resolve(nullptr);
    else
      answer(call, state->maximized ? window->unmaximize() : window->maximize());
    return true;
  }
  auto value = query(command, *hwnd, *state);
  if (!value) return false;
  call.resolve(std::move(*value));
  return true;
}

bool webview_command(Invoke& call, std::string_view command) {
  if (command == "get_all_webviews") {
    // One web view per window, labelled like it.
    json list = json::array();
    for (const auto& [label, w] : call.app().webview_windows())
      list.push_back({{"label", label}, {"window_label", label}});
    call.resolve(std::move(list));
    return true;
  }
  if (command != "webview_position" && command != "webview_size") return false;
  const auto window = call.app().get_webview_window(call.request().window_label);
  auto state =
      window ? window->state()
             : kbase::Result<WindowState>(kbase::Error{"the calling window no longer exists"});
  if (!state.ok()) {
    call.reject(state.message());
    return true;
  }
  // The web view fills its window's client area.
  const RECT& c = state->client;
  if (command == "webview_position")
    call.resolve(position(0, 0));
  else
    call.resolve(extent(c.right - c.left, c.bottom - c.top));
  return true;
}

}  // namespace kfw
