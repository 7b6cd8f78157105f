#include "shell/env_names.h"

#include "shell/text.h"

namespace kalvo_lib {

std::vector<std::string> environment_block_names(std::wstring_view block) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find(L'\0', pos);
    if (end == std::wstring_view::npos) end = block.size();
    const std::wstring_view entry = block.substr(pos, end - pos);
    if (entry.empty()) break;  // the block's closing NUL
    pos = end + 1;
    if (entry.size() == 1) continue;
    const std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    if (auto name = utf8_strict(entry.substr(0, eq))) names.push_back(std::move(*name));
  }
  return names;
}

bool is_webview2_variable_name(std::string_view name) noexcept {
  constexpr std::string_view PREFIX = "WEBVIEW2_";
  if (name.size() < PREFIX.size()) return false;
  for (std::size_t i = 0; i < PREFIX.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != PREFIX[i]) return false;
  }
  return true;
}

std::vector<std::string> webview2_variable_names(std::vector<std::string> names) {
  std::vector<std::string> kept;
  for (auto& name : names)
    if (is_webview2_variable_name(name)) kept.push_back(std::move(name));
  return kept;
}

}  // namespace kalvo_lib
