#pragma once
// The bare programs' window class: only a procedure and a name.
#include <windows.h>

inline void register_bare_class(HINSTANCE inst, WNDPROC proc, const wchar_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.lpszClassName = name;
  ::RegisterClassExW(&wc);
}
