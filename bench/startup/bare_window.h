#pragma once
// The bare programs' window class: a procedure, a name and at most a background.
#include <windows.h>

inline void register_bare_class(HINSTANCE inst, WNDPROC proc, const wchar_t* name,
                                HBRUSH background = nullptr) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  ::RegisterClassExW(&wc);
}
