#pragma once
// The launch log "backend-spawn.log" and the small helpers that every subsystem shares.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kalvo_lib::shell {

inline constexpr std::wstring_view LAUNCH_LOG_FILE_NAME = L"backend-spawn.log";

// Appends the message and one line feed to "backend-spawn.log" in the folder (created
// with its parents). Opened and closed for every line; never reports a failure.
void append_backend_log(const std::filesystem::path& log_folder, std::string_view message);

struct UserFolders {
  std::filesystem::path profile;
  std::filesystem::path roaming_app_data;
  std::filesystem::path local_app_data;
};

// The account's three known folders, each without a leading "\\?\"; absent as soon as
// one of them cannot be resolved (the later ones are then not looked up).
[[nodiscard]] std::optional<UserFolders> user_folders();

// Drops a leading "\\?\" unless "UNC" follows it; otherwise returns the path unchanged.
[[nodiscard]] std::filesystem::path strip_verbatim_prefix(std::filesystem::path path);

// Appends each byte as two lower-case hexadecimal digits.
void hex_lower(std::span<const std::uint8_t> bytes, std::string& out);
[[nodiscard]] std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace kalvo_lib::shell
