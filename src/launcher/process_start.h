#pragma once
// Starting a child program: exactly the handles it should inherit, an environment and a
// working folder of the caller's choice, and the program never searched for.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "base/win_handle.h"

namespace kalvo_lib::launcher {

// How a child program is started (taskkill and the installer by start_with_null_streams).
struct ProcessCommand {
  std::filesystem::path program;  // absolute; started directly, never searched for
  std::wstring arguments;         // appended to the quoted program path, after a space
  DWORD creation_flags = 0;
  // Block for CREATE_UNICODE_ENVIRONMENT ("NAME=value\0...\0\0"); absent: inherited.
  std::optional<std::wstring> environment;
  std::optional<std::filesystem::path> working_folder;  // absent: inherited
};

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
