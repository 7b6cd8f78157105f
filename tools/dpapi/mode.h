#pragma once
// The one mode word of the command line.

#include <optional>
#include <string>
#include <vector>

namespace kalvo_lib::dpapi {

enum class DpapiMode { Protect, Unprotect };

// The mode named by the arguments (program name first), or nothing when the line is a
// usage error: no second argument, any third argument (even an empty one), or a word
// other than exactly "protect" or "unprotect".
[[nodiscard]] std::optional<DpapiMode> decide_mode(const std::vector<std::wstring>& args);

}  // namespace kalvo_lib::dpapi
