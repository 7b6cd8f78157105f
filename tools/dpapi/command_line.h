#pragma once
// Splitting of a raw Windows command line into arguments.

#include <string>
#include <string_view>
#include <vector>

namespace kalvo_lib::dpapi {

// Splits `line` by the usual Windows rules: the program name ends at the first blank
// outside quotes (quotes removed, backslashes literal); the arguments after it follow the
// quote, doubled-quote and backslash rules. An empty line gives no argument at all: the
// caller then stands in the program's own path.
[[nodiscard]] std::vector<std::wstring> split_command_line(std::wstring_view line);

}  // namespace kalvo_lib::dpapi
