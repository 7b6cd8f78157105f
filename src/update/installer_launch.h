#pragma once
// The update hand-off: one at a time, on a worker thread; verifies, starts the installer
// with a cleaned environment, and ends the application. Every outcome is one "[maj] "
// line in the launch log.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/server_process.h"
#include "update/prepare_update.h"

namespace kfw {
class AppHandle;
}

namespace kalvo_lib {

// Set while a hand-off runs; stays set once the installer has started (the application
// is then exiting).
extern std::atomic<bool> UPDATE_IN_PROGRESS;

// Variables that the installer does not inherit: after ASCII upper-casing, the name
// begins with "KALVO_" or "INFOMANIAK_", ends with "_KEY", "_TOKEN" or "_POOL_LOCAL",
// or contains "SECRET", "PASSWORD", "PASSWD" or "CREDENTIAL".
[[nodiscard]] bool is_secret_name(std::string_view name) noexcept;

// The installer, started directly with "/P /UPDATE /R" in the System32 folder, its
// streams on the null device, no creation flags of ours, and this process's environment
// minus the listed variables that is_secret_name matches.
[[nodiscard]] NullStreamsCommand installer_command(const std::filesystem::path& installer,
                                                   const std::filesystem::path& system32,
                                                   const std::vector<std::string>& names);

// What the hand-off needs of the running application.
struct HandoffHooks {
  std::function<Result<UpdatePlan>()> prepare;
  std::function<void(int)> exit;  // ends the application with the code
  // Valid-Unicode names of this process's environment variables, read when called;
  // empty: env_variable_names.
  std::function<Result<std::vector<std::string>>()> variable_names;
};

// The worker's body: prepare, start, log one line, exit (or clear the flag).
void installer_launch_thread(HandoffHooks hooks, std::filesystem::path log_folder, std::atomic<bool>& in_progress);

// Admits one hand-off at a time: a request while one runs only logs its refusal;
// otherwise the worker starts, detached, and this returns at once.
void request_update(HandoffHooks hooks, std::filesystem::path log_folder, std::atomic<bool>& in_progress);

// The entry point of the internal route, on the main thread; the worker owns the clone.
void request_update(kfw::AppHandle app);

}  // namespace kalvo_lib
