#pragma once
// The system's Windows folder.

#include <filesystem>
#include <optional>

namespace kbase {

// GetSystemWindowsDirectoryW when its answer is 1 to 259 units of valid UTF-16.
[[nodiscard]] std::optional<std::filesystem::path> system_windows_folder();

}  // namespace kbase
