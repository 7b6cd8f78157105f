#pragma once
// Starting a child program: exactly the handles it should inherit, an environment and a
// working folder of the caller's choice, and the program never searched for.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/win_handle.h"

namespace kalvo_lib::launcher {

// How a child program is started: the server by the launch, taskkill and the installer
// by start_with_null_streams.
struct ProcessCommand {
  std::filesystem::path program;  // absolute; started directly, never searched for
  std::wstring arguments;         // appended to the quoted program path, after a space
  DWORD creation_flags = 0;
  // The child's whole environment, "NAME=value" entries in order; absent: inherited.
  std::optional<std::vector<std::wstring>> environment;
  std::optional<std::filesystem::path> working_folder;  // absent: inherited

  // Sets a variable, making the environment present: a name set again (ASCII letters
  // compared without regard to case) keeps its place and takes the later value.
  void set_variable(std::wstring_view name, std::wstring_view value);
  // Overwrites every entry with zeros before the command is released.
  void wipe_environment() noexcept;
};

// "NAME=value\0...\0\0" for CREATE_UNICODE_ENVIRONMENT, built in one allocation, so no
// partial copy of the entries is left behind.
[[nodiscard]] std::wstring environment_block(const std::vector<std::wstring>& entries);

struct StartedProcess {
  kbase::UniqueHandle process;
  kbase::UniqueHandle main_thread;
  DWORD pid = 0;
};

// The child's standard handles; each must be inheritable and listed in `inherit`.
struct ChildStdHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// Starts the command with these standard handles; the child inherits exactly the handles
// in `inherit`, whatever else this process holds. The error is the system's text and code.
[[nodiscard]] kbase::Result<StartedProcess> start_process(const ProcessCommand& command,
                                                          const ChildStdHandles& std_handles,
                                                          std::span<const HANDLE> inherit);

// Starts a helper program with its three standard streams on the null device and no
// other handle inherited.
[[nodiscard]] kbase::Result<StartedProcess> start_with_null_streams(const ProcessCommand& command);

// "<message> (code N)", the system's own text for the error where it has one.
[[nodiscard]] std::string describe_system_error(DWORD code);

// An inheritable handle on the null device, for reading and writing; empty on failure.
[[nodiscard]] kbase::UniqueHandle open_null_device();

}  // namespace kalvo_lib::launcher
