#pragma once
// Names of the process environment's variables, and the rule that picks the variables
// through which the web-view runtime's loader could be redirected.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kalvo_lib::shell {

// The names in an environment block ("NAME=value\0...\0\0"), in block order: entries of
// one character and entries without an "=" after their first character are skipped, a
// name may begin with "=" ("=C:"), names with an unpaired surrogate are dropped, values
// are never kept, duplicates stay.
[[nodiscard]] std::vector<std::string> environment_block_names(std::wstring_view block);

// The names of the process environment (GetEnvironmentStringsW). The error says that
// reading the environment failed, with the system error.
[[nodiscard]] kbase::Result<std::vector<std::string>> env_variable_names();

// At least 9 bytes whose first 9, ASCII letters upper-cased, are "WEBVIEW2_".
[[nodiscard]] bool is_webview2_variable_name(std::string_view name) noexcept;

// The names that match the rule, in input order and spelling.
[[nodiscard]] std::vector<std::string> webview2_variable_names(std::vector<std::string> names);

// Removes each variable from the process environment, in order. The error names the
// first variable that could not be removed, with the system error.
[[nodiscard]] kbase::Status remove_environment_variables(const std::vector<std::string>& names);

}  // namespace kalvo_lib::shell
