#pragma once
// Environment blocks: "NAME=value\0...\0\0", the form in which the system hands over a
// process's environment and takes a child's.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kbase {

// The entries of a block, in order, up to its closing empty entry (or the end of the view).
[[nodiscard]] std::vector<std::wstring_view> environment_entries(std::wstring_view block);

// The name of an entry: up to the first "=" that is not its first character, so that
// "=C:=C:\x" is named "=C:". Empty for an entry without such an "=".
[[nodiscard]] std::wstring_view environment_entry_name(std::wstring_view entry) noexcept;

// A copy of this process's block, its closing empty entry included.
[[nodiscard]] Result<std::wstring> process_environment_block();

}  // namespace kbase
