#pragma once
// The system's Windows folder.

#include <filesystem>
#include <optional>

namespace kbase {

// The folder in GetSystemWindowsDirectoryW's buffer, for the length it returned: used only
// when that length is 1 to 259 and the units are valid UTF-16.
[[nodiscard]] std::optional<std::filesystem::path> windows_dir_from(const wchar_t* buffer,
                                                                    unsigned length);

// GetSystemWindowsDirectoryW into a zeroed buffer of 260 units, by that rule.
[[nodiscard]] std::optional<std::filesystem::path> windows_dir();

}  // namespace kbase
