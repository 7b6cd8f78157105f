#pragma once
// Whether an update hand-off may go ahead: the marker, the installer, the program's
// version, the System32 folder and, last, the stop of the local server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/server_process.h"
#include "shell/launch_log.h"
#include "base/result.h"
#include "base/win_handle.h"
#include "update/installer_check.h"
#include "update/update_marker.h"
#include "update/update_reasons.h"

namespace kfw {
class AppHandle;
}

namespace kalvo_lib::update {

inline constexpr int SERVER_STOP_POLLS = 50;
inline constexpr std::chrono::milliseconds SERVER_STOP_POLL_INTERVAL{100};

// What Part of the hand-off that starts the installer receives; it owns the open file.
struct UpdatePlan {
  std::filesystem::path installer;     // canonical, without "\\?\"
  kbase::UniqueHandle installer_file;  // keeps the verified file from being changed
  std::filesystem::path system32;
};

// Seconds since 1970-01-01T00:00:00Z, absent when the clock reads earlier than that.
using SecondsClock = std::function<std::optional<std::uint64_t>()>;
[[nodiscard]] std::optional<std::uint64_t> system_clock_seconds();

// Everything the checks read from outside, so that each can be given in a test.
struct UpdateInputs {
  std::optional<shell::UserFolders> folders;
  SecondsClock clock = system_clock_seconds;
  std::string program_version;
  std::optional<std::filesystem::path> windows_folder;
  launcher::BridgeProcesses* processes = nullptr;
  std::chrono::milliseconds poll_interval = SERVER_STOP_POLL_INTERVAL;
};

// The plan, or exactly one refusal reason (UPDATE_REFUSAL_REASONS). Writes nothing.
[[nodiscard]] kbase::Result<UpdatePlan> prepare_update(const UpdateInputs& inputs);
// The same for the running application: its user folders, version and server state.
[[nodiscard]] kbase::Result<UpdatePlan> prepare_update(const kfw::AppHandle& app);

// "<roaming application data>\KALVO_SYSTEM\mise-a-jour-en-cours"
[[nodiscard]] std::filesystem::path marker_path(const shell::UserFolders& folders);

// The marker file's text, or the refusal reason of its reading (size, then UTF-8).
[[nodiscard]] kbase::Result<std::string> read_marker_file(const std::filesystem::path& path);

// "<Windows folder>\System32"; absent for an absent or relative Windows folder.
[[nodiscard]] std::optional<std::filesystem::path> system32_dir(
    const std::optional<std::filesystem::path>& windows);

// Takes the server record out of the state and ends its tree; true when no server is
// left running. A server that still runs after SERVER_STOP_POLLS tests is put back.
[[nodiscard]] bool stop_server_for_update(
    launcher::BridgeProcesses& state,
    std::chrono::milliseconds poll_interval = SERVER_STOP_POLL_INTERVAL);

}  // namespace kalvo_lib::update
