#include <windows.h>
#include <uxtheme.h>

#include "shell/window_setup.h"

namespace kalvo_lib::shell {

void hide_caption_icon(HWND hwnd) {
  WTA_OPTIONS options{};
  options.dwFlags = WTNCA_NODRAWICON;
  options.dwMask = WTNCA_NODRAWICON;
  static_assert(sizeof options == 8);
  (void)::SetWindowThemeAttribute(hwnd, WTA_NONCLIENT, &options, sizeof options);
}

}  // namespace kalvo_lib::shell
