#pragma once
// The one way the main window becomes visible. Called by the boot-failure paths, the
// page-load guard, the ready route, the app_ready command and the splash fallback.

#include <string_view>

#include "framework/app_handle.h"

namespace kalvo_lib::shell {

// What the page in the main window learns from a reveal.
inline constexpr std::string_view REVEAL_SCRIPT =
    "window.__kalvoRevele=true;window.dispatchEvent(new Event(\"kalvo:revele\"));";
static_assert(REVEAL_SCRIPT.size() == 74);

// Maximizes, shows and focuses the main window, tells its page, closes the splash window.
// Callable from any thread, any number of times.
void reveal_main_window(const kfw::AppHandle& app);

}  // namespace kalvo_lib::shell
