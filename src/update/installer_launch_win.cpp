// Win32 side of the hand-off: the installer's environment and the adapter that takes
// what the hand-off needs from the running application.
#include <windows.h>

#include "framework/app_handle.h"
#include "base/environment.h"
#include "base/text.h"
#include "update/installer_launch.h"

namespace kalvo_lib::update {
namespace {

// Names compared as the environment compares them: without regard to letter case.
bool same_variable(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

launcher::ProcessCommand installer_command(const std::filesystem::path& installer,
                                           const std::filesystem::path& system32,
                                           const std::vector<std::string>& names) {
  launcher::ProcessCommand command;
  command.program = installer;
  command.arguments = L"/P /UPDATE /R";
  command.working_folder = system32;
  // No flag of ours: the installer may show its windows and keeps a normal relation to us.
  command.creation_flags = 0;

  std::vector<std::wstring> removed;
  for (const std::string& name : names) {
    if (!name.empty() && is_secret_name(name)) removed.push_back(kbase::utf16_lossy(name));
  }
  // A block that cannot be read gives the installer an empty environment.
  kbase::Result<std::wstring> own = kbase::process_environment_block();
  const std::wstring_view own_block = own ? std::wstring_view(own.value()) : std::wstring_view();
  std::wstring block;
  for (const std::wstring_view entry : kbase::environment_entries(own_block)) {
    const std::wstring_view name = kbase::environment_entry_name(entry);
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
  kbase::Result<std::filesystem::path> app_data = app.path().app_data_dir();
  std::filesystem::path log_folder = app_data ? app_data.value() : std::filesystem::path(L".");
  HandoffHooks hooks;
  hooks.prepare = [app] { return prepare_update(app); };
  hooks.exit = [app](int code) { app.exit(code); };
  request_update(std::move(hooks), std::move(log_folder), UPDATE_IN_PROGRESS);
}

}  // namespace kalvo_lib::update
