// Win32 side of the hand-off: the installer's environment and the adapter that takes
// what the hand-off needs from the running application.
#include <windows.h>

#include "framework/app_handle.h"
#include "shell/text.h"
#include "update/installer_launch.h"

namespace kalvo_lib {
namespace {

struct EnvBlockOwner {
  wchar_t* block;
  ~EnvBlockOwner() {
    if (block) ::FreeEnvironmentStringsW(block);
  }
};

// Name of an entry "NAME=value": up to the first "=" that is not its first character
// (so "=C:=C:\x" is named "=C:"). Empty for an entry without one.
std::wstring_view entry_name(std::wstring_view entry) {
  const std::size_t eq = entry.find(L'=', 1);
  return eq == std::wstring_view::npos ? std::wstring_view() : entry.substr(0, eq);
}

// The entries of this process's environment block, in its order.
std::vector<std::wstring> environment_entries() {
  std::vector<std::wstring> entries;
  EnvBlockOwner env{::GetEnvironmentStringsW()};
  if (!env.block) return entries;
  for (const wchar_t* p = env.block; *p; p += std::wcslen(p) + 1) entries.emplace_back(p);
  return entries;
}

// Names compared as the environment compares them: without regard to letter case.
bool same_variable(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

ProcessCommand installer_command(const std::filesystem::path& installer,
                                 const std::filesystem::path& system32,
                                 const std::vector<std::string>& names) {
  ProcessCommand command;
  command.program = installer;
  command.arguments = L"/P /UPDATE /R";
  command.working_folder = system32;
  // No flag of ours: the installer may show its windows and keeps a normal relation to us.
  command.creation_flags = 0;

  std::vector<std::wstring> removed;
  for (const std::string& name : names) {
    if (!name.empty() && is_secret_name(name)) removed.push_back(utf16_lossy(name));
  }
  std::wstring block;
  for (const std::wstring& entry : environment_entries()) {
    const std::wstring_view name = entry_name(entry);
    bool drop = false;
    for (const std::wstring& r : removed) drop = drop || (!name.empty() && same_variable(name, r));
    if (drop) continue;
    block += entry;
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  command.environment = std::move(block);
  return command;
}

void request_update(kfw::AppHandle app) {
  // Resolved before the flag is looked at, so that a refused request logs there too.
  Result<std::filesystem::path> app_data = app.path().app_data_dir();
  std::filesystem::path log_folder = app_data ? app_data.value() : std::filesystem::path(L".");
  HandoffHooks hooks;
  hooks.prepare = [app] { return prepare_update(app); };
  hooks.exit = [app](int code) { app.exit(code); };
  request_update(std::move(hooks), std::move(log_folder), UPDATE_IN_PROGRESS);
}

}  // namespace kalvo_lib
