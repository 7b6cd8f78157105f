// The event loop: a Win32 message loop on the main thread, woken by a message-only
// window whenever another thread queues work.

#include <windows.h>

#include "framework/runtime.h"

namespace kfw::detail {
namespace {

constexpr UINT WM_KFW_WAKE = WM_APP + 0x4B;
constexpr wchar_t MESSAGE_CLASS[] = L"kfw-event-loop";

LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KFW_WAKE) {
    auto* runtime = reinterpret_cast<Runtime*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (runtime != nullptr) runtime->drain_queue();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

kbase::Status Runtime::create_message_window() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = message_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = MESSAGE_CLASS;
    return ::RegisterClassExW(&wc);
  }();
  if (atom == 0) return kbase::system_error("RegisterClassExW", ::GetLastError());
  HWND hwnd = ::CreateWindowExW(0, MESSAGE_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return kbase::system_error("CreateWindowExW", ::GetLastError());
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  message_window = hwnd;
  loop_thread = ::GetCurrentThreadId();
  return kbase::success();
}

bool Runtime::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(queue_mutex);
    if (queue_closed) return false;
    queue.push_back(std::move(task));
    wake = !wake_pending;
    wake_pending = true;
  }
  if (wake && message_window != nullptr) ::PostMessageW(message_window, WM_KFW_WAKE, 0, 0);
  return true;
}

void Runtime::drain_queue() {
  // Take the tasks one at a time: a task may queue more, and those come after it.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty() || exit_code) {
        wake_pending = false;
        return;
      }
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();
  }
}

void Runtime::close_queue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex);
    queue_closed = true;
    dropped.swap(queue);
  }
  // Dropped here, outside the lock: waiters on these tasks learn that the loop ended.
}

void Runtime::request_exit(int code) {
  const bool queued = post([this, code] {
    if (exit_code) return;
    exit_code = code;
    emit(ExitRequestedEvent{code});
    // No WM_QUIT: the loop below checks exit_code after every message, and a quit
    // message left in the thread's queue would end the next loop run on this thread.
  });
  (void)queued;  // after the loop has ended the first code stands
}

int Runtime::run_loop() {
  drain_queue();  // work queued during start-up
  MSG msg;
  while (!exit_code) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (!exit_code) exit_code = 0;
  close_queue();
  exiting = true;
  emit(ExitEvent{});
  destroy_all_windows();
  if (message_window != nullptr) {
    ::DestroyWindow(message_window);
    message_window = nullptr;
  }
  return *exit_code;
}

}  // namespace kfw::detail
