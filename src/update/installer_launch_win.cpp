// Win32 side of the hand-off: the installer's environment and the adapter that takes
// what the hand-off needs from the running application.
#include <windows.h>

#include "framework/app_handle.h"
#include "base/environment.h"
#include "base/text.h"
#include "update/installer_check.h"
#include "update/installer_launch.h"

namespace kalvo_lib::update {
namespace {

// Names compared as the environment compares them: without regard to letter case.
bool same_variable(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// True when the process's image is the verified file.
bool image_is(HANDLE process, HANDLE verified) {
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process, 0, image.data(), &size)) return false;
  image.resize(size);
  return names_verified_file(image, verified);
}

// Ends a process that has not run yet, and waits until it is gone.
void end_unstarted(HANDLE process) {
  (void)::TerminateProcess(process, 1);
  (void)::WaitForSingleObject(process, INFINITE);
}

}  // namespace

InstallerStart start_verified_installer(const launcher::ProcessCommand& command,
                                        HANDLE verified_file, const ProcessStarter& start) {
  // Suspended: no code of the file runs before it is known to be the verified one.
  launcher::ProcessCommand suspended = command;
  suspended.creation_flags |= CREATE_SUSPENDED;
  kbase::Result<launcher::StartedProcess> started = start(suspended);
  if (!started) return {InstallerStart::Kind::failed, {}, started.message()};
  // The program path was resolved again through its folders: it may name another file.
  if (!image_is(started->process.get(), verified_file)) {
    end_unstarted(started->process.get());
    return {InstallerStart::Kind::refused, {}, std::string(REASON_OUTSIDE_DOWNLOADS)};
  }
  if (::ResumeThread(started->main_thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD code = ::GetLastError();
    end_unstarted(started->process.get());
    return {InstallerStart::Kind::failed, {}, kbase::system_error("ResumeThread", code).message};
  }
  return {InstallerStart::Kind::started, std::move(started.value()), {}};
}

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
  std::vector<std::wstring>& entries = command.environment.emplace();
  for (const std::wstring_view entry : kbase::environment_entries(own_block)) {
    const std::wstring_view name = kbase::environment_entry_name(entry);
    bool drop = false;
    for (const std::wstring& r : removed) drop = drop || (!name.empty() && same_variable(name, r));
    if (!drop) entries.emplace_back(entry);
  }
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
