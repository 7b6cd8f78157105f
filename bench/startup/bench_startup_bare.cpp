// The baseline: one window and its message loop; writes "<window created ms>" into the
// file named by its argument, then ends its loop.
#include <windows.h>

#include <cstdio>

#include "bare_window.h"
#include "since_start.h"

namespace {
LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR out, int) {
  register_bare_class(inst, proc, L"bench-bare");
  HWND hwnd = ::CreateWindowExW(0, L"bench-bare", L"bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 800, 600, nullptr, nullptr, inst, nullptr);
  ::ShowWindow(hwnd, SW_SHOW);
  const double created = ms_since_process_start();
  if (FILE* f = _wfopen(out, L"w")) {
    std::fprintf(f, "%.3f %.3f\n", created, created);
    std::fclose(f);
  }
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
