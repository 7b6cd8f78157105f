#pragma once
// The local server's environment, built from trusted sources only: the Windows folder,
// the account's known folders, machine-wide registry values, and inherited values that
// pass a test of form, location and access rights. Every text here is UTF-8.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/launch_log.h"

namespace kalvo_lib::launcher {

inline constexpr std::size_t MAX_LOCAL_PATH_BYTES = 1024;
inline constexpr std::size_t IDENTITY_VALUE_MAX_BYTES = 256;
inline constexpr std::size_t SERVICE_URL_MAX_BYTES = 512;
inline constexpr std::size_t NETWORK_VALUE_MAX_BYTES = 2048;
inline constexpr std::size_t PATH_REJECT_LOG_CHARS = 120;
inline constexpr std::size_t WITHHELD_LOG_MAX_NAMES = 80;
inline constexpr std::size_t WITHHELD_LOG_NAME_CHARS = 60;

using EnvPair = std::pair<std::string, std::string>;

struct EnvironmentInputs {
  std::vector<EnvPair> inherited;  // in the system's order; valid Unicode only
  std::string windows_dir;
  shell::UserFolders folders;
  std::function<std::optional<std::string>(std::string_view name)> machine_env;
  std::function<std::optional<std::string>(std::string_view value_name)> current_version;
  std::function<bool(const std::string& path)> path_trusted;
};

struct ServerEnvironment {
  std::vector<EnvPair> vars;       // to set in this order on an emptied environment
  std::vector<std::string> notes;  // for the launch log; names and paths, never other values
};

// Never fails: what is refused is left out, or replaced by a safe default with a note.
[[nodiscard]] ServerEnvironment build_server_environment(const EnvironmentInputs& inputs);

// A copy of the text when it is drive-absolute ("X:\" or "X:/"), at most 1024 bytes,
// free of control characters and of ".." components; looks only at the text.
[[nodiscard]] std::optional<std::string> validate_local_path(std::string_view text);

// Names of inherited entries not handed on, in inherited order: all but names that
// begin with "=" and names that match one of vars (ASCII case folded).
[[nodiscard]] std::vector<std::string> withheld_variable_names(
    const std::vector<EnvPair>& inherited, const std::vector<EnvPair>& vars);

// The first 80 names, each cut to its first 60 characters.
[[nodiscard]] std::vector<std::string> withheld_names_for_log(
    const std::vector<std::string>& names);

// Same length in bytes and equal once ASCII letters are lower-cased.
[[nodiscard]] bool env_name_matches(std::string_view a, std::string_view b) noexcept;

// File-system probes of the rules (following links), in server_environment_win.cpp.
[[nodiscard]] bool is_existing_folder(const std::string& path);
[[nodiscard]] bool path_exists(const std::string& path);
void create_folder_ignoring_errors(const std::string& path);

}  // namespace kalvo_lib::launcher
