#include <windows.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "base/windows_folder.h"

namespace kbase {

std::optional<std::filesystem::path> system_windows_folder() {
  wchar_t buf[260];
  const UINT n = ::GetSystemWindowsDirectoryW(buf, 260);
  if (n < 1 || n > 259 || !is_valid_utf16(std::wstring_view(buf, n))) return std::nullopt;
  return std::filesystem::path(std::wstring(buf, n));
}

}  // namespace kbase
