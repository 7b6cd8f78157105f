#pragma once
// Machine-wide string values under HKEY_LOCAL_MACHINE, which only an administrator can set.

#include <optional>
#include <string>
#include <string_view>

namespace kalvo_lib::launcher {

inline constexpr std::string_view MACHINE_ENVIRONMENT_KEY =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view CURRENT_VERSION_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// A REG_SZ or REG_EXPAND_SZ value as stored ("%" references left alone), in UTF-8.
// Absent for a missing key or value, another type, more than 4096 bytes of data, or
// data that is not valid UTF-16.
[[nodiscard]] std::optional<std::string> read_machine_string(std::string_view subkey,
                                                             std::string_view value_name);

[[nodiscard]] std::optional<std::string> read_machine_env(std::string_view name);
[[nodiscard]] std::optional<std::string> read_current_version(std::string_view value_name);

}  // namespace kalvo_lib::launcher
