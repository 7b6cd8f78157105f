/*
 * Asks Windows for its shared folder and leaves judging the returned length to windows_dir_from.
 */
#include <windows.h>

#include <array>

#include "base/windows_folder.h"

namespace kbase {

std::optional<std::filesystem::path> windows_dir() {
  std::array<wchar_t, 260> buffer{};
  return windows_dir_from(buffer.data(), ::GetSystemWindowsDirectoryW(buffer.data(), 260));
}

}  // namespace kbase
