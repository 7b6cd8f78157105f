#pragma once
// The framework's diagnostic log: warnings for the developer, never shown to the user.
// Goes to the debugger output (OutputDebugStringW).

#include <string_view>

namespace kfw {

void log_warning(std::string_view message);

}  // namespace kfw
