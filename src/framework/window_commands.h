#pragma once
// The window and web-view areas' commands, carried out on the calling page's window.

#include <string_view>

#include "framework/command.h"

namespace kfw {

// Each answers the call and returns true, or returns false for a command of its area that
// this runtime cannot carry out (another platform's, or a change not offered here).
bool window_command(Invoke& call, std::string_view command);
bool webview_command(Invoke& call, std::string_view command);

}  // namespace kfw
