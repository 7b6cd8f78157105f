#pragma once
// The update hand-off: one at a time, on a worker thread; verifies, starts the installer
// with a cleaned environment, and ends the application. Every outcome is one "[maj] "
// line in the launch log.

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/process_start.h"
#include "launcher/server_process.h"
#include "update/prepare_update.h"

namespace kfw {
class AppHandle;
}

namespace kalvo_lib::update {

// Set while a hand-off runs; stays set once the installer has started (the application
// is then exiting).
extern std::atomic<bool> UPDATE_IN_PROGRESS;

// The names of variables that the installer does not inherit, as the ASCII upper-cased
// name is tested against them. The whole names and the ending "_API_KEY" are covered by
// the other rows as well; they stay listed as the names the rule exists for.
struct SecretNameRules {
  std::array<std::string_view, 3> whole_names;
  std::array<std::string_view, 2> begins_with;
  std::array<std::string_view, 4> ends_with;
  std::array<std::string_view, 4> contains;
};
inline constexpr SecretNameRules SECRET_NAME_RULES{
    {"KALVO_API_TOKEN", "INFOMANIAK_PRODUCT_ID", "INFOMANIAK_API_KEY"},
    {"KALVO_", "INFOMANIAK_"},
    {"_API_KEY", "_KEY", "_TOKEN", "_POOL_LOCAL"},
    {"SECRET", "PASSWORD", "PASSWD", "CREDENTIAL"},
};

// True when the name, ASCII letters upper-cased, matches a row of SECRET_NAME_RULES;
// an empty name never matches.
[[nodiscard]] bool is_secret_name(std::string_view name) noexcept;

// The installer, started directly with "/P /UPDATE /R" in the System32 folder, its
// streams on the null device, no creation flags of ours, and this process's environment
// minus the listed variables that is_secret_name matches.
[[nodiscard]] launcher::ProcessCommand installer_command(const std::filesystem::path& installer,
                                                         const std::filesystem::path& system32,
                                                         const std::vector<std::string>& names);

// How a start of the installer ended.
struct InstallerStart {
  enum class Kind { started, refused, failed };
  Kind kind = Kind::failed;
  launcher::StartedProcess process;  // started: running
  std::string text;                  // refused: the reason; failed: the system's error
};

// The call that creates a process from a command; a test may pass one that looks at the
// new process before the check does.
using ProcessStarter =
    std::function<kbase::Result<launcher::StartedProcess>(const launcher::ProcessCommand&)>;

// Starts the installer suspended and lets it run only when its image is the verified
// file; any other file is ended before it runs, and the start is refused.
[[nodiscard]] InstallerStart start_verified_installer(
    const launcher::ProcessCommand& command, HANDLE verified_file,
    const ProcessStarter& start = launcher::start_with_null_streams);

// What the hand-off needs of the running application.
struct HandoffHooks {
  std::function<kbase::Result<UpdatePlan>()> prepare;
  std::function<void(int)> exit;  // ends the application with the code
  // Valid-Unicode names of this process's environment variables, read when called;
  // empty: env_variable_names.
  std::function<kbase::Result<std::vector<std::string>>()> variable_names;
};

// The worker's body: prepare, start, log one line, exit (or clear the flag).
void installer_launch_thread(HandoffHooks hooks, std::filesystem::path log_folder,
                             std::atomic<bool>& in_progress);

// Admits one hand-off at a time: a request while one runs only logs its refusal;
// otherwise the worker starts, detached, and this returns at once.
void request_update(HandoffHooks hooks, std::filesystem::path log_folder,
                    std::atomic<bool>& in_progress);

// The entry point of the internal route, on the main thread; the worker owns the clone.
void request_update(kfw::AppHandle app);

}  // namespace kalvo_lib::update
