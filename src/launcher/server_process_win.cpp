// Win32 side of the server record: liveness and tree termination.
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/server_process.h"
#include "base/windows_folder.h"

namespace kalvo_lib::launcher {

bool child_running(const ServerChild& child) noexcept {
  const DWORD wait = ::WaitForSingleObject(child.process.get(), 0);
  if (wait == WAIT_TIMEOUT) return true;
  if (wait != WAIT_OBJECT_0) return true;  // the wait failed: unreadable counts as running
  DWORD code = 0;
  return ::GetExitCodeProcess(child.process.get(), &code) == 0;
}

std::filesystem::path taskkill_path() {
  const std::filesystem::path windows = kbase::windows_dir().value_or(L"C:\\Windows");
  return windows / L"System32" / L"taskkill.exe";
}

void kill_process_tree(ServerChild& child) { kill_process_tree(child, taskkill_path()); }

void kill_process_tree(ServerChild& child, const std::filesystem::path& taskkill) {
  const DWORD pid = ::GetProcessId(child.process.get());
  ProcessCommand command;
  command.program = taskkill;
  command.arguments = L"/PID " + std::to_wstring(pid) + L" /T /F";
  command.creation_flags = CREATE_NO_WINDOW;
  if (auto started = start_with_null_streams(command)) {
    // No time limit: the exit routine must not return before the tree is gone.
    (void)::WaitForSingleObject(started->process.get(), INFINITE);
  }
  // Ended already counts as success; every other failure is ignored as well.
  (void)::TerminateProcess(child.process.get(), 1);
  // The server watches its standard input: closing it first lets it see the end.
  child.stdin_pipe.reset();
  (void)::WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 0;
  (void)::GetExitCodeProcess(child.process.get(), &code);
}

}  // namespace kalvo_lib::launcher
