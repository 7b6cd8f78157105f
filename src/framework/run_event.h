#pragma once
// The life-cycle events that the framework hands to the application's run-event callback.

#include <string>
#include <variant>

namespace kfw {

enum class WindowEventKind {
  close_requested,  // the user or a close() call asked; the window closes after the callback
  destroyed,        // the window is gone from the application's windows
  focused,
  unfocused,
  resized,
};

// The event loop is running: the start windows exist and the start-up hook has returned.
struct ReadyEvent {};
// Someone asked the application to exit with this code; the loop ends next.
struct ExitRequestedEvent {
  int code = 0;
};
// Delivered exactly once, after the loop has ended and before the process ends.
struct ExitEvent {};
struct WindowEvent {
  std::string label;
  WindowEventKind event = WindowEventKind::close_requested;
};

using RunEvent = std::variant<ReadyEvent, ExitRequestedEvent, ExitEvent, WindowEvent>;

}  // namespace kfw
