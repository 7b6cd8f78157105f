/*
 * Turns a folder buffer and its reported length into a path.
 */
#include "base/windows_folder.h"

#include <string>
#include <string_view>

#include "base/text.h"

namespace kbase {

std::optional<std::filesystem::path> windows_dir_from(const wchar_t* buffer, unsigned length) {
  // For a buffer too small, the call returns the size needed, 260 or more here.
  if (length < 1 || length > 259) return std::nullopt;
  const std::wstring_view text(buffer, length);
  if (!is_valid_utf16(text)) return std::nullopt;
  return std::filesystem::path(std::wstring(text));
}

}  // namespace kbase
