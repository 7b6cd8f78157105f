#pragma once
// The launch phase of the start-up hook: a fresh launch token, the account's folders, the
// install-folder audit, the server's environment from trusted sources, the server process
// without a console window, its registration and the boot probe. Every refusal ends on the
// boot-failure page; none makes the hook fail.

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/process_start.h"
#include "launcher/server_environment.h"
#include "launcher/server_process.h"
#include "shell/boot_probe.h"
#include "shell/launch_log.h"

namespace kfw {
class AppHandle;
}

namespace kalvo_lib::launcher {

inline constexpr std::size_t LAUNCH_TOKEN_BYTES = 32;

// The name under which the server learns that it runs inside the desktop application.
inline constexpr std::string_view DESKTOP_BUILD_MARKER = "KALVO_DESKTOP";

// The random value that ties the server to this launch: 64 lower-case hex digits. It goes
// only into the server's environment and to the boot probe, never into a log, a command
// line or a URL.
struct LaunchToken {
  std::string text;
};

// Fills the bytes; false when the source failed.
using RandomFill = std::function<bool(std::span<std::uint8_t>)>;

struct RandomSource {
  RandomFill preferred;  // BCryptGenRandom with the system-preferred generator
  RandomFill fallback;   // SystemFunction036, when the first one fails
};
[[nodiscard]] RandomSource system_random_source();

// LAUNCH_TOKEN_BYTES from the source, written as hex; absent when both calls fail.
[[nodiscard]] std::optional<LaunchToken> draw_launch_token(const RandomSource& source);

struct InstallFile {
  std::wstring_view folder;
  std::wstring_view file;
};
// Audited when they exist, in this order.
inline constexpr std::array<InstallFile, 4> INSTALL_FILES{{{L"node", L"node.exe"},
                                                           {L"python", L"python.exe"},
                                                           {L"server", L"server.js"},
                                                           {L"tesseract", L"tesseract.exe"}}};

// The paths derived from the install folder.
struct ServerPaths {
  std::filesystem::path script;
  std::filesystem::path runtime;
  std::filesystem::path python;
  std::filesystem::path tesseract;
  std::filesystem::path tessdata;
  std::filesystem::path working_folder;
};
[[nodiscard]] ServerPaths server_paths(const std::filesystem::path& resource_dir);

// Both as texts when name and value are valid UTF-16; the value is converted only when
// the name was.
[[nodiscard]] std::optional<EnvPair> keep_unicode_pair(std::wstring_view name,
                                                       std::wstring_view value);

// Appends "<path> : <problem>" for each of the path's problems, in order.
void label_problems(const std::filesystem::path& path, std::vector<std::string> path_problems,
                    std::vector<std::string>& all);

using WideVar = std::pair<std::wstring, std::wstring>;

// The server's process-creation request: the runtime, CREATE_NO_WINDOW and an emptied
// environment, then every variable of `vars` set in order.
[[nodiscard]] ProcessCommand new_server_command(const std::filesystem::path& runtime,
                                                const std::vector<EnvPair>& vars);

// One argument quoted as CommandLineToArgvW reads it back.
[[nodiscard]] std::wstring quote_argument(std::wstring_view argument);

// The server's own variables, set after the builder's, in their order. The token's wide
// copy in the list is the only one the list makes: the caller wipes it once it is used.
[[nodiscard]] std::vector<WideVar> server_variables(const std::filesystem::path& resource_dir,
                                                    const std::filesystem::path& data_dir,
                                                    const ServerPaths& paths,
                                                    const LaunchToken& token);

// Replaceable pieces of the launch, for the test programs and the benchmark; empty: the
// system's own. The last three stand for answers that the test system cannot make fail.
struct LaunchOptions {
  std::optional<RandomSource> random;
  shell::BootProbeOptions probe;
  std::function<std::optional<shell::UserFolders>()> user_folders;
  std::function<std::optional<std::string>()> user_sid;
  std::function<std::optional<std::string>()> windows_dir;
};

// Steps 2 to 13 of the launch: the started server, its error output already handed to
// the pump, or absent after the refusal's log line.
[[nodiscard]] std::optional<ServerChild> start_server(const std::filesystem::path& resource_dir,
                                                      const std::filesystem::path& data_dir,
                                                      const LaunchToken& token,
                                                      const LaunchOptions& options);

// The whole launch phase, on the main thread, with what the window phase prepared: the
// install folder (without "\\?\"), the launch log's folder and the server state. Returns
// in every case; a worker thread that cannot be started ends the program.
void launch_phase(const kfw::AppHandle& app, const std::filesystem::path& resource_dir,
                  const std::filesystem::path& data_dir, BridgeProcesses& bridge,
                  const LaunchOptions& options = {});

}  // namespace kalvo_lib::launcher
