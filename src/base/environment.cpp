#include "base/environment.h"

namespace kbase {

std::vector<std::wstring_view> environment_entries(std::wstring_view block) {
  std::vector<std::wstring_view> entries;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find(L'\0', pos);
    if (end == std::wstring_view::npos) end = block.size();
    if (end == pos) break;  // the block's closing NUL
    entries.push_back(block.substr(pos, end - pos));
    pos = end + 1;
  }
  return entries;
}

std::wstring_view environment_entry_name(std::wstring_view entry) noexcept {
  const std::size_t eq = entry.size() > 1 ? entry.find(L'=', 1) : std::wstring_view::npos;
  return eq == std::wstring_view::npos ? std::wstring_view() : entry.substr(0, eq);
}

}  // namespace kbase
