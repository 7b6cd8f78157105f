/*
 * Extracts the variable names from a raw wide-character environment block as UTF-8 and picks those
 * with the web-view prefix, keeping order and duplicates in both steps.
 */
#include "shell/env_names.h"

#include "base/ascii.h"
#include "base/environment.h"
#include "base/text.h"

namespace kalvo_lib::shell {

std::vector<std::string> environment_block_names(std::wstring_view block) {
  std::vector<std::string> names;
  for (const std::wstring_view entry : kbase::environment_entries(block)) {
    const std::wstring_view name = kbase::environment_entry_name(entry);
    if (name.empty()) continue;
    if (auto utf8 = kbase::utf8_strict(name)) names.push_back(std::move(*utf8));
  }
  return names;
}

bool is_webview2_variable_name(std::string_view name) noexcept {
  // The underscore counts: "webview2_x" matches, "WEBVIEW2X" does not.
  return kbase::ascii::istarts_with(name, "WEBVIEW2_");
}

std::vector<std::string> webview2_variable_names(std::vector<std::string> names) {
  std::vector<std::string> kept;
  // The list is owned here, so matches are moved out.
  for (auto& name : names)
    if (is_webview2_variable_name(name)) kept.push_back(std::move(name));
  return kept;
}

}  // namespace kalvo_lib::shell
